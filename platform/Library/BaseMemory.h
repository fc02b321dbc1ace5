// Memory helpers over the C library's pure functions, for code written against the UEFI names.
#pragma once

#include <string.h>

#include "platform/UefiTypes.h"

static inline VOID *ZeroMem(OUT VOID *Buffer, IN UINTN Length) { return memset(Buffer, 0, Length); }
static inline VOID *SetMem8(OUT VOID *Buffer, IN UINTN Length, IN UINT8 Value) { return memset(Buffer, Value, Length); }
// Overlapping buffers are allowed.
static inline VOID *CopyMem(OUT VOID *Destination, IN CONST VOID *Source, IN UINTN Length) {
  return memmove(Destination, Source, Length);
}
// Like memcmp: 0 when equal.
static inline INTN CompareMem(IN CONST VOID *Buffer1, IN CONST VOID *Buffer2, IN UINTN Length) {
  return memcmp(Buffer1, Buffer2, Length);
}
