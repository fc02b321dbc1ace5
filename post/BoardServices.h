// BOARD_STATE_PROTOCOL and BOARD_SERVICES_PROTOCOL as this driver implements them, and their
// installers (the handlers of HOOK_DRIVER_STARTED and HOOK_AFTER_ADJUST_SETUP_ITEMS).
#pragma once

#include "platform/Protocol/BoardServices.h"
#include "platform/Uefi.h"

extern BOARD_STATE_PROTOCOL gBoardState;
extern BOARD_SERVICES_PROTOCOL gBoardServices;

EFI_STATUS EFIAPI ReportBoardState(UINT8 *SetupRequested, UINT32 *BootFlow);
VOID EFIAPI StopPostPollTimer();

EFI_STATUS EFIAPI GetVariableTables(BOARD_VARIABLE_TABLES *Tables);
EFI_STATUS EFIAPI BoardSetNvramVariableByIndex(UINT32 Index, VOID *Buffer, UINTN Size);
VOID *EFIAPI BoardGetNvramVariableByIndex(UINT32 Index, UINTN *Size);
UINT8 EFIAPI ShowTokenMessageBox(CONST BOARD_MESSAGE_REQUEST *Request, UINT8 BoxType);
EFI_STATUS EFIAPI LookupSetupVariableData(CONST CHAR16 *Name, CONST EFI_GUID *Guid, VOID **Data, UINTN *Size);
UINT64 EFIAPI GetControlActivityFlags();
VOID *EFIAPI ShowTextInputPopup(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, EFI_STRING_ID PromptToken,
                                CHAR16 *Buffer, UINTN MaxLength);
EFI_STATUS EFIAPI LaunchOcProfilePage(VOID *ProfileRoutine);
VOID EFIAPI LoadOptimizedDefaultsNow();

// Forgets the installations and the kept protocol (a fresh load of the image).
VOID ResetBoardServicesState();
