// Writes the console's glyph table to the file named by its argument, at build time: every code
// point of the Basic Multilingual Plane as the console decodes it from the Unifont file (a
// record of width 0 where the font has none). A start then reads glyphs where the program holds
// them instead of indexing the 3.6 MB file.
#include <cstdio>
#include <fstream>

#include "emulator/console/Font.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  if (!emu::console::FontLoaded()) {
    std::fprintf(stderr, "%s: the console font cannot be read (run scripts/install-deps)\n", argv[0]);
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  for (uint32_t c = 0; c < emu::console::kGlyphTableSize; ++c) {
    const emu::console::Glyph *found = emu::console::FindGlyph(static_cast<char16_t>(c));
    const emu::console::Glyph glyph = found ? *found : emu::console::Glyph{};
    out.write(reinterpret_cast<const char *>(&glyph), sizeof glyph);
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
