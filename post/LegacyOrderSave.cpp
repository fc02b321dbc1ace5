/*
 * Saves the edited legacy device order and the list of devices the user switched off.
 * SaveLegacyDevOrder walks "BootOrder", finds each legacy option's group in the cached value
 * through LegacyGroupOffset and packs the groups into two buffers of the same layout. One becomes
 * the new working copy; the other, in which markers are replaced by the disabled devices, goes to
 * "LegacyDevOrder". The device paths of those devices are collected on the way and written as a
 * separate variable. The options need their offsets and devices loaded beforehand, because a
 * device counts as disabled when its option has it but the cached group does not.
 */
#include "post/LegacyOrderSave.h"

#include <string.h>

#include "engine/Globals.h"
#include "engine/NamedEvents.h"
#include "engine/SaveFlows.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/LegacyBios.h"
#include "post/BootOptions.h"
#include "post/LegacyDevOrder.h"

namespace {

constexpr UINTN kGroupHead = 6;          // u32 BBS type, u16 length
constexpr UINTN kMaxDevicePath = 0x10000;
// There is no runtime access here, unlike for the order itself, so the OS cannot read the list.
constexpr UINT32 kDisabledDevsAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

UINT16 ReadU16(const UINT8 *p) { return (UINT16)(p[0] | (p[1] << 8)); }
VOID WriteU16(UINT8 *p, UINT16 v) {
  p[0] = (UINT8)v;
  p[1] = (UINT8)(v >> 8);
}

// The top bit of the type byte is ignored, so 0x85 is accepted like 0x05.
BOOLEAN BeginsWithBbsNode(const BOOT_OPTION *Option) {
  if (Option->DevicePath == nullptr || Option->DevicePathSize < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return FALSE;
  const UINT8 *node = (const UINT8 *)Option->DevicePath;
  return (node[0] & 0x7F) == BBS_DEVICE_PATH && node[1] == BBS_BBS_DP;
}

// Device paths of the disabled devices, appended back to back.
struct PATH_LIST {
  UINT8 *Bytes;
  UINTN Used;
  UINTN Capacity;
};

// The path is copied, so the source may go away later. If memory runs out, this path is left out
// and the earlier ones stay intact.
VOID AppendPath(PATH_LIST *List, const VOID *Path, UINTN Size) {
  if (Size == 0 || Size > kMaxDevicePath) return;
  if (List->Used + Size > List->Capacity) {
    // Capacity grows with the request, so one step is enough: 40 bytes of capacity and a path of
    // 30 give 140.
    UINTN capacity = (List->Capacity + Size) * 2;
    UINT8 *bigger = (UINT8 *)AllocateZeroPool(capacity);
    if (bigger == nullptr) return;
    if (List->Used != 0) memcpy(bigger, List->Bytes, List->Used);
    FreePool(List->Bytes);
    List->Bytes = bigger;
    List->Capacity = capacity;
  }
  memcpy(List->Bytes + List->Used, Path, Size);
  List->Used += Size;
}

// Adds the device path of the handle that BBS entry Index records.
VOID AppendBbsDevicePath(PATH_LIST *List, const BBS_INFO *Bbs, UINT16 Index) {
  if (Bbs->Bbs == nullptr || Index >= Bbs->BbsCount) return;
  EFI_HANDLE handle = GetBbsEntryHandle(&Bbs->Bbs[Index]);
  if (handle == nullptr) return;
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, &gEfiDevicePathProtocolGuid, (VOID **)&path)) || path == nullptr) return;
  AppendPath(List, path, GetDevicePathSize(path, kMaxDevicePath));
}

// All 16 bits are compared, so an entry such as 0xFF03 does not count as listing device 3.
BOOLEAN GroupLists(const UINT8 *Group, UINTN Entries, UINT16 Value) {
  for (UINTN i = 0; i < Entries; ++i)
    if (ReadU16(Group + kGroupHead + 2 * i) == Value) return TRUE;
  return FALSE;
}

// Marks Value disabled in the first marker entry of the stored group.
VOID MarkDisabled(UINT8 *Group, UINTN Entries, UINT16 Value) {
  for (UINTN i = 0; i < Entries; ++i) {
    UINT8 *entry = Group + kGroupHead + 2 * i;
    // A marker says that some device is off but not which one. Device 3 turns it into 0xFF03, the
    // form ReviseGroupEntries reads at the next load. The marker is used up by this, so the next
    // disabled device gets the next one.
    if (ReadU16(entry) == gDisabledBootValue) {
      WriteU16(entry, (UINT16)(0xFF00 | (Value & 0xFF)));
      return;
    }
  }
}

BOOLEAN SeenBefore(const UINT16 *Order, UINTN Position) {
  for (UINTN i = 0; i < Position; ++i)
    if (Order[i] == Order[Position]) return TRUE;
  return FALSE;
}

EFI_STATUS WriteDisabledDevs(const PATH_LIST *List) {
  UINTN storedSize = 0;
  VOID *stored = ReadStoredVariable(DISABLED_DEVS_VARIABLE_NAME, &gBootManagerVariableGuid, &storedSize, nullptr);
  EFI_STATUS status = EFI_SUCCESS;
  if (List->Used == 0) {
    // No device is disabled any more: a stale list would keep devices off at the next boot.
    if (stored != nullptr)
      status = gRT->SetVariable((CHAR16 *)DISABLED_DEVS_VARIABLE_NAME, &gBootManagerVariableGuid,
                                kDisabledDevsAttributes, 0, nullptr);
  } else {
    status = WriteVariableIfChanged(DISABLED_DEVS_VARIABLE_NAME, &gBootManagerVariableGuid, kDisabledDevsAttributes,
                                    FALSE, List->Bytes, List->Used, nullptr);
  }
  FreePool(stored);
  return status;
}

}  // namespace

EFI_STATUS SaveLegacyDevOrder(VARIABLE_CACHE_ENTRY *Entry) {
  if (Entry == nullptr || Entry->Buffer == nullptr || Entry->Size < kGroupHead || Entry->Size > MAX_VARIABLE_VALUE_SIZE)
    return EFI_SUCCESS;
  UINTN orderSize = 0;
  UINT16 *order = (UINT16 *)ReadStoredVariable(EFI_BOOT_ORDER_VARIABLE_NAME, &gEfiGlobalVariableGuid, &orderSize, nullptr);
  if (order == nullptr) return EFI_SUCCESS;

  const UINTN size = (UINTN)Entry->Size;
  const UINT8 *cache = (const UINT8 *)Entry->Buffer;
  UINT8 *stored = (UINT8 *)AllocateZeroPool(size);
  UINT8 *fresh = (UINT8 *)AllocateZeroPool(size);
  if (stored == nullptr || fresh == nullptr) {
    FreePool(stored);
    FreePool(fresh);
    FreePool(order);
    return EFI_OUT_OF_RESOURCES;
  }
  PATH_LIST disabled = {nullptr, 0, 0};
  BBS_INFO bbs;
  ReadBbsInfo(&bbs);

  UINTN filled = 0;
  for (UINTN k = 0; k < orderSize / sizeof(UINT16); ++k) {
    // The first visit changes LegacyGroupOffset to the new layout, so a second visit would read
    // the old cache at the wrong place.
    if (SeenBefore(order, k)) continue;   // a group is taken once
    BOOT_OPTION *option = FindBootOption(order[k]);
    if (option == nullptr || !BeginsWithBbsNode(option)) continue;
    const UINTN at = option->LegacyGroupOffset;
    if (at + kGroupHead > size) continue;
    const UINT16 length = ReadU16(cache + at + 4);
    // length counts its own two bytes, so a smaller value would make the subtraction for entries
    // wrap around.
    if (length < 2 || length >= size) continue;
    // The type field lies outside length: a length of 6 makes a group of 10 bytes with 2 entries.
    const UINTN groupBytes = 4 + (UINTN)length;
    // The second test is needed because two options could refer to the same group, and the copies
    // could then outgrow the buffers.
    if (at + groupBytes > size || filled + groupBytes > size) continue;
    const UINTN entries = (groupBytes - kGroupHead) / 2;

    memcpy(stored + filled, cache + at, groupBytes);
    // fresh keeps the markers as they are, because setup goes on working with that form; the
    // 0xFFxx entries are written to stored alone.
    memcpy(fresh + filled, cache + at, groupBytes);
    for (UINTN d = 0; option->Devices != nullptr && d < option->DeviceCount; ++d) {
      const UINT16 value = option->Devices[d].Value;
      if (GroupLists(cache + at, entries, value)) continue;
      MarkDisabled(stored + filled, entries, value);
      AppendBbsDevicePath(&disabled, &bbs, value);
    }
    // Both buffers share one layout, so this offset is valid in the stored value as well as in the
    // working copy.
    option->LegacyGroupOffset = (UINT16)filled;
    filled += groupBytes;
  }
  FreePool(order);

  EFI_STATUS status = EFI_SUCCESS;
  if (filled == 0) {
    // Nothing to store: the stored order and the working copy stay as they are.
    FreePool(stored);
    FreePool(fresh);
    FreePool(disabled.Bytes);
    return status;
  }

  // cache points into this buffer, so it must stay alive until all groups are copied. The working
  // copy is replaced before the write and stays replaced if the write fails.
  FreePool(Entry->Buffer);
  Entry->Buffer = fresh;
  Entry->Size = filled;

  UINT32 attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  // Starting from equal means that no event is signalled unless the call reports a difference.
  UINT8 outcome = STORED_VALUE_EQUAL;
  status = WriteVariableIfChanged(LEGACY_DEV_ORDER_VARIABLE_NAME, &gLegacyDevOrderVariableGuid, attributes, TRUE, stored,
                                  filled, &outcome);
  if (outcome == STORED_VALUE_DIFFERED) SignalNamedEvent(&gBootOrderChangedEventGuid);
  FreePool(stored);

  // The list is written even if saving the order failed; the error of the order takes precedence
  // in the result.
  EFI_STATUS listStatus = WriteDisabledDevs(&disabled);
  if (!EFI_ERROR(status)) status = listStatus;
  FreePool(disabled.Bytes);
  return status;
}
