#include "engine/Defaults.h"

VARIABLE_CACHE_ENTRY *gOptimizedDefaults;
UINTN gOptimizedDefaultsCount;
VARIABLE_CACHE_ENTRY *gFailSafeDefaults;
UINTN gFailSafeDefaultsCount;
VOID *gSavedLanguage;
UINTN gSavedLanguageSize;
// Weak so that the save flows, which own the flag, can define it with their other state.
__attribute__((weak)) UINT8 gResetOnExit;
