// The colour escapes inside label texts: the escape character 27 and "[" (or the five written-out
// characters "\x1b["), then at most eight characters up to an "m". With two semicolons inside,
// the second number picks the text colour from a table (30-45; any other number is black); an
// escape with nothing inside changes nothing. The same reading serves stripping the escapes from
// the display copy and following them while drawing, so the two never disagree.
#pragma once

#include "gui/GuiPlatform.h"

#define COLOR_ESCAPE_MAX_BODY 8

// The length of the escape at Text[0, Length), or 0 when none starts there. *SetsColor and
// *Color say what it does to the text colour.
UINTN ParseLabelColorEscape(CONST CHAR16 *Text, UINTN Length, BOOLEAN *SetsColor, UINT32 *Color);
// A pool copy of Text[0, Length) without its escapes (terminated); its length in *OutLength.
CHAR16 *CopyWithoutColorEscapes(CONST CHAR16 *Text, UINTN Length, UINTN *OutLength);
// The ARGB colour of an escape number (black for numbers outside the table).
UINT32 LabelEscapeColor(UINT32 Number);
