// Strings with colour escapes, aligned text, boxes and filled areas, and the POST text area.
#include "textui/TextDraw.h"

#include <string.h>

#include "engine/Globals.h"
#include "textui/TextInternal.h"

// The two numberings swap red and blue: ANSI 34 (blue) is at index 1 and 31 (red) at index 4.
CONST UINT8 gAnsiForegroundCodes[8] = {30, 34, 32, 36, 31, 35, 33, 37};
// Same colour order as the foreground table, each code 10 higher.
CONST UINT8 gAnsiBackgroundCodes[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// Passed to DrawString as it is, so the value 0 leaves the colours of the cells unchanged.
UINT8 gPostTextAttribute;
UINT64 gPostCursorColumn;
UINT64 gPostCursorRow;
UINT64 gPostTextLeft;
UINT64 gPostTextTop;
// These starting values are repeated in ResetPostTextArea; change both together.
UINT64 gPostTextBottom = 31;
UINT64 gPostTextRight = 100;
BOOLEAN gPostTextShown;

namespace {

constexpr UINT8 kPutCharAttribute = 0x0F;  // white on black

// An unlisted code gives 0, the same result as the code for black.
UINTN IndexOfCode(CONST UINT8 *Codes, UINTN Value) {
  for (UINTN i = 0; i < 8; ++i)
    if (Codes[i] == Value) return i;
  return 0;
}

UINT64 Min(UINT64 A, UINT64 B) { return A < B ? A : B; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Colour escapes

UINT64 ParseColorEscape(CONST CHAR16 *Text, UINTN *First, UINTN *Second, UINTN *Last) {
  // The "m" is at index 10 at the latest, which leaves at most 8 characters between the bracket
  // and it, so the field index stays within these arrays.
  UINTN fields[COLOR_ESCAPE_MAX_LENGTH];
  BOOLEAN given[COLOR_ESCAPE_MAX_LENGTH];
  // Set before any check, so the outputs are defined even when 0 is returned.
  if (First) *First = COLOR_ESCAPE_ABSENT;
  if (Second) *Second = COLOR_ESCAPE_ABSENT;
  if (Last) *Last = COLOR_ESCAPE_ABSENT;
  if (Text == nullptr || Text[0] != CHAR_ESC || Text[1] != u'[') return 0;
  UINTN m = 0;
  // The scan stops at a terminator and never looks beyond index 10; a longer sequence is not taken
  // as an escape.
  for (UINTN i = 2; i < COLOR_ESCAPE_MAX_LENGTH; ++i) {
    if (Text[i] == 0) return 0;
    if (Text[i] == u'm') {
      m = i;
      break;
    }
  }
  if (m == 0) return 0;
  // Numbers are accumulated in 8 bits; any character but ";" counts as a digit.
  UINTN count = 0;
  fields[0] = 0;
  given[0] = FALSE;
  // ESC "[1;37;44m" has its "m" at index 9 and yields First 1, Second 37 and Last 44. ESC "[m"
  // returns 2 with all three absent.
  for (UINTN i = 2; i < m; ++i) {
    if (Text[i] == u';') {
      ++count;
      fields[count] = 0;
      given[count] = FALSE;
      continue;
    }
    // The cast wraps at 256, so "300" is stored as 44.
    fields[count] = (UINT8)(fields[count] * 10 + (Text[i] - u'0'));
    given[count] = TRUE;
  }
  // One number is the background; two are intensity and background; three add the foreground.
  if (count >= 1 && given[0] && First) *First = fields[0];
  if (count >= 2 && given[1] && Second) *Second = fields[1];
  if (given[count] && Last) *Last = fields[count];
  return m;
}

// Numbers that are absent leave their bits alone. Attribute 0x07 with 1, 37 and 44 becomes 0x0F
// after the intensity, stays 0x0F after the foreground (index 7) and ends as 0x1F with background
// index 1.
UINTN ApplyColorEscape(UINTN Attribute, UINTN First, UINTN Second, UINTN Last) {
  UINTN attribute = Attribute;
  if (First != COLOR_ESCAPE_ABSENT) attribute = ((attribute & ~(UINTN)0x08) | (First << 3)) & 0xFF;
  if (Second != COLOR_ESCAPE_ABSENT) attribute = (attribute & ~(UINTN)0x07) | IndexOfCode(gAnsiForegroundCodes, Second);
  if (Last != COLOR_ESCAPE_ABSENT) attribute = (attribute & ~(UINTN)0x70) | (IndexOfCode(gAnsiBackgroundCodes, Last) << 4);
  return attribute;
}

// Counts the closing "m" as well, hence the index plus one; 0 means that no escape starts here.
UINTN ColorEscapeLength(CONST CHAR16 *Text) {
  UINT64 m = ParseColorEscape(Text, nullptr, nullptr, nullptr);
  return m == 0 ? 0 : (UINTN)m + 1;
}

CHAR16 *StripColorEscapes(CONST CHAR16 *Text) {
  if (Text == nullptr) return nullptr;
  UINTN length = TextLength(Text);
  // Removing sequences can only shorten the text, so the original length is enough.
  CHAR16 *copy = (CHAR16 *)AllocateZeroPool((length + 1) * sizeof(CHAR16));
  if (copy == nullptr) return nullptr;
  static CONST CHAR16 kWrittenOut[] = u"\\x1b[";
  UINTN out = 0;
  for (UINTN i = 0; i < length;) {
    BOOLEAN escape = Text[i] == CHAR_ESC && Text[i + 1] == u'[';
    // The written-out form is five ordinary characters, compared with a lower-case "b". The length
    // test keeps the comparison inside the text.
    if (!escape && length - i >= 5) escape = memcmp(&Text[i], kWrittenOut, 5 * sizeof(CHAR16)) == 0;
    if (!escape) {
      copy[out++] = Text[i++];
      continue;
    }
    // The sequence ends at the next "m"; without one the rest of the text goes.
    while (i < length && Text[i] != u'm') ++i;
    if (i < length) ++i;
  }
  copy[out] = 0;
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Drawing into the active buffer

VOID DrawString(UINT64 Column, UINT64 Row, CONST CHAR16 *Text, UINTN Attribute) {
  if (gScreenBuffer == nullptr || Text == nullptr || Text[0] == 0) return;
  if (Row >= gScreenRows) return;
  // The measured width is a multiple of 19 per cell, so the division gives whole cells. Text of no
  // width is dropped here.
  UINT64 cells = GetStringDisplayWidth(Text) / DISPLAY_WIDTH_UNIT;
  if (cells == 0) return;
  UINT64 limit = ScreenCellLimit();
  if (Column >= limit) return;
  UINT64 index = Row * gScreenColumns + Column;
  if (index >= limit) return;
  // Colours the full width up front, because the loop below sets only the first cell of a
  // double-width character.
  if (Attribute != 0)
    for (UINT64 i = 0; i < cells && index + i < limit; ++i) gScreenBuffer->Attribute[index + i] = (UINT8)Attribute;
  UINTN current = Attribute;
  for (CONST CHAR16 *p = Text; *p != 0 && index < limit;) {
    CHAR16 c = *p;
    if (c == WIDTH_MARKER_NARROW || c == WIDTH_MARKER_WIDE) {
      ++p;
      continue;
    }
    if (c == CHAR_ESC) {
      UINTN first, second, last;
      UINT64 m = ParseColorEscape(p, &first, &second, &last);
      if (m != 0) {
        // Starts from the call's Attribute and not from current, so a second escape does not
        // inherit what the first one changed.
        current = ApplyColorEscape(Attribute, first, second, last);
        p += m + 1;
        continue;
      }
    }
    // An ESC that starts no complete sequence also arrives here and is stored like any other
    // character.
    gScreenBuffer->Character[index] = c;
    if (current != 0) gScreenBuffer->Attribute[index] = (UINT8)current;
    index += IsDoubleWidthChar(c) ? 2 : 1;
    ++p;
  }
}

VOID DrawTextBlock(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 LineLimit, CONST CHAR16 *Text,
                   UINTN Attribute) {
  // The column test also keeps the subtraction below from going negative.
  if (Text == nullptr || Column >= gScreenColumns) return;
  // A block never runs past the right edge onto the next row.
  if (Width > gScreenColumns - Column) Width = gScreenColumns - Column;
  UINT64 lines = 0;
  CHAR16 *wrapped = WrapText(Text, Width, &lines);
  if (wrapped == nullptr) return;
  CHAR16 *p = wrapped;
  // LineLimit cuts the text off after wrapping, so the line breaks do not depend on it.
  UINT64 count = Min(lines, LineLimit);
  for (UINT64 i = 0; i < count && *p != 0; ++i) {
    CHAR16 *end = p;
    while (*end != 0 && *end != CHAR_LF && *end != CHAR_CR) ++end;
    CHAR16 brk = *end;
    *end = 0;
    DrawString(Column, Row + i, p, Attribute);
    if (brk == 0) break;
    p = end + 1;
    if (*p == CHAR_LF || *p == CHAR_CR) ++p;  // CR LF, LF CR and LF LF advance one row
  }
  FreePool(wrapped);
}

VOID DrawAlignedText(UINT64 StartColumn, UINT64 EndColumn, UINT64 Row, UINTN Justification,
                     CONST CHAR16 *Text, UINTN Attribute) {
  // Works on a copy because centring may shorten the text in place.
  CHAR16 *copy = DuplicateString(Text);
  if (copy == nullptr) return;
  UINT64 width = GetStringDisplayWidth(copy) / DISPLAY_WIDTH_UNIT;
  if (width != 0) {
    UINT64 column = StartColumn;
    UINT64 span = EndColumn > StartColumn ? EndColumn - StartColumn : 0;
    // Five cells between columns 10 and 30 start at column 25. Text wider than the span starts at
    // StartColumn and is not cut.
    if (Justification == TEXT_ALIGN_RIGHT) {
      if (width < EndColumn) column = EndColumn - width;
      if (column < StartColumn) column = StartColumn;
    } else if (Justification == TEXT_ALIGN_CENTER) {
      // Five cells in the same span of 20 start at 10 + 15 / 2 = 17. Left alignment needs no
      // branch, as column already holds StartColumn.
      if (width < span) {
        column = StartColumn + (span - width) / 2;
      } else {
        // Cut to what fits between the columns (counted in cells, so wide text fits too).
        copy[CharsInWidth(copy, (UINTN)-1, span)] = 0;
      }
    }
    DrawString(column, Row, copy, Attribute);
  }
  FreePool(copy);
}

VOID PutScreenChar(CHAR16 Char, UINT64 CellIndex) {
  if (gScreenBuffer == nullptr || CellIndex >= ScreenCellLimit()) return;
  gScreenBuffer->Character[CellIndex] = Char;
  gScreenBuffer->Attribute[CellIndex] = kPutCharAttribute;
}

VOID FillScreenArea(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 Height, UINTN Attribute) {
  if (gScreenBuffer == nullptr || gScreenRows == 0 || gScreenColumns == 0) return;
  if (Row >= gScreenRows || Column >= gScreenColumns) return;
  // The screen's last row and last column are never filled.
  UINT64 bottom = Min(Row + Min(Height, gScreenRows), gScreenRows - 1);
  // Width is limited before the addition so that a huge value cannot wrap. On 100 columns, column
  // 90 with width 20 gives 99, an exclusive limit, so cells 90 to 98 are filled.
  UINT64 right = Min(Column + Min(Width, gScreenColumns), gScreenColumns - 1);
  UINT64 limit = ScreenCellLimit();
  for (UINT64 row = Row; row < bottom; ++row) {
    UINT64 base = row * gScreenColumns;
    // Stops at the first row that would reach past the usable cells.
    if (base + right > limit) break;
    // Half of a wide glyph just left of the area would stay on the console otherwise.
    if (Column > 0 && gShadowScreenBuffer != nullptr &&
        IsDoubleWidthChar(gShadowScreenBuffer->Character[base + Column - 1]))
      gScreenBuffer->Character[base + Column - 1] = u' ';
    for (UINT64 column = Column; column < right; ++column) {
      gScreenBuffer->Character[base + column] = u' ';
      gScreenBuffer->Attribute[base + column] = (UINT8)Attribute;
    }
  }
}

VOID DrawBox(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 Height) {
  if (Width == 0 || Height == 0 || Column >= gScreenColumns || Row >= gScreenRows) return;
  // Clipped at the right edge so that no line runs on into the next row.
  if (Width > gScreenColumns - Column) Width = gScreenColumns - Column;
  // One buffer serves both horizontal edges; only its corners are replaced for the bottom one.
  // With a width of 1 just the left corners appear.
  CHAR16 *line = (CHAR16 *)AllocateZeroPool((Width + 1) * sizeof(CHAR16));
  if (line == nullptr) return;
  for (UINT64 i = 0; i < Width; ++i) line[i] = 0x2500;
  line[0] = 0x250C;
  if (Width > 1) line[Width - 1] = 0x2510;
  DrawString(Column, Row, line, 0);
  // A height of 1 leaves the top edge alone, since a bottom edge would overwrite it.
  if (Height > 1) {
    line[0] = 0x2514;
    if (Width > 1) line[Width - 1] = 0x2518;
    DrawString(Column, Row + Height - 1, line, 0);
  }
  CONST CHAR16 side[2] = {0x2502, 0};
  // Covers the rows strictly between the edges, so a height of 2 has no side pieces.
  for (UINT64 row = Row + 1; row + 1 < Row + Height && row < gScreenRows; ++row) {
    DrawString(Column, row, side, 0);
    if (Width > 1) DrawString(Column + Width - 1, row, side, 0);
  }
  FreePool(line);
}

VOID DrawFramedArea(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 Height, UINTN Attribute,
                    BOOLEAN Frame, BOOLEAN Shadow) {
  // The order matters: the area covers most of its shadow, leaving the part to the right and below
  // visible, and the frame comes last because the fill would erase it.
  if (Shadow) FillScreenArea(Column + 2, Row + 1, Width, Height, 0);
  FillScreenArea(Column, Row, Width, Height, Attribute);
  if (Frame && Width != 0) DrawBox(Column, Row, Width, Height);
}

// ---------------------------------------------------------------------------------------------
// POST text area

VOID ResetPostTextArea() {
  gPostTextAttribute = 0;
  gPostCursorColumn = gPostCursorRow = 0;
  gPostTextLeft = gPostTextTop = 0;
  gPostTextBottom = 31;
  gPostTextRight = 100;
  gPostTextShown = FALSE;
}

VOID ScrollPostText() {
  if (gScreenBuffer == nullptr || gPostTextTop >= gPostTextBottom) return;
  // The bottom is an inclusive row and is limited to the last one, while the right edge is
  // exclusive and limited to the column count.
  UINT64 bottom = Min(gPostTextBottom, gScreenRows > 0 ? gScreenRows - 1 : 0);
  UINT64 right = Min(gPostTextRight, gScreenColumns);
  if (gPostTextLeft >= right || gPostTextTop >= bottom) return;
  UINT64 count = right - gPostTextLeft;
  // Runs from top to bottom so that each row is copied up before the next copy overwrites it.
  // Columns outside the area do not move.
  for (UINT64 row = gPostTextTop + 1; row <= bottom; ++row) {
    UINT64 to = (row - 1) * gScreenColumns + gPostTextLeft;
    UINT64 from = row * gScreenColumns + gPostTextLeft;
    memmove(&gScreenBuffer->Character[to], &gScreenBuffer->Character[from], count * sizeof(CHAR16));
    memmove(&gScreenBuffer->Attribute[to], &gScreenBuffer->Attribute[from], count);
  }
  UINT64 last = bottom * gScreenColumns + gPostTextLeft;
  // Only the characters are blanked; the last row keeps its attributes.
  for (UINT64 i = 0; i < count; ++i) gScreenBuffer->Character[last + i] = u' ';
}

EFI_STATUS WritePostText(CONST CHAR16 *Text, BOOLEAN AreaFlag) {
  if (Text == nullptr || gScreenBuffer == nullptr) return EFI_SUCCESS;
  // The previous area message may have left the cursor just below the area, so room is made now,
  // when there is something to write.
  if (AreaFlag && gPostCursorRow > gPostTextBottom) {
    ScrollPostText();
    gPostCursorRow = gPostTextBottom;
    gPostCursorColumn = gPostTextLeft;
  }
  UINT64 limit = AreaFlag ? Min(gPostTextRight, gScreenColumns) : gScreenColumns;
  UINTN length = TextLength(Text);
  // No piece is longer than the whole text, so one buffer of that size serves every pass.
  CHAR16 *piece = (CHAR16 *)AllocateZeroPool((length + 1) * sizeof(CHAR16));
  // Without memory the message is dropped, yet success is still reported.
  if (piece == nullptr) return EFI_SUCCESS;

  INT64 baseRow = (INT64)gPostCursorRow;
  UINT64 advanced = 0;
  UINT64 column = gPostCursorColumn;
  INT64 lastRow = baseRow;
  CONST CHAR16 *p = Text;
  while (*p != 0) {
    UINTN size = 0;
    while (p[size] != 0 && p[size] != CHAR_LF && p[size] != CHAR_CR) ++size;
    UINT64 room = limit > column ? limit - column : 0;
    BOOLEAN cut = FALSE;
    // With a limit of 100 and the cursor at column 90, 25 single-width characters are split into
    // 10 on this row and 15 on the next. If nothing fits at a later column, an empty piece moves
    // the text on to a fresh row.
    if (MeasureCells(p, size) > room) {
      UINTN fit = CharsInWidth(p, size, room);
      // A line start that fits nothing still takes one character, so the text always advances.
      if (fit == 0 && column == 0) fit = 1;
      size = fit;
      cut = TRUE;
    }
    INT64 row = baseRow + (INT64)advanced;
    // Scrolls once and shifts baseRow so that baseRow plus advanced is the last row again: with 31
    // rows, base 29 and advanced 2, the base becomes 28 and the row 30. After many lines the base
    // can go negative, hence the signed type.
    if (AreaFlag && row >= (INT64)gScreenRows) {
      ScrollPostText();
      baseRow = (INT64)gScreenRows - 1 - (INT64)advanced;
      row = (INT64)gScreenRows - 1;
    }
    memcpy(piece, p, size * sizeof(CHAR16));
    piece[size] = 0;
    if (row >= 0) DrawString(column, (UINT64)row, piece, gPostTextAttribute);
    lastRow = row;
    column += MeasureCells(piece, size);
    p += size;
    if (cut) {
      column = 0;
      ++advanced;
    } else if (*p == CHAR_LF) {
      column = 0;
      ++advanced;
      ++p;
    } else if (*p == CHAR_CR) {
      // A lone CR returns to column 0 of the same row, so what follows overwrites it; CR LF counts
      // as one line break.
      column = 0;
      if (p[1] == CHAR_LF) {
        ++advanced;
        p += 2;
      } else {
        ++p;
      }
    }
  }
  FreePool(piece);

  if (lastRow < 0) lastRow = 0;
  // Until SetPostTextTop has run, messages collect in the buffer without being flushed.
  if (gPostTextShown) {
    MarkRowsChanged(gPostTextTop, (UINT64)lastRow);
    FlushScreen();
  }
  // An area message always leaves the cursor at the left of the row below the last piece drawn, so
  // a single trailing LF adds no extra blank row.
  if (AreaFlag) {
    gPostCursorColumn = gPostTextLeft;
    gPostCursorRow = Min((UINT64)lastRow + 1, gScreenRows);
  } else {
    // Without AreaFlag the next message carries on at the column where this one ended.
    if (gScreenColumns != 0 && column > gScreenColumns) column %= gScreenColumns;
    gPostCursorColumn = column;
    gPostCursorRow += advanced;
    if (gPostCursorRow > gPostTextBottom) {
      ScrollPostText();
      gPostCursorRow = gPostTextBottom;
    }
  }
  return EFI_SUCCESS;
}

VOID SetPostTextTop(UINT64 Row) {
  if (gScreenBuffer == nullptr || gScreenRows == 0) return;
  if (Row > gScreenRows - 1) Row = gScreenRows - 1;
  // The rows are moved by the first call only; once the area is shown, later calls just flush it
  // again.
  if (!gPostTextShown) {
    // The messages written so far move down to start at Row (the last of them, when they do
    // not all fit, ending on the screen's last row); the rows they leave become blank.
    UINT64 columns = gScreenColumns;
    UINT64 written = gPostCursorRow > gPostTextTop ? Min(gPostCursorRow, gScreenRows) - Min(gPostTextTop, gScreenRows) : 0;
    // With 31 rows, Row 20 and 15 rows written from the top, 11 rows fit. The source is then row
    // 4, rows 4 to 14 land on 20 to 30, and the cursor row becomes 31.
    UINT64 moved = Min(written, gScreenRows - Row);
    UINT64 source = Min(gPostCursorRow, gScreenRows) - moved;
    // Both the source and the destination range must lie within the buffer. The copies use memmove
    // because the two may overlap.
    if (moved != 0 && source != Row && (Row + moved) * columns <= SCREEN_BUFFER_CELLS &&
        (source + moved) * columns <= SCREEN_BUFFER_CELLS) {
      memmove(&gScreenBuffer->Character[Row * columns], &gScreenBuffer->Character[source * columns],
              moved * columns * sizeof(CHAR16));
      memmove(&gScreenBuffer->Attribute[Row * columns], &gScreenBuffer->Attribute[source * columns], moved * columns);
      for (UINT64 row = source; row < source + moved; ++row) {
        // Rows that now hold moved text must not be blanked again.
        if (row >= Row && row < Row + moved) continue;
        for (UINT64 i = row * columns; i < (row + 1) * columns; ++i) {
          gScreenBuffer->Character[i] = u' ';
          gScreenBuffer->Attribute[i] = SCREEN_DEFAULT_ATTRIBUTE;
        }
      }
    }
    gPostCursorRow = Row + moved;
    gPostTextTop = Row;
    gPostTextBottom = Min(gPostTextBottom, gScreenRows);
    gPostTextRight = Min(gPostTextRight, gScreenColumns);
  }
  // From here on WritePostText flushes its own output.
  gPostTextShown = TRUE;
  // Also keeps the row below from wrapping when the cursor is at row 0.
  if (gPostCursorRow > gPostTextTop) {
    MarkRowsChanged(gPostTextTop, gPostCursorRow - 1);
    FlushScreen();
  }
}

VOID ResizeScreenBuffer(UINT64 NewColumns) {
  // Only narrowing needs repacking; an equal or larger column count returns at once.
  if (gScreenBuffer == nullptr || NewColumns >= gScreenColumns) return;
  UINT64 old = gScreenColumns;
  UINT64 rows = Min(gPostCursorRow, gScreenRows);
  // Row 0 is already in place. Going upwards works because each destination lies before its
  // source: from 100 to 80 columns, row 1 moves from cell 100 to cell 80.
  for (UINT64 row = 1; row < rows; ++row) {
    memmove(&gScreenBuffer->Character[row * NewColumns], &gScreenBuffer->Character[row * old], NewColumns * sizeof(CHAR16));
    memmove(&gScreenBuffer->Attribute[row * NewColumns], &gScreenBuffer->Attribute[row * old], NewColumns);
  }
  UINT64 from = rows * NewColumns;
  // Blanks the cells that the packing freed, 800 to 999 for ten rows going from 100 to 80 columns,
  // and never runs past the buffer. Their attributes are kept.
  UINT64 to = Min(from + rows * (old - NewColumns), SCREEN_BUFFER_CELLS);
  for (UINT64 i = from; i < to; ++i) gScreenBuffer->Character[i] = u' ';
}
