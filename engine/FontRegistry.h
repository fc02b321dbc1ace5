// The graphics library's side of the module teardown: its font cache, the typefaces of the
// registry and the font host's {family, typeface} table.
#pragma once

#include "platform/Uefi.h"

VOID PurgeFontCache();
// Drops one reference; a typeface whose count was 1 is destroyed.
VOID ReleaseTypeface(VOID *Typeface);
VOID FreeFontHostTable();
