// Engine routines that the hook table names but whose own work has not landed yet; each keeps
// its final name and signature so that the real body replaces the one in
// engine/HookHandlerSeams.cpp.
#pragma once

#include "engine/SetupPassword.h"
#include "engine/VariableCache.h"
#include "platform/Uefi.h"

// Loads a defaults cache (gOptimizedDefaults or gFailSafeDefaults) into the working cache,
// after asking with the confirmation record when one is given.
VOID LoadDefaults(VARIABLE_CACHE_ENTRY *Defaults, VOID *Confirmation);
