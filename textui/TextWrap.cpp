// Word wrap of text with colour escapes: each output line starts with the colour that the
// previous lines left in force.
#include <string.h>

#include "engine/Globals.h"
#include "textui/TextDraw.h"
#include "textui/TextInternal.h"

namespace {

// Counts in a first pass (Buffer null) and writes in the second, so the result is sized exactly
// however many lines the text wraps into.
struct WrapWriter {
  CHAR16 *Buffer;
  UINTN Length = 0;
  VOID Put(CONST CHAR16 *Text, UINTN Count) {
    if (Buffer != nullptr) memcpy(&Buffer[Length], Text, Count * sizeof(CHAR16));
    Length += Count;
  }
  VOID Put(CHAR16 Char) { Put(&Char, 1); }
};

struct Carry {
  CHAR16 Sequence[COLOR_ESCAPE_MAX_LENGTH + 1];
  UINTN Length;
};

BOOLEAN IsLineBreak(CHAR16 Char) { return Char == CHAR_LF || Char == CHAR_CR; }

// Emits one output line: the carried colour (unless the line brings its own), the line and LF;
// then the line's last colour escape becomes the carry.
VOID EmitLine(WrapWriter &Out, Carry &Colour, CONST CHAR16 *Line, UINTN Length, UINT64 &Lines) {
  BOOLEAN ownColour = Length >= 2 && Line[0] == CHAR_ESC && Line[1] == u'[';
  if (!ownColour) Out.Put(Colour.Sequence, Colour.Length);
  Out.Put(Line, Length);
  Out.Put(CHAR_LF);
  ++Lines;
  for (UINTN i = 0; i < Length; ++i) {
    if (Line[i] != CHAR_ESC) continue;
    UINTN escape = ColorEscapeLength(&Line[i]);
    if (escape == 0 || i + escape > Length) continue;
    memcpy(Colour.Sequence, &Line[i], escape * sizeof(CHAR16));
    Colour.Length = escape;
    i += escape - 1;
  }
}

VOID WrapLine(WrapWriter &Out, Carry &Colour, CONST CHAR16 *Line, UINTN Length, UINT64 Width, UINT64 &Lines) {
  for (;;) {
    if (MeasureCells(Line, Length) <= Width) {
      EmitLine(Out, Colour, Line, Length, Lines);
      return;
    }
    UINTN fit = CharsInWidth(Line, Length, Width);
    // Cut at the last space that keeps the line within the width; the space right after the
    // fitting part counts too (the line then breaks exactly at the width).
    UINTN space = 0;
    for (UINTN i = fit < Length ? fit : Length - 1; i >= 1; --i) {
      if (Line[i] == u' ') {
        space = i;
        break;
      }
    }
    if (space != 0) {
      EmitLine(Out, Colour, Line, space, Lines);
      Line += space + 1;
      Length -= space + 1;
    } else {
      UINTN take = fit == 0 ? 1 : fit;  // a hard break takes at least one character
      EmitLine(Out, Colour, Line, take, Lines);
      Line += take;
      Length -= take;
    }
    if (Length == 0) return;
  }
}

UINTN Wrap(WrapWriter &Out, CONST CHAR16 *Text, UINT64 Width, UINT64 &Lines) {
  Carry colour{};
  Lines = 0;
  CONST CHAR16 *p = Text;
  while (*p != 0) {
    UINTN length = 0;
    while (p[length] != 0 && !IsLineBreak(p[length])) ++length;
    WrapLine(Out, colour, p, length, Width, Lines);
    p += length;
    if (*p == CHAR_CR && p[1] == CHAR_LF) p += 2;
    else if (*p != 0) ++p;
  }
  return Out.Length;
}

}  // namespace

CHAR16 *WrapText(CONST CHAR16 *Text, UINT64 Width, UINT64 *LineCount) {
  if (LineCount != nullptr) *LineCount = 0;
  if (Text == nullptr) return nullptr;
  UINT64 lines = 0;
  WrapWriter counter{nullptr};
  UINTN size = Wrap(counter, Text, Width, lines);
  CHAR16 *result = (CHAR16 *)AllocateZeroPool((size + 1) * sizeof(CHAR16));
  if (result == nullptr) return nullptr;
  WrapWriter writer{result};
  Wrap(writer, Text, Width, lines);
  result[size] = 0;
  if (LineCount != nullptr) *LineCount = lines;
  return result;
}
