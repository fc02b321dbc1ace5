// The board's simple hooks: calls into other drivers' platform protocols, counters and flags
// kept in variables, the CMOS flag, a reset another driver asked for, and the board id register.
#include "engine/Globals.h"
#include "platform/Protocol/BoardPlatformProtocols.h"
#include "post/BoardHookSupport.h"
#include "post/BoardHooks.h"
#include "post/PlatformAccess.h"

// Handlers that keep no state in memory between calls. Protocols are looked up anew on each call,
// so one installed late is still found, and a missing protocol or member makes a handler do
// nothing. Two handlers affect what follows them: MarkBbsPopupCalled goes on to boot, and
// PerformPendingReset does not return once it finds a request. ReadPlatformRegisterByte alone
// reports a status.
static EFI_GUID gSetupUpdateCountGuid = {0x81c76078, 0xbfde, 0x4368, {0x97, 0x90, 0x57, 0x09, 0x14, 0xc0, 0x1a, 0x65}};
static EFI_GUID gBootMenuStateGuid = {0xb540a530, 0x6978, 0x4da7, {0x91, 0xcb, 0x72, 0x07, 0xd7, 0x64, 0xd2, 0x62}};

#define BBS_POPUP_CALLED_MARK 0x55AA55AAu
// Index 84h lies beyond the first 128 CMOS bytes, hence the extended index and data ports.
#define CMOS_FLAG_INDEX 0x84u
#define CMOS_FLAG_BIT 0x02u

// Null stands for a failed lookup; callers still check the member they want to call. It also
// serves PENDING_RESET_RECORD, whose fields are read as plain data.
template <typename PROTOCOL>
static PROTOCOL *LocateOutside(EFI_GUID *Guid) {
  PROTOCOL *protocol = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(Guid, nullptr, (VOID **)&protocol))) return nullptr;
  return protocol;
}

VOID CallPlatformInitProtocol(UINT64 Event, UINT64 Context) {
  PLATFORM_INIT_PROTOCOL *init = LocateOutside<PLATFORM_INIT_PROTOCOL>(&gPlatformInitProtocolGuid);
  if (init != nullptr && init->Poll != nullptr) init->Poll(init, 0);
}

VOID CallPlatformHookBeforeBoot() {
  PLATFORM_BOOT_HOOK_PROTOCOL *hooks = LocateOutside<PLATFORM_BOOT_HOOK_PROTOCOL>(&gPlatformBootHookProtocolGuid);
  if (hooks != nullptr && hooks->BeforeEfiBoot != nullptr) hooks->BeforeEfiBoot();
}

VOID CallPlatformHookAfterBoot() {
  PLATFORM_BOOT_HOOK_PROTOCOL *hooks = LocateOutside<PLATFORM_BOOT_HOOK_PROTOCOL>(&gPlatformBootHookProtocolGuid);
  if (hooks != nullptr && hooks->AfterEfiBoot != nullptr) hooks->AfterEfiBoot();
}

VOID CallPlatformBootHelper() {
  PLATFORM_BOOT_HELPER_PROTOCOL *helper =
      LocateOutside<PLATFORM_BOOT_HELPER_PROTOCOL>(&gPlatformBootHelperProtocolGuid);
  if (helper != nullptr && helper->BeforeSetup != nullptr) helper->BeforeSetup();
}

VOID IncrementSetupUpdateCount() {
  UINT32 count = 0;
  UINTN size = sizeof count;
  // A missing variable or one of another size counts as 0, so the first run stores 1. The count
  // wraps to 0 after 0xFFFFFFFF.
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"SetUpdateCountVar", &gSetupUpdateCountGuid, nullptr, &size, &count)) ||
      size != sizeof count)
    count = 0;
  ++count;
  gRT->SetVariable((CHAR16 *)u"SetUpdateCountVar", &gSetupUpdateCountGuid,
                   EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                   sizeof count, &count);
}

VOID MarkBbsPopupCalled() {
  UINT32 mark = BBS_POPUP_CALLED_MARK;
  // Without the non-volatile attribute the mark is gone after a reset. It is written before the
  // boot starts, because that call may not come back.
  gRT->SetVariable((CHAR16 *)u"BbsPopupCalled", &gBootMenuStateGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof mark,
                   &mark);
  BootSelectedThenRest();
}

VOID DeleteLastBootVariable() {
  // Size 0 deletes the variable; if there is none, the error is ignored.
  gRT->SetVariable((CHAR16 *)u"LastBoot", &gBootMenuStateGuid, 0, 0, nullptr);
}

VOID ClearCmosFlagBit() {
  // The index selects the cell that the data port reaches. If this write fails, reading on would
  // touch whichever cell was selected before.
  if (EFI_ERROR(PlatformIoWrite8(CMOS_EXTENDED_INDEX_PORT, CMOS_FLAG_INDEX))) return;
  UINT8 value = 0;
  if (EFI_ERROR(PlatformIoRead8(CMOS_EXTENDED_DATA_PORT, &value))) return;
  // Only bit 1 changes: 0x07 becomes 0x05. The index is not set again, so nothing may select
  // another cell since the read.
  PlatformIoWrite8(CMOS_EXTENDED_DATA_PORT, (UINT8)(value & ~CMOS_FLAG_BIT));
}

VOID PerformPendingReset() {
  PENDING_RESET_RECORD *record = LocateOutside<PENDING_RESET_RECORD>(&gPendingResetRecordGuid);
  if (record == nullptr || record->Pending == 0) return;
  // The request is taken back before the reset, since nothing after a successful ResetSystem call
  // runs.
  record->Pending = 0;
  // Zero is also the value of EfiResetCold; 1 asks for a warm reset and 2 for a shutdown.
  EFI_RESET_TYPE type = record->ResetType != 0 ? (EFI_RESET_TYPE)record->ResetType : EfiResetCold;
  gRT->ResetSystem(type, EFI_SUCCESS, 0, nullptr);
  // The reset does not come back.
  for (;;) gBS->Stall(1000);
}

// Either output may be null when the caller does not need it, and on failure neither is written.
EFI_STATUS ReadPlatformRegisterByte(UINT8 *LowNibble, UINT8 *Bit7) {
  PLATFORM_REGISTER_ACCESS_PROTOCOL *registers = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&gPlatformRegisterAccessProtocolGuid, nullptr, (VOID **)&registers);
  if (EFI_ERROR(status) || registers == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  UINT8 value = 0;
  status = registers->ReadRegister(registers, PLATFORM_BOARD_ID_REGISTER, &value);
  // A failed read gives no value.
  if (EFI_ERROR(status)) return status;
  // A register value of 0xA5 gives a low nibble of 5 and a bit 7 of 1.
  if (LowNibble != nullptr) *LowNibble = value & 0x0F;
  if (Bit7 != nullptr) *Bit7 = (value >> 7) & 1;
  return EFI_SUCCESS;
}
