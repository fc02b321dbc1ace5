// The Form Browser 2 protocol that the engine installs, and the setup entry behind it.
#pragma once

#include "platform/Protocol/FormBrowser2.h"
#include "platform/Uefi.h"

extern UINT8 gInSetup;   // 1 while RunSetupFrontEnd runs

EFI_STATUS EFIAPI SendForm(CONST EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);
EFI_STATUS EFIAPI BrowserCallback(CONST EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, CONST EFI_GUID *VariableGuid,
                                  CONST CHAR16 *VariableName);
// Runs the graphical setup and returns its status.
EFI_STATUS RunSetupFrontEnd();

extern EFI_FORM_BROWSER2_PROTOCOL gFormBrowser2;
