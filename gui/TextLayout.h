// Text layout of the toolkit's labels: widths from the typeface's glyph cache in 16.16 fixed
// point (no shaping; a surrogate pair is one code point), fitting and word breaking within a
// width, the height of wrapped text, and drawing the lines character by character so that colour
// escapes in the source text can change the colour between characters. Each drawn line's start,
// end and baseline are recorded for editors that place a caret.
#pragma once

#include "gui/Graphics.h"

#define TEXT_LAYOUT_MAX_LINES 50

// Layout modes: word or character breaks, one line or many.
#define TEXT_MODE_WORD_SINGLE 0
#define TEXT_MODE_WORD_MULTI 1
#define TEXT_MODE_CHAR_SINGLE 2
#define TEXT_MODE_CHAR_MULTI 3

// Vertical modes and horizontal alignments.
#define TEXT_ALIGN_START 0
#define TEXT_ALIGN_CENTRE 1
#define TEXT_ALIGN_END 2

typedef struct {
  CTypeface *Face;
  float Size;
} TEXT_FONT;

// Whole pixels of Text[0, End) (the 16.16 sum truncated).
INT32 TextMeasure(CONST TEXT_FONT *Font, CONST CHAR16 *Text, UINTN End);
// The characters (UCS-2 units) up to and including the one at which the advance reaches Width;
// all of them when it never does.
UINTN TextFit(CONST TEXT_FONT *Font, CONST CHAR16 *Text, UINTN End, float Width);
// The length of the first line when Text[0, End) is broken at word starts within Width: through
// the first line feed at most; a line that overflows breaks after the white space that overflows
// it, before its latest word, or (one word wider than the line) before the character that
// overflows, which stays on the line when it is the line's first.
UINTN TextBreak(CONST TEXT_FONT *Font, CONST CHAR16 *Text, UINTN End, float Width);

typedef struct {
  CRect Box;
  float LineHeightScale, ExtraSpacing;
  UINT8 Mode;
  UINT8 VerticalMode;
  CHAR16 *DisplayText;  // owned: the source without its colour escapes
  UINT64 DisplayLength;
  CONST CHAR16 *SourceText;
  UINT64 SourceLength;
  TEXT_FONT Font;
  // Where each line starts in the box: the paint's alignment (whole box) and, for wrapped text
  // of a centred or right-aligned label, the alignment of each line within the box.
  UINT8 PaintAlign;
  UINT8 LineAlign;
  UINT8 CaretShown;
  UINT16 CaretIndex;
  UINT16 LineIndex;
  UINT16 LineCount;  // lines recorded by the last draw (at most TEXT_LAYOUT_MAX_LINES)
  UINT64 LineEnds[TEXT_LAYOUT_MAX_LINES];
  UINT64 LineStarts[TEXT_LAYOUT_MAX_LINES];
  INT32 LineBaselines[TEXT_LAYOUT_MAX_LINES];
} TEXT_LAYOUT;

// Takes the source text and the font and makes a fresh display copy (the previous one freed);
// FALSE without memory.
BOOLEAN TextLayoutPrepare(TEXT_LAYOUT *Layout, CONST CHAR16 *Source, UINTN SourceLength, CONST TEXT_FONT *Font);
VOID TextLayoutRelease(TEXT_LAYOUT *Layout);
float TextLayoutLineHeight(CONST TEXT_LAYOUT *Layout);
// The lines the mode's breaking makes of the display text within the box width (word modes break
// at words, the others at characters; single-line modes count every wrapped line too).
UINTN TextLayoutLineCount(CONST TEXT_LAYOUT *Layout);
// Line count x line height; 0 for a box width of 0 or less.
float TextLayoutHeight(CONST TEXT_LAYOUT *Layout);
// Draws the display text's lines in Paint (its colour is the starting colour); FollowEscapes
// lets the source's escapes change it. Records the lines (word modes).
VOID TextLayoutDraw(TEXT_LAYOUT *Layout, CCanvas *Canvas, const CPaint &Paint, BOOLEAN FollowEscapes);
