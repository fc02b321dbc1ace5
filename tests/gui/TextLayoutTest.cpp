// Measuring, fitting and breaking text with the real fonts, in Latin and CJK scripts: trailing
// spaces, words wider than the line, boxes narrower than a character, line feeds, surrogate
// pairs, and the characters the default face lacks drawn by the fallback.
#include "tests/gui/LabelFixture.h"

namespace {

class TextLayoutTest : public guitest::LabelFixture {
 protected:
  int Measure(const std::u16string &Text) { return TextMeasure(&font_, (const CHAR16 *)Text.data(), Text.size()); }
  size_t Break(const std::u16string &Text, float Width) {
    return TextBreak(&font_, (const CHAR16 *)Text.data(), Text.size(), Width);
  }
  // Every line of the text broken at words.
  std::vector<std::u16string> Lines(const std::u16string &Text, float Width) {
    std::vector<std::u16string> lines;
    for (size_t at = 0; at < Text.size();) {
      size_t n = std::max<size_t>(1, Break(Text.substr(at), Width));
      lines.push_back(Text.substr(at, n));
      at += n;
    }
    return lines;
  }
  void SetUp() override {
    LabelFixture::SetUp();
    font_ = Font(18);
  }
  TEXT_FONT font_;
};

TEST_F(TextLayoutTest, BreaksInTwoScripts) {
  const float abc = (float)Measure(u"aaa bbb");
  struct CASE {
    const char *Name;
    std::u16string Text;
    float Width;
    std::vector<std::u16string> Lines;
  } cases[] = {
      {"trailing spaces stay on the line they end", u"aaa bbb  ccc", abc + 1, {u"aaa bbb  ", u"ccc"}},
      {"a word that does not fit moves down", u"aaa bbb ccc", abc + 1, {u"aaa bbb ", u"ccc"}},
      {"a word wider than the line is cut where it overflows", u"abcdefghij", (float)Measure(u"abcde") + 1,
       {u"abcde", u"fghij"}},
      {"a box narrower than one character holds one on each line", u"abc", 1, {u"a", u"b", u"c"}},
      {"a line feed ends its line", u"ab\ncd", 500, {u"ab\n", u"cd"}},
      {"CJK without spaces breaks between characters", u"高级设置菜单", (float)Measure(u"高级设") + 1,
       {u"高级设", u"置菜单"}},
      {"Cyrillic words", u"Сохранить и выйти", (float)Measure(u"Сохранить и") + 1, {u"Сохранить и ", u"выйти"}},
      {"a surrogate pair is never split", u"\U0001F600\U0001F600", 1, {u"\U0001F600", u"\U0001F600"}},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Lines(c.Text, c.Width), c.Lines);
  }
}

TEST_F(TextLayoutTest, MeasureFitAndFallback) {
  // CJK comes from the fallback face, with a real width.
  CGlyphMetrics latin, cjk;
  ASSERT_TRUE(face_->GetGlyph(u'A', 18, &latin));
  ASSERT_TRUE(face_->GetGlyph(u'设', 18, &cjk));
  EXPECT_EQ(latin.Face, 0);
  EXPECT_EQ(cjk.Face, 1);
  CGlyphMetrics hangul;
  ASSERT_TRUE(face_->GetGlyph(u'한', 18, &hangul));
  EXPECT_EQ(hangul.Face, 2);
  EXPECT_NE(hangul.GlyphIndex, 0u);
  EXPECT_NE(cjk.GlyphIndex, 0u);
  EXPECT_GE(cjk.Advance, 16 << 16);
  // A surrogate pair is one code point: one glyph's advance.
  CGlyphMetrics face;
  ASSERT_TRUE(face_->GetGlyph(0x1F600, 18, &face));
  EXPECT_EQ(Measure(u"\U0001F600"), face.Advance >> 16);
  // An unpaired high surrogate at the end stands for itself.
  EXPECT_GE(Measure(u"a\xD83D"), Measure(u"a"));
  // Fit includes the character at which the width is reached.
  std::u16string text = u"abcdef";
  const float three = (float)Measure(u"abc");
  EXPECT_EQ(TextFit(&font_, (const CHAR16 *)text.data(), text.size(), three), 3u);
  EXPECT_EQ(TextFit(&font_, (const CHAR16 *)text.data(), text.size(), three + 1), 4u);
  EXPECT_EQ(TextFit(&font_, (const CHAR16 *)text.data(), text.size(), 10000), 6u);
  // Sizes scale the widths.
  TEXT_FONT big = Font(36);
  EXPECT_NEAR(TextMeasure(&big, (const CHAR16 *)u"abcdef", 6), 2 * Measure(u"abcdef"), 3);
}

}  // namespace
