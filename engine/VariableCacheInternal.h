// Helpers shared by the variable cache's files.
#pragma once

#include <string.h>

#include "engine/VariableCache.h"

// Entries that Cache can hold: the recorded count of a known cache, else the variable count.
UINTN CacheCapacity(const VARIABLE_CACHE_ENTRY *Cache);
// The entry of Index when the cache holds it, else null.
VARIABLE_CACHE_ENTRY *CacheEntry(VARIABLE_CACHE_ENTRY *Cache, UINT32 Index);
// New pool copy of Size bytes (Size > 0), or null.
VOID *DuplicateBytes(const VOID *Bytes, UINTN Size);

inline UINT16 ReadU16(const VOID *Bytes) {
  UINT16 value;
  memcpy(&value, Bytes, sizeof value);
  return value;
}
inline VOID WriteU16(VOID *Bytes, UINT16 Value) { memcpy(Bytes, &Value, sizeof Value); }
