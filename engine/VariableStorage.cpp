// The one road between a variable index and storage: GetVariable/SetVariable for direct
// variables, HII Config Routing for the drivers' stores.
#include <string.h>

#include "engine/ConfigRoutingAccess.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "engine/VariableCacheInternal.h"
#include "post/DrivePasswords.h"

BOOLEAN IsDirectVariable(UINT32 Index, const VARIABLE_INFO *Record) {
  if (Record != nullptr && (Record->Flags & VARIABLE_FLAG_EFI_VARSTORE) != 0) return TRUE;
  return IS_DIRECT_VARIABLE_INDEX(Index) ? TRUE : FALSE;
}

// The record's name must end within its 40 characters before it is handed to the firmware.
static BOOLEAN HasTerminatedName(const VARIABLE_INFO *Record) {
  for (UINTN i = 0; i < VARIABLE_NAME_CHARS; ++i)
    if (Record->Name[i] == 0) return i != 0;
  return FALSE;
}

// GetVariable into a new buffer of the size the firmware reports: one size query, one read.
static VOID *ReadDirectVariable(VARIABLE_INFO *Record, UINTN *Size) {
  if (!HasTerminatedName(Record)) return nullptr;
  UINT32 attributes = 0;
  UINTN size = 0;
  EFI_STATUS status = gRT->GetVariable(Record->Name, &Record->VendorGuid, &attributes, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0 || size > MAX_VARIABLE_VALUE_SIZE) return nullptr;
  const UINTN allocated = size;
  VOID *buffer = AllocateZeroPool(allocated);
  if (buffer == nullptr) return nullptr;
  status = gRT->GetVariable(Record->Name, &Record->VendorGuid, &attributes, &size, buffer);
  // A variable that changed size between the two calls is not chased further.
  if (EFI_ERROR(status) || size == 0 || size > allocated) {
    FreePool(buffer);
    return nullptr;
  }
  *Size = size;
  return buffer;
}

VOID *GetNvramVariableByIndex(UINT32 Index, UINTN *Size) {
  if (Size == nullptr) return nullptr;
  *Size = 0;
  if (Index >= GetVariableCount()) return nullptr;
  VARIABLE_INFO *record = GetVariableInfo(Index);
  if (record == nullptr) return nullptr;

  if ((record->Flags & VARIABLE_FLAG_NEVER_READ) != 0) {
    // The value lives only in the working cache.
    VARIABLE_CACHE_ENTRY *entry = CacheEntry(gVariableCache, Index);
    if (entry == nullptr || entry->Buffer == nullptr || entry->Size == 0) return nullptr;
    VOID *copy = DuplicateBytes(entry->Buffer, (UINTN)entry->Size);
    if (copy != nullptr) *Size = (UINTN)entry->Size;
    return copy;
  }

  if (IsDirectVariable(Index, record)) {
    if (record->Attributes == 0) record->Attributes = DEFAULT_VARIABLE_ATTRIBUTES;
    return ReadDirectVariable(record, Size);
  }

  if (record->Size == 0) return nullptr;
  VOID *buffer = nullptr;
  EFI_STATUS status = ReadVariableThroughConfigRouting(record, &buffer, 0, record->Size);
  if (EFI_ERROR(status) || buffer == nullptr) {
    FreePool(buffer);
    return nullptr;
  }
  *Size = record->Size;
  return buffer;
}

EFI_STATUS SetNvramVariableByIndex(UINT32 Index, VOID *Buffer, UINTN Size) {
  if (Buffer == nullptr || Index >= GetVariableCount()) return EFI_INVALID_PARAMETER;
  VARIABLE_INFO *record = GetVariableInfo(Index);
  if (record == nullptr) return EFI_INVALID_PARAMETER;

  EFI_STATUS status = EFI_SUCCESS;
  if ((record->Flags & VARIABLE_FLAG_NEVER_WRITE) == 0) {
    const BOOLEAN direct = IsDirectVariable(Index, record);
    if (direct && !HasTerminatedName(record)) return EFI_INVALID_PARAMETER;
    // The drive-security record carries typed drive passwords in its question bytes: storage
    // gets a copy without them.
    VOID *scrubbed = nullptr;
    if (Index == VAR_INDEX_DRIVE_SECURITY) {
      scrubbed = DuplicateBytes(Buffer, Size);
      if (scrubbed == nullptr) return EFI_OUT_OF_RESOURCES;
      ScrubDriveSecurityValue(scrubbed, Size);
      Buffer = scrubbed;
    }
    if (direct) {
      const UINT32 attributes = record->Attributes != 0 ? record->Attributes : DEFAULT_VARIABLE_ATTRIBUTES;
      status = gRT->SetVariable(record->Name, &record->VendorGuid, attributes, Size, Buffer);
    } else {
      status = WriteVariableThroughConfigRouting(record, Buffer, 0, Size);
    }
    FreePool(scrubbed);
  }
  if (Index == VAR_INDEX_LANGUAGE) ForgetPlatformLanguage();   // the string lookups follow it
  // Also after a refused write: the working copy then shows what storage still holds.
  RefreshCachedVariable(Index);
  return status;
}

VOID ReloadCacheEntry(VARIABLE_CACHE_ENTRY *Entry, UINT32 Index) {
  if (Entry == nullptr) return;
  UINTN size = 0;
  VOID *stored = GetNvramVariableByIndex(Index, &size);
  if (stored == nullptr) return;
  FreePool(Entry->Buffer);
  Entry->Buffer = stored;
  Entry->Size = size;
  // The working cache shows the orders converted, as a build does.
  if (gVariableCache != nullptr && Entry >= gVariableCache && Entry < gVariableCache + gVariableCacheCount)
    ConvertStoredOrder(Index, Entry);
}

VOID RefreshCachedVariable(UINT32 Index) {
  if (gVariableCache == nullptr && EFI_ERROR(BuildVariableCache(nullptr, nullptr))) return;
  ReloadCacheEntry(CacheEntry(gVariableCache, Index), Index);
}
