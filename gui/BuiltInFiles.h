// The files built into the driver, opened by their exact names (letter case counts): the fonts
// of the graphical screens. Their bytes come from sections of the driver's own firmware file,
// read once on first use and kept for the run.
#pragma once

#include "gui/GuiPlatform.h"

#define BUILT_IN_DEFAULT_FONT "DroidSans.ttf"
#define BUILT_IN_FALLBACK_FONT "DroidSansFallback.ttf"
#define BUILT_IN_HANGUL_FONT "NanumGothic.ttf"

// FALSE when the name is not a built-in file's or its bytes cannot be had.
BOOLEAN GetBuiltInFile(CONST CHAR8 *Name, CONST UINT8 **Data, UINT32 *Size);
