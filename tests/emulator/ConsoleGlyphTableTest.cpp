// The glyph table built with the program is the Unifont file as the console decodes it at a
// start: every code point the same, glyph or none. No machine is made here (a machine offers the
// table), so the lookups read the file.
#include <gtest/gtest.h>

#include <cstring>

#include "emulator/console/Font.h"
#include "emulator/machine/BuiltConsoleGlyphs.h"

namespace {

TEST(ConsoleGlyphTable, HoldsWhatTheFontFileDecodesTo) {
  ASSERT_TRUE(emu::console::FontLoaded());
  const emu::console::Glyph *table = emu::BuiltConsoleGlyphs();
  size_t glyphs = 0;
  for (uint32_t c = 0; c < emu::console::kGlyphTableSize; ++c) {
    const emu::console::Glyph *decoded = emu::console::FindGlyph(static_cast<char16_t>(c));
    SCOPED_TRACE(c);
    if (!decoded) {
      ASSERT_EQ(table[c].width, 0);
      continue;
    }
    ++glyphs;
    ASSERT_EQ(table[c].width, decoded->width);
    ASSERT_EQ(std::memcmp(table[c].rows, decoded->rows, sizeof decoded->rows), 0);
  }
  EXPECT_GT(glyphs, 50000u);  // the whole plane's font, not an empty or cut table
}

}  // namespace
