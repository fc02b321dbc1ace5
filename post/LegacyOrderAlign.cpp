// Reordering whole legacy device order values: after the stored "BootOrder" (defaults loaded in
// setup) and after the stored "LegacyDevOrder" (the defaults caches).
#include <string.h>

#include "engine/Globals.h"
#include "engine/NamedEvents.h"
#include "platform/Guid/GlobalVariable.h"
#include "post/LegacyDevOrder.h"
#include "post/LegacyOrderSave.h"
#include "post/LoadOption.h"

namespace {

// Groups of a value, each taken at most once.
struct GROUP_SET {
  // Borrowed from the caller, so the buffer has to outlive the set; Taken alone is allocated for
  // it.
  CONST UINT8 *Data;
  UINTN Size;
  UINT8 *Taken;   // one mark per group, by index
  UINTN Count;
};

// Walks all groups once to check and count them before Taken is allocated. A group that does not
// fit fails the whole set and leaves Taken null.
BOOLEAN OpenGroupSet(GROUP_SET *Set, CONST VOID *Data, UINTN Size) {
  *Set = GROUP_SET{(CONST UINT8 *)Data, Size, nullptr, 0};
  LEGACY_GROUP_VIEW group;
  for (UINTN offset = 0; offset < Size; offset = group.NextOffset) {
    if (!GetLegacyGroupAt(Data, Size, offset, &group)) return FALSE;
    ++Set->Count;
  }
  Set->Taken = (UINT8 *)AllocateZeroPool(Set->Count + 1);
  return Set->Taken != nullptr;
}

typedef BOOLEAN (*GROUP_TEST)(CONST LEGACY_GROUP_VIEW *Group, CONST VOID *Context);

// The first group not taken yet that passes Test; it is taken.
BOOLEAN TakeGroup(GROUP_SET *Set, GROUP_TEST Test, CONST VOID *Context, LEGACY_GROUP_VIEW *Found) {
  LEGACY_GROUP_VIEW group;
  // g counts groups in step with offset and selects the mark in Taken.
  UINTN g = 0;
  for (UINTN offset = 0; GetLegacyGroupAt(Set->Data, Set->Size, offset, &group); offset = group.NextOffset, ++g) {
    if (Set->Taken[g] || !Test(&group, Context)) continue;
    // Marking the group here keeps two options or two stored groups from receiving the same one.
    Set->Taken[g] = 1;
    *Found = group;
    return TRUE;
  }
  return FALSE;
}

struct OPTION_MATCH {
  UINT32 Type;
  UINT16 FirstDevice;
};

// The device may stand anywhere in the group, since the order of the entries can differ from that
// of Devices. Masking to the low byte lets a disabled entry match too: 0xFF03 holds device 3.
BOOLEAN HoldsOptionDevice(CONST LEGACY_GROUP_VIEW *Group, CONST VOID *Context) {
  CONST OPTION_MATCH *match = (CONST OPTION_MATCH *)Context;
  if (Group->Type != match->Type) return FALSE;
  for (UINTN e = 0; e < Group->EntryCount; ++e)
    if ((GetLegacyGroupEntry(Group, e) & 0xFF) == match->FirstDevice) return TRUE;
  return FALSE;
}

struct STORED_MATCH {
  CONST LEGACY_GROUP_VIEW *Stored;
  CONST BBS_INFO *Bbs;
};

// The first entry speaks for the whole group. An empty group or an index outside the BBS table
// counts as not USB.
BOOLEAN IsUsbEntry(CONST LEGACY_GROUP_VIEW *Group, CONST BBS_INFO *Bbs) {
  if (Group->EntryCount == 0) return FALSE;
  const UINT16 index = GetLegacyGroupEntry(Group, 0) & 0xFF;
  return index < Bbs->BbsCount && IsUsbDevicePath(GetBbsEntryHandle(&Bbs->Bbs[index]));
}

// Same BBS type; for hard disks the first devices also agree on being USB devices.
BOOLEAN MatchesStoredGroup(CONST LEGACY_GROUP_VIEW *Group, CONST VOID *Context) {
  CONST STORED_MATCH *match = (CONST STORED_MATCH *)Context;
  if (Group->Type != match->Stored->Type) return FALSE;
  // Separate hard disk groups for USB and other disks share one BBS type, so the type alone could
  // pair the wrong ones. Without a BBS table both sides count as not USB and the type decides.
  return Group->Type != BBS_HARDDISK || IsUsbEntry(Group, match->Bbs) == IsUsbEntry(match->Stored, match->Bbs);
}

VOID *ReadStoredLegacyOrder(UINTN *Size) {
  return ReadVariableAlloc(LEGACY_DEV_ORDER_VARIABLE_NAME, &gLegacyDevOrderVariableGuid, Size, nullptr);
}

}  // namespace

// Repacks the cached groups in "BootOrder" order and moves each option's LegacyGroupOffset along
// with its group. Groups that no listed option claims are dropped, so the entry may shrink.
EFI_STATUS SyncLegacyDevOrderToBootOrder(VARIABLE_CACHE_ENTRY *Entry) {
  if (Entry == nullptr || Entry->Buffer == nullptr || Entry->Size == 0 || Entry->Size > LEGACY_DEV_ORDER_MAX_SIZE)
    return EFI_INVALID_PARAMETER;
  const UINTN size = (UINTN)Entry->Size;
  GROUP_SET groups;
  UINT8 *fresh = (UINT8 *)AllocateZeroPool(size);
  if (fresh == nullptr || !OpenGroupSet(&groups, Entry->Buffer, size)) {
    FreePool(fresh);
    FreePool(groups.Taken);
    return fresh == nullptr ? EFI_OUT_OF_RESOURCES : EFI_COMPROMISED_DATA;
  }
  UINTN orderSize = 0;
  UINT8 *order = (UINT8 *)ReadVariableAlloc(EFI_BOOT_ORDER_VARIABLE_NAME, &gEfiGlobalVariableGuid, &orderSize, nullptr);
  UINTN filled = 0;
  for (UINTN k = 0; order != nullptr && k + 2 <= orderSize; k += 2) {
    BOOT_OPTION *option = FindBootOption(ReadLe16(order + k));
    UINT16 type = 0;
    if (option == nullptr || !IsLegacyBootOption(option, &type) || option->Devices == nullptr || option->DeviceCount == 0)
      continue;
    // After loading, the first device's Value is a plain BBS index, which is what
    // HoldsOptionDevice compares with the low byte of each entry.
    const OPTION_MATCH match = {type, option->Devices[0].Value};
    LEGACY_GROUP_VIEW group;
    if (!TakeGroup(&groups, HoldsOptionDevice, &match, &group)) continue;
    const UINTN bytes = group.NextOffset - group.Offset;
    memcpy(fresh + filled, groups.Data + group.Offset, bytes);
    option->LegacyGroupOffset = (UINT16)filled;
    filled += bytes;
  }
  FreePool(order);
  FreePool(groups.Taken);
  // groups.Data points into this buffer, so it can be released only after the last group has been
  // copied. The entry then takes over fresh.
  FreePool(Entry->Buffer);
  Entry->Buffer = filled != 0 ? fresh : nullptr;
  Entry->Size = filled;
  if (filled == 0) {
    FreePool(fresh);
    return EFI_NOT_FOUND;
  }
  UINTN storedSize = 0;
  VOID *stored = ReadStoredLegacyOrder(&storedSize);
  // The sizes are compared first, so memcmp reads no further than the stored value. Equal content
  // raises no event.
  if (stored == nullptr || storedSize != filled || memcmp(stored, fresh, filled) != 0)
    SignalNamedEvent(&gBootOrderChangedEventGuid);
  FreePool(stored);
  return EFI_SUCCESS;
}

// Returns a new buffer with the groups of Buffer in the order of the stored value, which the
// caller must free, or null when the two cannot be paired completely. Neither input is changed.
VOID *AlignLegacyDevOrder(CONST VOID *Buffer, UINTN Size) {
  if (Buffer == nullptr || Size == 0) return nullptr;
  UINTN storedSize = 0;
  UINT8 *stored = (UINT8 *)ReadStoredLegacyOrder(&storedSize);
  UINT8 *aligned = stored != nullptr && storedSize == Size ? (UINT8 *)AllocateZeroPool(Size) : nullptr;
  // OpenGroupSet is skipped when aligned is null, yet Taken is freed below either way, so it needs
  // a defined value.
  GROUP_SET groups = {nullptr, 0, nullptr, 0};
  BOOLEAN ok = aligned != nullptr && OpenGroupSet(&groups, Buffer, Size);
  BBS_INFO bbs;
  ReadBbsInfo(&bbs);
  UINTN out = 0;
  LEGACY_GROUP_VIEW storedGroup;
  for (UINTN s = 0; ok && s < storedSize; s = storedGroup.NextOffset) {
    ok = GetLegacyGroupAt(stored, storedSize, s, &storedGroup);
    const STORED_MATCH match = {&storedGroup, &bbs};
    LEGACY_GROUP_VIEW group;
    // Each stored group needs its own partner. For stored types 2, 1 and given types 1, 2 the
    // second given group is copied first, then the first.
    ok = ok && TakeGroup(&groups, MatchesStoredGroup, &match, &group);
    if (!ok) break;
    const UINTN bytes = group.NextOffset - group.Offset;
    memcpy(aligned + out, groups.Data + group.Offset, bytes);
    out += bytes;
  }
  // Groups left unpaired make out smaller than Size, and a partial result is discarded.
  if (!ok || out != Size) FreePoolAndClear((VOID **)&aligned);
  FreePool(groups.Taken);
  FreePool(stored);
  return aligned;
}
