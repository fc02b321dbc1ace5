// The in-memory text screen and its shadow (what the console was last given). Every character
// cell of the system is drawn into gScreenBuffer and reaches the console only through
// FlushScreen, which writes the cells that differ from the shadow.
#pragma once

#include "platform/Uefi.h"

#define SCREEN_BUFFER_CELLS 3100   // 100 columns x 31 rows at most
#define SCREEN_MAX_COLUMNS 100
#define SCREEN_MAX_ROWS 31
#define SCREEN_SIGNATURE_ACTIVE 0x54434153u  // "SACT"
#define SCREEN_SIGNATURE_SAVED 0x56415353u   // "SSAV"
#define SCREEN_NO_ROW 0xFFFFu      // gFirstChangedRow / gLastChangedRow: nothing marked

#define SCREEN_DEFAULT_ATTRIBUTE 0x07  // light grey on black

#pragma pack(push, 1)
typedef struct {
  UINT32 Signature;
  UINT8 Attribute[SCREEN_BUFFER_CELLS];
  CHAR16 Character[SCREEN_BUFFER_CELLS];
} SCREEN_BUFFER;
#pragma pack(pop)
static_assert(sizeof(SCREEN_BUFFER) == 9304);

// Cell n is row * gScreenColumns + column. gScreenColumns * gScreenRows never exceeds
// SCREEN_BUFFER_CELLS (100 x 31, or 80 x 24 and the console's own smaller modes).
extern SCREEN_BUFFER *gScreenBuffer;
extern SCREEN_BUFFER *gShadowScreenBuffer;
extern UINT64 gScreenColumns;
extern UINT64 gScreenRows;
extern UINT64 gFirstChangedRow;
extern UINT64 gLastChangedRow;

// The POST text area's attribute and cursor live with the drawing primitives (TextDraw.h);
// they are declared here too for the post-services members.
extern UINT8 gPostTextAttribute;
extern UINT64 gPostCursorColumn;
extern UINT64 gPostCursorRow;

// Frees any earlier pair, allocates a zero-filled shadow and a reset active buffer.
// EFI_OUT_OF_RESOURCES when either allocation fails.
EFI_STATUS AllocateScreenBuffers();
// Stamps the active buffer "SACT", attributes 7, characters blank. Marks nothing.
VOID ResetScreenBuffer();
// Frees both buffers (teardown of a failed driver entry).
VOID FreeScreenBuffers();

// ResetScreenBuffer, then the console's Reset, SetAttribute(7) and ClearScreen, and every row
// marked changed. The console's own clear makes it blank, so the shadow is blanked with it.
VOID ClearScreen();

// A new pool copy of the active buffer stamped "SSAV"; null when memory is short. The caller
// owns it until RestoreScreen consumes it.
SCREEN_BUFFER *SaveScreen();
// Puts a saved copy back on the screen (every row rewritten) and frees it. Does nothing for
// null or anything not stamped "SSAV".
VOID RestoreScreen(SCREEN_BUFFER *Saved);

// Records rows Top..Bottom as changed (order free; Bottom may be one past the last row drawn).
VOID MarkRowsChanged(UINT64 Top, UINT64 Bottom);
// Writes the changed cells of the marked rows to the console and clears the marks.
VOID FlushScreen();
// Fallback writer: every cell of rows FirstRow..LastRow as one-character strings.
VOID WriteScreenRows(UINT64 FirstRow, UINT64 LastRow);
// Zero-fills the shadow and marks every row, so the next flush rewrites the whole screen
// (after the graphics screen was restored or a boot image returned).
VOID InvalidateScreenShadow();
// The console was cleared without ClearScreen (the active buffer keeps its rows): the shadow
// becomes blank as the console is, and every row is marked, so the next flush writes every
// cell that is not blank, and nothing over a picture drawn on the blank rows.
VOID ShadowClearedConsole();
