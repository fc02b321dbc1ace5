// The board's drive-settings handler of HOOK_BEFORE_SYSTEM_RESET: a drive whose security is
// enabled and not locked keeps its security state across a reset only while software settings
// preservation is on; the handler turns that feature off on every such drive, so that the drive
// comes back locked after the reset.
#include "engine/Globals.h"
#include "platform/Library/BaseMemory.h"
#include "post/BoardHooks.h"
#include "post/DriveCommand.h"

// IDENTIFY words used (ATA8-ACS): 76 SATA capabilities (0xFFFF: not reported), 78 SATA features
// supported (bit 6 software settings preservation), 128 security status (bit 1 enabled, bit 2
// locked).
static UINT16 IdentifyWord(CONST UINT8 *Record, UINTN Word) {
  UINT16 value = 0;
  CopyMem(&value, Record + DRIVE_RECORD_IDENTIFY_OFFSET + Word * 2, sizeof value);
  return value;
}

static BOOLEAN NeedsPreservationOff(CONST UINT8 *Record) {
  return IdentifyWord(Record, 76) != 0xFFFF && (IdentifyWord(Record, 78) & (1u << 6)) != 0 &&
         (IdentifyWord(Record, 128) & (1u << 1)) != 0 && (IdentifyWord(Record, 128) & (1u << 2)) == 0;
}

static VOID DisablePreservationOnDrives(DRIVE_COMMAND_PROTOCOL *Protocol) {
  if (Protocol->SendCommand == nullptr) return;
  // Bounded: a list that loops or runs on is another driver's fault, not a hang at reset.
  UINT8 *record = Protocol->DriveList;
  for (UINTN visited = 0; record != nullptr && visited < DRIVE_COMMAND_MAX_DRIVES; ++visited) {
    if (NeedsPreservationOff(record)) {
      ATA_COMMAND_BLOCK command;
      ZeroMem(&command, sizeof command);
      command.Features = ATA_FEATURE_DISABLE_SATA_FEATURE;
      command.SectorCount = ATA_SATA_FEATURE_SETTINGS_PRESERVATION;
      command.Command = ATA_COMMAND_SET_FEATURES;
      Protocol->SendCommand(record, &command);
    }
    UINT8 *next = nullptr;
    CopyMem(&next, record + DRIVE_RECORD_NEXT_OFFSET, sizeof next);
    record = next;
  }
}

VOID SendDriveFeatureBeforeReset() {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gDriveCommandProtocolGuid, nullptr, &count, &handles))) return;
  for (UINTN i = 0; i < count; ++i) {
    DRIVE_COMMAND_PROTOCOL *protocol = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(handles[i], &gDriveCommandProtocolGuid, (VOID **)&protocol)) &&
        protocol != nullptr)
      DisablePreservationOnDrives(protocol);
  }
  FreePool(handles);
}
