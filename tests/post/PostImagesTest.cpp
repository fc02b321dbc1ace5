// POST images on the emulated board: the placement table with the 40 % rule, the blit's
// clipping and the drawn region, the fit into 40 % of the screen, the bilinear scaler, the BMP
// capture of the drawn region, and the choice of the graphics mode (nearest mode, EDID).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PostTestImages.h"
#include "emulator/console/Console.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/Globals.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "post/BoardHooks.h"
#include "post/ConsoleStartup.h"
#include "post/PostImages.h"

namespace {

using posttest::Bytes;
using posttest::MakeBmp;

// One emulated machine per test: the driver stays loaded with it (it has no unload).
class PostImages : public ::testing::Test {
 protected:
  void Boot(emu::MachineOptions options = {}) {
    machine_ = std::make_unique<emu::Machine>(options);
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    ASSERT_NE(gGraphicsOutput, nullptr);
    gPostDrawCounter = 0;
    gPostFitSwitch = 1;
  }
  void TearDown() override { machine_.reset(); }
  // The fitted logo screen on the board's 1920 x 1080 panel.
  static emu::MachineOptions QuietBootOptions() {
    emu::MachineOptions options;
    options.quietBootMode = 2;
    return options;
  }

  static uint32_t At(uint32_t x, uint32_t y) { return emu::console::FramePixels()[y * emu::console::ScreenWidth() + x] & 0xFFFFFF; }
  static void FillScreen(uint32_t colour) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel;
    memcpy(&pixel, &colour, 4);
    gGraphicsOutput->Blt(gGraphicsOutput, &pixel, EfiBltVideoFill, 0, 0, 0, 0, emu::console::ScreenWidth(),
                         emu::console::ScreenHeight(), 0);
  }
  std::unique_ptr<emu::Machine> machine_;
};

void ExpectRegion(UINT64 left, UINT64 top, UINT64 width, UINT64 height) {
  EXPECT_EQ(gPostDrawnRegion.Left, left);
  EXPECT_EQ(gPostDrawnRegion.Top, top);
  EXPECT_EQ(gPostDrawnRegion.Right - gPostDrawnRegion.Left, width);
  EXPECT_EQ(gPostDrawnRegion.Bottom - gPostDrawnRegion.Top, height);
}

// A distinct colour for every pixel of a picture up to 4096 wide.
uint32_t Pattern(uint32_t x, uint32_t y) { return (x & 0xFFF) | (y & 0xFFF) << 12; }

TEST(PostImagePlacement, CodesZeroToNineWithTheFortyPercentRule) {
  // 300 x 200 on 1024 x 768, margins 10 and 20.
  struct Case {
    UINT32 code;
    INT64 w, h, left, top;
  } cases[] = {
      {0, 300, 200, 10, 20},   {1, 300, 200, 362, 20},  {2, 300, 200, 714, 20},  {3, 300, 200, 714, 284},
      {4, 300, 200, 714, 548}, {5, 300, 200, 362, 548}, {6, 300, 200, 10, 548},  {7, 300, 200, 10, 284},
      {8, 300, 200, 362, 193},  // at most 40 %: centred at 38.2 % of the height
      {8, 409, 307, 307, 140},  // exactly 40 % of both sides still counts as small
      {8, 410, 200, 307, 284},  // wider than 40 %: in the middle
      {8, 1100, 800, -38, -16},  // larger than the screen: negative edges
      {9, 300, 200, 10, 20},   {42, 300, 200, 10, 20},
  };
  for (const Case &c : cases) {
    INT64 left = 0, top = 0;
    PostImagePlacement(c.code, 1024, 768, c.w, c.h, 10, 20, &left, &top);
    EXPECT_EQ(left, c.left) << c.code << " " << c.w;
    EXPECT_EQ(top, c.top) << c.code << " " << c.w;
  }
}

TEST_F(PostImages, BlitClipsAtEveryEdgeAndRecordsTheRegion) {
  Boot();
  const uint32_t w = 1100, h = 800;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> picture(w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t colour = Pattern(x, y);
      memcpy(&picture[y * w + x], &colour, 4);
    }
  gPostDrawCounter = 1;
  BltImageAtPlacement(picture.data(), POST_PLACE_CENTER, w, h, 0, 0, w);
  // Left and top edges at -38 and -16: the screen shows the picture from (38, 16) on.
  EXPECT_EQ(At(0, 0), Pattern(38, 16));
  EXPECT_EQ(At(1023, 767), Pattern(38 + 1023, 16 + 767));
  ExpectRegion(0, 0, 1024, 768);
  EXPECT_EQ(gPostDrawCounter, 2);

  // Later draws widen the region; the counter saturates.
  gPostDrawCounter = 1;
  BltImageAtPlacement(picture.data(), POST_PLACE_LEFT_TOP, 10, 10, 100, 50, w);
  BltImageAtPlacement(picture.data(), POST_PLACE_RIGHT_BOTTOM, 20, 30, 4, 8, w);
  ExpectRegion(100, 50, 1024 - 4 - 100, 768 - 8 - 50);
  gPostDrawCounter = 0xFF;
  BltImageAtPlacement(picture.data(), POST_PLACE_LEFT_TOP, 10, 10, 0, 0, w);
  EXPECT_EQ(gPostDrawCounter, 0xFF);
  ExpectRegion(0, 0, 1020, 760);
  // With the counter at 0 nothing is recorded.
  gPostDrawCounter = 0;
  BltImageAtPlacement(picture.data(), POST_PLACE_LEFT_TOP, 1024, 768, 0, 0, w);
  ExpectRegion(0, 0, 1020, 760);
}

TEST_F(PostImages, FitIntoFortyPercentOfTheScreen) {
  // 200 x 100 on 1920 x 1080 becomes 768 x 384, centred, its top at 1080 x 0.382 - 192.
  emu::MachineOptions fullHd;
  fullHd.screen = {1920, 1080};
  Boot(fullHd);
  const Bytes small = MakeBmp(200, 100, 24, {}, [](uint32_t x, uint32_t y) { return x < 100 ? 0xFF0000u : 0x0000FFu; });
  gPostDrawCounter = 1;
  UINT64 w = 0, h = 0;
  ASSERT_EQ(DrawPostImage(small.data(), small.size(), POST_PLACE_CENTER_TOP, 0, 0, TRUE, &w, &h), EFI_SUCCESS);
  EXPECT_EQ(w, 200u);
  EXPECT_EQ(h, 100u);
  ExpectRegion(576, 220, 768, 384);
  EXPECT_EQ(At(576 + 10, 220 + 10), 0xFF0000u);
  EXPECT_EQ(At(576 + 760, 220 + 370), 0x0000FFu);
  EXPECT_EQ(gLastScreenWidth, 1920u);
}

TEST_F(PostImages, WithoutTheFitAnImageKeepsItsSize) {
  // Placement 8 of 300 x 200 on 1024 x 768 puts its top at 193.
  Boot();
  UINT64 w = 0, h = 0;
  gPostFitSwitch = 0;
  gPostDrawCounter = 1;
  const Bytes logo = MakeBmp(300, 200, 24, {}, Pattern);
  ASSERT_EQ(DrawPostImage(logo.data(), logo.size(), POST_PLACE_CENTER, 0, 0, FALSE, &w, &h), EFI_SUCCESS);
  ExpectRegion(362, 193, 300, 200);
  EXPECT_EQ(At(362, 193), Pattern(0, 0));
}

TEST_F(PostImages, ImageLargerThanTheScreenNeedsAModeThatFitsIt) {
  Boot();
  gPostFitSwitch = 0;
  gPostDrawCounter = 1;
  gPostDrawnRegion = {};
  const Bytes large = MakeBmp(1200, 1000, 24, {}, Pattern);
  UINT64 w = 0, h = 0;
  FillScreen(0x123456);
  ASSERT_EQ(DrawPostImage(large.data(), large.size(), POST_PLACE_CENTER, 0, 0, FALSE, &w, &h), EFI_SUCCESS);
  EXPECT_EQ(w, 1200u);
  EXPECT_EQ(At(512, 384), 0x123456u);  // not drawn
  EXPECT_EQ(gPostDrawCounter, 1);
  // Allowed to change the mode: 1280 x 1024 is the nearest and holds it.
  ASSERT_EQ(DrawPostImage(large.data(), large.size(), POST_PLACE_CENTER, 0, 0, TRUE, &w, &h), EFI_SUCCESS);
  EXPECT_EQ(emu::console::ScreenWidth(), 1280u);
  ExpectRegion(40, 12, 1200, 1000);
  // Neither BMP nor JPEG.
  const uint8_t other[] = {'G', 'I', 'F', '8'};
  EXPECT_EQ(DrawPostImage(other, sizeof other, 0, 0, 0, FALSE, &w, &h), EFI_UNSUPPORTED);
}

TEST(PostImageScale, TwoByTwoToFourByFourExactly) {
  // Byte 0 of the source: 0, 100 / 200, 40; bytes 1 and 2 follow suit at half and a quarter.
  const uint8_t values[4] = {0, 100, 200, 40};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL source[4];
  for (int i = 0; i < 4; ++i) source[i] = {values[i], uint8_t(values[i] / 2), uint8_t(values[i] / 4), 0};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL out[16];
  memset(out, 0xEE, sizeof out);
  ScaleImageBilinear(source, 2, 2, out, 4, 4);
  // Steps of 128/256; the last column and row repeat the source's last ones.
  const uint8_t expected[16] = {0, 50, 100, 100, 100, 85, 70, 70, 200, 120, 40, 40, 200, 120, 40, 40};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(out[i].Blue, expected[i]) << i;
    EXPECT_EQ(out[i].Reserved, 0xEE) << i;  // not written
  }
  EXPECT_EQ(out[5].Green, 42);
  // One source pixel stretched: every neighbour is that pixel.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL one = {7, 8, 9, 0}, wide[6];
  ScaleImageBilinear(&one, 1, 1, wide, 3, 2);
  for (const auto &p : wide) EXPECT_EQ(p.Blue + p.Green + p.Red, 24);
}

// The formula applied pixel by pixel, as written: the scaler must give the same bytes.
void ReferenceBilinear(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *source, uint64_t sw, uint64_t sh,
                       EFI_GRAPHICS_OUTPUT_BLT_PIXEL *destination, uint64_t dw, uint64_t dh) {
  const uint64_t stepX = sw * 256 / dw, stepY = sh * 256 / dh;
  const auto *in = reinterpret_cast<const uint8_t *>(source);
  auto *out = reinterpret_cast<uint8_t *>(destination);
  for (uint64_t r = 0; r < dh; ++r)
    for (uint64_t c = 0; c < dw; ++c) {
      const uint64_t px = c * stepX, py = r * stepY;
      const uint64_t sx = std::min(px >> 8, sw - 1), sy = std::min(py >> 8, sh - 1);
      const uint64_t sx1 = std::min(sx + 1, sw - 1), sy1 = std::min(sy + 1, sh - 1);
      const int fx = int(px & 0xFF), fy = int(py & 0xFF);
      for (int b = 0; b < 3; ++b) {
        const int p00 = in[4 * (sy * sw + sx) + b], p01 = in[4 * (sy * sw + sx1) + b];
        const int p10 = in[4 * (sy1 * sw + sx) + b], p11 = in[4 * (sy1 * sw + sx1) + b];
        const int top = p00 * 256 + fx * (p01 - p00), bottom = p10 * 256 + fx * (p11 - p10);
        out[4 * (r * dw + c) + b] = uint8_t((top * 256 + fy * (bottom - top)) >> 16);
      }
    }
}

// Without boot services the scaler goes a strip of columns at a time; with them it takes every
// strip's tables from the pool and goes a whole row at a time. Both give the formula's bytes.
TEST(PostImageScale, EveryByteAsTheFormulaGivesIt) {
  struct Case {
    uint64_t sw, sh, dw, dh;
  };
  // The board's logo and badge fits, shrinking, steps that land past the last column or row,
  // widths across and beyond one strip of columns, single rows and columns, the same size.
  const Case cases[] = {{640, 320, 768, 384}, {480, 48, 768, 76}, {1200, 1000, 409, 341}, {3, 7, 1000, 5},
                        {257, 3, 513, 9},     {1, 9, 700, 2},     {9, 1, 2, 300},         {100, 60, 100, 60},
                        {255, 255, 256, 1024}, {1024, 768, 1, 1}};
  EFI_BOOT_SERVICES *const before = gBS;
  for (const bool pool : {false, true}) {
    SCOPED_TRACE(pool ? "row by row, with the pool" : "strip by strip, without boot services");
    gBS = pool ? emu::core::CreateSystemTable()->BootServices : nullptr;
    const uint64_t mark = pool ? emu::core::PoolMark() : 0;
    uint32_t seed = 12345;
    for (const Case &k : cases) {
      std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> source(k.sw * k.sh);
      for (auto &p : source) {
        seed = seed * 1103515245 + 12345;
        memcpy(&p, &seed, 4);
      }
      std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> got(k.dw * k.dh), want(k.dw * k.dh);
      memset(got.data(), 0x5A, got.size() * 4);
      memset(want.data(), 0x5A, want.size() * 4);
      ScaleImageBilinear(source.data(), k.sw, k.sh, got.data(), k.dw, k.dh);
      ReferenceBilinear(source.data(), k.sw, k.sh, want.data(), k.dw, k.dh);
      EXPECT_EQ(memcmp(got.data(), want.data(), got.size() * 4), 0)
          << k.sw << "x" << k.sh << " to " << k.dw << "x" << k.dh;
    }
    if (pool) {
      EXPECT_GE(emu::core::PoolMark() - mark, std::size(cases)) << "the tables came from the pool";
      EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u) << "and went back to it";
      emu::core::DestroySystemTable();
    }
  }
  gBS = before;
}

TEST_F(PostImages, CaptureOfTheDrawnRegionAsA24BitBmp) {
  Boot();
  EXPECT_EQ(CaptureScreenToBmp(), nullptr);  // nothing drawn: no picture
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> picture(5 * 3);
  for (uint32_t i = 0; i < picture.size(); ++i) picture[i] = {uint8_t(i), uint8_t(i + 100), uint8_t(i + 200), 0};
  gPostDrawCounter = 1;
  BltImageAtPlacement(picture.data(), POST_PLACE_LEFT_TOP, 5, 3, 10, 20, 5);
  const uint64_t mark = emu::core::PoolMark();
  const uint8_t *bmp = static_cast<const uint8_t *>(CaptureScreenToBmp());
  ASSERT_NE(bmp, nullptr);
  EXPECT_GE(emu::core::GetPoolStatsSince(mark).liveBytes, 4194304u);
  auto u32 = [&](size_t at) { return uint32_t(bmp[at]) | bmp[at + 1] << 8 | bmp[at + 2] << 16 | uint32_t(bmp[at + 3]) << 24; };
  auto u16 = [&](size_t at) { return uint32_t(bmp[at]) | bmp[at + 1] << 8; };
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // Rows of 5 x 3 bytes padded to 16.
  EXPECT_EQ(u32(2), 54u + 16 * 3);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 5u);
  EXPECT_EQ(u32(22), 3u);
  EXPECT_EQ(u16(26), 1u);
  EXPECT_EQ(u16(28), 24u);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(u32(34), 16u * 3);
  for (uint32_t fileRow = 0; fileRow < 3; ++fileRow) {
    const uint8_t *row = bmp + 54 + 16 * fileRow;
    const uint32_t y = 2 - fileRow;  // bottom-up
    for (uint32_t x = 0; x < 5; ++x) {
      EXPECT_EQ(row[3 * x], uint8_t(y * 5 + x));
      EXPECT_EQ(row[3 * x + 2], uint8_t(y * 5 + x + 200));
    }
    EXPECT_EQ(row[15], 0);  // padding
  }
  FreePool(const_cast<uint8_t *>(bmp));
}

TEST_F(PostImages, CaptureOfATallRegionIsTheWholeFileAndZerosAfterIt) {
  // 1023 x 70: rows of three and a remainder of pixels, more rows than are read at once; the
  // region's left and top edges off zero. Every byte of the 4 MiB is checked.
  Boot();
  const uint32_t width = 1023, height = 70, left = 1, top = 3;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> picture(width * height);
  for (uint32_t i = 0; i < picture.size(); ++i) picture[i] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i * 7), 0x99};
  gPostDrawCounter = 1;
  BltImageAtPlacement(picture.data(), POST_PLACE_LEFT_TOP, width, height, left, top, width);
  ASSERT_EQ(emu::console::ScreenWidth(), 1024u);
  std::vector<uint8_t> expected(4194304, 0);
  const uint32_t rowSize = 3072, fileSize = 54 + rowSize * height;
  const uint8_t header[] = {'B', 'M', uint8_t(fileSize), uint8_t(fileSize >> 8), uint8_t(fileSize >> 16), 0, 0, 0, 0, 0,
                            54, 0, 0, 0, 40, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), 0, 0, height, 0, 0, 0, 1, 0,
                            24, 0, 0, 0, 0, 0, uint8_t(rowSize * height), uint8_t((rowSize * height) >> 8),
                            uint8_t((rowSize * height) >> 16), 0};
  memcpy(expected.data(), header, sizeof header);
  for (uint32_t fileRow = 0; fileRow < height; ++fileRow)
    for (uint32_t x = 0; x < width; ++x) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &p = picture[(height - 1 - fileRow) * width + x];
      uint8_t *at = expected.data() + 54 + fileRow * rowSize + 3 * x;
      at[0] = p.Blue, at[1] = p.Green, at[2] = p.Red;
    }
  const uint8_t *bmp = static_cast<const uint8_t *>(CaptureScreenToBmp());
  ASSERT_NE(bmp, nullptr);
  ASSERT_EQ(emu::core::PoolBlockSize(bmp), expected.size());
  size_t firstDifference = 0;
  while (firstDifference < expected.size() && bmp[firstDifference] == expected[firstDifference]) ++firstDifference;
  EXPECT_EQ(firstDifference, expected.size());
  FreePool(const_cast<uint8_t *>(bmp));
}

TEST_F(PostImages, WholeScreenCaptureAndRestoreInQuietBootOnly) {
  Boot(QuietBootOptions());
  ASSERT_NE(gQuietBoot, 0);
  const uint32_t logo = At(960, 300);
  const uint64_t mark = emu::core::PoolMark();
  UINT64 w = 0, h = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *screen = CaptureGraphicsScreen(&w, &h);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(w, 1920u);
  EXPECT_EQ(h, 1080u);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL grey = {0x40, 0x40, 0x40, 0};
  FillGraphicsRect(0, 0, 1920, 1080, &grey);
  EXPECT_EQ(At(960, 300), 0x404040u);
  RestoreGraphicsScreen(screen, w, h);
  EXPECT_EQ(At(960, 300), logo);
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u) << "the capture is freed";
  // Outside quiet boot neither the capture nor the fill happens.
  gQuietBoot = 0;
  EXPECT_EQ(CaptureGraphicsScreen(&w, &h), nullptr);
  FillGraphicsRect(0, 0, 10, 10, &grey);
  EXPECT_EQ(At(5, 5), 0u);
}

TEST(PostGraphicsEdid, NativeSizeOnlyFromAWholeValidBlock) {
  std::vector<uint8_t> edid = emu::console::BuildEdid(2560, 1440);
  UINT32 w = 0, h = 0;
  ASSERT_TRUE(ReadEdidNativeSize(edid.data(), edid.size(), &w, &h));
  EXPECT_EQ(w, 2560u);
  EXPECT_EQ(h, 1440u);
  EXPECT_FALSE(ReadEdidNativeSize(edid.data(), 127, &w, &h));
  std::vector<uint8_t> header = edid;
  header[3] = 0;
  EXPECT_FALSE(ReadEdidNativeSize(header.data(), header.size(), &w, &h));
  std::vector<uint8_t> notPreferred = edid;
  notPreferred[24] &= ~0x02;
  EXPECT_FALSE(ReadEdidNativeSize(notPreferred.data(), notPreferred.size(), &w, &h));
}

struct ModeCase {
  std::pair<uint32_t, uint32_t> panel;
  uint8_t quietBoot;
  uint32_t width, height;
};

void PrintTo(const ModeCase &c, std::ostream *os) {
  *os << "panel " << c.panel.first << "x" << c.panel.second << ", quiet boot " << int(c.quietBoot);
}

class PostModeFromTheEdid : public PostImages, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PostModeFromTheEdid, PicksTheNativeModeItsProportionsOr1024x768) {
  const ModeCase &c = GetParam();
  emu::MachineOptions options;
  options.screen = {800, 600};
  options.panel = c.panel;
  options.quietBootMode = c.quietBoot;
  options.boardLogos = false;  // the logo screen itself selects no mode then
  Boot(options);
  FillScreen(0x00FF00);
  SelectPostGraphicsMode();
  EXPECT_EQ(emu::console::ScreenWidth(), c.width);
  EXPECT_EQ(emu::console::ScreenHeight(), c.height);
  EXPECT_EQ(At(10, 10), 0u) << "the screen is cleared";
}

INSTANTIATE_TEST_SUITE_P(Panels, PostModeFromTheEdid,
                         ::testing::Values(ModeCase{{1920, 1080}, 2, 1920, 1080},  // a mode of the native size
                                           ModeCase{{1280, 720}, 2, 3840, 2160},   // the last of its proportions
                                           ModeCase{{1366, 768}, 2, 1024, 768},    // neither: 1024 x 768
                                           ModeCase{{1920, 1080}, 1, 800, 600}),  // not the fitted logo: stays
                         [](const auto &info) {
                           const ModeCase &c = info.param;
                           return "panel" + std::to_string(c.panel.first) + "x" + std::to_string(c.panel.second) +
                                  "_quietboot" + std::to_string(c.quietBoot);
                         });

TEST_F(PostImages, NearestModeAndItsTie) {
  Boot();
  // 912 x 684 is 196 from both 800 x 600 and 1024 x 768: the later mode wins.
  UINT64 w = 912, h = 684;
  ASSERT_EQ(SetNearestGraphicsMode(&w, &h), EFI_SUCCESS);
  EXPECT_EQ(w, 1024u);
  EXPECT_EQ(h, 768u);
  w = 5000, h = 5000;
  ASSERT_EQ(SetNearestGraphicsMode(&w, &h), EFI_SUCCESS);
  EXPECT_EQ(emu::console::ScreenWidth(), 3840u);
  w = 0, h = 0;
  ASSERT_EQ(SetNearestGraphicsMode(&w, &h), EFI_SUCCESS);
  EXPECT_EQ(emu::console::ScreenWidth(), 640u);
}

}  // namespace
