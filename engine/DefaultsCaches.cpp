// Building the optimized and fail-safe defaults caches.
#include <string.h>

#include "engine/ControlCallbacks.h"
#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "engine/IfrAccessors.h"
#include "engine/VariableCacheInternal.h"
#include "post/LegacyDevOrder.h"

static VOID ClearEntry(VARIABLE_CACHE_ENTRY *Entry) {
  if (Entry == nullptr) return;
  FreePool(Entry->Buffer);
  Entry->Buffer = nullptr;
  Entry->Size = 0;
}

// A whole variable in a new pool buffer, or null (*Size 0) when it is absent, empty or larger
// than Limit.
static VOID *ReadWholeVariable(CONST CHAR16 *Name, CONST EFI_GUID *Guid, UINTN Limit, UINTN *Size) {
  *Size = 0;
  if (gRT == nullptr) return nullptr;
  UINTN size = 0;
  UINT32 attributes = 0;
  if (gRT->GetVariable((CHAR16 *)Name, (EFI_GUID *)Guid, &attributes, &size, nullptr) != EFI_BUFFER_TOO_SMALL ||
      size == 0 || size > Limit)
    return nullptr;
  VOID *buffer = AllocateZeroPool(size);
  if (buffer == nullptr) return nullptr;
  UINTN read = size;
  if (gRT->GetVariable((CHAR16 *)Name, (EFI_GUID *)Guid, &attributes, &read, buffer) != EFI_SUCCESS || read == 0 ||
      read > size) {
    FreePool(buffer);
    return nullptr;
  }
  *Size = read;
  return buffer;
}

VOID FreeDefaultsCaches() {
  FreeCacheArray(gOptimizedDefaults, gOptimizedDefaultsCount);
  FreeCacheArray(gFailSafeDefaults, gFailSafeDefaultsCount);
  gOptimizedDefaults = gFailSafeDefaults = nullptr;
  gOptimizedDefaultsCount = gFailSafeDefaultsCount = 0;
  FreePoolAndClear(&gSavedLanguage);
  gSavedLanguageSize = 0;
}

UINTN DefaultsCacheCallbackAction(const VARIABLE_CACHE_ENTRY *Cache) {
  return (Cache != nullptr && Cache == gFailSafeDefaults) ? CALLBACK_DEFAULT_MANUFACTURING : CALLBACK_DEFAULT_STANDARD;
}

// Whether a variable's questions take defaults: not the language's, the boot orders' or none.
static BOOLEAN VariableTakesDefaults(UINT32 Index) {
  return Index != VAR_INDEX_LANGUAGE && Index != VAR_INDEX_BOOT_ORDER && Index != VAR_INDEX_LEGACY_DEV_ORDER &&
         Index != VARIABLE_INDEX_NONE;
}

static BOOLEAN TakesControlDefaults(CONTROL_INFO *Control) {
  if (Control == nullptr || Control->DefaultWidth == 0 || Control->OpcodeAddress == 0) return FALSE;
  return VariableTakesDefaults(Control->VariableIndex);
}

// The control's two default slots, at the question's storage offset in the form set of the
// storage page (its handle: StorageHandle).
static VOID WriteControlDefaults(CONTROL_INFO *Control, VARIABLE_CACHE_ENTRY *WorkingToo, UINT64 StorageHandle) {
  const UINT16 offset = GetQuestionStorageOffsetForHandle((const UINT8 *)(UINTN)Control->OpcodeAddress, StorageHandle);
  if (offset == 0xFFFF) return;
  const UINT32 index = Control->VariableIndex;
  const UINTN width = Control->DefaultWidth;
  AccessCachedVariable(TRUE, gFailSafeDefaults, index, offset, width, ControlFailSafeDefault(Control));
  AccessCachedVariable(TRUE, gOptimizedDefaults, index, offset, width, ControlOptimizedDefault(Control));
  if (WorkingToo != nullptr) AccessCachedVariable(TRUE, WorkingToo, index, offset, width, ControlOptimizedDefault(Control));
}

static BOOLEAN PageInUse(const PAGE_INFO *Page) {
  return Page != nullptr && Page->HiiHandle != 0 && Page->HiiHandle != PAGE_REMOVED_HANDLE;
}

// Every control whose default slots go into the caches, with its page as the storage page
// (whose handle Visit is given).
static VOID ForEachDefaultsControl(VOID (*Visit)(CONTROL_INFO *Control, UINT64 StorageHandle, VOID *Context),
                                   VOID *Context) {
  const UINT32 pages = GetPageCount();
  for (UINT32 p = 0; p < pages; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (!PageInUse(page)) continue;
    gStoragePageIndex = p;
    for (UINT32 c = 0; c < page->ControlCount; ++c) {
      CONTROL_INFO *control = GetPageControl(page, c);
      if (TakesControlDefaults(control)) Visit(control, page->HiiHandle, Context);
    }
  }
}

static VOID WriteDefaults(CONTROL_INFO *Control, UINT64 StorageHandle, VOID *) {
  WriteControlDefaults(Control, nullptr, StorageHandle);
}

// A default value as noted: its bytes in the control record, or (values of up to 8 bytes) the
// value itself, its bytes first in the word.
typedef union {
  const UINT8 *At;
  UINT64 Word;
} DEFAULTS_VALUE;

// One control's default slots as the walk over the pages found them. Mask, when not 0, keeps the
// slot's bytes of an 8-byte word, and both values are words: the writes then read no control
// data, and a slot whose entry has room for a word is written without a branch on its width.
typedef struct {
  DEFAULTS_VALUE FailSafe;
  DEFAULTS_VALUE Optimized;
  UINT64 Mask;
  UINT32 Index;
  UINT16 Offset;
  UINT16 Width;
} DEFAULTS_WRITE;

typedef struct {
  UINT32 *Ends;            // per variable: the end of its farthest slot
  UINT32 VariableCount;
  DEFAULTS_WRITE *Writes;
  UINTN Count;
  UINTN Capacity;
  CONTROL_INFO **Found;    // the controls of one page that take defaults
  UINT8 *Takes;            // per variable, and 0 past the last: whether its controls take defaults
} DEFAULTS_PLAN;

// The control data that page offsets count from; null when no record head fits it.
static UINT8 *ControlDataBase(UINT64 *Limit) {
  UINT8 *base = PageControlData(Limit);
  return *Limit >= sizeof(CONTROL_INFO) ? base : nullptr;
}

// The page's controls whose record head says they take defaults, into Plan->Found. Most controls
// take none and which do follows no pattern: each is tested without a branch and the list moves
// on only past those that do. The tests that hardly ever fail are left to the caller.
static UINTN FindDefaultsControls(DEFAULTS_PLAN *Plan, PAGE_INFO *Page) {
  const UINT8 *offsets = (const UINT8 *)Page + PAGE_HEAD_SIZE;
  UINT64 limit;
  UINT8 *base = ControlDataBase(&limit);
  if (base == nullptr) return 0;
  UINTN found = 0;
  for (UINT32 c = 0; c < Page->ControlCount; ++c) {
    UINT32 offset;
    memcpy(&offset, offsets + (UINTN)c * 4, sizeof offset);
    if (offset > limit - sizeof(CONTROL_INFO)) continue;
    CONTROL_INFO *control = (CONTROL_INFO *)(base + offset);
    const UINT32 index = control->VariableIndex < Plan->VariableCount ? control->VariableIndex : Plan->VariableCount;
    Plan->Found[found] = control;
    found += (UINTN)(control->DefaultWidth != 0) & (UINTN)Plan->Takes[index];
  }
  return found;
}

// What a page's questions of one store take as their storage offset. For a question the accessor
// gives its VarStoreInfo, or 0 when its store is a name/value one: neighbouring questions mostly
// share a store, so the accessor is asked once for each run of them.
typedef struct {
  UINT32 Key;       // whether a question, and the store id, of the last one asked; ~0 when unknown
  BOOLEAN IsInfo;   // whether that one's offset was its VarStoreInfo
} STORAGE_OFFSET_MEMO;

static UINT16 PageStorageOffset(STORAGE_OFFSET_MEMO *Memo, const UINT8 *Op, UINT64 HiiHandle) {
  const UINT16 info = IfrU16(Op, 10);
  const UINT32 key = ((UINT32)IsIfrQuestionOpcode(Op[0]) << 16) | IfrU16(Op, 8);
  if (key == Memo->Key) return Memo->IsInfo ? info : 0;
  const UINT16 offset = GetQuestionStorageOffsetForHandle(Op, HiiHandle);
  // Only an answer that tells the two apart is kept.
  Memo->IsInfo = offset == info;
  Memo->Key = info != 0 && (offset == info || offset == 0) ? key : ~0u;
  return offset;
}

// Notes the writes of the page's controls that take defaults (TakesControlDefaults of
// GetPageControl). FALSE when the notes cannot grow.
static BOOLEAN NotePageDefaults(DEFAULTS_PLAN *Plan, PAGE_INFO *Page) {
  const UINTN found = FindDefaultsControls(Plan, Page);
  UINT64 limit;
  const UINT8 *base = ControlDataBase(&limit);
  STORAGE_OFFSET_MEMO memo = {~0u, FALSE};
  for (UINTN f = 0; f < found; ++f) {
    CONTROL_INFO *control = Plan->Found[f];
    const UINT64 at = (UINT64)((const UINT8 *)control - base);
    if (control->OpcodeAddress == 0 || ControlRecordLength(control) > limit - at) continue;
    const UINT16 width = control->DefaultWidth;
    const UINT16 offset = PageStorageOffset(&memo, (const UINT8 *)(UINTN)control->OpcodeAddress, Page->HiiHandle);
    if (offset == 0xFFFF || (UINTN)offset + width > MAX_VARIABLE_VALUE_SIZE) continue;
    if (Plan->Count == Plan->Capacity) {
      const UINTN capacity = Plan->Capacity * 2;
      DEFAULTS_WRITE *grown = (DEFAULTS_WRITE *)AllocatePool(capacity * sizeof(DEFAULTS_WRITE));
      if (grown == nullptr) return FALSE;
      memcpy(grown, Plan->Writes, Plan->Count * sizeof(DEFAULTS_WRITE));
      FreePool(Plan->Writes);
      Plan->Writes = grown;
      Plan->Capacity = capacity;
    }
    const UINT32 index = control->VariableIndex;
    const UINT32 end = (UINT32)offset + width;
    Plan->Ends[index] = end > Plan->Ends[index] ? end : Plan->Ends[index];
    DEFAULTS_WRITE *write = &Plan->Writes[Plan->Count++];
    write->FailSafe.At = (const UINT8 *)control + sizeof(CONTROL_INFO);
    write->Optimized.At = write->FailSafe.At + width;
    write->Mask = 0;
    write->Index = index;
    write->Offset = offset;
    write->Width = width;
    // Both values read as words: the control data goes on past them.
    if (width <= sizeof(UINT64) && limit - at >= sizeof(CONTROL_INFO) + (UINT64)width + sizeof(UINT64)) {
      write->Mask = ~0ull >> (64 - 8 * width);
      memcpy(&write->FailSafe.Word, write->FailSafe.At, sizeof(UINT64));
      memcpy(&write->Optimized.Word, write->Optimized.At, sizeof(UINT64));
    }
  }
  return TRUE;
}

// The slots of every page in use, noted in page order; FALSE when the notes cannot be had. A
// control with defaults takes at least 66 bytes of control data, and pages rarely share one: room
// for that many notes is taken at once (only what is written is touched), so that the notes
// mostly never move.
static BOOLEAN NoteDefaultsWrites(DEFAULTS_PLAN *Plan) {
  UINT64 controlData;
  ControlDataBase(&controlData);
  const UINTN most = (UINTN)(controlData / (sizeof(CONTROL_INFO) + 2)) + 1;
  Plan->Capacity = most > 1024 ? most : 1024;
  Plan->Writes = (DEFAULTS_WRITE *)AllocatePool(Plan->Capacity * sizeof(DEFAULTS_WRITE));
  if (Plan->Writes == nullptr) {
    Plan->Capacity = 1024;
    Plan->Writes = (DEFAULTS_WRITE *)AllocatePool(Plan->Capacity * sizeof(DEFAULTS_WRITE));
  }
  Plan->Takes = (UINT8 *)AllocatePool((UINTN)Plan->VariableCount + 1);
  BOOLEAN noted = Plan->Writes != nullptr && Plan->Takes != nullptr;
  if (noted) {
    for (UINT32 i = 0; i < Plan->VariableCount; ++i) Plan->Takes[i] = VariableTakesDefaults(i);
    Plan->Takes[Plan->VariableCount] = 0;
  }
  UINTN found = 0;   // room in Plan->Found
  const UINT32 pages = GetPageCount();
  for (UINT32 p = 0; p < pages && noted; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (!PageInUse(page)) continue;
    if (page->ControlCount > found) {
      FreePool(Plan->Found);
      found = page->ControlCount > 2 * found ? page->ControlCount : 2 * found;
      Plan->Found = (CONTROL_INFO **)AllocatePool(found * sizeof(CONTROL_INFO *));
      noted = Plan->Found != nullptr;
    }
    if (noted) noted = NotePageDefaults(Plan, page);
  }
  FreePool(Plan->Found);
  FreePool(Plan->Takes);
  Plan->Found = nullptr;
  Plan->Takes = nullptr;
  return noted;
}

// The slot's bytes where no word write fits it.
static VOID WriteDefaultSlotBytes(VARIABLE_CACHE_ENTRY *Cache, const DEFAULTS_WRITE *Write, const DEFAULTS_VALUE *Value) {
  VARIABLE_CACHE_ENTRY *entry = &Cache[Write->Index];
  const UINT8 *bytes = Write->Mask != 0 ? (const UINT8 *)&Value->Word : Value->At;
  if (entry->Buffer != nullptr && entry->Size >= (UINTN)Write->Offset + Write->Width) {
    memcpy((UINT8 *)entry->Buffer + Write->Offset, bytes, Write->Width);
    return;
  }
  AccessCachedVariable(TRUE, Cache, Write->Index, Write->Offset, Write->Width, (VOID *)bytes);
}

// A default slot into an entry that already has room for it (the reserve made it), else by the
// cache's own write, which grows the entry or takes the stored value first.
static inline VOID WriteDefaultSlot(VARIABLE_CACHE_ENTRY *Cache, const DEFAULTS_WRITE *Write, const DEFAULTS_VALUE *Value) {
  VARIABLE_CACHE_ENTRY *entry = &Cache[Write->Index];
  if (Write->Mask != 0 && entry->Buffer != nullptr && entry->Size >= (UINTN)Write->Offset + sizeof(UINT64)) {
    UINT8 *to = (UINT8 *)entry->Buffer + Write->Offset;
    UINT64 word;
    memcpy(&word, to, sizeof word);
    word = (word & ~Write->Mask) | (Value->Word & Write->Mask);
    memcpy(to, &word, sizeof word);
    return;
  }
  WriteDefaultSlotBytes(Cache, Write, Value);
}

// Every control's default slots into both caches. One walk over the pages notes each write and
// how far each entry reaches, so that each entry of both caches takes its final length at once
// (instead of growing, and being copied, at every write past its end); the writes then go in
// page order without walking the pages again. Without memory for the notes the writes go as a
// walk finds them, growing the entries as they go.
static VOID WriteDefaultsCaches(UINT32 Count) {
  DEFAULTS_PLAN plan = {(UINT32 *)AllocateZeroPool(Count * sizeof(UINT32)), Count, nullptr, 0, 0, nullptr, nullptr};
  if (plan.Ends == nullptr || !NoteDefaultsWrites(&plan)) {
    FreePool(plan.Writes);
    FreePool(plan.Ends);
    ForEachDefaultsControl(WriteDefaults, nullptr);
    return;
  }
  for (UINT32 i = 0; i < Count; ++i) {
    if (plan.Ends[i] == 0) continue;
    ReserveCachedVariable(gFailSafeDefaults, i, plan.Ends[i]);
    ReserveCachedVariable(gOptimizedDefaults, i, plan.Ends[i]);
  }
  VARIABLE_CACHE_ENTRY *failSafe = gFailSafeDefaults;
  VARIABLE_CACHE_ENTRY *optimized = gOptimizedDefaults;
  for (UINTN w = 0; w < plan.Count; ++w) {
    WriteDefaultSlot(failSafe, &plan.Writes[w], &plan.Writes[w].FailSafe);
    WriteDefaultSlot(optimized, &plan.Writes[w], &plan.Writes[w].Optimized);
  }
  FreePool(plan.Writes);
  FreePool(plan.Ends);
}

VOID LoadDefaultsFromStore(UINT32 Index, NVRAM_STORE *Store, VARIABLE_CACHE_ENTRY *Entry) {
  VARIABLE_INFO *record = GetVariableInfo(Index);
  if (record == nullptr || Entry == nullptr || Store == nullptr) return;
  CHAR16 name[VARIABLE_NAME_CHARS + 1];
  memcpy(name, record->Name, sizeof record->Name);
  name[VARIABLE_NAME_CHARS] = 0;
  EFI_GUID guid;
  memcpy(&guid, &record->VendorGuid, sizeof guid);

  UINTN size = 0;
  if (ReadNvramStoreVariable(name, &guid, nullptr, &size, nullptr, Store) != EFI_BUFFER_TOO_SMALL || size == 0 ||
      size > MAX_VARIABLE_VALUE_SIZE)
    return;
  UINT8 *value = (UINT8 *)AllocateZeroPool(size);
  if (value == nullptr) return;
  if (ReadNvramStoreVariable(name, &guid, nullptr, &size, value, Store) != EFI_SUCCESS || size == 0) {
    FreePool(value);
    return;
  }

  // An image never supplies the encoded passwords: they stay what the entry holds, or zero.
  if (Index == VAR_INDEX_PASSWORDS) {
    const UINT8 *kept = (const UINT8 *)Entry->Buffer;
    for (UINTN i = 0; i < size && i < PASSWORD_RECORD_SECRET_SIZE; ++i)
      value[i] = (kept != nullptr && i < Entry->Size) ? kept[i] : 0;
  }

  if (Entry->Size < size) {
    FreePool(Entry->Buffer);
    Entry->Buffer = value;
    Entry->Size = size;
    return;
  }
  memcpy(Entry->Buffer, value, size);
  FreePool(value);
}

// Applies the image variable Name to every entry of Cache.
static VOID ApplyDefaultsImage(CONST CHAR16 *Name, VARIABLE_CACHE_ENTRY *Cache, UINTN Count) {
  UINTN size = 0;
  UINT8 *image = (UINT8 *)ReadWholeVariable(Name, &gDefaultsImageGuid, MAX_DEFAULTS_IMAGE_SIZE, &size);
  if (image == nullptr) return;
  NVRAM_STORE store;
  memset(&store, 0, sizeof store);
  store.Base = image;
  store.Size = size;
  OpenNvramStore(&store, 0);
  for (UINT32 i = 0; i < Count; ++i) LoadDefaultsFromStore(i, &store, &Cache[i]);
  FreePool(image);
}

EFI_STATUS LoadDefaultsStores() {
  FreeCacheArray(gOptimizedDefaults, gOptimizedDefaultsCount);
  FreeCacheArray(gFailSafeDefaults, gFailSafeDefaultsCount);
  gOptimizedDefaults = gFailSafeDefaults = nullptr;
  gOptimizedDefaultsCount = gFailSafeDefaultsCount = 0;

  const UINT32 count = GetVariableCount();
  if (count == 0) return EFI_SUCCESS;
  VARIABLE_CACHE_ENTRY *optimized = (VARIABLE_CACHE_ENTRY *)AllocateZeroPool(count * sizeof(VARIABLE_CACHE_ENTRY));
  VARIABLE_CACHE_ENTRY *failSafe = (VARIABLE_CACHE_ENTRY *)AllocateZeroPool(count * sizeof(VARIABLE_CACHE_ENTRY));
  if (optimized == nullptr || failSafe == nullptr) {
    FreePool(optimized);
    FreePool(failSafe);
    return EFI_OUT_OF_RESOURCES;
  }
  gOptimizedDefaults = optimized;
  gOptimizedDefaultsCount = count;
  gFailSafeDefaults = failSafe;
  gFailSafeDefaultsCount = count;

  EFI_STATUS status = EFI_SUCCESS;
  for (UINT32 i = 0; i < count; ++i) {
    UINTN size = 0;
    optimized[i].Buffer = GetNvramVariableByIndex(i, &size);
    if (optimized[i].Buffer == nullptr) continue;
    optimized[i].Size = size;
    failSafe[i].Buffer = DuplicateBytes(optimized[i].Buffer, size);
    if (failSafe[i].Buffer == nullptr) {
      status = EFI_OUT_OF_RESOURCES;
      continue;
    }
    failSafe[i].Size = size;
  }

  const UINT32 savedStoragePage = gStoragePageIndex;
  // The variable list stays as it is until the images are applied.
  BeginStorageOffsetLookups();
  WriteDefaultsCaches(count);
  gStoragePageIndex = savedStoragePage;
  EndStorageOffsetLookups();

  ApplyDefaultsImage(STD_DEFAULTS_VARIABLE_NAME, gOptimizedDefaults, gOptimizedDefaultsCount);
  ApplyDefaultsImage(MFG_DEFAULTS_VARIABLE_NAME, gFailSafeDefaults, gFailSafeDefaultsCount);
  return status;
}

EFI_STATUS LoadPageDefaultsIntoCaches(PAGE_INFO *Page, UINT32 PreviousVariableCount) {
  if (Page == nullptr) return EFI_SUCCESS;
  // A new variable takes the optimized defaults in the working cache only when storage held
  // nothing for it: a stored value is the user's setting and stays. Which new entries were
  // empty is noted before the first write grows any of them.
  const UINT32 count = GetVariableCount();
  UINT8 *emptyNew = nullptr;
  if (gVariableCache != nullptr && count > PreviousVariableCount) {
    emptyNew = (UINT8 *)AllocateZeroPool(count - PreviousVariableCount);
    if (emptyNew != nullptr) {
      for (UINT32 i = PreviousVariableCount; i < count; ++i) {
        VARIABLE_CACHE_ENTRY *entry = CacheEntry(gVariableCache, i);
        emptyNew[i - PreviousVariableCount] = entry != nullptr && entry->Size == 0;
      }
    }
  }

  const UINT32 savedStoragePage = gStoragePageIndex;
  gStoragePageIndex = Page->PageIndex;
  const PAGE_INFO *storage = GetPageInfo(Page->PageIndex);
  const UINT64 storageHandle = storage == nullptr ? 0 : storage->HiiHandle;
  for (UINT32 c = 0; c < Page->ControlCount; ++c) {
    CONTROL_INFO *control = GetPageControl(Page, c);
    if (!TakesControlDefaults(control)) continue;
    const UINT32 index = control->VariableIndex;
    const BOOLEAN fillWorking =
        emptyNew != nullptr && index >= PreviousVariableCount && index < count && emptyNew[index - PreviousVariableCount];
    WriteControlDefaults(control, fillWorking ? gVariableCache : nullptr, storageHandle);
  }
  gStoragePageIndex = savedStoragePage;
  FreePool(emptyNew);
  return EFI_SUCCESS;
}

// Replaces the optimized entry Index by the whole variable (nothing when it is absent).
static VOID TakeDefaultOrder(UINT32 Index, CONST CHAR16 *Name, CONST EFI_GUID *Guid) {
  VARIABLE_CACHE_ENTRY *entry = CacheEntry(gOptimizedDefaults, Index);
  if (entry == nullptr) return;
  UINTN size = 0;
  VOID *value = ReadWholeVariable(Name, Guid, MAX_VARIABLE_VALUE_SIZE, &size);
  if (value == nullptr) return;
  if (Index == VAR_INDEX_LEGACY_DEV_ORDER) {
    VOID *aligned = AlignLegacyDevOrder(value, size);
    FreePool(value);
    value = aligned;
    if (value == nullptr) size = 0;
  }
  ClearEntry(entry);
  entry->Buffer = value;
  entry->Size = value != nullptr ? size : 0;
}

EFI_STATUS BuildDefaultsCaches() {
  const EFI_STATUS status = LoadDefaultsStores();

  static const UINT32 kOrders[] = {VAR_INDEX_BOOT_ORDER, VAR_INDEX_LEGACY_DEV_ORDER, VAR_INDEX_DRIVER_ORDER};
  for (UINT32 index : kOrders) {
    ClearEntry(CacheEntry(gOptimizedDefaults, index));
    ClearEntry(CacheEntry(gFailSafeDefaults, index));
  }

  FreePoolAndClear(&gSavedLanguage);
  gSavedLanguageSize = 0;
  UINTN size = 0;
  gSavedLanguage = GetNvramVariableByIndex(VAR_INDEX_LANGUAGE, &size);
  gSavedLanguageSize = gSavedLanguage != nullptr ? size : 0;

  TakeDefaultOrder(VAR_INDEX_BOOT_ORDER, u"DefaultBootOrder", &gDefaultBootOrderGuid);
  TakeDefaultOrder(VAR_INDEX_DRIVER_ORDER, u"DefaultDriverOrder", &gDefaultDriverOrderGuid);
  TakeDefaultOrder(VAR_INDEX_LEGACY_DEV_ORDER, u"DefaultLegacyDevOrder", &gDefaultLegacyDevOrderGuid);

  AfterDefaultsBuiltHook();
  return status;
}
