// Writes the console's glyph table to the file named by its argument, at build time: every code
// point of the Basic Multilingual Plane as the console decodes it from the Unifont file (a
// record of width 0 where the font has none). A start then reads glyphs where the program holds
// them instead of indexing the 3.6 MB file.
#include <cstdio>

#include "emulator/console/Font.h"
#include "emulator/machine/GeneratedFile.h"

int main(int argc, char **argv) {
  return emu::machine::WriteGeneratedFile(argc, argv, [argv](std::vector<uint8_t> &bytes) {
    if (!emu::console::FontLoaded()) {
      std::fprintf(stderr, "%s: the console font cannot be read (run scripts/install-deps)\n", argv[0]);
      return false;
    }
    bytes.reserve(emu::console::kGlyphTableSize * sizeof(emu::console::Glyph));
    for (uint32_t c = 0; c < emu::console::kGlyphTableSize; ++c) {
      const emu::console::Glyph *found = emu::console::FindGlyph(static_cast<char16_t>(c));
      const emu::console::Glyph glyph = found ? *found : emu::console::Glyph{};
      const auto *raw = reinterpret_cast<const uint8_t *>(&glyph);
      bytes.insert(bytes.end(), raw, raw + sizeof glyph);
    }
    return true;
  });
}
