/*
 * Defines the defaults caches and saved language, null until built.
 */
#include "engine/Defaults.h"

VARIABLE_CACHE_ENTRY *gOptimizedDefaults;
UINTN gOptimizedDefaultsCount;
VARIABLE_CACHE_ENTRY *gFailSafeDefaults;
UINTN gFailSafeDefaultsCount;
VOID *gSavedLanguage;
UINTN gSavedLanguageSize;
