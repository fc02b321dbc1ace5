// Form Browser 2 protocol (UEFI 2.x, "Form Browser2 Protocol").
#pragma once

#include "platform/UefiTables.h"
#include "platform/Ifr.h"

// Declares the interface that displays HII forms and lets code exchange data with the browser
// while a form is active. SendForm starts the interaction from registered package lists, and
// BrowserCallback reaches the uncommitted values the browser holds during it.
inline EFI_GUID gEfiFormBrowser2ProtocolGuid = {0xb9d4c360, 0xbcfb, 0x4f9b, {0x92, 0x98, 0x53, 0xc1, 0x36, 0x98, 0x22, 0x58}};

// Bounds are in text columns and rows, not pixels.
typedef struct {
  UINTN LeftColumn;
  UINTN RightColumn;
  UINTN TopRow;
  UINTN BottomRow;
} EFI_SCREEN_DESCRIPTOR;

struct EFI_FORM_BROWSER2_PROTOCOL;

// Handle points to an array of HandleCount entries, so a single form package still needs the
// address of its handle and a count of 1.
typedef EFI_STATUS(EFIAPI *EFI_SEND_FORM2)(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This, IN EFI_HII_HANDLE *Handle,
                                           IN UINTN HandleCount, IN EFI_GUID *FormSetGuid OPTIONAL,
                                           IN EFI_FORM_ID FormId OPTIONAL,
                                           IN CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions OPTIONAL,
                                           OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest OPTIONAL);
// RetrieveData selects the direction: TRUE copies browser state into ResultsData, FALSE passes
// ResultsData to the browser.
typedef EFI_STATUS(EFIAPI *EFI_BROWSER_CALLBACK2)(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This,
                                                  IN OUT UINTN *ResultsDataSize, IN OUT EFI_STRING ResultsData,
                                                  IN BOOLEAN RetrieveData,
                                                  IN CONST EFI_GUID *VariableGuid OPTIONAL,
                                                  IN CONST CHAR16 *VariableName OPTIONAL);

struct EFI_FORM_BROWSER2_PROTOCOL {
  EFI_SEND_FORM2 SendForm;
  EFI_BROWSER_CALLBACK2 BrowserCallback;
};
