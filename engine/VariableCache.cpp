#include "engine/VariableCache.h"

#include "engine/Globals.h"
#include "engine/SetupData.h"

VARIABLE_CACHE_ENTRY *gVariableCache;
UINTN gVariableCacheCount;

// Filled in by the variable cache work: for now an array of empty entries, as long as the
// variable list in use.
EFI_STATUS BuildVariableCache(VARIABLE_CACHE_ENTRY *Ignored, VARIABLE_CACHE_ENTRY *Defaults) {
  FreeVariableCache();
  UINTN count = GetVariableCount();
  if (count == 0) return EFI_SUCCESS;
  gVariableCache = (VARIABLE_CACHE_ENTRY *)AllocateZeroPool(count * sizeof(VARIABLE_CACHE_ENTRY));
  if (gVariableCache == nullptr) return EFI_OUT_OF_RESOURCES;
  gVariableCacheCount = count;
  return EFI_SUCCESS;
}

VOID FreeVariableCache() {
  if (gVariableCache == nullptr) return;
  for (UINTN i = 0; i < gVariableCacheCount; ++i) FreePool(gVariableCache[i].Buffer);
  FreePool(gVariableCache);
  gVariableCache = nullptr;
  gVariableCacheCount = 0;
}
