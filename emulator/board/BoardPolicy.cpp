/*
 * Publishes one static policy record as a protocol interface and removes it again. Installing
 * takes down any earlier installation and clears the record first, and callers see later edits to
 * the record directly.
 */
#include "emulator/board/BoardPolicy.h"

#include "emulator/core/Core.h"

namespace emu::board {
namespace {

BOARD_POLICY_RECORD gRecord;
EFI_HANDLE gHandle = nullptr;

}  // namespace

BOARD_POLICY_RECORD &BoardPolicyRecord() { return gRecord; }

void InstallBoardPolicy(UINT8 SkipPostPasswordCheck, UINT8 ForcePostPasswordCheck) {
  UninstallBoardPolicy();
  gRecord = {};
  gRecord.SkipPostPasswordCheck = SkipPostPasswordCheck;
  gRecord.ForcePostPasswordCheck = ForcePostPasswordCheck;
  core::BootServices()->InstallProtocolInterface(&gHandle, &gBoardPolicyProtocolGuid, EFI_NATIVE_INTERFACE, &gRecord);
}

void UninstallBoardPolicy() {
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (gHandle != nullptr && bs != nullptr && core::IsValidHandle(gHandle))
    bs->UninstallProtocolInterface(gHandle, &gBoardPolicyProtocolGuid, &gRecord);
  // A null handle makes the next installation create a new one.
  gHandle = nullptr;
}

}  // namespace emu::board
