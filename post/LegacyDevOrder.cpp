// Edits of a legacy group through its setup question, on the working cache's converted
// "LegacyDevOrder" (disabled devices there read as gDisabledBootValue).
#include "post/LegacyDevOrder.h"

#include <string.h>

#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "post/LoadOption.h"

namespace {

// The current group's entries in the converted order: a copy of the whole value in *Order, the
// group's entries read into Entries (room for *Count).
struct GROUP_EDIT {
  UINT8 *Order;
  UINTN Size;
  UINTN EntriesAt;   // byte offset of the first entry in Order
  UINTN Count;
};

EFI_STATUS OpenCurrentGroup(GROUP_EDIT *Edit) {
  memset(Edit, 0, sizeof *Edit);
  BOOT_OPTION *option = gCurrentLegacyOption;
  if (option == nullptr || !HasLegacyGroup(option)) return EFI_NOT_READY;
  Edit->Order = (UINT8 *)CopyCachedVariable(VAR_INDEX_LEGACY_DEV_ORDER, &Edit->Size);
  LEGACY_GROUP_VIEW group;
  if (Edit->Order == nullptr || !GetLegacyGroupAt(Edit->Order, Edit->Size, option->LegacyGroupOffset, &group)) {
    FreePoolAndClear((VOID **)&Edit->Order);
    return EFI_NOT_FOUND;
  }
  Edit->EntriesAt = group.Offset + LEGACY_GROUP_HEADER_SIZE;
  Edit->Count = group.EntryCount;
  return EFI_SUCCESS;
}

UINT16 EntryAt(const GROUP_EDIT *Edit, UINTN I) { return ReadLe16(Edit->Order + Edit->EntriesAt + 2 * I); }
VOID SetEntryAt(GROUP_EDIT *Edit, UINTN I, UINT16 Value) {
  Edit->Order[Edit->EntriesAt + 2 * I] = (UINT8)Value;
  Edit->Order[Edit->EntriesAt + 2 * I + 1] = (UINT8)(Value >> 8);
}

// The position an offset into the converted order names in the current group, or Count.
UINTN PositionOf(const GROUP_EDIT *Edit, UINTN Offset) {
  if (Offset < Edit->EntriesAt || ((Offset - Edit->EntriesAt) & 1) != 0) return Edit->Count;
  const UINTN position = (Offset - Edit->EntriesAt) / 2;
  return position < Edit->Count ? position : Edit->Count;
}

BOOLEAN IsDeviceOfCurrentGroup(UINT16 Value) {
  const BOOT_OPTION *option = gCurrentLegacyOption;
  for (UINTN d = 0; option->Devices != nullptr && d < option->DeviceCount; ++d)
    if (option->Devices[d].Value == Value) return TRUE;
  return FALSE;
}

}  // namespace

EFI_STATUS MoveLegacyDevice(UINT16 NewValue, UINTN *Offset, UINTN *Size, VOID **Buffer) {
  if (Buffer != nullptr) *Buffer = nullptr;
  if (Offset == nullptr || Size == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  GROUP_EDIT edit;
  EFI_STATUS status = OpenCurrentGroup(&edit);
  if (EFI_ERROR(status)) return status;
  const UINTN n = edit.Count;
  const UINTN i = PositionOf(&edit, *Offset);
  const UINT16 marker = gDisabledBootValue;
  if (i == n || (NewValue != marker && !IsDeviceOfCurrentGroup(NewValue))) {
    FreePool(edit.Order);
    return EFI_INVALID_PARAMETER;
  }
  UINT16 *entries = (UINT16 *)AllocateZeroPool(n * sizeof(UINT16));
  if (entries == nullptr) {
    FreePool(edit.Order);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN p = 0; p < n; ++p) entries[p] = EntryAt(&edit, p);

  const UINT16 old = entries[i];
  if (NewValue == old) {
    // Nothing changes.
  } else if (NewValue == marker) {
    // Disabling: the device leaves its place; the group ends with a disabled entry.
    for (UINTN p = i; p + 1 < n; ++p) entries[p] = entries[p + 1];
    entries[n - 1] = marker;
  } else if (old == marker) {
    EnableOrderEntry(entries, n, i, NewValue, marker);
  } else {
    UINTN other = 0;
    while (other < n && entries[other] != NewValue) ++other;
    entries[i] = NewValue;
    if (other < n) entries[other] = old;
  }
  for (UINTN p = 0; p < n; ++p) SetEntryAt(&edit, p, entries[p]);
  FreePool(entries);
  *Offset = 0;
  *Size = edit.Size;
  *Buffer = edit.Order;
  return EFI_SUCCESS;
}

EFI_STATUS GetAdjacentLegacyDevice(CONTROL_INFO *Control, BOOLEAN Up, UINT16 *Value) {
  if (Control == nullptr || Value == nullptr) return EFI_INVALID_PARAMETER;
  GROUP_EDIT edit;
  EFI_STATUS status = OpenCurrentGroup(&edit);
  if (EFI_ERROR(status)) return status;
  const UINT8 *question = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  const UINTN i = question != nullptr ? PositionOf(&edit, GetQuestionStorageOffsetForHandle(question, Control->HiiHandle))
                                      : edit.Count;
  if (i == edit.Count) {
    FreePool(edit.Order);
    return EFI_INVALID_PARAMETER;
  }
  const UINT16 entry = EntryAt(&edit, i);
  *Value = entry;
  if (entry != gDisabledBootValue) {
    if (Up) *Value = EntryAt(&edit, i == 0 ? 0 : i - 1);
    else if (i + 1 < edit.Count && EntryAt(&edit, i + 1) != gDisabledBootValue) *Value = EntryAt(&edit, i + 1);
  }
  FreePool(edit.Order);
  return EFI_SUCCESS;
}
