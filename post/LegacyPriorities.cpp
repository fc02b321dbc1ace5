// BBS boot priorities, set in the Legacy BIOS's BBS table before a legacy boot: the devices of
// the legacy options in their group order, the devices a group no longer lists never.
#include "engine/Globals.h"
#include "platform/Guid/GlobalVariable.h"
#include "post/LegacyDevOrder.h"
#include "post/LegacyOrderSave.h"
#include "post/LoadOption.h"

namespace {

// Every entry that is not kept out of the boot becomes unprioritized.
VOID ResetPriorities(BBS_INFO *Bbs) {
  // Numbers left by an earlier assignment are cleared as well, so the numbering that follows
  // starts afresh.
  for (UINTN i = 0; i < Bbs->BbsCount; ++i) {
    const UINT16 priority = Bbs->Bbs[i].BootPriority;
    if (priority != BBS_DO_NOT_BOOT_FROM && priority != BBS_LOWEST_PRIORITY && priority != BBS_IGNORE_ENTRY)
      Bbs->Bbs[i].BootPriority = BBS_UNPRIORITIZED_ENTRY;
  }
}

// Compares the stored entries as they are, so a disabled device's entry such as 0xFF03 does not
// count as device 0x0003.
BOOLEAN GroupLists(CONST LEGACY_GROUP_VIEW *Group, UINT16 Value) {
  for (UINTN e = 0; e < Group->EntryCount; ++e)
    if (GetLegacyGroupEntry(Group, e) == Value) return TRUE;
  return FALSE;
}

// The option's devices that its stored group lacks (disabled ones among them) never boot.
VOID ExcludeMissingDevices(BBS_INFO *Bbs, CONST BOOT_OPTION *Option, CONST LEGACY_GROUP_VIEW *Group) {
  for (UINTN d = 0; Option->Devices != nullptr && d < Option->DeviceCount; ++d) {
    const UINT16 value = Option->Devices[d].Value;
    // The device value is also the index in the BBS table, hence the bound before the write.
    if (!GroupLists(Group, value) && value < Bbs->BbsCount) Bbs->Bbs[value].BootPriority = BBS_DO_NOT_BOOT_FROM;
  }
}

// Fills *Group only when it returns TRUE. The option's offset counts from the start of the stored
// value.
BOOLEAN StoredGroupOf(CONST UINT8 *Stored, UINTN Size, CONST BOOT_OPTION *Option, LEGACY_GROUP_VIEW *Group) {
  return Stored != nullptr && HasLegacyGroup(Option) && GetLegacyGroupAt(Stored, Size, Option->LegacyGroupOffset, Group);
}

// The caller frees the result. A variable that cannot be read gives null and *Size 0, which
// StoredGroupOf treats as no group.
UINT8 *ReadStoredOrder(UINTN *Size) {
  return (UINT8 *)ReadVariableAlloc(LEGACY_DEV_ORDER_VARIABLE_NAME, &gLegacyDevOrderVariableGuid, Size, nullptr);
}

// *NextPriority runs on from call to call. Starting at 0 in a table of eight unprioritized
// devices, the entries 2, 0xFF03, 1 give device 2 priority 0, pass over 0xFF03, give device 1
// priority 1 and leave the counter at 2.
VOID AssignFromGroup(BBS_INFO *Bbs, UINT16 *NextPriority, CONST BOOT_OPTION *Option, CONST UINT8 *Stored, UINTN Size) {
  LEGACY_GROUP_VIEW group;
  if (!StoredGroupOf(Stored, Size, Option, &group)) return;
  ExcludeMissingDevices(Bbs, Option, &group);
  for (UINTN e = 0; e < group.EntryCount; ++e) {
    const UINT16 entry = GetLegacyGroupEntry(&group, e);
    if (entry >= 0x100 || entry >= Bbs->BbsCount) continue;
    // The table is packed: the priority is read and written in place, never through a pointer.
    BBS_TABLE *device = &Bbs->Bbs[entry];
    // A device that already has priority 0 keeps it, and one marked as never booting uses up no
    // number.
    if (device->BootPriority != 0 && device->BootPriority != BBS_DO_NOT_BOOT_FROM) device->BootPriority = (*NextPriority)++;
  }
}

}  // namespace

VOID AssignBbsPriorities(BBS_INFO *Bbs, UINT16 *NextPriority, CONST BOOT_OPTION *Option) {
  if (Bbs == nullptr || NextPriority == nullptr || Option == nullptr) return;
  UINTN size = 0;
  UINT8 *stored = ReadStoredOrder(&size);
  AssignFromGroup(Bbs, NextPriority, Option, stored, size);
  FreePool(stored);
}

EFI_STATUS SetLegacyBootPriorities(UINT16 OptionNumber, CONST UINT16 *OrderList, UINTN ListLength) {
  BBS_INFO bbs;
  EFI_STATUS status = ReadBbsInfo(&bbs);
  if (EFI_ERROR(status)) return status;
  ResetPriorities(&bbs);
  UINT16 next = 0;
  // Without a list only OptionNumber's devices are numbered; with one, the list alone decides and
  // OptionNumber is not looked at.
  if (OrderList == nullptr) {
    BOOT_OPTION *option = FindBootOption(OptionNumber);
    if (IsLegacyBootOption(option, nullptr)) AssignBbsPriorities(&bbs, &next, option);
    return EFI_SUCCESS;
  }
  UINTN size = 0;
  UINT8 *stored = ReadStoredOrder(&size);
  for (UINTN i = 0; i < ListLength; ++i) {
    BOOT_OPTION *option = FindBootOption(OrderList[i]);
    // The counter carries over between options: groups of two and three different unprioritized
    // devices get 0 and 1, then 2 to 4.
    if (IsLegacyBootOption(option, nullptr)) AssignFromGroup(&bbs, &next, option, stored, size);
  }
  FreePool(stored);
  return EFI_SUCCESS;
}

VOID AssignAllLegacyPriorities(BBS_INFO *Bbs, UINT16 FirstPriority) {
  if (Bbs == nullptr) return;
  UINTN size = 0, orderSize = 0;
  UINT8 *stored = ReadStoredOrder(&size);
  UINT8 *order = (UINT8 *)ReadVariableAlloc(EFI_BOOT_ORDER_VARIABLE_NAME, &gEfiGlobalVariableGuid, &orderSize, nullptr);
  UINT16 next = FirstPriority;
  // An odd byte at the end of the value is ignored.
  for (UINTN k = 0; order != nullptr && k + 2 <= orderSize; k += 2) {
    BOOT_OPTION *option = FindBootOption(ReadLe16(order + k));
    LEGACY_GROUP_VIEW group;
    if (!IsLegacyBootOption(option, nullptr) || !StoredGroupOf(stored, size, option, &group)) continue;
    ExcludeMissingDevices(Bbs, option, &group);
    for (UINTN e = 0; e < group.EntryCount; ++e) {
      const UINT16 entry = GetLegacyGroupEntry(&group, e);
      // Only devices still unprioritized take a number, so one listed twice keeps its first.
      if (entry < 0x100 && entry < Bbs->BbsCount && Bbs->Bbs[entry].BootPriority == BBS_UNPRIORITIZED_ENTRY)
        Bbs->Bbs[entry].BootPriority = next++;
    }
  }
  FreePool(order);
  FreePool(stored);
}

EFI_STATUS MoveLegacyDeviceFirst(VOID *Option, UINTN DeviceIndex) {
  BOOT_OPTION *option = (BOOT_OPTION *)Option;
  if (option == nullptr || !IsLegacyBootOption(option, nullptr) || option->Devices == nullptr ||
      DeviceIndex >= option->DeviceCount)
    return EFI_INVALID_PARAMETER;
  BBS_INFO bbs;
  EFI_STATUS status = ReadBbsInfo(&bbs);
  if (EFI_ERROR(status)) return status;
  ResetPriorities(&bbs);
  const UINT16 chosen = option->Devices[DeviceIndex].Value;
  // Comes after the reset, which would undo it, and before the numbering, which starts at 1 and
  // passes over it. With 5 chosen and a group listing 3, 5, 4, device 5 gets 0, device 3 gets 1
  // and device 4 gets 2.
  if (chosen < bbs.BbsCount) bbs.Bbs[chosen].BootPriority = 0;
  AssignAllLegacyPriorities(&bbs, 1);
  return EFI_SUCCESS;
}
