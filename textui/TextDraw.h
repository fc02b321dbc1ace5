// Text drawing primitives.
#pragma once

#include "platform/Uefi.h"

#define GLYPH_WIDTH_CACHE_SIZE 0x10000
// 64 KB cache of glyph widths of GetStringDisplayWidth; null until first use.
extern UINT8 *gGlyphWidthCache;
