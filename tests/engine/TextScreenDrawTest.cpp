// The text drawing primitives: width from the font's glyphs, colour escapes, wrapping, aligned
// text, clipping to the screen, boxes and framed areas on the console grid, the POST text area
// and the string helpers.
#include <cstring>
#include <functional>

#include "engine/HiiStrings.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiString.h"
#include "tests/engine/TextScreenFixture.h"
#include "tools/strings/HiiPackageBuilder.h"

namespace textscreen {
namespace {

constexpr char16_t kWide = 0x4E00;
const std::u16string kW(1, kWide);
const std::u16string kEsc(1, u'\x1b');

std::u16string Str(const CHAR16 *text) { return text ? std::u16string(reinterpret_cast<const char16_t *>(text)) : u"<null>"; }

std::string Narrow(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += c == 0x1B ? std::string("<ESC>") : c < 0x80 ? std::string(1, char(c)) : std::string("<W>");
  return out;
}

TEST_F(TextScreenTest, DisplayWidthCountsCellsOfNarrowAndWideGlyphsButNotEscapes) {
  struct Case {
    std::u16string text;
    UINT64 cells;
    UINT16 fitIn3;  // CountCharsInWidth(text, 3)
  } cases[] = {
      {u"", 0, 0},
      {u"AB", 2, 2},
      {kW + kW, 4, 1},
      {u"a" + kW + u"bc", 5, 2},
      {kEsc + u"[1;37;44mABCD", 4, 13},  // the sequence takes no cell
      {u"A\xFFF1" u"B", 2, 3},             // width markers neither
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(GetStringDisplayWidth(reinterpret_cast<const CHAR16 *>(c.text.c_str())), c.cells * DISPLAY_WIDTH_UNIT);
    EXPECT_EQ(CountCharsInWidth(reinterpret_cast<const CHAR16 *>(c.text.c_str()), 3), c.fitIn3);
  }
  EXPECT_EQ(GetStringDisplayWidth(nullptr), 0u);
  EXPECT_TRUE(IsDoubleWidthChar(kWide));
  EXPECT_FALSE(IsDoubleWidthChar(u'A'));
  // Widths are cached: the font is asked once per character code.
  ASSERT_NE(gGlyphWidthCache, nullptr);
  EXPECT_EQ(gGlyphWidthCache[u'A'], 8);
  EXPECT_EQ(gGlyphWidthCache[kWide], 16);
}

TEST_F(TextScreenTest, ColourEscapesSetTheAttributeFromTheCallsAttribute) {
  struct Case {
    std::u16string escape;
    UINTN base;
    UINT8 attribute;  // of the character drawn after the sequence
  } cases[] = {
      {u"[1;37;44m", 0x07, 0x1F},  // bright light grey on blue
      {u"[44m", 0x07, 0x17},       // background only
      {u"[m", 0x4E, 0x4E},         // back to the call's attribute
      {u"[;44;m", 0x4F, 0x48},     // 44 is no foreground code: black
      {u"[1;37m", 0x47, 0x0F},     // 37 written last is read as background: black
      {u"[0;31;40m", 0x1F, 0x04},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.escape));
    ResetScreenBuffer();
    std::u16string text = u"a" + kEsc + c.escape + u"b" + kEsc + u"[mc";
    DrawString(0, 0, reinterpret_cast<const CHAR16 *>(text.c_str()), c.base);
    EXPECT_EQ(Cells(0, 0, 4), u"abc ");
    EXPECT_EQ(AttrAt(0, 0), c.base);
    EXPECT_EQ(AttrAt(1, 0), c.attribute);
    EXPECT_EQ(AttrAt(2, 0), c.base);  // each sequence starts again from the call's attribute
  }
  // Not complete sequences: no "m" within ten characters of ESC, or a text that ends first.
  UINTN f, s, l;
  std::u16string open = kEsc + u"[1;37";
  std::u16string longer = kEsc + u"[111;222;33m";
  EXPECT_EQ(ParseColorEscape(reinterpret_cast<const CHAR16 *>(open.c_str()), &f, &s, &l), 0u);
  EXPECT_EQ(ParseColorEscape(reinterpret_cast<const CHAR16 *>(longer.c_str()), &f, &s, &l), 0u);
  std::u16string full = kEsc + u"[1;32;40m";
  EXPECT_EQ(ParseColorEscape(reinterpret_cast<const CHAR16 *>(full.c_str()), &f, &s, &l), 9u);
  EXPECT_EQ((std::vector<UINTN>{f, s, l}), (std::vector<UINTN>{1, 32, 40}));
}

TEST_F(TextScreenTest, StripColorEscapesDropsEverySequence) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"a" + kEsc + u"[1mb", u"ab"},
      {kEsc + u"[1;37;44m" + kEsc + u"[40mX", u"X"},
      {u"\\x1b[1;31mRed\\x1b[m.", u"Red."},
      {u"keep" + kEsc + u"[1;3", u"keep"},  // no "m": the rest goes
      {u"plain", u"plain"},
  };
  for (const Case &c : cases) {
    CHAR16 *stripped = StripColorEscapes(reinterpret_cast<const CHAR16 *>(c.in.c_str()));
    EXPECT_EQ(Str(stripped), c.out) << Narrow(c.in);
    FreePool(stripped);
  }
  EXPECT_EQ(StripColorEscapes(nullptr), nullptr);
}

TEST_F(TextScreenTest, WrapTextBreaksAtSpacesCarriesColourAndHardBreaksLongWords) {
  std::u16string blue = kEsc + u"[0;37;44m";
  struct Case {
    std::u16string text;
    UINT64 width;
    std::u16string wrapped;
    UINT64 lines;
  } cases[] = {
      {u"", 10, u"", 0},
      {u"short", 10, u"short\n", 1},
      {u"hello world", 5, u"hello\nworld\n", 2},
      {u"one two three", 8, u"one two\nthree\n", 2},
      {u"abcdefgh", 3, u"abc\ndef\ngh\n", 3},
      {kW + u"a", 1, kW + u"\na\n", 2},  // wider than the width: still one character a line
      {kW + kW + kW, 3, kW + u"\n" + kW + u"\n" + kW + u"\n", 3},
      {u"a\r\nb\rc\nd", 9, u"a\nb\nc\nd\n", 4},
      {blue + u"red text here", 4, blue + u"red\n" + blue + u"text\n" + blue + u"here\n", 3},
      {u"ab " + blue + u"cd " + kEsc + u"[1mef", 5, u"ab " + blue + u"cd\n" + kEsc + u"[1mef\n", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    UINT64 lines = 99;
    CHAR16 *wrapped = WrapText(reinterpret_cast<const CHAR16 *>(c.text.c_str()), c.width, &lines);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(Narrow(Str(wrapped)), Narrow(c.wrapped));
    EXPECT_EQ(lines, c.lines);
    FreePool(wrapped);
  }
  EXPECT_EQ(WrapText(nullptr, 5, nullptr), nullptr);
}

TEST_F(TextScreenTest, TextBlockAndAlignedText) {
  DrawTextBlock(2, 3, 6, 2, u"alpha beta gamma", 0x1E);
  EXPECT_EQ(Cells(2, 3, 6), u"alpha ");
  EXPECT_EQ(Cells(2, 4, 6), u"beta  ");
  EXPECT_EQ(Cells(2, 5, 6), u"      ");  // the line limit
  EXPECT_EQ(AttrAt(2, 4), 0x1E);

  struct Case {
    UINT64 start, end;
    UINTN justification;
    const char16_t *text;
    UINT64 column;             // where the text begins
    std::u16string expected;   // what is drawn there
  } cases[] = {
      {10, 20, TEXT_ALIGN_CENTER, u"abcd", 13, u"abcd"},
      {10, 20, TEXT_ALIGN_LEFT, u"abcd", 10, u"abcd"},
      {10, 20, TEXT_ALIGN_RIGHT, u"abcd", 16, u"abcd"},
      {10, 12, TEXT_ALIGN_RIGHT, u"abcd", 10, u"abcd"},  // never left of the start
      {10, 14, TEXT_ALIGN_CENTER, u"abcdef", 10, u"abcd "},  // cut to the span
      {10, 20, 7, u"abcd", 10, u"abcd"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.column);
    ResetScreenBuffer();
    DrawAlignedText(c.start, c.end, 8, c.justification, reinterpret_cast<const CHAR16 *>(c.text), 0);
    EXPECT_EQ(Cells(c.column, 8, c.expected.size()), c.expected);
    EXPECT_EQ(Cells(c.column - 1, 8, 1), u" ");
  }
}

TEST_F(TextScreenTest, EverythingIsClippedToTheScreen) {
  // Each case runs on a marked screen; nothing may change outside the listed cells, and no
  // cell beyond the screen's cells at all.
  struct Case {
    const char *name;
    std::function<void()> draw;
    UINT64 changed;  // number of cells whose character changes
  } cases[] = {
      {"string on the row below the screen", [] { DrawString(0, 31, u"X", 0x1F); }, 0},
      {"string in the last cell", [] { DrawString(99, 30, u"XYZ", 0x1F); }, 1},
      {"string from a column beyond the buffer", [] { DrawString(5000, 0, u"X", 0); }, 0},
      {"char beyond the screen", [] { PutScreenChar(u'X', 3100); }, 0},
      {"area past the corner", [] { FillScreenArea(95, 28, 50, 50, 0x30); }, 4 * 2},
      {"area of a huge size", [] { FillScreenArea(98, 29, ~0ull, ~0ull, 0x30); }, 1},
      {"box past the right edge", [] { DrawBox(96, 0, 20, 3); }, 4 + 4 + 2},
      {"text block wider than the row", [] { DrawTextBlock(97, 0, 50, 5, u"abcdef", 0); }, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ResetScreenBuffer();
    for (UINTN i = 0; i < SCREEN_BUFFER_CELLS; ++i) gScreenBuffer->Character[i] = u'.';
    c.draw();
    UINT64 changed = 0;
    for (UINTN i = 0; i < SCREEN_BUFFER_CELLS; ++i) changed += gScreenBuffer->Character[i] != u'.';
    EXPECT_EQ(changed, c.changed);
  }

  // An 80x24 screen: its cells are the first 1,920; the rest of the buffer is never written.
  gScreenColumns = 80;
  gScreenRows = 24;
  ResetScreenBuffer();
  for (UINTN i = 0; i < SCREEN_BUFFER_CELLS; ++i) gScreenBuffer->Character[i] = u'.';
  DrawString(78, 23, u"ABCD", 0x1F);
  FillScreenArea(0, 0, 100, 31, 0x20);
  PutScreenChar(u'X', 1920);
  for (UINTN i = 1920; i < SCREEN_BUFFER_CELLS; ++i) ASSERT_EQ(gScreenBuffer->Character[i], u'.') << i;
  EXPECT_EQ(Cells(78, 23, 2), u"AB");
  EXPECT_EQ(Cells(79, 0, 1), u".");   // the last column is never filled
  EXPECT_EQ(Cells(0, 23, 1), u".");   // nor the last row
}

TEST_F(TextScreenTest, BoxesAndFramedAreasOnTheConsole) {
  Settle();
  DrawFramedArea(4, 2, 10, 4, 0x1F, TRUE, TRUE);
  DrawBox(30, 2, 2, 3);
  MarkRowsChanged(0, 30);
  FlushScreen();
  using emu::console::TextRow;
  EXPECT_EQ(TextRow(2).substr(4, 10), u"┌────────┐");
  EXPECT_EQ(TextRow(3).substr(4, 10), u"│        │");
  EXPECT_EQ(TextRow(5).substr(4, 10), u"└────────┘");
  EXPECT_EQ(emu::console::TextAttributeAt(5, 3), 0x1F);
  // The shadow: black below the area (shifted by two columns) and at its right.
  EXPECT_EQ(emu::console::TextAttributeAt(6, 6), 0x00);
  EXPECT_EQ(emu::console::TextAttributeAt(15, 3), 0x00);
  EXPECT_EQ(emu::console::TextAttributeAt(4, 6), 0x07);
  // Width 2: the corners only.
  EXPECT_EQ(TextRow(2).substr(30, 3), u"┌┐ ");
  EXPECT_EQ(TextRow(3).substr(30, 3), u"││ ");
  EXPECT_EQ(TextRow(4).substr(30, 3), u"└┘ ");
  // A fill next to a wide glyph that the console shows clears the glyph's first half.
  const char16_t wide[] = {kWide, 0};
  DrawString(40, 10, wide, 0);
  MarkRowsChanged(10, 10);
  FlushScreen();
  FillScreenArea(41, 10, 5, 1, 0x20);
  EXPECT_EQ(Cells(40, 10, 1), u" ");
}

TEST_F(TextScreenTest, PostTextAreaWritesMovesAndFlushesOnlyOnceShown) {
  gPostTextBottom = 24;
  gPostTextRight = 80;
  // Before the area is placed, messages change only the buffer.
  WritePostText(u"A\rB", FALSE);
  EXPECT_EQ(Cells(0, 0, 2), u"B ");
  WritePostText(u"\nC\r\nD", FALSE);
  EXPECT_EQ(Cells(0, 1, 1), u"C");
  EXPECT_EQ(Cells(0, 2, 1), u"D");
  EXPECT_EQ(gPostCursorRow, 2u);
  EXPECT_EQ(gPostCursorColumn, 1u);
  EXPECT_TRUE(Recorder::calls.empty());

  // With the area flag a message ends on a new line, and a piece too wide for the area goes on
  // at column 0 of the next row.
  WritePostText(u"E", TRUE);
  EXPECT_EQ(Cells(1, 2, 1), u"E");
  EXPECT_EQ(gPostCursorRow, 3u);
  EXPECT_EQ(gPostCursorColumn, 0u);
  std::u16string longText(85, u'x');
  WritePostText(reinterpret_cast<const CHAR16 *>(longText.c_str()), TRUE);
  EXPECT_EQ(Cells(79, 3, 2), u"x ");
  EXPECT_EQ(Cells(0, 4, 6), u"xxxxx ");
  EXPECT_EQ(gPostCursorRow, 5u);

  // Placing the area below a logo at row 20 moves the five rows written so far there, blanks
  // what they left and flushes them.
  SetPostTextTop(20);
  EXPECT_TRUE(gPostTextShown);
  EXPECT_EQ(gPostTextTop, 20u);
  EXPECT_EQ(gPostCursorRow, 25u);
  EXPECT_EQ(Cells(0, 20, 1), u"B");
  EXPECT_EQ(Cells(0, 0, 1), u" ");
  EXPECT_EQ(emu::console::TextRow(20)[0], u'B');
  EXPECT_EQ(emu::console::TextRow(22).substr(0, 2), u"DE");

  // Beyond the bottom the area scrolls up one row and the message lands on the bottom row.
  WritePostText(u"F", TRUE);
  EXPECT_EQ(Cells(0, 24, 1), u"F");
  EXPECT_EQ(Cells(0, 20, 1), u"C");  // row 20 took row 21's cells
  EXPECT_EQ(emu::console::TextRow(24)[0], u'F');
}

TEST_F(TextScreenTest, ResizeRepacksTheRowsWrittenSoFar) {
  DrawString(0, 0, u"row0", 0);
  DrawString(96, 1, u"tail", 0);
  DrawString(0, 1, u"row1", 0);
  gPostCursorRow = 2;
  ResizeScreenBuffer(80);
  gScreenColumns = 80;
  EXPECT_EQ(Cells(0, 0, 4), u"row0");
  EXPECT_EQ(Cells(0, 1, 4), u"row1");
  for (UINTN i = 160; i < 200; ++i) EXPECT_EQ(gScreenBuffer->Character[i], u' ') << i;
  ResizeScreenBuffer(100);  // not smaller: nothing
  EXPECT_EQ(Cells(0, 1, 4), u"row1");
}

TEST_F(TextScreenTest, StringHelpers) {
  struct Number {
    const char16_t *text;
    UINTN base;
    UINT64 value;
  } numbers[] = {
      {u"1234x", 10, 1234}, {u"-5", 10, 0},        {u"fF10", 16, 0xFF10}, {u"12g", 16, 0x12},
      {u"-42", 32, (UINT64)-42}, {u"42", 32, 42}, {u"12", 8, 0},          {u"", 10, 0},
  };
  for (const Number &n : numbers)
    EXPECT_EQ(ParseNumber(reinterpret_cast<const CHAR16 *>(n.text), n.base), n.value) << n.base;
  CHAR16 buffer[5];
  EXPECT_EQ(Str(FormatTwoDigits(7, buffer)), u"07");
  EXPECT_EQ(Str(FormatTwoDigits(0, buffer)), u"00");
  EXPECT_EQ(Str(FormatTwoDigits(42, buffer)), u"42");
  EXPECT_EQ(Str(FormatTwoDigits(2024, buffer)), u"2024");

  CHAR16 *wide = AsciiToUnicode("Setup");
  CHAR8 *narrow = UnicodeToAscii(wide);
  CHAR16 *copy = DuplicateString(wide);
  CHAR8 *copy8 = DuplicateAsciiString(narrow);
  EXPECT_EQ(Str(copy), u"Setup");
  EXPECT_STREQ(copy8, "Setup");
  CHAR8 *low = UnicodeToAscii(u"\x0141x");
  EXPECT_EQ(static_cast<uint8_t>(low[0]), 0x41);
  for (void *p : {(void *)wide, (void *)narrow, (void *)copy, (void *)copy8, (void *)low}) FreePool(p);
  EXPECT_EQ(DuplicateString(nullptr), nullptr);
  EXPECT_EQ(AsciiToUnicode(nullptr), nullptr);
}

}  // namespace
}  // namespace textscreen

namespace textscreen {
namespace {

TEST_F(TextScreenTest, StringTokenColumnsInTheCurrentLanguage) {
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&db));
  gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gHiiString));
  ASSERT_NE(db, nullptr);
  ASSERT_NE(gHiiString, nullptr);
  std::strcpy(gCurrentLanguage, "en-US");
  const std::u16string wideLine = u"ab\r\n" + kW + u"cdef\r\nxy";
  hiibuild::Bytes list = hiibuild::MakePackageList(
      EFI_GUID{0x7e57c01, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}},
      {hiibuild::MakeSimpleStringPackage("en-US", {{1, u"Hello"}, {2, wideLine}})});
  EFI_HII_HANDLE handle = nullptr;
  ASSERT_EQ(db->NewPackageList(db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr, &handle),
            EFI_SUCCESS);
  EXPECT_EQ(GetStringColumns(handle, 1), 5u);
  EXPECT_EQ(GetStringMaxLineColumns(handle, 2), 6u);  // the wide character's line
  EXPECT_EQ(GetStringMaxLineColumns(handle, 1), 5u);
  EXPECT_EQ(GetStringColumns(handle, 0xFFFF), 0u);
  EXPECT_EQ(GetStringColumns(handle, 9), 0u);  // no such string
  db->RemovePackageList(db, handle);
  gHiiString = nullptr;
}

}  // namespace
}  // namespace textscreen
