// The console's glyph table, decoded from the Unifont file at build time
// (emulator/machine/glyphgen): read-only records that live as long as the program.
#pragma once

#include "emulator/console/Font.h"

namespace emu {

const console::Glyph *BuiltConsoleGlyphs();

}  // namespace emu
