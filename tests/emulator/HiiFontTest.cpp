// The HII Font protocol over the console's Unifont: glyph images, strings drawn into new and
// given images with wrap, clip, transparency and line breaks, rows and columns reported, strings
// by id, and the system font's information.
#include <vector>

#include "emulator/console/Font.h"
#include "platform/Protocol/HiiFont.h"
#include "tests/emulator/HiiTestFixture.h"

namespace {

using hiibuild::MakePackageList;
using hiibuild::MakeSimpleStringPackage;

constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kRed = {0, 0, 0xFF, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kBlue = {0xFF, 0, 0, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kGreen = {0, 0xFF, 0, 0};
constexpr char16_t kWide = 0x4E00;  // a CJK ideograph: a 16-pixel glyph

bool Same(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &a, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &b) {
  return a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red;
}

class HiiFontTest : public hiitest::HiiTest {
 protected:
  void SetUp() override {
    HiiTest::SetUp();
    bs->LocateProtocol(&gEfiHiiFontProtocolGuid, nullptr, reinterpret_cast<void **>(&font));
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(emu::console::FindGlyph(u'A') != nullptr) << "the Unifont file is needed";
    info.ForegroundColor = kRed;
    info.BackgroundColor = kBlue;
  }

  void Free(EFI_IMAGE_OUTPUT *image) {
    if (!image) return;
    bs->FreePool(image->Image.Bitmap);
    bs->FreePool(image);
  }

  // An image of the caller's, filled with one colour.
  EFI_IMAGE_OUTPUT *Canvas(UINT16 width, UINT16 height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL fill) {
    pixels.assign(static_cast<size_t>(width) * height, fill);
    given = EFI_IMAGE_OUTPUT{width, height, {pixels.data()}};
    return &given;
  }

  struct Rows {
    EFI_STATUS status;
    std::vector<EFI_HII_ROW_INFO> rows;
    std::vector<UINTN> columns;
  };
  // StringToImage into *image (may be null: a new one), collecting rows and columns.
  Rows Draw(EFI_HII_OUT_FLAGS flags, const char16_t *text, EFI_IMAGE_OUTPUT **image, UINTN x = 0, UINTN y = 0) {
    Rows out;
    size_t length = std::char_traits<char16_t>::length(text);
    out.columns.assign(length, 12345);
    EFI_HII_ROW_INFO *rows = nullptr;
    UINTN count = 0;
    out.status = font->StringToImage(font, flags, const_cast<CHAR16 *>(text), &info, image, x, y, &rows, &count,
                                     out.columns.data());
    if (rows) out.rows.assign(rows, rows + count);
    if (rows) bs->FreePool(rows);
    return out;
  }

  EFI_HII_FONT_PROTOCOL *font = nullptr;
  EFI_FONT_DISPLAY_INFO info{};
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels;
  EFI_IMAGE_OUTPUT given{};
};

TEST_F(HiiFontTest, GetGlyphGivesTheUnifontBitmapInTheColoursAskedFor) {
  struct Case {
    char16_t ch;
    EFI_STATUS status;
    UINT16 width;
  } cases[] = {{u'A', EFI_SUCCESS, 8}, {kWide, EFI_SUCCESS, 16}, {0x1B, EFI_WARN_UNKNOWN_GLYPH, 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ch));
    EFI_IMAGE_OUTPUT *image = nullptr;
    UINTN baseline = 0;
    ASSERT_EQ(font->GetGlyph(font, c.ch, &info, &image, &baseline), c.status);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width, c.width);
    EXPECT_EQ(image->Height, 16);
    EXPECT_EQ(baseline, 14u);
    const emu::console::Glyph *g = emu::console::FindGlyph(c.ch);
    for (int row = 0; row < 16; ++row)
      for (int col = 0; col < image->Width; ++col) {
        // A missing glyph is a box: its top-left corner (1, 0) is set, the middle is not.
        bool on = g ? ((g->rows[row] >> (15 - col)) & 1) : ((row == 1 || row == 14) || col == 0 || col == 7) && row >= 1 && row <= 14;
        ASSERT_TRUE(Same(image->Image.Bitmap[row * image->Width + col], on ? kRed : kBlue)) << row << "," << col;
      }
    Free(image);
  }
  // Null info: the system colours (white on black).
  EFI_IMAGE_OUTPUT *image = nullptr;
  ASSERT_EQ(font->GetGlyph(font, u' ', nullptr, &image, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Same(image->Image.Bitmap[0], EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, 0}));
  // A caller's image pointer must start null.
  EXPECT_EQ(font->GetGlyph(font, u'A', nullptr, &image, nullptr), EFI_INVALID_PARAMETER);
  Free(image);
  EXPECT_EQ(font->GetGlyph(font, u'A', nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiFontTest, NewImageHoldsTheStringWithColumnsOfNarrowAndWideGlyphs) {
  EFI_IMAGE_OUTPUT *image = nullptr;
  const char16_t text[] = {u'A', kWide, u'B', 0};
  Rows r = Draw(0, text, &image, 4, 2);
  ASSERT_EQ(r.status, EFI_SUCCESS);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width, 4 + 32);
  EXPECT_EQ(image->Height, 2 + 16);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].StartIndex, 0u);
  EXPECT_EQ(r.rows[0].EndIndex, 2u);
  EXPECT_EQ(r.rows[0].LineWidth, 32u);
  EXPECT_EQ(r.rows[0].LineHeight, 16u);
  EXPECT_EQ(r.columns, (std::vector<UINTN>{0, 8, 24}));
  // The margin left of BltX is background; the glyph of 'A' starts at x 4.
  const emu::console::Glyph *a = emu::console::FindGlyph(u'A');
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 8; ++col) {
      bool on = (a->rows[row] >> (15 - col)) & 1;
      ASSERT_TRUE(Same(image->Image.Bitmap[(2 + row) * image->Width + 4 + col], on ? kRed : kBlue));
    }
  EXPECT_TRUE(Same(image->Image.Bitmap[0], kBlue));
  Free(image);
}

TEST_F(HiiFontTest, WrapBreaksAtTheLastOpportunityAndClipsAWordThatFitsNoRow) {
  struct Case {
    const char16_t *text;
    UINT16 width;
    std::vector<std::pair<UINTN, UINTN>> rows;  // start, end (inclusive)
  } cases[] = {
      {u"ab cd efgh", 40, {{0, 2}, {3, 5}, {6, 9}}},
      {u"abcdefgh ij", 32, {{0, 8}, {9, 10}}},      // "efgh" is clipped clean: no break inside a word
      {u"A\r\nB\nC", 200, {{0, 2}, {3, 4}, {5, 5}}},  // mandatory breaks, CR LF counted once
      {u"fits", 32, {{0, 3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    EFI_IMAGE_OUTPUT *image = Canvas(c.width, 64, kGreen);
    Rows r = Draw(EFI_HII_OUT_FLAG_WRAP, c.text, &image);
    ASSERT_EQ(r.status, EFI_SUCCESS);
    EXPECT_EQ(image, &given);
    ASSERT_EQ(r.rows.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(r.rows[i].StartIndex, c.rows[i].first) << i;
      EXPECT_EQ(r.rows[i].EndIndex, c.rows[i].second) << i;
      EXPECT_LE(r.rows[i].LineWidth, c.width);
    }
  }
  // The clipped word's characters are not displayed.
  EFI_IMAGE_OUTPUT *image = Canvas(32, 64, kGreen);
  Rows r = Draw(EFI_HII_OUT_FLAG_WRAP, u"abcdefgh ij", &image);
  EXPECT_EQ(r.columns, (std::vector<UINTN>{0, 8, 16, 24, UINTN(-1), UINTN(-1), UINTN(-1), UINTN(-1), UINTN(-1), 0, 8}));
}

TEST_F(HiiFontTest, FlagsForLineBreaksTransparencyMissingGlyphsAndRowsBelowTheImage) {
  // Ignored line breaks: one row, the break characters not drawn.
  EFI_IMAGE_OUTPUT *image = Canvas(100, 16, kGreen);
  Rows r = Draw(EFI_HII_IGNORE_LINE_BREAK, u"A\nB", &image);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.columns, (std::vector<UINTN>{0, UINTN(-1), 8}));

  // Transparent: pixels of the background keep the image's colour.
  image = Canvas(8, 16, kGreen);
  Draw(EFI_HII_OUT_FLAG_TRANSPARENT, u" ", &image);
  for (const auto &p : pixels) ASSERT_TRUE(Same(p, kGreen));
  image = Canvas(8, 16, kGreen);
  Draw(0, u" ", &image);
  for (const auto &p : pixels) ASSERT_TRUE(Same(p, kBlue));

  // A character without a glyph is skipped, or drawn as a box.
  image = Canvas(100, 16, kGreen);
  r = Draw(EFI_HII_IGNORE_IF_NO_GLYPH, u"A\x1b" u"B", &image);
  EXPECT_EQ(r.columns, (std::vector<UINTN>{0, UINTN(-1), 8}));
  r = Draw(0, u"A\x1b" u"B", &image);
  EXPECT_EQ(r.columns, (std::vector<UINTN>{0, 8, 16}));

  // Rows that start below the image are not output; clean clipping drops a partial row and a
  // partial glyph, plain drawing clips them and never writes outside the image.
  image = Canvas(12, 20, kGreen);
  r = Draw(0, u"AB\nC\nD", &image);
  EXPECT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].LineWidth, 12u);
  EXPECT_EQ(r.columns[1], 8u);
  r = Draw(EFI_HII_OUT_FLAG_CLIP | EFI_HII_OUT_FLAG_CLIP_CLEAN_X | EFI_HII_OUT_FLAG_CLIP_CLEAN_Y, u"AB\nC\nD", &image);
  EXPECT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.columns[1], UINTN(-1));

  // Null string or image pointer.
  EXPECT_EQ(Draw(0, u"", nullptr).status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(font->StringToImage(font, 0, nullptr, nullptr, &image, 0, 0, nullptr, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
}

TEST_F(HiiFontTest, StringIdToImageDrawsTheStringOfTheLanguage) {
  EFI_HII_HANDLE h = Add(MakePackageList(hiitest::MakeGuid(7), {MakeSimpleStringPackage("en-US", {{1, u"Hi"}}),
                                                                MakeSimpleStringPackage("de-DE", {{1, u"Hallo"}})}));
  EFI_IMAGE_OUTPUT *image = nullptr;
  EFI_HII_ROW_INFO *rows = nullptr;
  UINTN count = 0;
  ASSERT_EQ(font->StringIdToImage(font, 0, h, 1, "de-DE", &info, &image, 0, 0, &rows, &count, nullptr), EFI_SUCCESS);
  EXPECT_EQ(image->Width, 40);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(rows[0].EndIndex, 4u);
  bs->FreePool(rows);
  Free(image);
  image = nullptr;
  ASSERT_EQ(font->StringIdToImage(font, 0, h, 1, nullptr, nullptr, &image, 0, 0, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(image->Width, 16);  // en-US without PlatformLang
  Free(image);
  image = nullptr;
  EXPECT_EQ(font->StringIdToImage(font, 0, h, 9, "en-US", nullptr, &image, 0, 0, nullptr, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(font->StringIdToImage(font, 0, nullptr, 1, "en-US", nullptr, &image, 0, 0, nullptr, nullptr, nullptr),
            EFI_NOT_FOUND);
  EXPECT_EQ(image, nullptr);
}

TEST_F(HiiFontTest, GetFontInfoFindsOnlyTheSystemFont) {
  EFI_FONT_HANDLE handle = nullptr;
  EFI_FONT_DISPLAY_INFO *out = nullptr;
  ASSERT_EQ(font->GetFontInfo(font, &handle, nullptr, &out, nullptr), EFI_SUCCESS);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->FontInfo.FontSize, 16);
  EXPECT_EQ(out->FontInfo.FontStyle, EFI_HII_FONT_STYLE_NORMAL);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(out->FontInfo.FontName)), u"unifont");
  bs->FreePool(out);
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(font->GetFontInfo(font, &handle, nullptr, nullptr, nullptr), EFI_NOT_FOUND);  // no second font

  // Matching by name, size and style, the masks that widen the match, and a string's glyphs.
  struct Case {
    const char16_t *name;
    UINT16 size;
    EFI_FONT_INFO_MASK mask;
    const char16_t *text;
    EFI_STATUS status;
  } cases[] = {
      {u"Unifont", 16, 0, nullptr, EFI_SUCCESS},
      {u"other", 16, 0, nullptr, EFI_NOT_FOUND},
      {u"other", 16, EFI_FONT_INFO_ANY_FONT, nullptr, EFI_SUCCESS},
      {u"unifont", 19, 0, nullptr, EFI_NOT_FOUND},
      {u"unifont", 19, EFI_FONT_INFO_SYS_SIZE, nullptr, EFI_SUCCESS},
      {u"unifont", 16, 0, u"Ok\x4E00", EFI_SUCCESS},
      {u"unifont", 16, 0, u"no\x1b", EFI_NOT_FOUND},
      {u"unifont", 16, EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_ANY_FONT, nullptr, EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> storage(sizeof(EFI_FONT_DISPLAY_INFO) + 64, 0);
    auto *in = reinterpret_cast<EFI_FONT_DISPLAY_INFO *>(storage.data());
    in->FontInfoMask = c.mask;
    in->FontInfo.FontSize = c.size;
    std::char_traits<char16_t>::copy(reinterpret_cast<char16_t *>(in->FontInfo.FontName), c.name,
                                     std::char_traits<char16_t>::length(c.name) + 1);
    EFI_FONT_HANDLE h = nullptr;
    EXPECT_EQ(font->GetFontInfo(font, &h, in, nullptr, const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(c.text))),
              c.status)
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) << " " << c.size;
  }
}

}  // namespace
