// The text screen buffer: what the flush writes to the console (only changed rows, in runs of
// equal attribute, skipping long unchanged stretches, never the bottom-right cell), save and
// restore, and ClearScreen keeping the shadow and the console in step.
#include <cstring>

#include "tests/engine/TextScreenFixture.h"

namespace textscreen {
namespace {

constexpr char16_t kWide = 0x4E00;

TEST_F(TextScreenTest, FirstFlushWritesMarkedRowsWholeAndLaterFlushesOnlyWhatChanged) {
  // Nothing is written until a caller marks rows.
  FlushScreen();
  EXPECT_TRUE(Recorder::calls.empty());
  EXPECT_EQ(gScreenBuffer->Signature, SCREEN_SIGNATURE_ACTIVE);

  // Against the zeroed shadow every marked row goes out in full; the cursor is placed once
  // because writing a whole row leaves it at the start of the next.
  MarkRowsChanged(0, 1);
  FlushScreen();
  std::u16string blank(100, u' ');
  EXPECT_EQ(Writes(), (std::vector<ConsoleCall>{Attr(7), Pos(0, 0), Out(blank), Out(blank)}));
  EXPECT_EQ(gFirstChangedRow, SCREEN_NO_ROW);
  EXPECT_EQ(gLastChangedRow, SCREEN_NO_ROW);

  // One coloured word: the short blank run before it, then the word in its attribute; the
  // unchanged rest of the row is skipped and row 1 (unchanged) is not touched.
  Settle();
  DrawString(3, 1, u"AB", 0x1F);
  MarkRowsChanged(0, 1);
  FlushScreen();
  EXPECT_EQ(Writes(), (std::vector<ConsoleCall>{Attr(7), Pos(0, 1), Out(u"   "), Attr(0x1F), Out(u"AB")}));
  EXPECT_EQ(emu::console::TextRow(1).substr(0, 6), u"   AB ");
  EXPECT_EQ(emu::console::TextAttributeAt(3, 1), 0x1F);

  // The same content again: nothing to write.
  Recorder::calls.clear();
  MarkRowsChanged(0, 30);
  FlushScreen();
  EXPECT_TRUE(Writes().empty());
}

TEST_F(TextScreenTest, LongRunsSkipTheirUnchangedFrontAndBack) {
  // Row 3: a 30-cell run of 'a' in attribute 0x20, then the default attribute.
  struct Case {
    UINT64 changed;  // column of the one changed cell
    std::vector<ConsoleCall> writes;
  } cases[] = {
      {24, {Attr(0x20), Pos(24, 3), Out(u"Zaaaaa")}},  // front of 24 skipped, 6 left: a short run
      {4, {Attr(0x20), Pos(0, 3), Out(u"aaaaZ")}},     // front written, the 25 after it not
      {29, {Attr(0x20), Pos(29, 3), Out(u"Z")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.changed);
    ResetScreenBuffer();
    Settle();
    DrawString(0, 3, std::u16string(30, u'a').c_str(), 0x20);
    MarkRowsChanged(3, 3);
    FlushScreen();
    Recorder::calls.clear();
    DrawString(c.changed, 3, u"Z", 0x20);
    MarkRowsChanged(3, 3);
    FlushScreen();
    EXPECT_EQ(Writes(), c.writes);
    EXPECT_EQ(emu::console::TextRow(3)[c.changed], u'Z');
  }
}

TEST_F(TextScreenTest, ReplacingAWideCharacterAlsoWritesItsSecondCell) {
  ASSERT_TRUE(IsDoubleWidthChar(kWide));
  Settle();
  const char16_t wide[] = {kWide, 0};
  DrawString(5, 2, wide, 0);
  MarkRowsChanged(2, 2);
  FlushScreen();
  EXPECT_EQ(emu::console::TextRow(2).substr(5, 2), std::u16string(wide) + u" ");

  Recorder::calls.clear();
  DrawString(5, 2, u"x", 0);
  MarkRowsChanged(2, 2);
  FlushScreen();
  // Cells 0..6: the short front with the new character and the cell the old glyph covered.
  EXPECT_EQ(Writes(), (std::vector<ConsoleCall>{Attr(7), Pos(0, 2), Out(u"     x ")}));
  EXPECT_EQ(emu::console::TextRow(2).substr(0, 8), u"     x  ");
}

TEST_F(TextScreenTest, CellOnceCoveredByAWideCharacterIsWrittenWhenItsTextComesBack) {
  Settle();
  const char16_t wide[] = {kWide, 0};
  const std::u16string letters = u"ABCDEFGHIJKLMNOPQRST";
  // Letters, a wide character over the cell before them, a narrow one of another colour over
  // that (the console blanks the glyph's right half), then the letters again.
  const struct {
    UINT64 column;
    const char16_t *text;
    UINT8 attribute;
  } draws[] = {{20, letters.c_str(), 0x07}, {19, wide, 0x07}, {19, u"-", 0x0F}, {20, letters.c_str(), 0x07}};
  for (const auto &d : draws) {
    DrawString(d.column, 4, d.text, d.attribute);
    MarkRowsChanged(4, 4);
    FlushScreen();
  }
  EXPECT_EQ(emu::console::TextRow(4).substr(19, 21), u"-" + letters);
  // A row whose wide character did not change is not written again.
  DrawString(40, 5, wide, 0x07);
  MarkRowsChanged(5, 5);
  FlushScreen();
  Recorder::calls.clear();
  MarkRowsChanged(5, 5);
  FlushScreen();
  EXPECT_TRUE(Writes().empty());
}

TEST_F(TextScreenTest, MarkedRangeIsOrderedAndClampedToTheScreen) {
  struct Case {
    UINT64 top, bottom;
    UINT64 firstRow, lastRow;  // rows expected to be written
  } cases[] = {{5, 2, 2, 5}, {28, 40, 28, 30}, {0, 0, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.top);
    ResetScreenBuffer();
    Settle();
    for (UINT64 row = 0; row < 31; ++row) DrawString(0, row, u"#", 0);
    MarkRowsChanged(c.top, c.bottom);
    FlushScreen();
    std::vector<UINTN> rows;
    for (const ConsoleCall &call : Recorder::calls)
      if (call.kind == 'P') rows.push_back(call.b);
    std::vector<UINTN> expected;
    for (UINT64 r = c.firstRow; r <= c.lastRow; ++r) expected.push_back(r);
    EXPECT_EQ(rows, expected);
  }
  // A first row beyond the screen writes nothing (and keeps its marks).
  Recorder::calls.clear();
  gFirstChangedRow = 31;
  gLastChangedRow = 35;
  FlushScreen();
  EXPECT_TRUE(Recorder::calls.empty());
}

TEST_F(TextScreenTest, FlushNeverWritesTheBottomRightCellButWriteScreenRowsDoes) {
  Settle();
  DrawString(97, 30, u"XYZ", 0x1E);
  MarkRowsChanged(30, 30);
  FlushScreen();
  std::u16string written;
  for (const ConsoleCall &c : Writes())
    if (c.kind == 'O') written += c.text;
  EXPECT_EQ(written, u"XY");
  EXPECT_EQ(emu::console::TextRow(30).substr(97), u"XY ");

  // The fallback writes every cell of the rows one by one, the attribute set on each change.
  Recorder::calls.clear();
  gScreenBuffer->Character[29 * 100 + 99] = u'Q';
  WriteScreenRows(29, 30);
  std::vector<ConsoleCall> calls = Writes();
  ASSERT_EQ(calls.front(), Pos(0, 29));
  EXPECT_EQ(calls[1], Attr(7));
  size_t outputs = 0, attributes = 0;
  for (const ConsoleCall &c : calls) {
    outputs += c.kind == 'O';
    attributes += c.kind == 'A';
    if (c.kind == 'O') EXPECT_EQ(c.text.size(), 1u);
  }
  EXPECT_EQ(outputs, 200u);
  EXPECT_EQ(attributes, 2u);  // 7 for row 29 and 97 cells of row 30, 0x1E for the last three
  EXPECT_EQ(calls.back(), Out(u"Z"));
}

TEST_F(TextScreenTest, SaveAndRestoreRoundTripRewritesEveryRow) {
  Settle();
  DrawString(10, 4, u"Saved", 0x1E);
  DrawString(0, 30, u"bottom", 0);
  MarkRowsChanged(0, 30);
  FlushScreen();
  SCREEN_BUFFER *saved = SaveScreen();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->Signature, SCREEN_SIGNATURE_SAVED);

  FillScreenArea(0, 0, 100, 31, 0x40);
  DrawString(10, 4, u"Popup", 0x4F);
  MarkRowsChanged(0, 30);
  FlushScreen();
  ASSERT_TRUE(emu::console::ScreenContains(u"Popup"));

  std::vector<uint8_t> expected(reinterpret_cast<uint8_t *>(saved) + 4, reinterpret_cast<uint8_t *>(saved + 1));
  Recorder::calls.clear();
  RestoreScreen(saved);  // frees the copy: the pool check of the fixture sees it
  EXPECT_EQ(gScreenBuffer->Signature, SCREEN_SIGNATURE_ACTIVE);
  EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t *>(gScreenBuffer) + 4, expected.data(), expected.size()), 0);
  EXPECT_EQ(std::memcmp(gScreenBuffer->Character, gShadowScreenBuffer->Character, sizeof(gScreenBuffer->Character)), 0);
  EXPECT_EQ(emu::console::TextRow(4).substr(10, 5), u"Saved");
  EXPECT_EQ(emu::console::TextAttributeAt(10, 4), 0x1E);
  EXPECT_FALSE(emu::console::ScreenContains(u"Popup"));
  size_t rowsPlaced = 0;
  for (const ConsoleCall &c : Recorder::calls) rowsPlaced += c.kind == 'P';
  EXPECT_GE(rowsPlaced, 1u);
  std::u16string all;
  for (const ConsoleCall &c : Recorder::calls)
    if (c.kind == 'O') all += c.text;
  EXPECT_EQ(all.size(), 3100u - 1);  // every cell but the bottom-right one

  // Only a saved copy is restored: an active buffer is left alone and not freed.
  SCREEN_BUFFER *copy = SaveScreen();
  copy->Signature = SCREEN_SIGNATURE_ACTIVE;
  Recorder::calls.clear();
  RestoreScreen(copy);
  RestoreScreen(nullptr);
  EXPECT_TRUE(Recorder::calls.empty());
  EXPECT_EQ(copy->Signature, SCREEN_SIGNATURE_ACTIVE);
  FreePool(copy);
}

TEST_F(TextScreenTest, ClearScreenKeepsShadowAndConsoleInStep) {
  Settle();
  DrawString(2, 4, u"Hello", 0x1F);
  MarkRowsChanged(4, 4);
  FlushScreen();
  Recorder::calls.clear();

  ClearScreen();
  EXPECT_EQ(Recorder::calls, (std::vector<ConsoleCall>{{'R', FALSE, 0, {}}, Attr(7), {'C', 0, 0, {}}}));
  EXPECT_EQ(gFirstChangedRow, 0u);
  EXPECT_EQ(gLastChangedRow, 30u);
  EXPECT_FALSE(emu::console::ScreenContains(u"Hello"));

  // The same text drawn again before the flush must reach the blank console.
  DrawString(2, 4, u"Hello", 0x1F);
  FlushScreen();
  EXPECT_EQ(emu::console::TextRow(4).substr(2, 5), u"Hello");
  EXPECT_EQ(std::memcmp(gScreenBuffer->Character, gShadowScreenBuffer->Character, sizeof(gScreenBuffer->Character)), 0);
  EXPECT_EQ(std::memcmp(gScreenBuffer->Attribute, gShadowScreenBuffer->Attribute, sizeof(gScreenBuffer->Attribute)), 0);

  // A full redraw request rewrites rows regardless of the shadow.
  Recorder::calls.clear();
  InvalidateScreenShadow();
  FlushScreen();
  size_t outputs = 0;
  for (const ConsoleCall &c : Recorder::calls) outputs += c.kind == 'O';
  EXPECT_GE(outputs, 31u);
}

// A font that gives no image for U+0001 (firmware fonts may answer so): the width cache keeps
// such a character unknown, so it is asked for every time its width is wanted; a flush asks
// once per character, not once per cell.
EFI_HII_GET_GLYPH gRealGetGlyph;
int gGlyphQueries;
EFI_STATUS EFIAPI CountingGetGlyph(CONST EFI_HII_FONT_PROTOCOL *This, CONST CHAR16 Char, CONST EFI_FONT_DISPLAY_INFO *Info,
                                   EFI_IMAGE_OUTPUT **Blt, UINTN *Baseline) {
  if (Char != 0x0001) return gRealGetGlyph(This, Char, Info, Blt, Baseline);
  ++gGlyphQueries;
  return EFI_SUCCESS;
}

TEST_F(TextScreenTest, AFlushAsksTheFontOnceForACharacterWithoutAGlyph) {
  EFI_HII_FONT_PROTOCOL counting = *gHiiFont;
  gRealGetGlyph = gHiiFont->GetGlyph;
  counting.GetGlyph = CountingGetGlyph;
  gHiiFont = &counting;
  Settle();
  for (UINT64 cell = 0; cell < 3 * gScreenColumns; ++cell) gScreenBuffer->Character[cell] = 0x0001;
  gGlyphQueries = 0;
  MarkRowsChanged(0, 2);
  FlushScreen();
  EXPECT_EQ(gGlyphQueries, 1);
  // Each row went out whole, one character a cell.
  size_t written = 0;
  for (const ConsoleCall &c : Writes()) written += c.kind == 'O' ? c.text.size() : 0;
  EXPECT_EQ(written, 3 * gScreenColumns);
}

TEST_F(TextScreenTest, FlushWithoutAConsoleDoesNothingAndKeepsTheMarks) {
  st->ConOut = nullptr;
  MarkRowsChanged(1, 2);
  FlushScreen();
  ClearScreen();
  EXPECT_EQ(gFirstChangedRow, 0u);
  EXPECT_EQ(gLastChangedRow, 30u);
  EXPECT_TRUE(Recorder::calls.empty());
}

}  // namespace
}  // namespace textscreen
