// Engine routines that the hook table names but whose own work has not landed yet; each keeps
// its final name and signature so that the real body replaces the one in
// engine/HookHandlerSeams.cpp.
#pragma once

#include "engine/VariableCache.h"
#include "platform/Uefi.h"

// Encodes a UCS-2 password buffer in place (Length in bytes); no caller reads the result.
EFI_STATUS EncodePassword(CHAR16 *Password, UINTN Length);
// Loads a defaults cache (gOptimizedDefaults or gFailSafeDefaults) into the working cache,
// after asking with the confirmation record when one is given.
VOID LoadDefaults(VARIABLE_CACHE_ENTRY *Defaults, VOID *Confirmation);
