// The console font read from a file of the Unifont shape: the index finds every well-formed line,
// whatever its neighbours, and decodes its bitmap on first use. The font path is taken once per
// process, so this program holds one case.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "emulator/console/Font.h"

namespace {

std::string Digits(char digit, size_t count) { return std::string(count, digit); }

TEST(ConsoleFontFile, WellFormedLinesAreFoundAndOthersSkipped) {
  std::string path = ::testing::TempDir() + "font-fixture.hex";
  std::string narrowA = "18" + Digits('0', 28) + "FF";  // first row 0x18, last row 0xFF
  std::string text;
  text += "0041:" + narrowA + "\n";
  text += "4E00:8001" + Digits('0', 56) + "FFFF\n";        // wide
  text += "0042:" + Digits('F', 31) + "\n";                // one digit short
  text += "0043:" + Digits('1', 32) + "\r\n";              // CR before the end of the line
  text += "10041:" + Digits('F', 32) + "\n";               // beyond the BMP
  text += "44:" + Digits('2', 32) + "\n";                  // a short code: the slow road
  text += "0045:" + Digits('G', 32) + "\n";                // not hex
  text += "0046:" + Digits('3', 32) + "\n";
  text += "0046:" + Digits('4', 32) + "\n";                // a later line of the same code wins
  text += "0047:" + Digits('5', 64);                       // the last line, without a newline
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  emu::console::SetFontPath(path);

  ASSERT_TRUE(emu::console::FontLoaded());
  const emu::console::Glyph *a = emu::console::FindGlyph(u'A');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->width, 8);
  EXPECT_EQ(a->rows[0], 0x1800);
  EXPECT_EQ(a->rows[15], 0xFF00);
  EXPECT_EQ(emu::console::FindGlyph(u'A'), a);  // decoded once, the same glyph after

  const emu::console::Glyph *wide = emu::console::FindGlyph(u'\x4E00');
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->width, 16);
  EXPECT_EQ(wide->rows[0], 0x8001);
  EXPECT_EQ(wide->rows[15], 0xFFFF);

  struct Case {
    char16_t c;
    uint8_t width;
    uint16_t row0;
  } cases[] = {
      {u'B', 0, 0}, {u'C', 8, 0x1100}, {u'D', 8, 0x2200}, {u'E', 0, 0}, {u'F', 8, 0x4400}, {u'G', 16, 0x5555}, {u'H', 0, 0},
  };
  for (const Case &c : cases) {
    const emu::console::Glyph *g = emu::console::FindGlyph(c.c);
    SCOPED_TRACE(static_cast<int>(c.c));
    if (c.width == 0) {
      EXPECT_EQ(g, nullptr);
      continue;
    }
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, c.width);
    EXPECT_EQ(g->rows[0], c.row0);
  }
  EXPECT_EQ(emu::console::FindGlyph(u'\x1F'), nullptr);  // control characters have none
  std::remove(path.c_str());
}

}  // namespace
