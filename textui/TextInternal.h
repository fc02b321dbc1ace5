// Helpers shared by the drawing primitives' files.
#pragma once

#include "platform/Uefi.h"

#define CHAR_ESC 0x1B
#define CHAR_LF 0x000A
#define CHAR_CR 0x000D

// Width in pixels of one character's glyph (cached); FALSE when the glyph query failed. Colour
// escapes and width markers are measured by the callers, not here.
BOOLEAN GlyphPixels(CHAR16 Char, UINT64 *Pixels);
// Pixels of the first Length characters (stopping at a terminator); colour escapes and width
// markers take none. *Complete is FALSE when a glyph query ended the measurement early.
UINT64 MeasurePixels(CONST CHAR16 *Text, UINTN Length, BOOLEAN *Complete);
// Cells of the first Length characters.
UINT64 MeasureCells(CONST CHAR16 *Text, UINTN Length);
// Leading characters of the first Length that fit in Cells.
UINTN CharsInWidth(CONST CHAR16 *Text, UINTN Length, UINT64 Cells);
// Length of a complete colour escape at Text (ESC through "m"), or 0.
UINTN ColorEscapeLength(CONST CHAR16 *Text);
// Number of cells of the screen that may be written (columns x rows, at most 3,100).
UINT64 ScreenCellLimit();
