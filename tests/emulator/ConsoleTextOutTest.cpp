// The text console: the grid behind Simple Text Output, its modes, cursor and attributes, and how
// it is drawn into the frame buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/console/TextOutput.h"
#include "emulator/core/Core.h"
#include "platform/Protocol/DevicePath.h"

namespace {

using emu::console::TextAttributeAt;
using emu::console::TextRow;

class Recorder : public emu::console::Presenter {
 public:
  void Present(const uint32_t *, uint32_t, uint32_t, uint32_t, const emu::console::Rect &dirty) override {
    rects.push_back(dirty);
  }
  std::vector<emu::console::Rect> rects;
};

class TextOut : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  void Start(const emu::console::Options &options) {
    emu::core::CreateSystemTable();
    consoles_ = emu::console::Install(options);
    out_ = consoles_.conOut;
  }
  void TearDown() override {
    emu::console::Uninstall();
    emu::core::DestroySystemTable();
  }
  EFI_STATUS Print(const std::u16string &text) { return out_->OutputString(out_, const_cast<CHAR16 *>(text.c_str())); }
  std::u16string RowPrefix(int row, size_t n) { return TextRow(row).substr(0, n); }
  uint32_t Pixel(int x, int y) { return emu::console::FramePixels()[size_t(y) * emu::console::ScreenWidth() + x]; }

  emu::console::Consoles consoles_;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out_ = nullptr;
};

TEST_F(TextOut, InstallPutsTheProtocolsOnTheirHandles) {
  EXPECT_EQ(emu::core::FindInterface(consoles_.conInHandle, gEfiSimpleTextInProtocolGuid), consoles_.conIn);
  EXPECT_NE(emu::core::FindInterface(consoles_.conInHandle, gEfiSimpleTextInputExProtocolGuid), nullptr);
  EXPECT_EQ(emu::core::FindInterface(consoles_.conOutHandle, gEfiSimpleTextOutProtocolGuid), out_);
  EXPECT_EQ(consoles_.gopHandle, consoles_.conOutHandle);
  EXPECT_NE(emu::core::FindInterface(consoles_.gopHandle, gEfiGraphicsOutputProtocolGuid), nullptr);
  EXPECT_NE(emu::core::FindInterface(consoles_.gopHandle, gEfiDevicePathProtocolGuid), nullptr);
  emu::console::Uninstall();
  EXPECT_TRUE(emu::core::HandlesWithProtocol(gEfiSimpleTextOutProtocolGuid).empty());
  EXPECT_TRUE(emu::core::HandlesWithProtocol(gEfiSimpleTextInputExProtocolGuid).empty());
  EXPECT_EQ(emu::core::LiveEventCount(), 0u);
}

TEST_F(TextOut, ModeTableWithAndWithout100x31) {
  for (bool with100 : {true, false}) {
    SCOPED_TRACE(with100 ? "with 100x31" : "without 100x31");
    TearDown();
    emu::console::Options options;
    options.textMode100x31 = with100;
    Start(options);
    EXPECT_EQ(out_->Mode->MaxMode, with100 ? 3 : 2);
    EXPECT_EQ(out_->Mode->Mode, 0);
    struct Case {
      UINTN mode;
      EFI_STATUS status;
      UINTN columns, rows;
    } cases[] = {{0, EFI_SUCCESS, 80, 25},
                 {1, EFI_UNSUPPORTED, 0, 0},
                 {2, with100 ? EFI_SUCCESS : EFI_UNSUPPORTED, 100, 31},
                 {3, EFI_UNSUPPORTED, 0, 0}};
    for (const Case &c : cases) {
      UINTN columns = 0, rows = 0;
      EXPECT_EQ(out_->QueryMode(out_, c.mode, &columns, &rows), c.status) << c.mode;
      if (c.status == EFI_SUCCESS) {
        EXPECT_EQ(columns * 1000 + rows, c.columns * 1000 + c.rows) << c.mode;
      }
      EXPECT_EQ(out_->SetMode(out_, c.mode), c.status) << c.mode;
    }
    // A refused mode left the last good one in place.
    EXPECT_EQ(out_->Mode->Mode, with100 ? 2 : 0);
    EXPECT_EQ(emu::console::TextColumns(), with100 ? 100 : 80);
  }
}

// OutputString's control characters, wrapping and scrolling, in both modes.
class TextOutModes : public TextOut, public ::testing::WithParamInterface<UINTN> {};

TEST_P(TextOutModes, ControlCharactersWrapAndScroll) {
  ASSERT_EQ(out_->SetMode(out_, GetParam()), EFI_SUCCESS);
  const int cols = emu::console::TextColumns(), rows = emu::console::TextRows();
  auto cursor = [&] { return std::make_pair(out_->Mode->CursorColumn, out_->Mode->CursorRow); };

  EXPECT_EQ(Print(u"AB\rC"), EFI_SUCCESS);
  EXPECT_EQ(RowPrefix(0, 3), u"CB ");
  EXPECT_EQ(cursor(), std::make_pair(1, 0));

  // LF goes down without returning to the first column.
  out_->ClearScreen(out_);
  Print(u"AB\nC");
  EXPECT_EQ(RowPrefix(1, 3), u"  C");
  EXPECT_EQ(cursor(), std::make_pair(3, 1));

  // BS moves back (not past the first column) and the next character overwrites.
  out_->ClearScreen(out_);
  Print(u"\bAB\bC");
  EXPECT_EQ(RowPrefix(0, 3), u"AC ");
  EXPECT_EQ(cursor(), std::make_pair(2, 0));

  // Filling a row moves to the next one at once.
  out_->ClearScreen(out_);
  Print(std::u16string(cols, u'x'));
  EXPECT_EQ(cursor(), std::make_pair(0, 1));
  Print(u"y");
  EXPECT_EQ(TextRow(0), std::u16string(cols, u'x'));
  EXPECT_EQ(RowPrefix(1, 2), u"y ");

  // LF on the bottom row scrolls; the top row is lost.
  out_->ClearScreen(out_);
  Print(u"top\r\n");
  out_->SetCursorPosition(out_, 0, rows - 1);
  Print(u"last\n");
  EXPECT_EQ(RowPrefix(0, 3), u"   ");
  EXPECT_EQ(RowPrefix(rows - 2, 4), u"last");
  EXPECT_EQ(TextRow(rows - 1), std::u16string(cols, u' '));
  EXPECT_EQ(cursor(), std::make_pair(4, rows - 1));

  // Writing the bottom-right cell scrolls too.
  out_->ClearScreen(out_);
  out_->SetCursorPosition(out_, cols - 1, rows - 1);
  Print(u"Z");
  EXPECT_EQ(TextRow(rows - 2).back(), u'Z');
  EXPECT_EQ(cursor(), std::make_pair(0, rows - 1));
}

INSTANTIATE_TEST_SUITE_P(Modes, TextOutModes, ::testing::Values(UINTN{0}, UINTN{2}));

TEST_F(TextOut, CursorPositionIsRangeChecked) {
  out_->SetMode(out_, 2);
  struct Case {
    UINTN col, row;
    EFI_STATUS status;
  } cases[] = {{99, 30, EFI_SUCCESS}, {100, 0, EFI_UNSUPPORTED}, {0, 31, EFI_UNSUPPORTED}, {~UINTN{0}, 0, EFI_UNSUPPORTED}};
  for (const Case &c : cases) {
    out_->SetCursorPosition(out_, 7, 3);
    EXPECT_EQ(out_->SetCursorPosition(out_, c.col, c.row), c.status) << c.col << "," << c.row;
    auto expected = c.status == EFI_SUCCESS ? std::make_pair(int(c.col), int(c.row)) : std::make_pair(7, 3);
    EXPECT_EQ(std::make_pair(out_->Mode->CursorColumn, out_->Mode->CursorRow), expected);
  }
  // 100x31 positions are out of range in 80x25.
  out_->SetMode(out_, 0);
  EXPECT_EQ(out_->SetCursorPosition(out_, 80, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(out_->SetCursorPosition(out_, 0, 25), EFI_UNSUPPORTED);
}

TEST_F(TextOut, AttributesPerCellAndOnScreen) {
  out_->SetMode(out_, 2);
  out_->EnableCursor(out_, FALSE);
  out_->SetAttribute(out_, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  Print(u"A");
  out_->SetAttribute(out_, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  Print(u"B");
  EXPECT_EQ(TextAttributeAt(0, 0), 0x1E);
  EXPECT_EQ(TextAttributeAt(1, 0), 0x07);
  EXPECT_EQ(TextAttributeAt(100, 0), -1);
  EXPECT_EQ(out_->SetAttribute(out_, 0x100), EFI_UNSUPPORTED);
  EXPECT_EQ(out_->Mode->Attribute, 0x07);

  // 100x31 cells of 8x16 sit centred on 1024x768: the grid starts at (112, 136). The top-left
  // pixel of cell (0,0) is background (blue), and the cell holds some yellow (the glyph).
  const int x0 = 112, y0 = 136;
  EXPECT_EQ(Pixel(x0, y0), 0x0000AAu);
  bool yellow = false;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) yellow |= Pixel(x0 + x, y0 + y) == 0xFFFF55u;
  EXPECT_TRUE(yellow);
  EXPECT_EQ(Pixel(x0 - 1, y0), 0u);  // outside the grid

  // ClearScreen fills every cell with the current attribute and homes the cursor.
  out_->SetAttribute(out_, EFI_TEXT_ATTR(EFI_WHITE, EFI_RED));
  out_->SetCursorPosition(out_, 5, 5);
  out_->ClearScreen(out_);
  EXPECT_EQ(TextAttributeAt(99, 30), 0x4F);
  EXPECT_EQ(Pixel(x0 + 99 * 8, y0 + 30 * 16), 0xAA0000u);
  EXPECT_EQ(std::make_pair(out_->Mode->CursorColumn, out_->Mode->CursorRow), std::make_pair(0, 0));

  // Reset keeps the mode but goes back to light grey on black.
  Print(u"x");
  out_->Reset(out_, FALSE);
  EXPECT_EQ(out_->Mode->Mode, 2);
  EXPECT_EQ(out_->Mode->Attribute, 0x07);
  EXPECT_EQ(TextAttributeAt(0, 0), 0x07);
  EXPECT_EQ(RowPrefix(0, 1), u" ");
}

TEST_F(TextOut, WideCharactersTakeTwoCells) {
  out_->SetMode(out_, 0);
  EXPECT_EQ(Print(u"\u4E2DA"), EFI_SUCCESS);
  EXPECT_EQ(RowPrefix(0, 3), u"\u4E2DA ");  // the right half is not repeated
  EXPECT_EQ(out_->Mode->CursorColumn, 3);

  // A wide character that does not fit the last column goes to the next row.
  out_->SetCursorPosition(out_, 79, 1);
  Print(u"\u4E2D");
  EXPECT_EQ(TextRow(1), std::u16string(80, u' '));
  EXPECT_EQ(RowPrefix(2, 1), u"\u4E2D");
  EXPECT_EQ(std::make_pair(out_->Mode->CursorColumn, out_->Mode->CursorRow), std::make_pair(2, 2));

  // Overwriting either half of a wide character blanks the other half.
  out_->SetCursorPosition(out_, 1, 0);
  Print(u"r");
  EXPECT_EQ(RowPrefix(0, 3), u" rA");
  out_->SetCursorPosition(out_, 0, 2);
  Print(u"l");
  EXPECT_EQ(RowPrefix(2, 2), u"l ");

  // EFI_WIDE_ATTRIBUTE makes a narrow character take two cells.
  out_->ClearScreen(out_);
  out_->SetAttribute(out_, EFI_LIGHTGRAY | EFI_WIDE_ATTRIBUTE);
  Print(u"ab");
  EXPECT_EQ(out_->Mode->CursorColumn, 4);
  EXPECT_EQ(TextAttributeAt(0, 0), 0x07);
}

TEST_F(TextOut, UnknownGlyphsAreBoxedAndReported) {
  out_->EnableCursor(out_, FALSE);
  EXPECT_EQ(Print(u"a\uE000b"), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(RowPrefix(0, 3), u"a\uE000b");
  // The box is drawn in the foreground colour inside cell 1 (80x25 starts at (192, 184)).
  bool drawn = false;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) drawn |= Pixel(192 + 8 + x, 184 + y) == 0xAAAAAAu;
  EXPECT_TRUE(drawn);

  EXPECT_EQ(out_->TestString(out_, const_cast<CHAR16 *>(u"Setup \u2500\u4E2D\r\n\b")), EFI_SUCCESS);
  EXPECT_EQ(out_->TestString(out_, const_cast<CHAR16 *>(u"a\uE000")), EFI_UNSUPPORTED);
  EXPECT_EQ(out_->TestString(out_, const_cast<CHAR16 *>(u"\t")), EFI_UNSUPPORTED);
}

TEST_F(TextOut, OnlyChangedCellsAreRedrawn) {
  Recorder recorder;
  emu::console::SetPresenter(&recorder);
  out_->SetMode(out_, 2);
  out_->EnableCursor(out_, FALSE);
  out_->SetCursorPosition(out_, 5, 3);
  recorder.rects.clear();
  Print(u"A");
  ASSERT_EQ(recorder.rects.size(), 1u);
  const auto &r = recorder.rects[0];
  EXPECT_EQ(std::vector<uint32_t>({r.x, r.y, r.width, r.height}), std::vector<uint32_t>({112 + 40, 136 + 48, 8, 16}));

  // The same character again changes nothing on the screen.
  recorder.rects.clear();
  out_->SetCursorPosition(out_, 5, 3);
  Print(u"A");
  EXPECT_TRUE(recorder.rects.empty());

  // A scroll redraws only the rows whose cells changed.
  out_->ClearScreen(out_);
  out_->SetCursorPosition(out_, 0, 30);
  Print(u"q");
  recorder.rects.clear();
  Print(u"\n");
  ASSERT_EQ(recorder.rects.size(), 1u);
  EXPECT_EQ(recorder.rects[0].y, 136u + 29 * 16);
  EXPECT_EQ(recorder.rects[0].height, 32u);
  emu::console::SetPresenter(nullptr);
}

// On a new mode's black screen blank cells on black are not drawn again; once anything else
// drew on the screen, or in another background, they are.
TEST_F(TextOut, BlankCellsOnANewBlackScreenAreNotDrawnAgain) {
  auto *gop = consoles_.gop;
  Recorder recorder;
  emu::console::SetPresenter(&recorder);
  out_->EnableCursor(out_, FALSE);
  ASSERT_EQ(gop->SetMode(gop, 1), EFI_SUCCESS);
  recorder.rects.clear();
  out_->ClearScreen(out_);
  EXPECT_TRUE(recorder.rects.empty());

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL red = {0, 0, 0xFF, 0};
  gop->Blt(gop, &red, EfiBltVideoFill, 0, 0, 0, 0, 800, 600, 0);
  out_->ClearScreen(out_);
  const int x = (800 - 80 * 8) / 2, y = (600 - 25 * 16) / 2;  // the 80x25 grid, centred
  EXPECT_EQ(Pixel(x, y), 0u);
  EXPECT_EQ(Pixel(x + 80 * 8 - 1, y + 25 * 16 - 1), 0u);
  EXPECT_EQ(Pixel(x - 1, y), 0xFF0000u);  // outside the grid

  ASSERT_EQ(gop->SetMode(gop, 1), EFI_SUCCESS);
  out_->SetAttribute(out_, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));
  out_->ClearScreen(out_);
  EXPECT_EQ(Pixel(x, y), 0x0000AAu);
  emu::console::SetPresenter(nullptr);
}

TEST_F(TextOut, GridFollowsTheGraphicsMode) {
  auto *gop = consoles_.gop;
  out_->SetMode(out_, 2);
  ASSERT_EQ(gop->SetMode(gop, 1), EFI_SUCCESS);  // 800x600: 100x31 fills the width
  out_->EnableCursor(out_, FALSE);
  out_->SetAttribute(out_, EFI_TEXT_ATTR(EFI_WHITE, EFI_GREEN));
  Print(u" ");
  EXPECT_EQ(Pixel(0, (600 - 496) / 2), 0x00AA00u);
  EXPECT_EQ(Pixel(0, (600 - 496) / 2 - 1), 0u);
}

TEST_F(TextOut, GraphicsModeOfConsoleControlHoldsTheGridBack) {
  auto *cc = consoles_.consoleControl;
  auto *gop = consoles_.gop;
  ASSERT_EQ(emu::core::FindInterface(consoles_.conOutHandle, gEfiConsoleControlProtocolGuid), cc);
  out_->SetMode(out_, 2);
  out_->EnableCursor(out_, FALSE);
  ASSERT_EQ(cc->SetMode(cc, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
  BOOLEAN gop_exists = FALSE, locked = TRUE;
  ASSERT_EQ(cc->GetMode(cc, &mode, &gop_exists, &locked), EFI_SUCCESS);
  EXPECT_EQ(mode, EfiConsoleControlScreenGraphics);
  EXPECT_TRUE(gop_exists);
  EXPECT_FALSE(locked);

  // A logo drawn through Graphics Output survives text output in graphics mode.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL red = {0, 0, 0xFF, 0};
  gop->Blt(gop, &red, EfiBltVideoFill, 0, 0, 0, 0, 1024, 768, 0);
  out_->SetAttribute(out_, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));
  out_->ClearScreen(out_);
  Print(u"hidden");
  EXPECT_EQ(Pixel(112, 136), 0xFF0000u);
  EXPECT_EQ(RowPrefix(0, 6), u"hidden");  // the grid itself changed

  // Back to text: the screen is cleared and the whole grid drawn.
  ASSERT_EQ(cc->SetMode(cc, EfiConsoleControlScreenText), EFI_SUCCESS);
  EXPECT_EQ(Pixel(112, 136), 0x0000AAu);
  EXPECT_EQ(Pixel(112 + 99 * 8, 136 + 30 * 16), 0x0000AAu);
  EXPECT_EQ(Pixel(0, 0), 0u);
  EXPECT_EQ(cc->SetMode(cc, EfiConsoleControlScreenMaxValue), EFI_INVALID_PARAMETER);
}

}  // namespace
