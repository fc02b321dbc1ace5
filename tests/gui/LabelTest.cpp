// CLabel on the screen: alignment in its box, sizing by the size-to-content flags, colour
// escapes (both written forms), the caret, single-line mode, the line records and their limit,
// and a repeated empty text.
#include <map>

#include "gui/ColorEscapes.h"
#include "tests/gui/LabelFixture.h"

namespace {

using guitest::LabelFixture;

// Builds labels under the fixture's content view, sets their fields, calls SetText and checks the
// outcome. Where drawing matters a test calls Paint and reads the screen back, through Ink for the
// box of drawn pixels or Screen for one pixel. The sizing test does not paint, because SetText
// alone has to settle the view's size. Line records are read after Paint, which fills them. Apart
// from the caret, fields are set before SetText, so the text is laid out with the settings under
// test.
class Labels : public LabelFixture {};

TEST_F(Labels, AlignmentInTheBox) {
  struct CASE {
    const char *Name;
    INT32 Horizontal, Vertical;
    // Expected ink box against the label's view (100 x 80 at 10, 10): which edge it keeps to.
    enum { Left, Centre, Right } H;
    enum { Top, Middle, Bottom } V;
  } cases[] = {
      {"left, top", TEXT_ALIGN_START, TEXT_ALIGN_START, CASE::Left, CASE::Top},
      {"centre, middle", TEXT_ALIGN_CENTRE, TEXT_ALIGN_CENTRE, CASE::Centre, CASE::Middle},
      {"right, bottom", TEXT_ALIGN_END, TEXT_ALIGN_END, CASE::Right, CASE::Bottom},
  };
  for (const CHAR16 *text : {u"Hi", u"设置"})
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.Name);
    CLabel *label = MakeLabel(10, 10, 100, 80, 0xFFFFFFFF);
    label->mHorizontalAlignment = c.Horizontal;
    label->mVerticalAlignment = c.Vertical;
    label->SetText(text);
    Paint();
    // The label spans x 10 to 110 and y 10 to 90, so its centre is (60, 50). The limits leave
    // slack for the blank margins around glyphs, and more of it vertically: left ink starts within
    // 4 pixels of the edge, top ink within 12.
    CRect ink = Ink(10, 10, 100, 80);
    ASSERT_FALSE(ink.IsEmpty());
    const float centreX = (ink.Left + ink.Right) / 2, centreY = (ink.Top + ink.Bottom) / 2;
    switch (c.H) {
      case CASE::Left: EXPECT_LT(ink.Left, 14); break;
      case CASE::Centre: EXPECT_NEAR(centreX, 60, 3); break;
      case CASE::Right: EXPECT_GT(ink.Right, 104); break;
    }
    switch (c.V) {
      case CASE::Top: EXPECT_LT(ink.Top, 22); break;
      case CASE::Middle: EXPECT_NEAR(centreY, 50, 6); break;
      case CASE::Bottom: EXPECT_GT(ink.Bottom, 80); break;
    }
    // The next case puts a new label on the same spot. Without the removal and the repaint, this
    // label's ink would widen the box measured next.
    content_->RemoveChild(label->GetView());
    Paint();
  }
}

TEST_F(Labels, WrappedCentredLinesStayInTheView) {
  CLabel *label = MakeLabel(0, 0, 120, 120, 0xFFFFFFFF);
  label->mHorizontalAlignment = TEXT_ALIGN_CENTRE;
  label->SetText(u"centred words wrapped over several lines");
  Paint();
  // Measures far beyond the 120 pixel wide label, so that ink spilling over either side is found
  // and not cut off by the measuring box.
  CRect ink = Ink(0, 0, 320, 240);
  EXPECT_GE(ink.Left, 0);
  EXPECT_LE(ink.Right, 120);
  EXPECT_GT(label->GetTextLayout().LineCount, 2);
}

TEST_F(Labels, SizingByTheSizeToContentFlags) {
  const std::u16string text = u"one two three four five six seven eight nine ten";
  const CHAR16 *t = (const CHAR16 *)text.c_str();
  TEXT_FONT font = Font(18);
  // One line takes the font size times a scale of 1, plus 4 pixels of spacing: 22 for size 18.
  const float lineHeight = 18 * 1.0f + 4;
  const INT32 oneLine = TextMeasure(&font, t, text.size());
  CView *parent = new CView(content_);
  parent->SetWidth(200), parent->SetHeight(150);

  CLabel *height = new CLabel(parent);
  height->Release();
  height->GetView()->SetWidth(100);
  height->GetView()->SetSizeToContentHeight(1);
  height->mPaddingY = 3;
  height->SetText(t);
  // Nothing has been painted, so the line records must still be empty and the lines are counted
  // from the text. If SetText had filled the records, lines would be 0 and the next check would
  // fail.
  const UINTN lines = height->GetTextLayout().LineCount == 0 ? TextLayoutLineCount(&height->GetTextLayout()) : 0;
  EXPECT_GT(lines, 2u);
  // With 4 lines, for example, this is 4 * 22 + 6 of padding + 4 = 98. The width has no flag and
  // stays at 100.
  EXPECT_EQ(height->GetView()->GetHeight(), (INT32)(lines * lineHeight) + 2 * 3 + 4);
  EXPECT_EQ(height->GetView()->GetWidth(), 100);

  CLabel *width = new CLabel(parent);
  width->Release();
  width->GetView()->SetSizeToContentWidth(1);
  width->GetView()->SetHeight(30);
  width->mPaddingX = 5;
  width->mRightInset = 2;
  width->SetText(t);
  // The right inset is taken off, not added: 10 of padding less 2 makes the view 8 pixels wider
  // than the text on one line.
  EXPECT_EQ(width->GetView()->GetWidth(), 2 * 5 + oneLine - 2);
  EXPECT_EQ(width->GetView()->GetHeight(), 30);

  CLabel *both = new CLabel(parent);
  both->Release();
  both->GetView()->SetSizeToContent(1);
  both->GetView()->SetShadow(1);
  both->SetText(t);
  // The height wraps in the parent's width; the width is one line; the shadow adds its margin.
  TEXT_LAYOUT probe = {};
  // These settings have to match a label's defaults, or the probe would wrap or space the text
  // differently from the label it is compared with.
  probe.LineHeightScale = 1, probe.ExtraSpacing = 4, probe.Mode = TEXT_MODE_WORD_MULTI;
  TextLayoutPrepare(&probe, t, text.size(), &font);
  // The box has the parent's 200 x 150, because a label sized both ways has no width of its own to
  // wrap in.
  probe.Box = {0, 0, 200, 150};
  EXPECT_EQ(both->GetView()->GetHeight(), (INT32)TextLayoutHeight(&probe) + 4 + 8);
  EXPECT_EQ(both->GetView()->GetWidth(), oneLine + 8);
  TextLayoutRelease(&probe);

  CLabel *fixed = new CLabel(parent);
  fixed->Release();
  // Far too small for the text on purpose: without a size-to-content flag SetText must leave both
  // sizes alone.
  fixed->GetView()->SetWidth(40), fixed->GetView()->SetHeight(12);
  fixed->SetText(t);
  EXPECT_EQ(fixed->GetView()->GetWidth(), 40);
  EXPECT_EQ(fixed->GetView()->GetHeight(), 12);
}

TEST_F(Labels, EmptyAfterEmptyChangesNothing) {
  CLabel *label = MakeLabel(0, 0, 50, 20);
  // Painting clears the dirty mark that creation left, so a mark seen later can only come from
  // SetText.
  Paint();
  ASSERT_FALSE(label->GetView()->IsDirty());
  label->SetText(u"");
  EXPECT_FALSE(label->GetView()->IsDirty());
  // A null text counts as empty, so it is no change either.
  label->SetText(nullptr);
  EXPECT_FALSE(label->GetView()->IsDirty());
  label->SetText(u"x");
  EXPECT_TRUE(label->GetView()->IsDirty());
  // Clears the mark set by "x"; the last check then shows that going from some text to none is a
  // change.
  Paint();
  label->SetText(u"");
  EXPECT_TRUE(label->GetView()->IsDirty());
}

TEST_F(Labels, ColourEscapes) {
  struct CASE {
    const char *Name;
    std::u16string Text;
    std::u16string Display;
    bool Sets;
    UINT32 Color;
  } cases[] = {
      {"the escape character", u"\x1b[0;31;0mX", u"X", true, 0xFFFF0037},
      {"written out", u"\\x1b[0;31;0mX", u"X", true, 0xFFFF0037},
      {"the front end's label colour", u"\x1b[;37;mX", u"X", true, 0xFF9E9E9E},
      {"a number outside the table", u"\x1b[;99;mX", u"X", true, 0xFF000000},
      {"nothing inside", u"\x1b[mX", u"X", false, 0},
      {"one semicolon", u"\x1b[1;31mX", u"X", false, 0},
      {"no m within eight characters", u"\x1b[123456789mX", u"\x1b[123456789mX", false, 0},
      {"eight characters, then m", u"\x1b[1;35;789mX", u"X", true, 0xFFF421CC},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.Name);
    BOOLEAN sets = FALSE;
    UINT32 color = 0;
    UINTN length = ParseLabelColorEscape((const CHAR16 *)c.Text.data(), c.Text.size(), &sets, &color);
    // The escape stands at the start and only X follows, so the length is what the display text
    // lacks. The first case has 10 characters and shows 1, giving 9; the written form spends 4
    // characters on the escape character, giving 12. An unrecognised escape gives 0 and stays in
    // the text.
    EXPECT_EQ(length, c.Text.size() - c.Display.size());
    EXPECT_EQ(sets, c.Sets);
    // An escape can be removed and still set no colour, as with one semicolon; the colour is then
    // not compared.
    if (c.Sets) {
      EXPECT_EQ(color, c.Color);
    }
    UINTN displayLength = 0;
    CHAR16 *display = CopyWithoutColorEscapes((const CHAR16 *)c.Text.data(), c.Text.size(), &displayLength);
    EXPECT_EQ(std::u16string((char16_t *)display, displayLength), c.Display);
    // The copy comes from the pool and belongs to the caller; the string compared above holds its
    // own characters.
    GuiFreePool(display);
  }
  // Drawn: the escape colours what follows it, on white.
  content_->SetBackgroundColor(0xFFFFFFFF);
  content_->SetHasContent(1);
  content_->MarkDirty();
  CLabel *label = MakeLabel(0, 0, 320, 60);
  label->mFontSize = 40;
  label->mVerticalAlignment = TEXT_ALIGN_START;
  // Three pairs of blocks: the first in the default colour, the second after a written-out escape,
  // the third after a real escape character.
  label->SetText(u"██\\x1b[0;31;0m██\x1b[;34;m██");
  Paint();
  // Finds the most frequent colour other than white in a strip of columns, so that blended pixels
  // at the glyph edges do not decide the result.
  auto dominant = [&](int X0, int X1) {
    std::map<uint32_t, int> counts;
    for (int y = 5; y < 50; ++y)
      for (int x = X0; x < X1; ++x) ++counts[Screen(x, y)];
    counts.erase(0xFFFFFF);
    uint32_t best = 0;
    int most = 0;
    for (auto [colour, n] : counts)
      if (n > most) best = colour, most = n;
    return best;
  };
  TEXT_FONT font = Font(40);
  // Width of one pair of blocks. The escapes take no room, so pair n starts at n * block; each
  // strip is 2 pixels narrower on both sides to keep the neighbouring colour out.
  const int block = TextMeasure(&font, (const CHAR16 *)u"██", 2);
  EXPECT_EQ(dominant(2, block - 2), 0x000000u);
  EXPECT_EQ(dominant(block + 2, 2 * block - 2), 0xFF0037u);
  EXPECT_EQ(dominant(2 * block + 2, 3 * block - 2), 0x5BEBE5u);
}

TEST_F(Labels, LineRecordsCaretAndSingleLine) {
  CLabel *label = MakeLabel(0, 0, 200, 200, 0xFFFFFFFF);
  label->mVerticalAlignment = TEXT_ALIGN_START;
  TEXT_FONT font = Font(18);
  const int two = TextMeasure(&font, (const CHAR16 *)u"alpha beta", 10);
  // Just wide enough for "alpha beta", which forces the wrap before "gamma" whatever the font's
  // real widths are.
  label->GetView()->SetWidth(two + 2);
  label->SetText(u"alpha beta gamma\ndelta\n");
  Paint();
  const TEXT_LAYOUT &layout = label->GetTextLayout();
  ASSERT_EQ(layout.LineCount, 4);
  // "alpha beta " (its end excludes the space that more text follows), "gamma\n" (without its
  // line feed), "delta\n", and the empty line after the final line feed.
  const UINT64 starts[] = {0, 11, 17, 23}, ends[] = {10, 16, 22, 23};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(layout.LineStarts[i], starts[i]) << i;
    EXPECT_EQ(layout.LineEnds[i], ends[i]) << i;
  }
  EXPECT_EQ(layout.LineBaselines[1] - layout.LineBaselines[0], 22);

  // The caret after "gamma\n" starts the next line, at the line's origin.
  label->mCaretShown = 1;
  label->mCaretIndex = 17;
  content_->SetBackgroundColor(0xFF000000);
  label->GetView()->MarkDirty();
  Paint();
  bool caret = false;
  // The line starting at index 17 is the third, hence baseline 2. On the black background a lit
  // pixel in column 0, within the 15 rows above that baseline, counts as the caret.
  for (int y = layout.LineBaselines[2] - 15; y < layout.LineBaselines[2]; ++y) caret |= Screen(0, y) != 0;
  EXPECT_TRUE(caret);

  // With multi-line off only the first line is drawn.
  label->mCaretShown = 0;
  label->mMultiLine = 0;
  // This text wraps at the present width when multi-line is on. Lines are 22 pixels apart, so a
  // second drawn line would push the ink height past 24.
  label->SetText(u"alpha beta gamma");
  Paint();
  CRect ink = Ink(0, 0, 200, 200);
  EXPECT_LT(ink.Height(), 24);
}

TEST_F(Labels, MoreLinesThanRecordsAreStillDrawn) {
  CLabel *label = MakeLabel(0, 0, 30, 240, 0xFFFFFFFF);
  // With no extra spacing a line takes 3 pixels, so 80 lines need 240, exactly the label's height.
  label->mFontSize = 3;
  label->mExtraLineSpacing = 0;
  label->mVerticalAlignment = TEXT_ALIGN_START;
  std::u16string text;
  for (int i = 0; i < 80; ++i) text += u"line\n";
  label->SetText((const CHAR16 *)text.c_str());
  Paint();
  EXPECT_EQ(label->GetTextLayout().LineCount, TEXT_LAYOUT_MAX_LINES);
  EXPECT_EQ(label->GetTextLayout().LineIndex, 79);
  CRect ink = Ink(0, 0, 30, 240);
  // Ink below 200 has to come from about the 67th line or later, so drawing does not stop early
  // when the records are full.
  EXPECT_GT(ink.Bottom, 200);
}

}  // namespace
