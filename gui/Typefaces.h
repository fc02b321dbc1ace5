// The typefaces that labels draw with: the registry the front end fills (gui/FrontEndHooks.h),
// searched by a label's 16-byte font key, and the built-in default face behind it.
#pragma once

#include "gui/Graphics.h"

// The registry entry of the key; without a key or a match, the registry's first typeface; with
// an empty registry, the built-in default face (DefaultTypeface). Null when none can be had.
CTypeface *FindTypeface(CONST UINT8 *Key);
// A typeface of a font file opened by name through the file layer (a built-in file or a
// "file://" URL); the caller's reference, or null.
CTypeface *LoadTypefaceFile(CONST CHAR8 *Name);
// "DroidSans.ttf" with "DroidSansFallback.ttf" behind it for the characters it lacks (CJK), and
// "NanumGothic.ttf" behind that (Hangul), loaded on first use and kept (the toolkit's reference).
CTypeface *DefaultTypeface();
// Drops the toolkit's default face (the next DefaultTypeface loads it again).
VOID ReleaseDefaultTypeface();
