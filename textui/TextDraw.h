// Text drawing primitives: display width from the HII Font's glyphs, strings with colour escapes,
// word wrap, aligned text, boxes and framed areas, the POST text area, and small string helpers.
// Nothing here flushes except the POST text area routines: a caller marks its rows
// (MarkRowsChanged) and calls FlushScreen. Every write is clipped to the 3,100 cells of the
// screen buffer.
#pragma once

#include "platform/Uefi.h"
#include "textui/ScreenBuffer.h"

#define GLYPH_WIDTH_CACHE_SIZE 0x10000
// 64 KB cache of glyph widths in pixels, one byte per UCS-2 code (0: not yet known); null until
// first use.
extern UINT8 *gGlyphWidthCache;

// GetStringDisplayWidth's unit: one character cell.
#define DISPLAY_WIDTH_UNIT 19

// Width markers of string packages; never drawn.
#define WIDTH_MARKER_NARROW 0xFFF0
#define WIDTH_MARKER_WIDE 0xFFF1

#define COLOR_ESCAPE_MAX_LENGTH 11   // ESC "[" ... "m"
// ParseColorEscape's value for a number that the sequence does not give.
#define COLOR_ESCAPE_ABSENT ((UINTN)-1)

// Index is the EFI colour; value the ANSI code.
extern CONST UINT8 gAnsiForegroundCodes[8];
extern CONST UINT8 gAnsiBackgroundCodes[8];

// Justification of DrawAlignedText.
#define TEXT_ALIGN_CENTER 0
#define TEXT_ALIGN_LEFT 1
#define TEXT_ALIGN_RIGHT 2

// POST text area (see WritePostText). gPostTextAttribute, gPostCursorColumn and gPostCursorRow
// are declared in ScreenBuffer.h.
extern UINT64 gPostTextLeft;     // 0
extern UINT64 gPostTextTop;      // 0
extern UINT64 gPostTextBottom;   // 31: last row that scrolling moves (inclusive)
extern UINT64 gPostTextRight;    // 100: column limit (exclusive)
extern BOOLEAN gPostTextShown;   // messages reach the console only once set

// --- Width (TextWidth.cpp) ---
// Sum of the glyph widths in pixels / 8 (rounded down) * 19; 0 for null text. A failing glyph
// query ends the measurement with what was measured before it.
UINT64 GetStringDisplayWidth(CONST CHAR16 *Text);
// True when the character alone is exactly two cells wide.
BOOLEAN IsDoubleWidthChar(CHAR16 Char);
// Number of leading characters whose total width fits in Cells.
UINT16 CountCharsInWidth(CONST CHAR16 *Text, UINT64 Cells);
// Width in cells of a string token in the current language; 0 for token 0xFFFF or an
// unreadable string. A handle of (EFI_HII_HANDLE)-1 means the system's own strings.
UINT64 GetStringColumns(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token);
// Width in cells of the widest line of a string token, lines split at CR LF.
UINT64 GetStringMaxLineColumns(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token);

// --- Drawing (TextDraw.cpp) ---
// Writes text at (Column, Row) into the active buffer, interpreting colour escapes. Attribute 0
// keeps the cells' attributes. Text wider than the row continues on the next row; writing
// stops at the end of the screen.
VOID DrawString(UINT64 Column, UINT64 Row, CONST CHAR16 *Text, UINTN Attribute);
// Word-wraps Text to Width cells and draws at most LineLimit lines, one per row.
VOID DrawTextBlock(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 LineLimit, CONST CHAR16 *Text,
                   UINTN Attribute);
// Draws text centred (0), left (1) or right (2) between StartColumn and EndColumn.
VOID DrawAlignedText(UINT64 StartColumn, UINT64 EndColumn, UINT64 Row, UINTN Justification,
                     CONST CHAR16 *Text, UINTN Attribute);
// Writes one cell with attribute 15 (white on black); ignored outside the screen.
VOID PutScreenChar(CHAR16 Char, UINT64 CellIndex);
// Fills a rectangle with spaces in Attribute; never the screen's last row or last column.
VOID FillScreenArea(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 Height, UINTN Attribute);
// Single-line frame of box-drawing characters; the cells keep their attributes.
VOID DrawBox(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 Height);
// Area in Attribute, with a black drop shadow at (+2, +1) and a frame when asked.
VOID DrawFramedArea(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 Height, UINTN Attribute,
                    BOOLEAN Frame, BOOLEAN Shadow);

// --- Colour escapes (TextDraw.cpp) ---
// 0 when Text does not begin with a complete ESC "[" i;f;b "m" sequence, else the index of its
// "m". Each out value is COLOR_ESCAPE_ABSENT when the sequence does not give that number.
UINT64 ParseColorEscape(CONST CHAR16 *Text, UINTN *First, UINTN *Second, UINTN *Last);
// The attribute a parsed sequence makes of the call's attribute.
UINTN ApplyColorEscape(UINTN Attribute, UINTN First, UINTN Second, UINTN Last);
// Pool copy without colour escapes (ESC "[" ... "m" or the written-out "\x1b[" ... "m"); null
// for null text or no memory.
CHAR16 *StripColorEscapes(CONST CHAR16 *Text);

// --- Wrapping (TextWrap.cpp) ---
// Word-wrapped pool copy, lines ended by LF, each line's colour carried to the next; *LineCount
// (optional) receives the number of lines. Null for null text or no memory.
CHAR16 *WrapText(CONST CHAR16 *Text, UINT64 Width, UINT64 *LineCount);

// --- POST text area (TextDraw.cpp) ---
// Writes a POST message at the POST cursor. AreaFlag: ShowPostMessage (keeps to the area and
// scrolls it) rather than ShowPostMessageEx.
EFI_STATUS WritePostText(CONST CHAR16 *Text, BOOLEAN AreaFlag);
// Scrolls the POST text area up one row; neither marks nor flushes.
VOID ScrollPostText();
// Places the POST text area at Row (below the logo) and enables its flushing.
VOID SetPostTextTop(UINT64 Row);
// Repacks the rows written so far (gPostCursorRow of them) for a smaller column count; called
// before gScreenColumns is lowered.
VOID ResizeScreenBuffer(UINT64 NewColumns);
// Back to the POST text area's initial placement (driver start).
VOID ResetPostTextArea();

// --- String helpers (TextStrings.cpp) ---
// Base 10 unsigned, 16 hexadecimal, 32 signed decimal with optional "-"; other bases give 0.
// Stops at the first other character.
UINT64 ParseNumber(CONST CHAR16 *Text, UINTN Base);
// Decimal digits of Value at Out (room for 20, no terminator); returns the count.
UINTN WriteDecimal(UINT64 Value, CHAR16 *Out);
// "%d" above 9, "0%d" otherwise, into a buffer of at least 5 characters; returns Buffer.
CHAR16 *FormatTwoDigits(UINT64 Number, CHAR16 *Buffer);
// Pool copies; null in (or no memory), null out.
CHAR16 *DuplicateString(CONST CHAR16 *Text);
CHAR8 *DuplicateAsciiString(CONST CHAR8 *Text);
CHAR16 *AsciiToUnicode(CONST CHAR8 *Text);
// Keeps the low byte of each character.
CHAR8 *UnicodeToAscii(CONST CHAR16 *Text);
// Characters before the terminator; 0 for null.
UINTN TextLength(CONST CHAR16 *Text);
