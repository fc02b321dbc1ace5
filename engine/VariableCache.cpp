// The working cache and the snapshot: building, byte access and copies.
#include "engine/VariableCache.h"

#include <string.h>

#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "engine/SetupData.h"
#include "engine/VariableCacheInternal.h"
#include "post/PostFlow.h"

// Each array has its own count, changed together with it, because the variable list can grow while
// an array keeps its old length.
VARIABLE_CACHE_ENTRY *gVariableCache;
UINTN gVariableCacheCount;
VARIABLE_CACHE_ENTRY *gNvramSnapshot;
UINTN gNvramSnapshotCount;
UINT8 gCacheModified;
UINT32 gSetupValueChangeCount;

// Known caches are recognised by address. Another array, such as a copy from LoadNvramSnapshot, is
// taken to have one entry per variable, so it must have been made for the current list.
UINTN CacheCapacity(const VARIABLE_CACHE_ENTRY *Cache) {
  if (Cache == nullptr) return 0;
  if (Cache == gVariableCache) return gVariableCacheCount;
  if (Cache == gNvramSnapshot) return gNvramSnapshotCount;
  if (Cache == gOptimizedDefaults) return gOptimizedDefaultsCount;
  if (Cache == gFailSafeDefaults) return gFailSafeDefaultsCount;
  return GetVariableCount();
}

// Both bounds matter: an index can be valid in the variable list and still lie past the end of a
// cache that has not grown with it.
VARIABLE_CACHE_ENTRY *CacheEntry(VARIABLE_CACHE_ENTRY *Cache, UINT32 Index) {
  if (Cache == nullptr || Index >= GetVariableCount() || Index >= CacheCapacity(Cache)) return nullptr;
  return &Cache[Index];
}

// Null means either nothing to copy or a failed allocation; a caller that must tell them apart
// checks the input first.
VOID *DuplicateBytes(const VOID *Bytes, UINTN Size) {
  if (Bytes == nullptr || Size == 0) return nullptr;
  VOID *copy = AllocatePool(Size);   // written whole
  if (copy != nullptr) memcpy(copy, Bytes, Size);
  return copy;
}

VOID FreeCacheArray(VARIABLE_CACHE_ENTRY *Cache, UINTN Count) {
  if (Cache == nullptr) return;
  for (UINTN i = 0; i < Count; ++i) FreePool(Cache[i].Buffer);
  FreePool(Cache);
}

VOID FreeNvramSnapshot() {
  FreeCacheArray(gNvramSnapshot, gNvramSnapshotCount);
  gNvramSnapshot = nullptr;
  gNvramSnapshotCount = 0;
}

VOID FreeVariableCache() {
  FreeCacheArray(gVariableCache, gVariableCacheCount);
  gVariableCache = nullptr;
  gVariableCacheCount = 0;
  FreeNvramSnapshot();
}

static EFI_STATUS ReadSnapshotFromStorage(UINTN Count) {
  FreeNvramSnapshot();
  VARIABLE_CACHE_ENTRY *snapshot = (VARIABLE_CACHE_ENTRY *)AllocateZeroPool(Count * sizeof(VARIABLE_CACHE_ENTRY));
  if (snapshot == nullptr) return EFI_OUT_OF_RESOURCES;
  gNvramSnapshot = snapshot;
  gNvramSnapshotCount = Count;
  for (UINT32 i = 0; i < Count; ++i) {
    UINTN size = 0;
    snapshot[i].Buffer = GetNvramVariableByIndex(i, &size);
    // A variable that storage cannot give stays an empty entry and does not fail the whole read.
    snapshot[i].Size = snapshot[i].Buffer != nullptr ? size : 0;
  }
  return EFI_SUCCESS;
}

// The snapshot copy goes to *Cache with its count in *Count as soon as the array exists, so a
// caller building the working cache sees its new, still empty entries while it is filled.
static EFI_STATUS LoadSnapshotInto(VARIABLE_CACHE_ENTRY **Cache, UINTN *Count) {
  const UINTN count = GetVariableCount();
  // The count must match because the copy loop below indexes the snapshot up to the current count.
  const BOOLEAN reuse = gNvramSnapshot != nullptr && gNvramSnapshotCount == count && gPostStatus > POST_STATUS_ENTERING_SETUP;
  if (!reuse) {
    EFI_STATUS status = ReadSnapshotFromStorage(count);
    if (EFI_ERROR(status)) return status;
  }

  VARIABLE_CACHE_ENTRY *copy = (VARIABLE_CACHE_ENTRY *)AllocateZeroPool(count * sizeof(VARIABLE_CACHE_ENTRY));
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  *Cache = copy;
  if (Count != nullptr) *Count = count;

  for (UINT32 i = 0; i < count; ++i) {
    VARIABLE_CACHE_ENTRY *stored = &gNvramSnapshot[i];
    if (stored->Size == 0 || stored->Buffer == nullptr) continue;
    if (i == VAR_INDEX_DYNAMIC_PAGE_COUNT) {
      // The page count follows the working cache; during a rebuild the read finds the new empty
      // entry and loads the stored value into it, which is dropped again here.
      UINT8 current[2] = {0, 0};
      // The current page count is written into the snapshot itself, so for this index the snapshot
      // can differ from storage. A stored value of one byte takes only the first byte.
      if (!EFI_ERROR(ReadVariableBytes(i, 0, sizeof current, current, FALSE)))
        memcpy(stored->Buffer, current, stored->Size < sizeof current ? (UINTN)stored->Size : sizeof current);
      // True when the array being filled is gVariableCache itself. Without this release, the
      // assignment below would lose the buffer that the read just loaded.
      if (copy[i].Buffer != nullptr) {
        FreePool(copy[i].Buffer);
        copy[i].Buffer = nullptr;
        copy[i].Size = 0;
      }
    }
    copy[i].Buffer = DuplicateBytes(stored->Buffer, (UINTN)stored->Size);
    // *Cache already points to the array here, so on this error the caller holds a partly filled
    // cache.
    if (copy[i].Buffer == nullptr) return EFI_OUT_OF_RESOURCES;
    copy[i].Size = stored->Size;
  }
  return EFI_SUCCESS;
}

EFI_STATUS LoadNvramSnapshot(VARIABLE_CACHE_ENTRY **Cache) {
  if (Cache == nullptr) return EFI_INVALID_PARAMETER;
  *Cache = nullptr;
  return LoadSnapshotInto(Cache, nullptr);
}

EFI_STATUS BuildVariableCache(VARIABLE_CACHE_ENTRY *Ignored, VARIABLE_CACHE_ENTRY *Defaults) {
  // This drops the snapshot too, so rebuilding over an existing cache reads storage again.
  if (gVariableCache != nullptr) FreeVariableCache();
  // The fixed variables always exist in good setup data: without them the engine cannot run.
  if (gVariableList == nullptr) return EFI_NOT_FOUND;
  const UINTN count = GetVariableCount();
  if (count == 0) return EFI_VOLUME_CORRUPTED;

  // Passing the globals' own addresses makes the new array visible to ReadVariableBytes while it
  // is still being filled.
  EFI_STATUS status = LoadSnapshotInto(&gVariableCache, &gVariableCacheCount);
  if (EFI_ERROR(status)) return status;

  // This is 0 for null Defaults, so the loop then never touches them. A defaults cache shorter
  // than the list is covered by the same bound.
  const UINTN defaultsCount = CacheCapacity(Defaults);
  for (UINT32 i = 0; i < count; ++i) {
    VARIABLE_CACHE_ENTRY *entry = &gVariableCache[i];
    if (entry->Buffer == nullptr && i < defaultsCount && Defaults[i].Size != 0 && Defaults[i].Buffer != nullptr) {
      entry->Buffer = DuplicateBytes(Defaults[i].Buffer, (UINTN)Defaults[i].Size);
      // The failure is remembered but the loop goes on, so the remaining variables still get their
      // values and conversions.
      if (entry->Buffer == nullptr)
        status = EFI_OUT_OF_RESOURCES;
      else
        entry->Size = Defaults[i].Size;
    }
    if (entry->Buffer == nullptr) continue;
    // Values from storage and from Defaults are both converted. The entry has its own buffer, so
    // the snapshot keeps the stored form.
    ConvertStoredOrder(i, entry);
  }
  return status;
}

// An empty entry takes the stored value; EFI_INVALID_PARAMETER when storage has none.
static EFI_STATUS FillFromStorage(VARIABLE_CACHE_ENTRY *Entry, UINT32 Index) {
  UINTN size = 0;
  VOID *stored = GetNvramVariableByIndex(Index, &size);
  if (stored == nullptr) return EFI_INVALID_PARAMETER;
  // The old buffer is released only once the stored value is in hand; a failed read leaves the
  // entry as it was.
  FreePool(Entry->Buffer);
  Entry->Buffer = stored;
  Entry->Size = size;
  return EFI_SUCCESS;
}

// The entry as a write ending at End finds it: a missing buffer becomes End zero bytes, an
// empty entry takes the stored value, and a shorter one is extended by zeros.
static EFI_STATUS PrepareWrite(VARIABLE_CACHE_ENTRY *Entry, UINT32 Index, UINTN End) {
  if (Entry->Buffer == nullptr) {
    Entry->Buffer = AllocateZeroPool(End);
    if (Entry->Buffer == nullptr) return EFI_OUT_OF_RESOURCES;
    Entry->Size = End;
  }
  // Only an entry with a buffer but no length gets here with size 0, since the block above sets
  // Size to End, which both callers guarantee is not 0.
  if (Entry->Size == 0) {
    EFI_STATUS status = FillFromStorage(Entry, Index);
    if (EFI_ERROR(status)) return status;
  }
  // For example, a 4-byte entry written at offset 6 with 2 bytes has End 8: bytes 4 and 5 become
  // zero. Growth replaces the buffer, so earlier pointers into it are no longer valid.
  if (Entry->Size < End) {
    VOID *grown = AllocateZeroPool(End);
    if (grown == nullptr) return EFI_OUT_OF_RESOURCES;
    memcpy(grown, Entry->Buffer, (UINTN)Entry->Size);
    FreePool(Entry->Buffer);
    Entry->Buffer = grown;
    Entry->Size = End;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ReserveCachedVariable(VARIABLE_CACHE_ENTRY *Cache, UINT32 Index, UINTN End) {
  VARIABLE_CACHE_ENTRY *entry = CacheEntry(Cache, Index);
  if (entry == nullptr || End == 0 || End > MAX_VARIABLE_VALUE_SIZE) return EFI_INVALID_PARAMETER;
  return PrepareWrite(entry, Index, End);
}

EFI_STATUS AccessCachedVariable(BOOLEAN Write, VARIABLE_CACHE_ENTRY *Cache, UINT32 Index, UINTN Offset, UINTN Size,
                                VOID *Buffer) {
  VARIABLE_CACHE_ENTRY *entry = CacheEntry(Cache, Index);
  if (entry == nullptr || Buffer == nullptr || Size == 0) return EFI_INVALID_PARAMETER;
  // Subtracting avoids a sum that could wrap. Offset 0x1FFFF leaves room for 1 byte, so a Size of
  // 2 is refused.
  if (Offset > MAX_VARIABLE_VALUE_SIZE || Size > MAX_VARIABLE_VALUE_SIZE - Offset) return EFI_INVALID_PARAMETER;
  const UINTN end = Offset + Size;

  if (Write) {
    // This may free the entry's buffer, so the source Buffer must not point into the same entry.
    EFI_STATUS status = PrepareWrite(entry, Index, end);
    if (EFI_ERROR(status)) return status;
    memcpy((UINT8 *)entry->Buffer + Offset, Buffer, Size);
    return EFI_SUCCESS;
  }
  // A read can change the cache: an empty entry, in a defaults cache too, keeps the stored value
  // it loads here.
  if (entry->Size == 0 || entry->Buffer == nullptr) {
    EFI_STATUS status = FillFromStorage(entry, Index);
    if (EFI_ERROR(status)) return status;
  }

  // The bytes the entry holds, and zeros past its end.
  const UINTN available = Offset < entry->Size ? (UINTN)entry->Size - Offset : 0;
  // Reading 4 bytes at offset 4 of a 6-byte entry copies 2 bytes and zeros the other 2.
  const UINTN copied = available < Size ? available : Size;
  if (copied != 0) memcpy(Buffer, (UINT8 *)entry->Buffer + Offset, copied);
  if (copied < Size) memset((UINT8 *)Buffer + copied, 0, Size - copied);
  return EFI_SUCCESS;
}

EFI_STATUS ReadVariableBytes(UINT32 Index, UINTN Offset, UINTN Size, VOID *Buffer, BOOLEAN FromDefaults) {
  VARIABLE_CACHE_ENTRY *cache = (FromDefaults || gVariableCache == nullptr) ? gOptimizedDefaults : gVariableCache;
  EFI_STATUS status = AccessCachedVariable(FALSE, cache, Index, Offset, Size, Buffer);
  if (EFI_ERROR(status)) return status;
  return ConvertLanguageOnRead(Index, Offset, Size, Buffer);
}

BOOLEAN CountsAsValueChange(UINT32 Index) {
  if (Index == 4 || Index == 22) return FALSE;
  if (Index >= 9 && Index <= 15) return FALSE;
  if (Index >= 17 && Index <= 20) return FALSE;
  // Indices 16, 21 and 23 lie between these ranges and do count as changes.
  if (Index >= 24 && Index <= 30) return FALSE;
  return TRUE;
}

// Indices whose controls see a converted value: a failed conversion fails their write.
static BOOLEAN IsConvertedIndex(UINT32 Index) {
  return Index == VAR_INDEX_LANGUAGE || Index == VAR_INDEX_BOOT_ORDER || Index == VAR_INDEX_LEGACY_DEV_ORDER ||
         Index == VAR_INDEX_DRIVER_ORDER;
}

static EFI_STATUS WriteBytes(UINT32 Index, UINTN Offset, UINTN Size, VOID *Value, BOOLEAN Quietly) {
  if (Value == nullptr || Size == 0) return EFI_INVALID_PARAMETER;
  VOID *converted = nullptr;
  // Offset and Size go by address because a conversion can replace one chosen option by a whole
  // new order.
  EFI_STATUS status = ConvertOrderOnWrite(Index, &Offset, &Size, Value, &converted);
  // For the other indices an error here only means that nothing was converted, and Value is
  // written as given.
  if (IsConvertedIndex(Index) && (EFI_ERROR(status) || converted == nullptr)) {
    FreePool(converted);
    return EFI_ERROR(status) ? status : EFI_INVALID_PARAMETER;
  }
  VOID *bytes = converted != nullptr ? converted : Value;

  status = AccessCachedVariable(TRUE, gVariableCache, Index, Offset, Size, bytes);
  // The store reloads the working entry, so it is given the separate bytes buffer, which is freed
  // only afterwards. If the store fails, the change is not announced.
  if (!EFI_ERROR(status) && Index == VAR_INDEX_LANGUAGE && !Quietly) status = SetNvramVariableByIndex(Index, bytes, Size);
  FreePool(converted);

  if (!EFI_ERROR(status) && !Quietly && CountsAsValueChange(Index)) {
    ++gSetupValueChangeCount;
    InvokeHook(HOOK_SETUP_VALUE_CHANGED, nullptr);
    // Set after the hook, so the flag stands on return even if code run by the hook cleared it.
    gCacheModified = 1;
  }
  return status;
}

EFI_STATUS WriteVariableBytes(UINT32 Index, UINTN Offset, UINTN Size, VOID *Value) {
  return WriteBytes(Index, Offset, Size, Value, FALSE);
}

EFI_STATUS WriteVariableBytesQuietly(UINT32 Index, UINTN Offset, UINTN Size, VOID *Value) {
  return WriteBytes(Index, Offset, Size, Value, TRUE);
}

VOID *CopyCachedVariable(UINT32 Index, UINTN *Size) {
  if (Size == nullptr) return nullptr;
  VARIABLE_CACHE_ENTRY *entry = CacheEntry(gVariableCache, Index);
  if (entry == nullptr || entry->Buffer == nullptr || entry->Size == 0) {
    *Size = 0;
    return nullptr;
  }
  UINTN size = (UINTN)entry->Size;
  // A nonzero *Size is a cap: 4 on a 10-byte value copies the first 4 bytes.
  if (*Size != 0 && *Size < size) size = *Size;
  VOID *copy = DuplicateBytes(entry->Buffer, size);
  *Size = copy != nullptr ? size : 0;
  return copy;
}

VOID *GetVariableCachedOrStored(UINT32 Index, UINTN *Size) {
  if (Size == nullptr) return nullptr;
  *Size = 0;
  // *Size was zeroed above, so the caller's incoming value sets no cap.
  VOID *copy = CopyCachedVariable(Index, Size);
  if (copy != nullptr) return copy;
  // Also reached when the copy could not be allocated; the stored value then comes without unsaved
  // edits.
  return GetNvramVariableByIndex(Index, Size);
}

VARIABLE_INFO *FindSetupChangedVariable(UINT32 *Index) {
  const UINT32 count = GetVariableCount();
  for (UINT32 i = 0; i < count; ++i) {
    VARIABLE_INFO *record = GetVariableInfo(i);
    if (record != nullptr && record->VarStoreId == SETUP_CHANGED_VARIABLE_ID) {
      if (Index != nullptr) *Index = i;
      return record;
    }
  }
  // *Index is left unchanged here, so a caller must test the returned pointer before using it.
  return nullptr;
}
