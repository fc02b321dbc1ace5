// The text screen buffer, its shadow and the flush that writes only what changed.
#include "textui/ScreenBuffer.h"

#include <string.h>

#include "engine/Globals.h"
#include "platform/Protocol/SimpleText.h"
#include "textui/TextDraw.h"

SCREEN_BUFFER *gScreenBuffer;
SCREEN_BUFFER *gShadowScreenBuffer;
UINT64 gScreenColumns = 100;
UINT64 gScreenRows = 31;
UINT64 gFirstChangedRow = SCREEN_NO_ROW;
UINT64 gLastChangedRow = SCREEN_NO_ROW;

namespace {

// Runs of at most this many cells are written whole; longer unchanged stretches are skipped.
constexpr UINT64 kShortRun = 10;

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConsoleOut() { return gST != nullptr ? gST->ConOut : nullptr; }

// Rows that lie wholly inside the 3,100 cells at the current stride.
UINT64 UsableRows() {
  if (gScreenColumns == 0) return 0;
  UINT64 rows = SCREEN_BUFFER_CELLS / gScreenColumns;
  return gScreenRows < rows ? gScreenRows : rows;
}

VOID FillBlank(SCREEN_BUFFER *Buffer) {
  memset(Buffer->Attribute, SCREEN_DEFAULT_ATTRIBUTE, sizeof(Buffer->Attribute));
  for (UINTN i = 0; i < SCREEN_BUFFER_CELLS; ++i) Buffer->Character[i] = u' ';
}

VOID MarkAllRows() {
  gFirstChangedRow = 0;
  UINT64 last = gScreenRows > 0 ? gScreenRows - 1 : 0;
  if (gLastChangedRow == SCREEN_NO_ROW || gLastChangedRow < last) gLastChangedRow = last;
}

// Widths asked during one flush, which asks for every cell's width several times: each
// character's width is taken from the font once per flush (a character without a glyph is
// asked again at the next flush, as the width cache keeps it unknown).
typedef struct {
  CHAR16 Char;
  UINT8 Cells;
  UINT16 Flush;   // the flush that looked the width up; 0: never
} FLUSH_WIDTH;
FLUSH_WIDTH mFlushWidths[256];
UINT16 mFlushNumber = 1;

VOID StartFlushWidths() {
  if (++mFlushNumber == 0) {
    memset(mFlushWidths, 0, sizeof(mFlushWidths));
    mFlushNumber = 1;
  }
}

// Cells that one character takes in the active buffer.
UINT64 CharCells(CHAR16 Char) {
  FLUSH_WIDTH *known = &mFlushWidths[(Char ^ (Char >> 8)) & 0xFF];
  if (known->Flush == mFlushNumber && known->Char == Char) return known->Cells;
  known->Char = Char;
  known->Cells = IsDoubleWidthChar(Char) ? 2 : 1;
  known->Flush = mFlushNumber;
  return known->Cells;
}

// What the shadow holds in the second cell of a double-width character. The console shows the
// glyph's right half there, which no character of the active buffer stands for, so the cell
// compares unequal to whatever is drawn into it later (as in a zeroed shadow).
constexpr CHAR16 kContinuationMark = 0;

// TRUE when the console shows what the active buffer holds in cells [Base, End): equal
// attributes, equal characters where each begins, and the second cell of each double-width
// character marked in the shadow.
BOOLEAN RowMatchesShadow(UINT64 Base, UINT64 End) {
  const SCREEN_BUFFER *now = gScreenBuffer;
  const SCREEN_BUFFER *was = gShadowScreenBuffer;
  UINT64 cells = End - Base;
  if (memcmp(&now->Attribute[Base], &was->Attribute[Base], cells) != 0) return FALSE;
  if (memcmp(&now->Character[Base], &was->Character[Base], cells * sizeof(CHAR16)) == 0) return TRUE;
  for (UINT64 p = Base; p < End;) {
    if (now->Character[p] != was->Character[p]) return FALSE;
    if (CharCells(now->Character[p]) == 2 && p + 1 < End) {
      if (was->Character[p + 1] != kContinuationMark) return FALSE;
      p += 2;
    } else {
      p += 1;
    }
  }
  return TRUE;
}

// Marks the second cells of the double-width characters that the shadow now holds in [Base, End).
VOID MarkShadowContinuations(UINT64 Base, UINT64 End) {
  for (UINT64 p = Base; p < End; p += CharCells(gShadowScreenBuffer->Character[p]))
    if (CharCells(gShadowScreenBuffer->Character[p]) == 2 && p + 1 < End)
      gShadowScreenBuffer->Character[p + 1] = kContinuationMark;
}

// Writing state of one flush: the attribute last set and where the console cursor is known to be.
struct FlushWriter {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out;
  UINTN Attribute = (UINTN)-1;
  UINT64 CursorColumn = (UINT64)-1;
  UINT64 CursorRow = (UINT64)-1;

  VOID Write(UINT64 Column, UINT64 Row, UINTN RunAttribute, CHAR16 *Text, UINT64 Cells) {
    if (RunAttribute != Attribute) {
      Out->SetAttribute(Out, RunAttribute);
      Attribute = RunAttribute;
    }
    if (Column != CursorColumn || Row != CursorRow) Out->SetCursorPosition(Out, Column, Row);
    Out->OutputString(Out, Text);
    UINT64 end = Column + Cells;
    if (end >= gScreenColumns) {
      CursorColumn = 0;
      CursorRow = Row + 1;
    } else {
      CursorColumn = end;
      CursorRow = Row;
    }
  }
};

// Writes the cells of one changed row (cells [Base, RowEnd) of the active buffer).
VOID FlushRow(FlushWriter &Writer, CHAR16 *Line, UINT64 Row, UINT64 Base, UINT64 RowEnd) {
  const SCREEN_BUFFER *now = gScreenBuffer;
  const SCREEN_BUFFER *was = gShadowScreenBuffer;
  UINT64 cell = Base;
  while (cell < RowEnd) {
    // One run: cells of one attribute, a double-width character taking two.
    UINT8 attribute = now->Attribute[cell];
    UINT64 chars = 0;
    UINT64 next = cell;
    do {
      Line[chars++] = now->Character[next];
      next += CharCells(now->Character[next]);
    } while (next < RowEnd && now->Attribute[next] == attribute);
    UINT64 runEnd = next < RowEnd ? next : RowEnd;
    UINT64 runCells = runEnd - cell;
    UINT64 writeChars = chars;
    UINT64 writeEnd = runEnd;

    if (runCells > kShortRun) {
      if (memcmp(&now->Attribute[cell], &was->Attribute[cell], runCells) == 0) {
        // Same attributes: find the first and last character that differ.
        UINT64 firstCell = RowEnd, lastCell = RowEnd, lastIndex = 0;
        UINT64 index = 0;
        for (UINT64 p = cell; p < runEnd; p += CharCells(now->Character[p]), ++index) {
          if (now->Character[p] == was->Character[p]) continue;
          if (firstCell == RowEnd) firstCell = p;
          lastCell = p;
          lastIndex = index;
        }
        if (firstCell == RowEnd) {
          cell = runEnd;  // nothing changed in this run
          continue;
        }
        if (firstCell - cell > kShortRun) {
          cell = firstCell;  // skip the unchanged front and start again there
          continue;
        }
        // Widen over a double-width glyph that the console still shows.
        UINT64 lastEnd = lastCell + CharCells(now->Character[lastCell]);
        CHAR16 newChar = now->Character[lastCell];
        if (CharCells(newChar) == 1 && CharCells(was->Character[lastCell]) == 2) {
          if (lastCell + 1 < runEnd) {
            lastCell += 1;
            ++lastIndex;
            lastEnd = lastCell + CharCells(now->Character[lastCell]);
          }
        } else if (CharCells(newChar) == 2 && lastCell + 1 < SCREEN_BUFFER_CELLS &&
                   CharCells(was->Character[lastCell + 1]) == 2) {
          if (lastCell + 2 < runEnd) {
            lastCell += 2;
            ++lastIndex;
            lastEnd = lastCell + CharCells(now->Character[lastCell]);
          }
        }
        if (lastEnd > runEnd) lastEnd = runEnd;
        if (runEnd - lastCell > kShortRun) {
          writeChars = lastIndex + 1;
          writeEnd = lastEnd;
        }
      }
    }
    Line[writeChars] = 0;
    Writer.Write(cell - Base, Row, attribute, Line, writeEnd - cell);
    cell = writeEnd;
  }
}

}  // namespace

EFI_STATUS AllocateScreenBuffers() {
  FreePoolAndClear((VOID **)&gShadowScreenBuffer);
  gShadowScreenBuffer = (SCREEN_BUFFER *)AllocateZeroPool(sizeof(SCREEN_BUFFER));
  if (gShadowScreenBuffer == nullptr) return EFI_OUT_OF_RESOURCES;
  FreePoolAndClear((VOID **)&gScreenBuffer);
  gScreenBuffer = (SCREEN_BUFFER *)AllocateZeroPool(sizeof(SCREEN_BUFFER));
  if (gScreenBuffer == nullptr) return EFI_OUT_OF_RESOURCES;
  ResetScreenBuffer();
  return EFI_SUCCESS;
}

VOID ResetScreenBuffer() {
  if (gScreenBuffer == nullptr) return;
  gScreenBuffer->Signature = SCREEN_SIGNATURE_ACTIVE;
  FillBlank(gScreenBuffer);
}

VOID FreeScreenBuffers() {
  FreePoolAndClear((VOID **)&gScreenBuffer);
  FreePoolAndClear((VOID **)&gShadowScreenBuffer);
}

VOID ClearScreen() {
  ResetScreenBuffer();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = ConsoleOut();
  if (out != nullptr) {
    out->Reset(out, FALSE);
    out->SetAttribute(out, SCREEN_DEFAULT_ATTRIBUTE);
    out->ClearScreen(out);
    // The console is blank now; a shadow that still held the old rows would let the next flush
    // skip a row redrawn with its old content, leaving it blank on the console.
    if (gShadowScreenBuffer != nullptr) FillBlank(gShadowScreenBuffer);
  }
  MarkAllRows();
}

SCREEN_BUFFER *SaveScreen() {
  if (gScreenBuffer == nullptr) return nullptr;
  SCREEN_BUFFER *copy = (SCREEN_BUFFER *)AllocateZeroPool(sizeof(SCREEN_BUFFER));
  if (copy == nullptr) return nullptr;
  memcpy(copy, gScreenBuffer, sizeof(SCREEN_BUFFER));
  copy->Signature = SCREEN_SIGNATURE_SAVED;
  return copy;
}

VOID RestoreScreen(SCREEN_BUFFER *Saved) {
  if (Saved == nullptr || Saved->Signature != SCREEN_SIGNATURE_SAVED) return;
  if (gScreenBuffer == nullptr || gShadowScreenBuffer == nullptr) return;
  memset(gShadowScreenBuffer, 0, sizeof(SCREEN_BUFFER));
  memcpy(gScreenBuffer, Saved, sizeof(SCREEN_BUFFER));
  gScreenBuffer->Signature = SCREEN_SIGNATURE_ACTIVE;
  MarkAllRows();
  FlushScreen();
  FreePool(Saved);
}

VOID MarkRowsChanged(UINT64 Top, UINT64 Bottom) {
  if (gFirstChangedRow == SCREEN_NO_ROW || Top < gFirstChangedRow) gFirstChangedRow = Top;
  if (gLastChangedRow == SCREEN_NO_ROW || Bottom > gLastChangedRow) gLastChangedRow = Bottom;
}

VOID InvalidateScreenShadow() {
  if (gShadowScreenBuffer != nullptr) memset(gShadowScreenBuffer, 0, sizeof(SCREEN_BUFFER));
  MarkAllRows();
}

VOID ShadowClearedConsole() {
  if (gShadowScreenBuffer != nullptr) FillBlank(gShadowScreenBuffer);
  MarkAllRows();
}

VOID WriteScreenRows(UINT64 FirstRow, UINT64 LastRow) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = ConsoleOut();
  UINT64 rows = UsableRows();
  if (out == nullptr || gScreenBuffer == nullptr || FirstRow >= rows) return;
  if (LastRow >= rows) LastRow = rows - 1;
  if (LastRow < FirstRow) return;
  out->SetCursorPosition(out, 0, FirstRow);
  UINT64 end = (LastRow + 1) * gScreenColumns;
  CHAR16 text[2] = {0, 0};
  for (UINT64 cell = FirstRow * gScreenColumns; cell < end; ++cell) {
    if (cell == FirstRow * gScreenColumns || gScreenBuffer->Attribute[cell] != gScreenBuffer->Attribute[cell - 1])
      out->SetAttribute(out, gScreenBuffer->Attribute[cell]);
    text[0] = gScreenBuffer->Character[cell];
    out->OutputString(out, text);
  }
}

VOID FlushScreen() {
  if (gFirstChangedRow == SCREEN_NO_ROW || gLastChangedRow == SCREEN_NO_ROW) return;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = ConsoleOut();
  if (out == nullptr || gScreenBuffer == nullptr || gShadowScreenBuffer == nullptr) return;
  UINT64 first = gFirstChangedRow, last = gLastChangedRow;
  if (first > last) {
    UINT64 t = first;
    first = last;
    last = t;
  }
  UINT64 rows = UsableRows();
  if (first >= rows) return;
  if (last >= rows) last = rows - 1;

  UINT64 columns = gScreenColumns;
  CHAR16 *line = (CHAR16 *)AllocateZeroPool((columns + 1) * sizeof(CHAR16));
  if (line == nullptr) {
    WriteScreenRows(first, last);
    return;  // the marks stay: the next flush writes these rows again
  }

  StartFlushWidths();
  FlushWriter writer{out};
  for (UINT64 row = first; row <= last; ++row) {
    UINT64 base = row * columns;
    if (RowMatchesShadow(base, base + columns)) continue;
    // The screen's bottom-right cell is never written, so the console never scrolls.
    UINT64 rowEnd = row == gScreenRows - 1 ? base + columns - 1 : base + columns;
    out->EnableCursor(out, FALSE);
    FlushRow(writer, line, row, base, rowEnd);
  }

  UINT64 from = first * columns, count = (last - first + 1) * columns;
  memcpy(&gShadowScreenBuffer->Attribute[from], &gScreenBuffer->Attribute[from], count);
  memcpy(&gShadowScreenBuffer->Character[from], &gScreenBuffer->Character[from], count * sizeof(CHAR16));
  for (UINT64 row = first; row <= last; ++row) MarkShadowContinuations(row * columns, (row + 1) * columns);
  gFirstChangedRow = gLastChangedRow = SCREEN_NO_ROW;
  FreePool(line);
}
