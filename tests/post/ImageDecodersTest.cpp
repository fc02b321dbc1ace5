// The POST screen's BMP and JPEG decoders: BMP bit counts, padding and colour tables; the
// rejection of malformed and hostile images (run under ASan); JPEGs written by cjpeg at 4:4:4
// and 4:2:0, with and without restart markers, at widths that are and are not multiples of 16,
// compared with the source picture through the colour formula, and pixel for pixel with a
// literal step-by-step decode; the shared routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "JpegReference.h"
#include "PostTestImages.h"
#include "emulator/core/Core.h"
#include "engine/Globals.h"
#include "platform/Library/Jpeg.h"
#include "post/ImageDecoders.h"

namespace {

using posttest::Bytes;
using posttest::MakeBmp;
using posttest::PutU16;
using posttest::PutU32;
using posttest::Rgb;

// A file that can't be opened records a failure naming the fixture but does not stop the test,
// which goes on with an empty array.
Bytes ReadFixture(const std::string &name) {
  std::ifstream file(std::string(POST_TEST_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  // The stream-buffer iterators copy the bytes as they are; formatted extraction would skip every
  // byte that looks like white space.
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

struct Picture {
  int width = 0, height = 0;
  Bytes rgb;  // 3 bytes a pixel
};

// Reads a binary PPM whose header is three numbers after "P6". A file whose pixel data does not
// match its stated size is reported here, before a decoder is blamed for the difference.
Picture ReadPpm(const std::string &name) {
  const Bytes bytes = ReadFixture(name);
  Picture p;
  int max = 0, consumed = 0;
  // %n stores how many characters the header took and does not count towards sscanf's return
  // value, hence 3 and not 4.
  EXPECT_EQ(sscanf(reinterpret_cast<const char *>(bytes.data()), "P6 %d %d %d%n", &p.width, &p.height, &max, &consumed), 3);
  // One white-space byte separates the header from the pixels, hence the + 1. For a header of
  // "P6", "100 75" and "255" on three lines, consumed is 13 and the pixels start at byte 14.
  p.rgb.assign(bytes.begin() + consumed + 1, bytes.end());
  EXPECT_EQ(p.rgb.size(), size_t(p.width) * p.height * 3);
  return p;
}

// Gives each test a fresh emulated system table behind the gST and gBS globals, and turns a pool
// allocation left over at the end of a test into a failure.
class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EFI_SYSTEM_TABLE *st = emu::core::CreateSystemTable();
    gST = st;
    gBS = st->BootServices;
    // Taken after the system table exists, so that whatever its creation allocated is not counted
    // against the test.
    mark_ = emu::core::PoolMark();
  }
  // The pool is examined first, while the system table still exists. A test must therefore free
  // every buffer a decoder allocated for it, and a decoder that refuses an image must have
  // released its own memory.
  void TearDown() override {
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
    emu::core::DestroySystemTable();
    gST = nullptr;
    gBS = nullptr;
  }
  uint64_t mark_ = 0;
};

// A copy of an image with one change, for tables of malformed images.
Bytes Edited(const Bytes &image, const std::function<void(Bytes &)> &change) {
  // The change is made to a copy, so one good image can serve a whole table of cases.
  Bytes b = image;
  change(b);
  return b;
}
struct RejectCase {
  // Printed with a failure to tell which row of the table went wrong.
  const char *what;
  Bytes image;
};

// ---- BMP ---------------------------------------------------------------------------------------

TEST_F(DecoderTest, BmpBitCountsPaddingAndColourTables) {
  // Odd widths so that every bit count has row padding; the colour's expected value from (x, y).
  const std::vector<uint32_t> palette16 = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x123456, 0x654321, 0xABCDEF,
                                           0x777777, 0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112,
                                           0x131415, 0xFFFFFF};
  std::vector<uint32_t> palette256(256);
  // The multiplication binds before the XOR: entry 1 is 0x010101 ^ 0x00A05A = 0x01A15B. Red equals
  // the index, so no two entries are alike, and green and blue differ from it, so swapped channels
  // show up.
  for (uint32_t i = 0; i < 256; ++i) palette256[i] = i * 0x010101u ^ 0x00A05Au;
  // One bit count with its picture. The value function gives what is stored for a pixel, a
  // colour-table index up to 8 bits and the colour itself above; the expected function gives the
  // decoded 0x00RRGGBB. A 1-bit row of 13 pixels fills 2 bytes and is padded to 4; a 24-bit row of
  // 5 pixels fills 15 and is padded to 16.
  struct Case {
    uint16_t bits;
    uint32_t width, height;
    std::vector<uint32_t> palette;
    std::function<uint32_t(uint32_t, uint32_t)> value;
    std::function<uint32_t(uint32_t, uint32_t)> expected;
  } cases[] = {
      {1, 13, 3, {0x102030, 0xF0E0D0}, [](uint32_t x, uint32_t y) { return (x + y) % 2; },
       [](uint32_t x, uint32_t y) { return (x + y) % 2 ? 0xF0E0D0u : 0x102030u; }},
      {4, 7, 4, palette16, [](uint32_t x, uint32_t y) { return (x * 3 + y) % 16; },
       [&](uint32_t x, uint32_t y) { return palette16[(x * 3 + y) % 16]; }},
      {8, 5, 3, palette256, [](uint32_t x, uint32_t y) { return x * 40 + y * 7; },
       [&](uint32_t x, uint32_t y) { return palette256[(x * 40 + y * 7) & 0xFF]; }},
      {24, 5, 3, {}, [](uint32_t x, uint32_t y) { return 0x010000u * (x * 50) + 0x100u * (y * 80) + x + y; },
       [](uint32_t x, uint32_t y) { return 0x010000u * (x * 50) + 0x100u * (y * 80) + x + y; }},
      {32, 3, 2, {}, [](uint32_t x, uint32_t y) { return 0x123456u + x * 0x10101u + y; },
       [](uint32_t x, uint32_t y) { return 0x123456u + x * 0x10101u + y; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    const Bytes bmp = MakeBmp(c.width, c.height, c.bits, c.palette, c.value);
    // A null pointer asks the decoder to allocate the pixels, which then belong to the test and
    // are freed at the end of the loop body.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels = nullptr;
    UINTN size = 0, height = 0, width = 0;
    ASSERT_EQ(DecodeBmp(bmp.data(), bmp.size(), &pixels, &size, &height, &width), EFI_SUCCESS);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(size, c.width * c.height * 4);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
        ASSERT_EQ(Rgb(pixels[y * c.width + x]), c.expected(x, y)) << x << "," << y;
    FreePool(pixels);
  }
}

// A non-null buffer pointer makes the decoder write there, with the size as capacity on entry and
// as bytes needed or used on return.
TEST_F(DecoderTest, BmpIntoTheCallersBufferAndAnIndexPastTheColourTable) {
  // Two colour-table entries for 8 bits a pixel: index 9 has no entry and is black.
  const Bytes bmp = MakeBmp(3, 1, 8, {0x0000FF, 0x00FF00}, [](uint32_t x, uint32_t) { return x == 2 ? 9u : x; });
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL small[2], exact[3];
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer = small;
  // Room for two pixels, 8 bytes, where the picture needs three. The refused call raises the size
  // to 12, and the second call passes that value on unchanged.
  UINTN size = sizeof small, height = 0, width = 0;
  EXPECT_EQ(DecodeBmp(bmp.data(), bmp.size(), &buffer, &size, &height, &width), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof exact);
  buffer = exact;
  // A known fill makes it visible which bytes of a pixel the decoder leaves alone.
  memset(exact, 0x5A, sizeof exact);
  ASSERT_EQ(DecodeBmp(bmp.data(), bmp.size(), &buffer, &size, &height, &width), EFI_SUCCESS);
  EXPECT_EQ(buffer, exact);
  EXPECT_EQ(Rgb(exact[0]), 0x0000FFu);
  EXPECT_EQ(Rgb(exact[1]), 0x00FF00u);
  EXPECT_EQ(Rgb(exact[2]), 0u);
  EXPECT_EQ(exact[0].Reserved, 0x5A);  // byte 3 is not written
}

TEST_F(DecoderTest, BmpRejectsMalformedAndHostileFiles) {
  // The headers take 54 bytes, the colour table 256 * 4 = 1024 and the pixels 16, 1094 in all. The
  // edits below address header fields by offset: 10 pixel data offset, 18 width, 22 height, 28
  // bits a pixel, 30 compression.
  const Bytes good = MakeBmp(4, 4, 8, std::vector<uint32_t>(256, 0x336699), [](uint32_t x, uint32_t y) { return x ^ y; });
  auto edit = [&](std::function<void(Bytes &)> change) { return Edited(good, change); };
  // Every row starts from the same good file and carries a single fault, so a refusal can be put
  // down to that fault. In the last one, a width of 400 asks for 4 rows of 400 bytes where the
  // file holds 16 bytes of pixels.
  const RejectCase cases[] = {
      {"bad signature", edit([](Bytes &b) { b[1] = 'A'; })},
      {"compression", edit([](Bytes &b) { PutU32(b, 30, 1); })},
      {"16 bits a pixel", edit([](Bytes &b) { PutU16(b, 28, 16); })},
      {"zero width", edit([](Bytes &b) { PutU32(b, 18, 0); })},
      {"zero height", edit([](Bytes &b) { PutU32(b, 22, 0); })},
      // 65536 x 65536 wraps to 0 in 32 bits; 32768 x 32768 is 2^30.
      {"product overflows 32 bits", edit([](Bytes &b) { PutU32(b, 18, 65536), PutU32(b, 22, 65536); })},
      {"2^30 pixels", edit([](Bytes &b) { PutU32(b, 18, 32768), PutU32(b, 22, 32768); })},
      {"negative (top-down) height", edit([](Bytes &b) { PutU32(b, 22, uint32_t(-4)); })},
      {"pixel offset past the end", edit([](Bytes &b) { PutU32(b, 10, uint32_t(b.size() + 1)); })},
      {"shorter than the headers", Bytes(good.begin(), good.begin() + 53)},
      {"truncated in the colour table", Bytes(good.begin(), good.begin() + 54 + 100)},
      {"truncated in the pixel rows", Bytes(good.begin(), good.end() - 1)},
      {"rows wider than the file", edit([](Bytes &b) { PutU32(b, 18, 400); })},
  };
  for (const RejectCase &c : cases) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels = nullptr;
    UINTN size = 0, height = 0, width = 0;
    EXPECT_EQ(DecodeBmp(c.image.data(), c.image.size(), &pixels, &size, &height, &width), EFI_UNSUPPORTED) << c.what;
    // A refusal must not hand out a buffer; one allocated and forgotten would be caught by
    // TearDown.
    EXPECT_EQ(pixels, nullptr) << c.what;
  }
}

// ---- JPEG --------------------------------------------------------------------------------------

struct Decoded {
  // A starting value that is neither success nor the refusal the tests expect, so a result that
  // was never filled in can't pass for either.
  EFI_STATUS status = EFI_NOT_STARTED;
  // Packed at width pixels a row, whatever row length the decoder's buffer had; empty when
  // decoding failed.
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  UINTN width = 0, height = 0, rowLength = 0;
  UINT32 size = 0;
};

// Decodes into a buffer the decoder allocates, copies the visible pixels out and frees it, so
// callers need not think about the pool. It also checks that a failing decode leaves the pointer
// null, which covers every refusal tested through it.
Decoded Decode(const Bytes &jpeg) {
  Decoded d;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer = nullptr;
  d.status = DecodeJpeg(jpeg.data(), jpeg.size(), &buffer, &d.size, &d.height, &d.width, &d.rowLength);
  if (EFI_ERROR(d.status)) {
    EXPECT_EQ(buffer, nullptr);
    return d;
  }
  // Rows are stepped by rowLength and not by width, as the buffer may be wider than the picture.
  for (UINTN y = 0; y < d.height; ++y)
    for (UINTN x = 0; x < d.width; ++x) d.pixels.push_back(Rgb(buffer[y * d.rowLength + x]));
  FreePool(buffer);
  return d;
}

// The pixel the colour formula gives for the source colour's JFIF YCbCr.
uint32_t ExpectedPixel(const uint8_t *rgb) {
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  const double cb = -0.168736 * r - 0.331264 * g + 0.5 * b, cr = 0.5 * r - 0.418688 * g - 0.081312 * b;
  // Using the decoder's own colour routine makes its rounding appear on both sides of the
  // comparison, leaving the coding loss to be measured. Chroma is centred on 0 here, without
  // JFIF's offset of 128: pure red (255, 0, 0) gives Y 76, Cb -43 and Cr 128.
  return YCbCrToRgb(int16_t(std::lround(y)), int16_t(std::lround(cb)), int16_t(std::lround(cr)));
}

// The largest difference in any of the three colour bytes; the top byte is ignored. For 0x102030
// and 0x122D30 the differences are 2, 13 and 0, so the result is 13.
int MaxChannelDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8)
    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}

struct JpegCase {
  const char *fixture;
  const char *pattern;
  // The largest channel difference allowed against the source picture. It does not loosen the
  // comparison with the step-by-step decode, which must be exact.
  int tolerance;
};

// GoogleTest finds this by argument-dependent lookup and prints the fixture's name for a failing
// case; without it, the struct would be dumped as raw bytes.
void PrintTo(const JpegCase &c, std::ostream *os) { *os << c.fixture; }

// Combines the system table and leak check of DecoderTest with one JpegCase per test.
class JpegFixtureTest : public DecoderTest, public ::testing::WithParamInterface<JpegCase> {};

// The source comparison shows that the picture is right within the coding loss; the exact one
// catches small arithmetic slips in the fast decoder that the tolerance would hide.
TEST_P(JpegFixtureTest, MatchesTheSourceAndTheStepByStepDecode) {
  const JpegCase &c = GetParam();
  const Bytes jpeg = ReadFixture(c.fixture);
  const Picture source = ReadPpm(c.pattern);
  const Decoded d = Decode(jpeg);
  ASSERT_EQ(d.status, EFI_SUCCESS);
  ASSERT_EQ(d.width, UINTN(source.width));
  ASSERT_EQ(d.height, UINTN(source.height));
  EXPECT_EQ(d.rowLength, d.width);
  // A width of 16n is returned in the padded buffer; another is compacted to the width.
  const UINTN paddedHeight = (d.height + 15) / 16 * 16;
  // 128x64 keeps its padded size, 128 * 64 * 4 = 32768 bytes. 100x75 is decoded at 112x80 and then
  // compacted to 100 * 75 * 4 = 30000.
  EXPECT_EQ(d.size, d.width % 16 == 0 ? d.width * paddedHeight * 4 : d.width * d.height * 4);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) {
      const size_t i = size_t(y) * source.width + x;
      ASSERT_LE(MaxChannelDifference(d.pixels[i], ExpectedPixel(&source.rgb[3 * i])), c.tolerance) << x << "," << y;
    }
  // The literal decode of the same data agrees exactly.
  JPEG_IMAGE_INFO info;
  // The reference decoder starts from the parsed headers, so the tables, sampling and scan offset
  // are common to both decodes; only the scan itself is decoded twice.
  ASSERT_EQ(ParseJpegMarkers(jpeg.data(), jpeg.size(), &info), EFI_SUCCESS);
  const std::vector<uint32_t> reference = jpegref::Decode(jpeg.data(), jpeg.size(), info, d.width, d.height);
  for (size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(d.pixels[i], reference[i]) << i % d.width << "," << i / d.width;
}

INSTANTIATE_TEST_SUITE_P(
    Cjpeg, JpegFixtureTest,
    ::testing::Values(JpegCase{"p444-128x64.jpg", "pattern-128x64.ppm", 3},
                      JpegCase{"p420-128x64.jpg", "pattern-128x64.ppm", 3},
                      JpegCase{"p444-100x75.jpg", "pattern-100x75.ppm", 3},
                      JpegCase{"p420-100x75.jpg", "pattern-100x75.ppm", 3},
                      JpegCase{"p444-restart-100x75.jpg", "pattern-100x75.ppm", 3},
                      JpegCase{"p420-restart-100x75.jpg", "pattern-100x75.ppm", 3},
                      JpegCase{"p420-optimized-100x75.jpg", "pattern-100x75.ppm", 3},
                      JpegCase{"p420-q75-100x75.jpg", "pattern-100x75.ppm", 40},
                      // Solid blocks of different luma in one unit, units cut at both edges.
                      JpegCase{"b444-44x28.jpg", "blocks-44x28.ppm", 3},
                      JpegCase{"b420-44x28.jpg", "blocks-44x28.ppm", 3}),
    [](const auto &info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so
      // "p444-128x64.jpg" becomes "p444_128x64". The part before the dot has to differ between
      // fixtures, as names must be unique.
      std::string name = info.param.fixture;
      name = name.substr(0, name.find('.'));
      for (char &ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

// These are codings the decoder does not handle, and it has to say so rather than produce a wrong
// picture.
TEST_F(DecoderTest, JpegRefusesOtherCodingsAndSamplings) {
  for (const char *name : {"progressive-100x75.jpg", "arithmetic-100x75.jpg", "grey-100x75.jpg", "p422-100x75.jpg"})
    EXPECT_EQ(Decode(ReadFixture(name)).status, EFI_UNSUPPORTED) << name;
}

// The segments of a JPEG before its scan: {offset of the 0xFF, marker, length field}.
struct Segment {
  size_t at;
  uint8_t marker;
  // Counts its own two bytes but not the two of the marker. A DQT with one 8-bit table has 2 + 1 +
  // 64 = 67.
  size_t length;
};
// Walks from the byte after SOI to the SOS segment, which is included as the last entry. The walk
// trusts the lengths it reads, so it is meant for well-formed files only.
std::vector<Segment> Segments(const Bytes &jpeg) {
  std::vector<Segment> out;
  for (size_t at = 2; at + 4 <= jpeg.size();) {
    const Segment s{at, jpeg[at + 1], size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]};
    out.push_back(s);
    // Entropy-coded data follows SOS without a length field, so there is nothing further to step
    // over.
    if (s.marker == 0xDA) break;
    at += 2 + s.length;
  }
  return out;
}

// Replaces a run of bytes: with nothing to remove it inserts, with nothing to insert it deletes.
// The removed range must lie within the image.
Bytes Splice(const Bytes &jpeg, size_t at, size_t remove, const Bytes &insert) {
  Bytes out(jpeg.begin(), jpeg.begin() + at);
  out.insert(out.end(), insert.begin(), insert.end());
  out.insert(out.end(), jpeg.begin() + at + remove, jpeg.end());
  return out;
}

TEST_F(DecoderTest, JpegRejectsHostileHeadersAndTruncationBeforeTheScan) {
  const Bytes good = ReadFixture("p420-100x75.jpg");
  const std::vector<Segment> segments = Segments(good);
  // Returns the first segment with the marker. If there is none, the failure is recorded and a
  // zeroed segment returned, so the test runs on with offsets at the start of the file.
  auto find = [&](uint8_t marker) {
    for (const Segment &s : segments)
      if (s.marker == marker) return s;
    ADD_FAILURE() << "no marker " << int(marker);
    return Segment{};
  };
  const Segment sof = find(0xC0), dqt = find(0xDB), dht = find(0xC4), sos = find(0xDA);
  auto edit = [&](std::function<void(Bytes &)> change) { return Edited(good, change); };
  // Offsets count from a segment's 0xFF, with the payload at + 4. In SOF0 the height is at + 5,
  // the width at + 7 and the component count at + 9, so 0x20 0x01 is a width of 8193. In DHT the
  // 16 counts start at + 5, so + 5 + 15 is the number of 16-bit codes. "No DHT" and "no DQT" take
  // out only the first such segment: one missing table is enough for a refusal.
  const RejectCase cases[] = {
      {"no SOI", edit([](Bytes &b) { b[1] = 0xD9; })},
      {"zero width", edit([&](Bytes &b) { b[sof.at + 7] = b[sof.at + 8] = 0; })},
      {"zero height", edit([&](Bytes &b) { b[sof.at + 5] = b[sof.at + 6] = 0; })},
      {"width above 8192", edit([&](Bytes &b) { b[sof.at + 7] = 0x20, b[sof.at + 8] = 0x01; })},
      {"one component in SOF0", edit([&](Bytes &b) { b[sof.at + 9] = 1; })},
      {"two components in SOS", edit([&](Bytes &b) { b[sos.at + 4] = 2; })},
      {"16-bit quantisation table", edit([&](Bytes &b) { b[dqt.at + 4] |= 0x10; })},
      {"Huffman counts past the segment", edit([&](Bytes &b) { b[dht.at + 5 + 15] = 200; })},
      {"segment length past the end", edit([&](Bytes &b) { b[dqt.at + 2] = 0xFF; })},
      {"segment length below 2", edit([&](Bytes &b) { b[dqt.at + 2] = 0, b[dqt.at + 3] = 1; })},
      {"a reserved marker", edit([&](Bytes &b) { b[dqt.at + 1] = 0x02; })},
      {"DNL", edit([&](Bytes &b) { b[dqt.at + 1] = 0xDC; })},
      {"no 0xFF before a marker", edit([&](Bytes &b) { b[dqt.at] = 0xFE; })},
      {"no DHT", Splice(good, dht.at, 2 + dht.length, {})},
      {"no DQT", Splice(good, dqt.at, 2 + dqt.length, {})},
      {"EOI before SOS", Splice(good, sos.at, 0, {0xFF, 0xD9})},
  };
  for (const RejectCase &c : cases) EXPECT_EQ(Decode(c.image).status, EFI_UNSUPPORTED) << c.what;

  // Cut at every byte up to the end of the scan header: refused. Cut inside the scan: the rest
  // reads as zero bits, and the picture still has its size.
  const size_t scanStart = sos.at + 2 + sos.length;
  // Each prefix is its own allocation of exactly that length, so a read past the cut is a heap
  // overrun that ASan reports, even when the status is right.
  for (size_t cut = 1; cut < scanStart; ++cut)
    ASSERT_EQ(Decode(Bytes(good.begin(), good.begin() + cut)).status, EFI_UNSUPPORTED) << cut;
  // The cuts run from no scan data at all, through one byte and about half of it, to a scan that
  // lacks just its end.
  for (size_t cut : {scanStart, scanStart + 1, (scanStart + good.size()) / 2, good.size() - 3}) {
    const Decoded d = Decode(Bytes(good.begin(), good.begin() + cut));
    EXPECT_EQ(d.status, EFI_SUCCESS) << cut;
    EXPECT_EQ(d.width, 100u);
  }
}

TEST_F(DecoderTest, JpegTablesInOneSegmentOrManyDecodeAlike) {
  // cjpeg writes each table in its own DQT and DHT segment; one segment may hold several.
  const Bytes separate = ReadFixture("p420-100x75.jpg");
  // The table payloads are collected by kind, and everything else is kept in its original order
  // with the scan at the end.
  Bytes dqtPayload, dhtPayload, rest;
  rest.assign(separate.begin(), separate.begin() + 2);
  for (const Segment &s : Segments(separate)) {
    // The iterators enclose the payload alone, past the marker and length; begin - 4 takes those
    // back in for segments copied whole.
    const auto begin = separate.begin() + s.at + 4, end = separate.begin() + s.at + 2 + s.length;
    if (s.marker == 0xDB) dqtPayload.insert(dqtPayload.end(), begin, end);
    else if (s.marker == 0xC4) dhtPayload.insert(dhtPayload.end(), begin, end);
    else if (s.marker != 0xDA) rest.insert(rest.end(), begin - 4, end);
    else rest.insert(rest.end(), begin - 4, separate.end());
  }
  auto segment = [](uint8_t marker, const Bytes &payload) {
    // The length field includes itself, hence + 2, and is stored high byte first. Four standard
    // Huffman tables make 2 * 29 + 2 * 179 = 416 bytes, a length of 418, so the high byte matters.
    Bytes s = {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
  };
  // Offset 2 is just after SOI. The DHT segment goes in at the same place afterwards and so ends
  // up ahead of the DQT; both come before the frame header.
  Bytes joined = Splice(rest, 2, 0, segment(0xDB, dqtPayload));
  joined = Splice(joined, 2, 0, segment(0xC4, dhtPayload));
  const Decoded a = Decode(separate), b = Decode(joined);
  ASSERT_EQ(a.status, EFI_SUCCESS);
  ASSERT_EQ(b.status, EFI_SUCCESS);
  EXPECT_EQ(a.pixels, b.pixels);
}

// The image in between differs in sampling and has restart markers, so a table, predictor or
// restart interval left over from it would change the second decode of the first image.
TEST_F(DecoderTest, JpegStateOfOneImageDoesNotReachTheNext) {
  const Bytes first = ReadFixture("p420-100x75.jpg"), other = ReadFixture("p444-restart-100x75.jpg");
  const Decoded before = Decode(first);
  ASSERT_EQ(Decode(other).status, EFI_SUCCESS);
  EXPECT_EQ(Decode(first).pixels, before.pixels);
}

TEST_F(DecoderTest, JpegScanWritesOnlyInsideTheRowsAndColumnsItIsGiven) {
  // Units cut at the right and bottom edges, solid and not, in both output formats: the scan
  // into a buffer of exactly the image's size (between guard rows) gives DecodeJpeg's pixels.
  for (const char *fixture : {"b420-44x28.jpg", "b444-44x28.jpg", "p420-100x75.jpg"}) {
    const Bytes jpeg = ReadFixture(fixture);
    const Decoded expected = Decode(jpeg);
    ASSERT_EQ(expected.status, EFI_SUCCESS) << fixture;
    JPEG_IMAGE_INFO info;
    ASSERT_EQ(ParseJpegMarkers(jpeg.data(), jpeg.size(), &info), EFI_SUCCESS);
    // The guard is counted in pixels and lies before and after the picture. A write past the right
    // edge lands in the next row and shows up in the pixel comparison; one below the last row
    // lands in the guard.
    const size_t w = info.Width, h = info.Height, guard = 64;
    // Being static, it still holds the state of the previous scan when the next begins, so
    // InstallJpegTables has to make it ready each time.
    static JPEG_DECODER decoder;
    std::vector<uint32_t> bgrx(w * h + 2 * guard, 0xA5A5A5A5);
    InstallJpegTables(&decoder, &info);
    // The row length and row count are the picture's own, without padding. For 44x28 the units
    // cover 48x32, so the scan must drop 4 columns and 4 rows.
    ASSERT_EQ(DecodeJpegScan(&decoder, jpeg.data(), jpeg.size(), &info, bgrx.data() + guard, JpegOutputBgrx32, w, h),
              EFI_SUCCESS);
    std::vector<uint8_t> rgb(3 * (w * h + 2 * guard), 0xA5);
    InstallJpegTables(&decoder, &info);
    ASSERT_EQ(DecodeJpegScan(&decoder, jpeg.data(), jpeg.size(), &info, rgb.data() + 3 * guard, JpegOutputRgb24, w, h),
              EFI_SUCCESS);
    for (size_t i = 0; i < guard; ++i) {
      ASSERT_EQ(bgrx[i], 0xA5A5A5A5u) << fixture;
      ASSERT_EQ(bgrx[guard + w * h + i], 0xA5A5A5A5u) << fixture;
    }
    for (size_t i = 0; i < 3 * guard; ++i) {
      ASSERT_EQ(rgb[i], 0xA5) << fixture;
      ASSERT_EQ(rgb[3 * (guard + w * h) + i], 0xA5) << fixture;
    }
    for (size_t i = 0; i < w * h; ++i) {
      // Only the colour bytes are compared; the scan may leave anything in the fourth.
      ASSERT_EQ(bgrx[guard + i] & 0xFFFFFF, expected.pixels[i]) << fixture << " " << i % w << "," << i / w;
      const uint8_t *p = rgb.data() + 3 * (guard + i);
      // The 24-bit format has red first, the reverse of the byte order in the 32-bit one.
      ASSERT_EQ(uint32_t(p[0]) << 16 | p[1] << 8 | p[2], expected.pixels[i]) << fixture << " " << i % w << "," << i / w;
    }
  }
}

TEST_F(DecoderTest, JpegIntoTheCallersBufferCompactsInPlace) {
  const Bytes jpeg = ReadFixture("p444-100x75.jpg");
  const Decoded allocated = Decode(jpeg);
  // 112 x 80 padded pixels.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> mine(112 * 80);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer = mine.data();
  // One pixel short of the padded picture. The requirement is 112 * 80 * 4 = 35840 bytes although
  // the result takes only 30000, because units are decoded whole before the rows are closed up.
  UINT32 size = UINT32(mine.size() * 4) - 4;
  UINTN height = 0, width = 0, rowLength = 0;
  EXPECT_EQ(DecodeJpeg(jpeg.data(), jpeg.size(), &buffer, &size, &height, &width, &rowLength), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 112u * 80 * 4);
  // The size now holds the 35840 reported by the refused call, which is exactly enough.
  ASSERT_EQ(DecodeJpeg(jpeg.data(), jpeg.size(), &buffer, &size, &height, &width, &rowLength), EFI_SUCCESS);
  EXPECT_EQ(buffer, mine.data());
  EXPECT_EQ(rowLength, 100u);
  EXPECT_EQ(size, 100u * 75 * 4);
  for (size_t i = 0; i < 100 * 75; ++i) ASSERT_EQ(Rgb(mine[i]), allocated.pixels[i]) << i;
}

// ---- Shared routines ---------------------------------------------------------------------------

TEST(JpegRoutines, BuildHuffmanTableAssignsCanonicalCodes) {
  // T.81 Table K.3, the luminance DC table: 0 codes of length 1, 1 of 2, 5 of 3, then 1 each of
  // 4 to 9 bits.
  Bytes dht = {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  // The symbols 0 to 11 follow the class byte and the 16 counts, 17 + 12 = 29 bytes in all. One
  // byte less must give length 0, the sign of an invalid table.
  for (uint8_t s = 0; s < 12; ++s) dht.push_back(s);
  ASSERT_EQ(JpegHuffmanTableLength(dht.data(), dht.size()), dht.size());
  EXPECT_EQ(JpegHuffmanTableLength(dht.data(), dht.size() - 1), 0u);
  uint16_t table[JPEG_HUFFMAN_TABLE_WORDS];
  // The return value is in 16-bit words: 12 codes of three words each. Codes count upwards within
  // a length and gain a zero bit when the length grows: after 00 comes 01 with a 0 added, 010, and
  // after 110 comes 1110.
  ASSERT_EQ(BuildHuffmanTable(table, dht.data()), 36u);
  const uint16_t expected[][2] = {{2, 0b00},     {3, 0b010},     {3, 0b011},     {3, 0b100},
                                  {3, 0b101},    {3, 0b110},     {4, 0b1110},    {5, 0b11110},
                                  {6, 0b111110}, {7, 0b1111110}, {8, 0b11111110}, {9, 0b111111110}};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(table[3 * i], expected[i][0]) << i;
    EXPECT_EQ(table[3 * i + 1], expected[i][1]) << i;
    EXPECT_EQ(table[3 * i + 2], i);
  }
  // The end marker takes the place of a length, so a search that goes up through the lengths stops
  // there.
  EXPECT_EQ(table[36], JPEG_HUFFMAN_END_LENGTH);
  // Three codes of one bit have no room; more than 256 codes neither.
  Bytes crowded(17 + 3, 0);
  // Element 1 counts the codes of one bit, of which only 0 and 1 exist. The three symbols are
  // present, so the refusal is not for lack of data.
  crowded[1] = 3;
  EXPECT_EQ(JpegHuffmanTableLength(crowded.data(), crowded.size()), 0u);
  Bytes many(17 + 300, 0);
  // 255 codes of 16 bits and 45 of 15 would fit the code space easily; it is the total of 300 that
  // exceeds the 256 possible symbols.
  many[16] = 255, many[15] = 45;
  EXPECT_EQ(JpegHuffmanTableLength(many.data(), many.size()), 0u);
}

TEST(JpegRoutines, InverseDctFollowsTheTransform) {
  // Each basis vector against the floating-point 8-point IDCT of T.81 (halved, as here): the
  // fixed point stays within 1.5 at an amplitude of 1000.
  for (int k = 0; k < 8; ++k) {
    int16_t v[8] = {};
    v[k] = 1000;
    // The second argument is the distance between elements: 1 for a row, 8 for a column of a
    // block.
    InverseDct8(v, 1);
    for (int x = 0; x < 8; ++x) {
      // The constant basis vector carries the transform's extra factor of 1/√2.
      const double c = k == 0 ? std::sqrt(0.5) : 1.0;
      const double want = 0.5 * c * 1000 * std::cos((2 * x + 1) * k * M_PI / 16);
      EXPECT_LE(std::abs(v[x] - want), 1.5) << k << "," << x;
    }
  }
  // A lone DC coefficient F over rows and columns gives F / 8 (rounded down twice).
  int16_t block[64] = {800};
  // The row pass turns 800 into 800 * 0.35355 = 282.8, cut to 282, across the first row. The
  // column pass makes 282 * 0.35355 = 99.7, cut to 99, where exact arithmetic would give 100.
  for (int r = 0; r < 8; ++r) InverseDct8(block + 8 * r, 1);
  for (int c = 0; c < 8; ++c) InverseDct8(block + c, 8);
  for (int16_t v : block) EXPECT_EQ(v, 99);
}

TEST(JpegRoutines, ColourConversionClampsEachChannel) {
  EXPECT_EQ(YCbCrToRgb(128, 0, 0), 0x808080u);
  // Without the clamp, 300 is 0x12C and its ninth bit would spill into the neighbouring channel.
  EXPECT_EQ(YCbCrToRgb(300, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(YCbCrToRgb(-20, 0, 0), 0u);
  // Red = Y + 1.428 Cr, green = Y - 0.344 Cb - 0.714 Cr, blue = Y + 1.763 Cb.
  EXPECT_EQ(YCbCrToRgb(100, 20, 10), uint32_t(114) << 16 | uint32_t(85) << 8 | 135);
}

}  // namespace
