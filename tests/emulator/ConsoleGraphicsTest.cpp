// Graphics Output over the host frame buffer: modes, QueryMode's pool record, Blt and its
// bounds, and the PNG screenshot.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"

namespace {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

constexpr Pixel kRed = {0, 0, 0xFF, 0};
constexpr Pixel kGreen = {0, 0xFF, 0, 0};

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  void Start(const emu::console::Options &options) {
    emu::core::CreateSystemTable();
    consoles_ = emu::console::Install(options);
    gop_ = consoles_.gop;
  }
  void TearDown() override {
    emu::console::Uninstall();
    emu::core::DestroySystemTable();
  }
  uint32_t At(UINTN x, UINTN y) { return emu::console::FramePixels()[y * gop_->Mode->Info->HorizontalResolution + x]; }
  EFI_STATUS Fill(Pixel colour, UINTN x, UINTN y, UINTN w, UINTN h) {
    return gop_->Blt(gop_, &colour, EfiBltVideoFill, 0, 0, x, y, w, h, 0);
  }

  emu::console::Consoles consoles_;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop_ = nullptr;
};

TEST_F(Graphics, ModesAndQueryMode) {
  struct Expect {
    UINT32 w, h;
  } modes[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}, {3840, 2160}};
  ASSERT_EQ(gop_->Mode->MaxMode, 6u);
  EXPECT_EQ(gop_->Mode->Mode, 2u);  // the firmware starts at 1024 x 768
  for (UINT32 m = 0; m < 6; ++m) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = nullptr;
    uint64_t mark = emu::core::PoolMark();
    ASSERT_EQ(gop_->QueryMode(gop_, m, &size, &info), EFI_SUCCESS);
    EXPECT_EQ(size, sizeof(*info));
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 1u);  // the caller's to free
    EXPECT_EQ(info->HorizontalResolution, modes[m].w);
    EXPECT_EQ(info->VerticalResolution, modes[m].h);
    EXPECT_EQ(info->PixelsPerScanLine, modes[m].w);
    EXPECT_EQ(info->PixelFormat, PixelBlueGreenRedReserved8BitPerColor);
    emu::core::BootServices()->FreePool(info);
  }
  UINTN size;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info;
  EXPECT_EQ(gop_->QueryMode(gop_, 6, &size, &info), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gop_->SetMode(gop_, 6), EFI_UNSUPPORTED);

  // A mode set clears the (new) frame buffer to black and updates the mode record.
  Fill(kRed, 0, 0, 1024, 768);
  ASSERT_EQ(gop_->SetMode(gop_, 1), EFI_SUCCESS);  // 800 x 600
  EXPECT_EQ(gop_->Mode->Mode, 1u);
  EXPECT_EQ(gop_->Mode->Info->HorizontalResolution, 800u);
  EXPECT_EQ(gop_->Mode->FrameBufferSize, 800u * 600 * 4);
  EXPECT_EQ(gop_->Mode->FrameBufferBase, reinterpret_cast<EFI_PHYSICAL_ADDRESS>(emu::console::FramePixels()));
  EXPECT_EQ(At(0, 0), 0u);
  EXPECT_EQ(At(799, 599), 0u);
}

TEST_F(Graphics, ModeListOption) {
  TearDown();
  emu::console::Options options;
  options.graphicsModes = {{640, 480}, {1024, 768}};
  Start(options);
  EXPECT_EQ(gop_->Mode->MaxMode, 2u);
  EXPECT_EQ(gop_->Mode->Info->HorizontalResolution, 640u);
  EXPECT_EQ(emu::console::ScreenHeight(), 480u);
}

TEST_F(Graphics, BltOperations) {
  // Fill uses only the first pixel of the buffer.
  ASSERT_EQ(Fill(kRed, 10, 20, 3, 2), EFI_SUCCESS);
  EXPECT_EQ(At(10, 20), 0xFF0000u);
  EXPECT_EQ(At(12, 21), 0xFF0000u);
  EXPECT_EQ(At(13, 21), 0u);
  EXPECT_EQ(At(10, 22), 0u);

  // BufferToVideo from the middle of a 4-pixel-wide buffer (Delta in bytes).
  std::vector<Pixel> buffer(4 * 3, Pixel{});
  for (int i = 0; i < 12; ++i) buffer[i] = Pixel{UINT8(i), 0, 0, 0};
  ASSERT_EQ(gop_->Blt(gop_, buffer.data(), EfiBltBufferToVideo, 1, 1, 100, 100, 2, 2, 4 * sizeof(Pixel)), EFI_SUCCESS);
  EXPECT_EQ(At(100, 100), 5u);
  EXPECT_EQ(At(101, 100), 6u);
  EXPECT_EQ(At(100, 101), 9u);
  EXPECT_EQ(At(101, 101), 10u);

  // VideoToBltBuffer into an offset of a larger buffer; the rest of the buffer stays.
  std::vector<Pixel> back(4 * 3, kGreen);
  ASSERT_EQ(gop_->Blt(gop_, back.data(), EfiBltVideoToBltBuffer, 100, 100, 2, 1, 2, 2, 4 * sizeof(Pixel)), EFI_SUCCESS);
  EXPECT_EQ(back[1 * 4 + 2].Blue, 5);
  EXPECT_EQ(back[2 * 4 + 3].Blue, 10);
  EXPECT_EQ(back[1 * 4 + 1].Green, 0xFF);

  // Delta 0 means rows of Width pixels.
  std::vector<Pixel> tight(2 * 2);
  ASSERT_EQ(gop_->Blt(gop_, tight.data(), EfiBltVideoToBltBuffer, 100, 100, 0, 0, 2, 2, 0), EFI_SUCCESS);
  EXPECT_EQ(tight[3].Blue, 10);

  // VideoToVideo with overlapping rectangles, downwards and to the right.
  for (UINTN y = 0; y < 4; ++y) Fill(Pixel{UINT8(y + 1), 0, 0, 0}, 200, 200 + y, 4, 1);
  ASSERT_EQ(gop_->Blt(gop_, nullptr, EfiBltVideoToVideo, 200, 200, 201, 201, 4, 4, 0), EFI_SUCCESS);
  EXPECT_EQ(At(201, 201), 1u);
  EXPECT_EQ(At(204, 204), 4u);
  EXPECT_EQ(At(200, 200), 1u);  // outside the destination
  // and upwards.
  ASSERT_EQ(gop_->Blt(gop_, nullptr, EfiBltVideoToVideo, 201, 201, 201, 200, 4, 4, 0), EFI_SUCCESS);
  EXPECT_EQ(At(201, 200), 1u);
  EXPECT_EQ(At(204, 203), 4u);
}

// Black over whole rows gives pages back and writes only the partial pages at the run's ends:
// every pixel inside turns black, none outside changes, and a page handed back can be drawn on
// again.
TEST_F(Graphics, BlackFillsClearExactlyTheirRectangle) {
  const UINTN w = gop_->Mode->Info->HorizontalResolution, h = gop_->Mode->Info->VerticalResolution;
  const Pixel kBlack = {0, 0, 0, 0};
  auto expectRows = [&](UINTN from, UINTN to, uint32_t colour) {
    for (UINTN y = from; y < to; ++y)
      for (UINTN x : {UINTN{0}, w / 3, w - 1}) ASSERT_EQ(At(x, y), colour) << x << "," << y;
  };
  ASSERT_EQ(Fill(kRed, 0, 0, w, h), EFI_SUCCESS);
  ASSERT_EQ(Fill(kBlack, 0, 3, w, 301), EFI_SUCCESS);  // rows 3 to 303: not on page edges
  expectRows(0, 3, 0xFF0000u);
  expectRows(3, 304, 0u);
  expectRows(304, h, 0xFF0000u);
  // One row from its middle, past the page edges inside it.
  ASSERT_EQ(Fill(kBlack, 5, 2, w - 10, 1), EFI_SUCCESS);
  EXPECT_EQ(At(4, 2), 0xFF0000u);
  EXPECT_EQ(At(5, 2), 0u);
  EXPECT_EQ(At(w - 6, 2), 0u);
  EXPECT_EQ(At(w - 5, 2), 0xFF0000u);
  // A narrow black rectangle over many rows is written, not handed back.
  ASSERT_EQ(Fill(kBlack, 10, 400, 2, 50), EFI_SUCCESS);
  EXPECT_EQ(At(9, 420), 0xFF0000u);
  EXPECT_EQ(At(11, 420), 0u);
  EXPECT_EQ(At(12, 420), 0xFF0000u);
  // Drawn on again after its pages went back.
  ASSERT_EQ(Fill(kGreen, 0, 100, w, 1), EFI_SUCCESS);
  expectRows(100, 101, 0x00FF00u);
  expectRows(101, 304, 0u);
}

TEST_F(Graphics, BltRectanglesAreBoundsChecked) {
  std::vector<Pixel> buffer(64 * 64, kGreen);
  const UINTN big = ~UINTN{0} - 1;
  struct Case {
    const char *what;
    EFI_GRAPHICS_OUTPUT_BLT_OPERATION op;
    UINTN sx, sy, dx, dy, w, h, delta;
    bool nullBuffer;
  } cases[] = {
      {"fill past the right edge", EfiBltVideoFill, 0, 0, 1020, 0, 5, 1, 0, false},
      {"fill past the bottom", EfiBltVideoFill, 0, 0, 0, 760, 1, 9, 0, false},
      {"fill wrapping around", EfiBltVideoFill, 0, 0, big, 0, 4, 1, 0, false},
      {"fill without a buffer", EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0, true},
      {"zero width", EfiBltVideoFill, 0, 0, 0, 0, 0, 1, 0, false},
      {"zero height", EfiBltBufferToVideo, 0, 0, 0, 0, 1, 0, 0, false},
      {"to video past the edge", EfiBltBufferToVideo, 0, 0, 1000, 0, 25, 1, 0, false},
      {"to video, source past its row", EfiBltBufferToVideo, 60, 0, 0, 0, 8, 1, 64 * 4, false},
      {"to video, odd delta", EfiBltBufferToVideo, 0, 0, 0, 0, 8, 2, 8 * 4 + 1, false},
      {"from video past the bottom", EfiBltVideoToBltBuffer, 0, 767, 0, 0, 1, 2, 0, false},
      {"from video, destination past its row", EfiBltVideoToBltBuffer, 0, 0, 60, 0, 8, 1, 64 * 4, false},
      {"video to video, source outside", EfiBltVideoToVideo, 1024, 0, 0, 0, 1, 1, 0, true},
      {"video to video, destination outside", EfiBltVideoToVideo, 0, 0, 0, 768, 1, 1, 0, true},
      {"unknown operation", EfiGraphicsOutputBltOperationMax, 0, 0, 0, 0, 1, 1, 0, false},
  };
  for (const Case &c : cases) {
    Fill(kRed, 1000, 760, 24, 8);
    EXPECT_EQ(gop_->Blt(gop_, c.nullBuffer ? nullptr : buffer.data(), c.op, c.sx, c.sy, c.dx, c.dy, c.w, c.h, c.delta),
              EFI_INVALID_PARAMETER)
        << c.what;
    EXPECT_EQ(At(0, 0), 0u) << c.what;
    EXPECT_EQ(At(1023, 767), 0xFF0000u) << c.what;
  }
  // The largest legal rectangles pass.
  EXPECT_EQ(Fill(kGreen, 0, 0, 1024, 768), EFI_SUCCESS);
  EXPECT_EQ(gop_->Blt(gop_, nullptr, EfiBltVideoToVideo, 1023, 767, 0, 0, 1, 1, 0), EFI_SUCCESS);
}

// Reads a PNG back; false when libpng rejects it.
bool ReadPng(const std::string &path, uint32_t *width, uint32_t *height, std::vector<uint8_t> *rgb) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
      rgb->resize(size_t(*width) * *height * 3);
      for (uint32_t y = 0; y < *height; ++y) png_read_row(png, rgb->data() + size_t(y) * *width * 3, nullptr);
      png_read_end(png, nullptr);
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

TEST_F(Graphics, ScreenshotIsAReadablePng) {
  auto *out = consoles_.conOut;
  out->SetMode(out, 2);
  out->SetAttribute(out, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));
  out->ClearScreen(out);
  out->OutputString(out, const_cast<CHAR16 *>(u"BIOS Setup Utility \u2500\u2500 \u4E2D\u6587"));
  std::string path = (std::filesystem::temp_directory_path() / "console-screenshot-test.png").string();
  ASSERT_TRUE(emu::console::SaveScreenshot(path));
  EXPECT_TRUE(emu::TraceContains("screenshot"));

  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(ReadPng(path, &w, &h, &rgb));
  EXPECT_EQ(w, 1024u);
  EXPECT_EQ(h, 768u);
  auto px = [&](uint32_t x, uint32_t y) {
    const uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  // Cell (0,0) at (112,136): its corner is the blue background, and the 'B' has white pixels.
  EXPECT_EQ(px(112, 136), 0x0000AAu);
  int white = 0;
  for (uint32_t y = 136; y < 152; ++y)
    for (uint32_t x = 112; x < 120; ++x) white += px(x, y) == 0xFFFFFFu;
  EXPECT_GT(white, 10);
  EXPECT_FALSE(emu::console::SaveScreenshot("/nonexistent-folder/shot.png"));
  std::filesystem::remove(path);
}

}  // namespace
