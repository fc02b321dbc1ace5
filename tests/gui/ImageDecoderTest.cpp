// The toolkit's image decoders: which decoder a stream gets, PNG colour types and hostile PNGs,
// BMP through the system's decoder, and the JPEG decoder against the POST screen's (the same
// core, whose pixels its own tests check against the colour formula), with its refusals.
#include "gui/ImageDecoder.h"
#include "gui/JpegDecoder.h"
#include "post/ImageDecoders.h"
#include "tests/gui/ImageFixture.h"
#include "tests/post/PostTestImages.h"

namespace {

using guitest::MakePng;
using guitest::ReadFileBytes;

std::string Fixture(const char *Name) { return std::string(GUI_JPEG_FIXTURES) + "/" + Name + ".jpg"; }

class ImageDecoders : public guitest::ImageFixture {
 protected:
  // The decoder CreateImageDecoder picks for the bytes, and its decode.
  static CBitmap *Decode(const std::vector<uint8_t> &Bytes, UINT32 *Format = nullptr) {
    CMemoryStream stream(Bytes.data(), Bytes.size());
    CImageDecoder *decoder = CreateImageDecoder(&stream);
    if (decoder == nullptr) return nullptr;
    if (Format != nullptr) *Format = decoder->GetFormat();
    CBitmap *bitmap = decoder->Decode(&stream);
    delete decoder;
    return bitmap;
  }
  // Rows lie end to end without padding, so the width serves as the stride. X and Y are not
  // checked against the size.
  static UINT32 Pixel(CBitmap *Bitmap, int X, int Y) { return Bitmap->Pixels()[Y * Bitmap->Width() + X]; }
};

CImageDecoder *RefusesEverything(CStream *Stream) {
  UINT8 byte;
  Stream->Read(&byte, 1);  // a probe that reads: the stream must be rewound after it
  return nullptr;
}

TEST_F(ImageDecoders, SelectionByTheFirstBytes) {
  const std::vector<uint8_t> png = MakePng(2, 2, PNG_COLOR_TYPE_RGB, 8, false, [](uint32_t, uint32_t) { return 0xFF00FF00u; });
  struct CASE {
    const char *Name;
    std::vector<uint8_t> Bytes;
    // BMP is the fallback rather than a match: even an empty stream gets that decoder, and bad
    // bytes only fail later, in Decode. The second case differs from the first in its third byte
    // alone, which shows that FF D8 is not enough for JPEG.
    UINT32 Format;
  } cases[] = {
      {"FF D8 FF", {0xFF, 0xD8, 0xFF, 0xE0}, IMAGE_FORMAT_JPEG},
      {"FF D8 FE is no JPEG", {0xFF, 0xD8, 0xFE, 0xE0}, IMAGE_FORMAT_BMP},
      {"the PNG signature", png, IMAGE_FORMAT_PNG},
      {"a broken PNG signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, 'x'}, IMAGE_FORMAT_BMP},
      {"anything else", {'B', 'M'}, IMAGE_FORMAT_BMP},
      {"nothing at all", {}, IMAGE_FORMAT_BMP},
  };
  // Registered ahead of the loop so that every case first passes through a factory that moves the
  // stream and then declines.
  ASSERT_TRUE(RegisterImageDecoderFactory(RefusesEverything));
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.Name);
    CMemoryStream stream(c.Bytes.data(), c.Bytes.size());
    CImageDecoder *decoder = CreateImageDecoder(&stream);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetFormat(), c.Format);
    // Decode is handed this same stream, so a position left at 1 by the probe would hide the first
    // signature byte from it.
    EXPECT_EQ(stream.GetPosition(), 0u);
    delete decoder;
  }
  UnregisterImageDecoderFactory(RefusesEverything);
}

TEST_F(ImageDecoders, PngColourTypesBecomePremultipliedArgb) {
  auto pixel = [](uint32_t x, uint32_t y) -> uint32_t {
    static const uint32_t colours[] = {0xFFFF0000, 0x80FFFFFF, 0x00000000, 0xFF123456};
    // The top left 2 x 2 block shows all four colours in order: (0, 0) gives index 0, (1, 0) gives
    // 1, (0, 1) gives 2 and (1, 1) gives 3.
    return colours[(x + 2 * y) % 4];
  };
  struct CASE {
    const char *Name;
    int Type, Depth;
    bool Interlaced;
    bool Opaque;
    // Premultiplying scales each colour by its alpha: 0x80FFFFFF becomes 0x80808080, as 255 * 128
    // / 255 is 128. Types without alpha drop it and come out opaque, so 0x00000000 turns into
    // 0xFF000000. For grey, MakePng stores only the red byte, so 0xFF123456 reads back as
    // 0xFF121212.
    uint32_t Expected[4];  // pixels (0, 0), (1, 0), (0, 1), (1, 1)
  } cases[] = {
      {"RGBA, 8 bits", PNG_COLOR_TYPE_RGBA, 8, false, false, {0xFFFF0000, 0x80808080, 0x00000000, 0xFF123456}},
      {"RGBA, 16 bits, interlaced", PNG_COLOR_TYPE_RGBA, 16, true, false,
       {0xFFFF0000, 0x80808080, 0x00000000, 0xFF123456}},
      {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, false,
       {0xFFFF0000, 0x80808080, 0x00000000, 0xFF123456}},
      {"RGB", PNG_COLOR_TYPE_RGB, 8, false, true, {0xFFFF0000, 0xFFFFFFFF, 0xFF000000, 0xFF123456}},
      {"grey", PNG_COLOR_TYPE_GRAY, 8, true, true, {0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF121212}},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.Name);
    UINT32 format = 0;
    CBitmap *bitmap = Decode(MakePng(5, 3, c.Type, c.Depth, c.Interlaced, pixel), &format);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(format, (UINT32)IMAGE_FORMAT_PNG);
    EXPECT_EQ(bitmap->Width(), 5);
    EXPECT_EQ(bitmap->Height(), 3);
    EXPECT_EQ(bitmap->IsOpaque(), c.Opaque);
    EXPECT_EQ(Pixel(bitmap, 0, 0), c.Expected[0]);
    EXPECT_EQ(Pixel(bitmap, 1, 0), c.Expected[1]);
    EXPECT_EQ(Pixel(bitmap, 0, 1), c.Expected[2]);
    EXPECT_EQ(Pixel(bitmap, 1, 1), c.Expected[3]);
    bitmap->Release();
  }
}

TEST_F(ImageDecoders, HostilePngsAreRefused) {
  const std::vector<uint8_t> good = MakePng(40, 30, PNG_COLOR_TYPE_RGB, 8, false, [](uint32_t x, uint32_t y) {
    return 0xFF000000u | x * 0x10203 | y;
  });
  const uint64_t mark = emu::core::PoolMark();
  // Cut at every length: nothing decodes and nothing stays allocated.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    // Cuts 0 and 7 end before the 8-byte signature is complete and go to the BMP decoder; later
    // ones reach the PNG decoder. The last cut loses at most 7 bytes, which lie inside the 12-byte
    // IEND chunk, so a file with all its pixel data but no proper end must be refused too.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + cut);
    CBitmap *bitmap = Decode(truncated);
    EXPECT_EQ(bitmap, nullptr) << cut;
    if (bitmap != nullptr) bitmap->Release();
  }
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u);
  // A header claiming 100000 x 100000 pixels (its CRC fixed up) is refused before any pixels.
  std::vector<uint8_t> huge = good;
  // Width and height are big-endian at offsets 16 and 20, after the signature (8 bytes), the chunk
  // length (4) and its type (4). 100000 is 0x000186A0.
  huge[16] = 0, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;
  huge[20] = 0, huge[21] = 0x01, huge[22] = 0x86, huge[23] = 0xA0;
  // A chunk's CRC covers its type and data but not its length: 4 + 13 bytes from offset 12. With a
  // stale CRC the file could be refused for that instead of for its size.
  uint32_t crc = (uint32_t)crc32(0, huge.data() + 12, 17);
  huge[29] = uint8_t(crc >> 24), huge[30] = uint8_t(crc >> 16), huge[31] = uint8_t(crc >> 8), huge[32] = uint8_t(crc);
  EXPECT_EQ(Decode(huge), nullptr);
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u);
}

TEST_F(ImageDecoders, BmpThroughTheSystemDecoder) {
  // The values carry no alpha, yet the bitmap must come out with 0xFF there. At 7 pixels a row
  // takes 21 bytes and is padded to 24, so the check of pixel (6, 2) also catches rows read
  // without their padding.
  auto value = [](uint32_t x, uint32_t y) -> uint32_t { return (x + y) % 2 ? 0x00FF8000 : 0x000080FF; };
  CBitmap *bitmap = Decode(posttest::MakeBmp(7, 3, 24, {}, value));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(bitmap->IsOpaque());
  EXPECT_EQ(bitmap->Width(), 7);
  EXPECT_EQ(Pixel(bitmap, 0, 0), 0xFF0080FFu);
  EXPECT_EQ(Pixel(bitmap, 1, 0), 0xFFFF8000u);
  EXPECT_EQ(Pixel(bitmap, 6, 2), 0xFF0080FFu);
  bitmap->Release();
  EXPECT_EQ(Decode({'B', 'M', 0, 0}), nullptr);
}

TEST_F(ImageDecoders, JpegMatchesTheSystemDecoderPixelForPixel) {
  for (const char *name : {"p420-100x75", "p444-100x75", "p420-128x64", "p420-optimized-100x75"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> jpeg = ReadFileBytes(Fixture(name));
    ASSERT_FALSE(jpeg.empty());
    UINT32 format = 0;
    CBitmap *bitmap = Decode(jpeg, &format);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(format, (UINT32)IMAGE_FORMAT_JPEG);
    EXPECT_TRUE(bitmap->IsOpaque());
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *reference = nullptr;
    UINT32 size = 0;
    UINTN height = 0, width = 0, rowLength = 0;
    ASSERT_EQ(DecodeJpeg(jpeg.data(), jpeg.size(), &reference, &size, &height, &width, &rowLength), EFI_SUCCESS);
    // The loop below uses one index for both images, so their sizes must agree first.
    ASSERT_EQ((UINTN)bitmap->Width(), width);
    ASSERT_EQ((UINTN)bitmap->Height(), height);
    const UINT32 *pixels = bitmap->Pixels();
    int differ = 0;
    for (UINTN i = 0; i < width * height; ++i) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &p = reference[i];
      // The reference pixel is repacked as opaque ARGB, leaving out its reserved byte. Mismatches
      // are counted so that a bad decode gives one failure instead of thousands.
      differ += pixels[i] != (0xFF000000u | UINT32(p.Red) << 16 | UINT32(p.Green) << 8 | p.Blue);
    }
    EXPECT_EQ(differ, 0);
    FreePool(reference);
    bitmap->Release();
  }
}

TEST_F(ImageDecoders, JpegRefusals) {
  // Without the JFIF segment (an EXIF-only file): the APP0 segment cut out.
  std::vector<uint8_t> jfif = ReadFileBytes(Fixture("p420-100x75"));
  ASSERT_GT(jfif.size(), 20u);
  ASSERT_EQ(jfif[2], 0xFF);
  ASSERT_EQ(jfif[3], 0xE0);
  std::vector<uint8_t> exifOnly = jfif;
  // The segment length, big-endian at offset 4, counts its own two bytes but not the marker. A
  // length of 16 therefore removes offsets 2 to 19. The next marker also starts with FF, so the
  // JPEG decoder is still selected and the refusal is its own.
  exifOnly.erase(exifOnly.begin() + 2, exifOnly.begin() + 4 + (jfif[4] << 8 | jfif[5]));
  EXPECT_EQ(Decode(exifOnly), nullptr);
  for (const char *name : {"progressive-100x75", "arithmetic-100x75", "p422-100x75", "grey-100x75",
                           "p444-restart-100x75"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> jpeg = ReadFileBytes(Fixture(name));
    // ReadFileBytes returns nothing for a file it cannot open, which could otherwise pass for a
    // refusal.
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(Decode(jpeg), nullptr);
  }
  const uint64_t mark = emu::core::PoolMark();
  for (size_t cut = 0; cut < jfif.size(); cut += 11) {
    CBitmap *bitmap = Decode(std::vector<uint8_t>(jfif.begin(), jfif.begin() + cut));
    if (bitmap != nullptr) bitmap->Release();  // a cut scan decodes garbled, never past the data
  }
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u);
}

TEST_F(ImageDecoders, JpegSampleSize) {
  std::vector<uint8_t> jpeg = ReadFileBytes(Fixture("p420-100x75"));
  CMemoryStream stream(jpeg.data(), jpeg.size());
  CImageDecoder *decoder = CreateImageDecoder(&stream);
  ASSERT_NE(decoder, nullptr);
  // The sample size has to be set between creation and decoding, which the Decode helper leaves no
  // room for. Sizes round down: 100 / 4 is 25, and 75 / 4 is 18.
  decoder->mSampleSize = 4;
  CBitmap *bitmap = decoder->Decode(&stream);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), 25);
  EXPECT_EQ(bitmap->Height(), 18);
  bitmap->Release();
  delete decoder;
}

}  // namespace
