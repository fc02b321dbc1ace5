// The variable cache: one entry per variable index of the variable list in use.
#pragma once

#include "platform/Uefi.h"

typedef struct {
  VOID *Buffer;
  UINT64 Size;   // 0: no value
} VARIABLE_CACHE_ENTRY;

extern VARIABLE_CACHE_ENTRY *gVariableCache;
extern UINTN gVariableCacheCount;

// Rebuilds gVariableCache (the first argument is not used); Defaults may be null.
EFI_STATUS BuildVariableCache(VARIABLE_CACHE_ENTRY *Ignored, VARIABLE_CACHE_ENTRY *Defaults);
// Frees every entry's buffer and the array; the pointer becomes null.
VOID FreeVariableCache();
