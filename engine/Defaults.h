// The two defaults caches: optimized (standard) and fail-safe (manufacturing) defaults, one
// entry per variable index like the working cache. Null until the defaults are built.
#pragma once

#include "engine/SetupData.h"
#include "engine/VariableCache.h"

extern VARIABLE_CACHE_ENTRY *gOptimizedDefaults;
extern UINTN gOptimizedDefaultsCount;   // entries of gOptimizedDefaults
extern VARIABLE_CACHE_ENTRY *gFailSafeDefaults;
extern UINTN gFailSafeDefaultsCount;

// Writes the default slots of the page's controls into both defaults caches (pages added at
// run time). Always succeeds.
EFI_STATUS LoadPageDefaultsIntoCaches(PAGE_INFO *Page, UINT32 PreviousVariableCount);
