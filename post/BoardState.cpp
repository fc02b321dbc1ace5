// BOARD_STATE_PROTOCOL: tells the board's other drivers at POST whether setup or a boot flow
// was requested, and lets them stop the POST poll timer.
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "platform/Protocol/BoardPolicy.h"
#include "post/BoardHooks.h"
#include "post/BoardServices.h"
#include "post/ConsoleStartup.h"
#include "post/DrivePasswords.h"
#include "post/PostFlow.h"
#include "post/SetupPasswordPrompt.h"

BOARD_STATE_PROTOCOL gBoardState = {ReportBoardState, StopPostPollTimer, MarkDrivePromptsSkipped};
BOARD_POLICY_RECORD *gBoardPolicyRecord;

EFI_STATUS EFIAPI ReportBoardState(UINT8 *SetupRequested, UINT32 *BootFlow) {
  // Keys typed so far count.
  CheckPostKeyHook(nullptr, nullptr);
  if (SetupRequested != nullptr) *SetupRequested = gSetupRequested;
  if (BootFlow != nullptr) *BootFlow = gBootFlow;
  return gSetupRequested != 0 || gBootFlow != 0 ? EFI_SUCCESS : EFI_NOT_READY;
}

VOID EFIAPI StopPostPollTimer() { ClosePostPollTimer(); }

VOID InstallBoardStateProtocol() {
  EFI_HANDLE handle = nullptr;
  gBS->InstallProtocolInterface(&handle, &gBoardStateProtocolGuid, EFI_NATIVE_INTERFACE, &gBoardState);
  // The setup-password check at POST reads the board's policy record.
  VOID *record = nullptr;
  gBoardPolicyRecord =
      EFI_ERROR(gBS->LocateProtocol(&gBoardPolicyProtocolGuid, nullptr, &record)) ? nullptr : (BOARD_POLICY_RECORD *)record;
}
