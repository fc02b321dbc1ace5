// The in-memory text screen and its shadow (what the console was last given).
#pragma once

#include "platform/Uefi.h"

#define SCREEN_BUFFER_CELLS 3100   // 100 columns x 31 rows at most
#define SCREEN_SIGNATURE_ACTIVE 0x54434153u  // "SACT"
#define SCREEN_SIGNATURE_SAVED 0x56415353u   // "SSAV"

#pragma pack(push, 1)
typedef struct {
  UINT32 Signature;
  UINT8 Attribute[SCREEN_BUFFER_CELLS];
  CHAR16 Character[SCREEN_BUFFER_CELLS];
} SCREEN_BUFFER;
#pragma pack(pop)
static_assert(sizeof(SCREEN_BUFFER) == 9304);

extern SCREEN_BUFFER *gScreenBuffer;
extern SCREEN_BUFFER *gShadowScreenBuffer;
extern UINT64 gScreenColumns;
extern UINT64 gScreenRows;
extern UINT64 gFirstChangedRow;
extern UINT64 gLastChangedRow;
extern UINT8 gPostTextAttribute;
extern UINT64 gPostCursorColumn;
extern UINT64 gPostCursorRow;

// Frees any earlier pair, allocates a zero-filled shadow and a reset active buffer.
EFI_STATUS AllocateScreenBuffers();
// Stamps the active buffer "SACT", attributes 7, characters blank.
VOID ResetScreenBuffer();
// Frees both buffers (teardown of a failed driver entry).
VOID FreeScreenBuffers();
