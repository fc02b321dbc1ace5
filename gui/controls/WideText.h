// UCS-2 text helpers of the control layer: lengths and pool copies that are always terminated.
#pragma once

#include "gui/GuiPlatform.h"

// Characters before the terminator; 0 for none.
UINTN WideTextLength(const CHAR16 *Text);
// A pool copy of the text with its terminator; none for none or when memory runs out.
CHAR16 *DuplicateWideText(const CHAR16 *Text);
// A pool copy of Size bytes of text that may lack a terminator (a style value, a field of a
// record): the copy holds the bytes as they are, followed by a terminator in any case.
CHAR16 *DuplicateWideBytes(const VOID *Bytes, UINTN Size);
