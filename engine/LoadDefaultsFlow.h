// Loading a defaults set into the working cache: control by control over the parsed pages,
// drivers' own default callbacks first, then the cache's default bytes.
#pragma once

#include "engine/VariableCache.h"
#include "platform/Uefi.h"

// Loads Defaults (gOptimizedDefaults or gFailSafeDefaults) into the working cache, after
// asking with the confirmation record when one is given (a cancel changes nothing). Sets
// gResetOnExit. The language, the user defaults, the passwords, the drive-security list and
// the bookkeeping variables are never loaded.
VOID LoadDefaults(VARIABLE_CACHE_ENTRY *Defaults, VOID *Confirmation);

// FALSE for the variables that no defaults set replaces: 1, 3, 6, 9, 10, 13, 15, 24, 25. Of 5,
// the password record, only the bytes after the two password slots are loaded.
BOOLEAN IsLoadedFromDefaults(UINT32 Index);

// The default legacy device order follows the stored "BootOrder" through
// SyncLegacyDevOrderToBootOrder (post/LegacyDevOrder.h).
