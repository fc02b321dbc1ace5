#include "engine/FontRegistry.h"

// Filled in by the graphics library port: no typeface exists before the toolkit runs.
VOID PurgeFontCache() {}
VOID ReleaseTypeface(VOID *Typeface) {}
VOID FreeFontHostTable() {}
