// Growth of the caches for form sets added at run time.
#include <string.h>

#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "engine/VariableCacheInternal.h"
#include "frontend/FrontEndServices.h"

// Grows an existing cache to Count entries, keeping its entries. A missing cache stays missing
// (it is built whole later); a failed allocation keeps the shorter one, whose bound then
// refuses the new indices.
static VOID GrowCache(VARIABLE_CACHE_ENTRY **Cache, UINTN *CacheCount, UINTN Count) {
  if (*Cache == nullptr || *CacheCount >= Count) return;
  VARIABLE_CACHE_ENTRY *grown = (VARIABLE_CACHE_ENTRY *)AllocateZeroPool(Count * sizeof(VARIABLE_CACHE_ENTRY));
  if (grown == nullptr) return;
  memcpy(grown, *Cache, *CacheCount * sizeof(VARIABLE_CACHE_ENTRY));
  FreePool(*Cache);
  *Cache = grown;
  *CacheCount = Count;
}

static VOID ClearEntry(VARIABLE_CACHE_ENTRY *Entry) {
  if (Entry == nullptr) return;
  FreePool(Entry->Buffer);
  Entry->Buffer = nullptr;
  Entry->Size = 0;
}

// The working entry takes the stored value and both defaults a copy of it.
static VOID LoadNewVariable(UINT32 Index) {
  VARIABLE_CACHE_ENTRY *working = CacheEntry(gVariableCache, Index);
  VARIABLE_CACHE_ENTRY *optimized = CacheEntry(gOptimizedDefaults, Index);
  VARIABLE_CACHE_ENTRY *failSafe = CacheEntry(gFailSafeDefaults, Index);
  ClearEntry(optimized);
  ClearEntry(failSafe);
  if (working == nullptr) return;
  ClearEntry(working);

  UINTN size = 0;
  working->Buffer = GetNvramVariableByIndex(Index, &size);
  if (working->Buffer == nullptr) return;
  working->Size = size;
  VARIABLE_CACHE_ENTRY *defaults[2] = {optimized, failSafe};
  for (VARIABLE_CACHE_ENTRY *entry : defaults) {
    if (entry == nullptr) continue;
    entry->Buffer = DuplicateBytes(working->Buffer, size);
    entry->Size = entry->Buffer != nullptr ? size : 0;
  }
}

static BOOLEAN PageOfHandle(const PAGE_INFO *Page, UINT64 HiiHandle) {
  return Page != nullptr && Page->HiiHandle == HiiHandle;
}

VOID ExtendVariableCaches(EFI_HII_HANDLE HiiHandle, UINT32 PreviousCount) {
  const UINT32 count = GetVariableCount();
  if (count > PreviousCount) {
    GrowCache(&gVariableCache, &gVariableCacheCount, count);
    GrowCache(&gOptimizedDefaults, &gOptimizedDefaultsCount, count);
    GrowCache(&gFailSafeDefaults, &gFailSafeDefaultsCount, count);
    for (UINT32 i = PreviousCount; i < count; ++i) LoadNewVariable(i);
  }

  const UINT64 handle = (UINT64)(UINTN)HiiHandle;
  const UINT32 pages = GetPageCount();
  for (UINT32 i = 1; i < pages; ++i) {
    PAGE_INFO *page = GetPageInfo(i);
    if (!PageOfHandle(page, handle)) continue;
    if ((page->Flags & PAGE_FLAG_TOP_LEVEL) != 0 && page->ParentPageIndex == 0) page->ParentPageIndex = gDefaultParentPage;
    BuildFormPage(i, i + 1);
    LoadPageDefaultsIntoCaches(page, PreviousCount);
  }

  if (gReopenRequest.Pending) {
    UINT32 target = gDefaultParentPage;
    if (pages >= 2) {
      for (UINT32 i = 1; i < pages; ++i) {
        PAGE_INFO *page = GetPageInfo(i);
        if (PageOfHandle(page, gReopenRequest.HiiHandle) && page->FormId == gReopenRequest.FormId) {
          target = i;
          break;
        }
      }
    }
    OpenFormByIndex(target);
    memset(&gReopenRequest, 0, sizeof gReopenRequest);
  }
}
