// Least bodies of the board's hook handlers and of the POST defaults whose work has not landed
// yet. Each is weak, so that the code of its feature replaces it under the same name.
#include "post/BoardHooks.h"

#include "engine/Globals.h"
#include "post/SetupPasswordPrompt.h"

// Boot options and boot menu.
__attribute__((weak)) VOID RenameDriveBootOptions() {}
__attribute__((weak)) VOID ShowBbsMenu() {}
__attribute__((weak)) VOID ShowBootMenuAtPost() {}
__attribute__((weak)) VOID BootSelectedThenRest() {}

// The secondary POST timer: nothing creates it.
__attribute__((weak)) VOID CancelPostTimer() {}

// Board services and board state protocols. Until the protocols land, the board-state installer
// only locates the board policy record that the setup-password check reads.
__attribute__((weak)) BOARD_POLICY_RECORD *gBoardPolicyRecord;
__attribute__((weak)) VOID InstallBoardStateProtocol() {
  VOID *record = nullptr;
  gBoardPolicyRecord = EFI_ERROR(gBS->LocateProtocol(&gBoardPolicyProtocolGuid, nullptr, &record))
                           ? nullptr
                           : (BOARD_POLICY_RECORD *)record;
}
__attribute__((weak)) VOID InstallBoardServicesProtocol() {}

// Board hooks.
__attribute__((weak)) VOID PerformPendingReset() {}
__attribute__((weak)) VOID CallPlatformBootHelper() {}
__attribute__((weak)) VOID CallPlatformInitProtocol(UINT64 Event, UINT64 Context) {}
__attribute__((weak)) VOID ClearRegionBeforeLegacyBoot() {}
__attribute__((weak)) VOID DeleteLastBootVariable() {}
__attribute__((weak)) VOID RetryLegacyBootCurrent() {}
__attribute__((weak)) VOID ReportAcpiRegions() {}
__attribute__((weak)) VOID CallPlatformHookBeforeBoot() {}
__attribute__((weak)) VOID LaunchWindowsBootManager() {}
__attribute__((weak)) VOID CallPlatformHookAfterBoot() {}
__attribute__((weak)) VOID IncrementSetupUpdateCount() {}
__attribute__((weak)) VOID CheckSecureBootKeys() {}
__attribute__((weak)) VOID ApplyTpmSetupValues() {}
__attribute__((weak)) VOID MarkBbsPopupCalled() {}
__attribute__((weak)) VOID ClearCmosFlagBit() {}
__attribute__((weak)) VOID HideFormItemsByGuid() {}
__attribute__((weak)) VOID InitCsmSetupState() {}

// These two have no effect that any part of the system observes: empty by design.
VOID LoadCpuGatedVariableA() {}
VOID LoadCpuGatedVariableB() {}
