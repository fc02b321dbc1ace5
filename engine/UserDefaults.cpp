// The user defaults record (variable 3): the working values saved by the user, restored on
// request. Layout: u32 count, then per entry u32 index, u16 size s, GUID, 80-byte UCS-2 name
// (zero-terminated, rest zero), s value bytes.
#include <string.h>

#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "engine/VariableCacheInternal.h"

BOOLEAN IsUserDefaultsVariable(UINT32 Index) {
  switch (Index) {
    case VAR_INDEX_USER_DEFAULTS:
    case 4:
    case VAR_INDEX_PASSWORDS:        // a restore would roll the passwords back
    case VAR_INDEX_DRIVE_SECURITY:   // and the drive-security list
    case VAR_INDEX_BOOT_ORDER:
    case VAR_INDEX_LEGACY_DEV_ORDER:
    case VAR_INDEX_BOOT_MANAGER:
    case VAR_INDEX_BOOT_NOW_COUNT:
      return FALSE;
    default:
      return TRUE;
  }
}

// The entry's size field is 16 bits: a larger value cannot be recorded.
static BOOLEAN Recorded(UINT32 Index, const VARIABLE_CACHE_ENTRY *Entry) {
  return IsUserDefaultsVariable(Index) && Entry != nullptr && Entry->Size <= 0xFFFF && GetVariableInfo(Index) != nullptr;
}

VOID SaveUserDefaults() {
  VARIABLE_CACHE_ENTRY *own = CacheEntry(gVariableCache, VAR_INDEX_USER_DEFAULTS);
  if (own == nullptr) return;
  FreePool(own->Buffer);
  own->Buffer = nullptr;
  own->Size = 0;

  const UINT32 count = GetVariableCount();
  UINTN size = 4;
  UINT32 entries = 0;
  for (UINT32 i = 0; i < count; ++i) {
    VARIABLE_CACHE_ENTRY *entry = CacheEntry(gVariableCache, i);
    if (!Recorded(i, entry)) continue;
    size += USER_DEFAULTS_ENTRY_HEAD + (UINTN)entry->Size;
    ++entries;
  }
  UINT8 *record = (UINT8 *)AllocateZeroPool(size);
  if (record == nullptr) return;

  memcpy(record, &entries, 4);
  UINT8 *out = record + 4;
  for (UINT32 i = 0; i < count; ++i) {
    VARIABLE_CACHE_ENTRY *entry = CacheEntry(gVariableCache, i);
    if (!Recorded(i, entry)) continue;
    VARIABLE_INFO *info = GetVariableInfo(i);
    const UINT16 valueSize = (UINT16)entry->Size;
    memcpy(out, &i, 4);
    memcpy(out + 4, &valueSize, 2);
    memcpy(out + 6, &info->VendorGuid, sizeof(EFI_GUID));
    // At most 39 characters: the zero-filled buffer gives the terminator.
    for (UINTN c = 0; c < USER_DEFAULTS_NAME_BYTES / 2 - 1 && c < VARIABLE_NAME_CHARS && info->Name[c] != 0; ++c)
      memcpy(out + 22 + 2 * c, &info->Name[c], 2);
    if (valueSize != 0 && entry->Buffer != nullptr) memcpy(out + USER_DEFAULTS_ENTRY_HEAD, entry->Buffer, valueSize);
    out += USER_DEFAULTS_ENTRY_HEAD + valueSize;
  }

  // The write reloads the entry from storage, which then owns the stored copy.
  own->Buffer = record;
  own->Size = size;
  SetNvramVariableByIndex(VAR_INDEX_USER_DEFAULTS, record, size);
}

// GUID and name of the entry head equal the variable's.
static BOOLEAN SameVariable(const UINT8 *Head, const VARIABLE_INFO *Info) {
  if (memcmp(Head + 6, &Info->VendorGuid, sizeof(EFI_GUID)) != 0) return FALSE;
  for (UINTN c = 0; c < USER_DEFAULTS_NAME_BYTES / 2; ++c) {
    CHAR16 stored;
    memcpy(&stored, Head + 22 + 2 * c, 2);
    const CHAR16 own = c < VARIABLE_NAME_CHARS ? Info->Name[c] : 0;
    if (stored != own) return FALSE;
    if (stored == 0) return TRUE;
  }
  return FALSE;   // no terminator inside the name field
}

static UINT64 WorkingSize(UINT32 Index) {
  VARIABLE_CACHE_ENTRY *entry = CacheEntry(gVariableCache, Index);
  return entry != nullptr ? entry->Size : 0;
}

// The variable an entry belongs to: its own index when that still names the same variable
// with a working value of the entry's size, else the first variable with the same GUID and
// name whose recorded size (or working size) equals the entry's; -1 when none.
static INT64 MatchEntry(const UINT8 *Head, UINT32 Index, UINT16 Size) {
  const UINT32 count = GetVariableCount();
  if (Index < count && WorkingSize(Index) == Size) {
    VARIABLE_INFO *info = GetVariableInfo(Index);
    if (info != nullptr && SameVariable(Head, info)) return Index;
  }
  for (UINT32 i = 0; i < count; ++i) {
    VARIABLE_INFO *info = GetVariableInfo(i);
    if (info == nullptr || (info->Size != Size && WorkingSize(i) != Size)) continue;
    if (SameVariable(Head, info)) return i;
  }
  return -1;
}

VOID RestoreUserDefaults() {
  VARIABLE_CACHE_ENTRY *own = CacheEntry(gVariableCache, VAR_INDEX_USER_DEFAULTS);
  if (own == nullptr || own->Buffer == nullptr || own->Size == 0) return;
  // Entries are copied from a private copy: a restored value can never move the record.
  const UINTN size = (UINTN)own->Size;
  UINT8 *record = (UINT8 *)DuplicateBytes(own->Buffer, size);
  if (record == nullptr) return;

  if (size >= 4) {
    UINT32 entries;
    memcpy(&entries, record, 4);
    UINTN at = 4;
    for (UINT32 n = 0; n < entries && size - at >= USER_DEFAULTS_ENTRY_HEAD; ++n) {
      const UINT8 *head = record + at;
      UINT32 index;
      UINT16 valueSize;
      memcpy(&index, head, 4);
      memcpy(&valueSize, head + 4, 2);
      if (size - at - USER_DEFAULTS_ENTRY_HEAD < valueSize) break;   // the entry runs past the record
      at += USER_DEFAULTS_ENTRY_HEAD + valueSize;
      const INT64 target = MatchEntry(head, index, valueSize);
      if (target < 0 || !IsUserDefaultsVariable((UINT32)target) || valueSize == 0) continue;
      AccessCachedVariable(TRUE, gVariableCache, (UINT32)target, 0, valueSize, (VOID *)(head + USER_DEFAULTS_ENTRY_HEAD));
    }
  }
  FreePool(record);

  AfterLoadUserDefaultsHook();
  gResetOnExit = 1;
}
