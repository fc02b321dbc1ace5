#include "textui/TextDraw.h"

// Filled in by the text drawing work; allocated on first use there.
UINT8 *gGlyphWidthCache;
