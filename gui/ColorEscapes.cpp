/*
 * One parser recognises an escape and reports its length and colour; the copying function uses
 * that length to skip it. Text that does not form a complete escape is ordinary text.
 */
#include "gui/ColorEscapes.h"

#include <string.h>

static const UINT32 mEscapeColors[] = {0xFF000000, 0xFFFF0037, 0xFF178918, 0xFFFFF100, 0xFF5BEBE5, 0xFFF421CC,
                                       0xFF08E0E0, 0xFF9E9E9E, 0xFF101010, 0xFF1010FF, 0xFF10FF10, 0xFF10FFFF,
                                       0xFFFF1010, 0xFFFF10F0, 0xFFFFFF10, 0xFFFFFFFF};

UINT32 LabelEscapeColor(UINT32 Number) {
  // 30 picks the first entry and 45 the last of the sixteen.
  return Number >= 30 && Number <= 45 ? mEscapeColors[Number - 30] : 0xFF000000u;
}

UINTN ParseLabelColorEscape(CONST CHAR16 *Text, UINTN Length, BOOLEAN *SetsColor, UINT32 *Color) {
  static const CHAR16 written[] = u"\\x1b[";
  UINTN start;
  if (Length >= 2 && Text[0] == 27 && Text[1] == u'[')
    start = 2;
  else if (Length >= 5 && memcmp(Text, written, 5 * sizeof(CHAR16)) == 0)
    start = 5;
  else
    return 0;
  // At most COLOR_ESCAPE_MAX_BODY characters, then the "m".
  UINTN m = start;
  while (m < Length && m - start < COLOR_ESCAPE_MAX_BODY && Text[m] != u'm') ++m;
  if (m >= Length || Text[m] != u'm') return 0;
  // Fields between the semicolons; the second one is the colour.
  UINT32 semicolons = 0, second = 0;
  // Only digits between the first and second semicolon count. In "0;31;40" the second field is 31,
  // giving 0xFFFF0037; with the two-character opening and the "m" the length is 10. The body limit
  // keeps the number from overflowing.
  for (UINTN i = start; i < m; ++i) {
    if (Text[i] == u';') {
      ++semicolons;
    } else if (semicolons == 1 && Text[i] >= u'0' && Text[i] <= u'9') {
      second = second * 10 + (UINT32)(Text[i] - u'0');
    }
  }
  // With fewer than two semicolons the escape still has a length, but *Color is left untouched.
  BOOLEAN sets = semicolons >= 2;
  if (SetsColor != nullptr) *SetsColor = sets;
  if (Color != nullptr && sets) *Color = LabelEscapeColor(second);
  return m + 1;
}

CHAR16 *CopyWithoutColorEscapes(CONST CHAR16 *Text, UINTN Length, UINTN *OutLength) {
  // Removing escapes never lengthens the text, so the input length plus a terminator is enough.
  CHAR16 *copy = (CHAR16 *)GuiAllocateZeroPool((Length + 1) * sizeof(CHAR16));
  if (copy == nullptr) return nullptr;
  UINTN out = 0;
  for (UINTN i = 0; i < Length;) {
    UINTN escape = ParseLabelColorEscape(Text + i, Length - i, nullptr, nullptr);
    if (escape != 0) {
      i += escape;
      continue;
    }
    copy[out++] = Text[i++];
  }
  copy[out] = 0;
  if (OutLength != nullptr) *OutLength = out;
  return copy;
}
