#include "engine/Defaults.h"

VARIABLE_CACHE_ENTRY *gOptimizedDefaults;
UINTN gOptimizedDefaultsCount;
VARIABLE_CACHE_ENTRY *gFailSafeDefaults;
UINTN gFailSafeDefaultsCount;

// The controls' defaults are loaded by the defaults work; until then pages add none.
EFI_STATUS LoadPageDefaultsIntoCaches(PAGE_INFO *Page, UINT32 PreviousVariableCount) { return EFI_SUCCESS; }
