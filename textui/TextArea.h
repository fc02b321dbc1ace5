// TEXT_AREA_CONTROL: a word-wrapped block of text (the prompt of a SUBTITLE opcode), the body of
// every message box.
#pragma once

#include "textui/UiObject.h"

struct TEXT_AREA_CONTROL {
  UI_CONTROL Control;
  UINT32 FrameKind;
  UINT8 Justify;            // 0 centre, 1 left, 2 right
  UINT16 LinesShown;
  UINT16 ScrollOffset;      // lines
  CHAR16 *BlankLine;        // Width spaces
  UINT8 RefreshCountdown;
};

#define FRAME_KIND_HELP 2

extern UI_CLASS gTextAreaClass;

// The text of the area: the prompt token of its SUBTITLE opcode in its package (pool copy).
CHAR16 *TextAreaGetText(TEXT_AREA_CONTROL *Area);
