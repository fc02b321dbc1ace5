// The toolkit's image loading on the emulated machine: its firmware volume (with the placeholder
// image), its image provider, and the driver-core globals that the system's BMP decoder takes
// its pool memory through. Also small encoded images made in memory.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/Globals.h"
#include "gui/GuiPlatform.h"

namespace guitest {

inline std::vector<uint8_t> ReadFileBytes(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PNG of the given libpng colour type and depth; Pixel(x, y) gives 0xAARRGGBB, of which the
// type keeps what it can hold (palette images: up to 256 colours, with tRNS for alpha).
inline std::vector<uint8_t> MakePng(uint32_t Width, uint32_t Height, int ColourType, int Depth, bool Interlaced,
                                    uint32_t (*Pixel)(uint32_t, uint32_t)) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto *o = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, Width, Height, Depth, ColourType, Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  std::vector<uint32_t> colours;
  if (ColourType == PNG_COLOR_TYPE_PALETTE) {
    for (uint32_t y = 0; y < Height; ++y)
      for (uint32_t x = 0; x < Width; ++x) {
        uint32_t c = Pixel(x, y);
        bool known = false;
        for (uint32_t k : colours) known |= k == c;
        if (!known) colours.push_back(c);
      }
    for (uint32_t c : colours) {
      palette.push_back({png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
      alphas.push_back(png_byte(c >> 24));
    }
    png_set_PLTE(png, info, palette.data(), (int)palette.size());
    png_set_tRNS(png, info, alphas.data(), (int)alphas.size(), nullptr);
  }
  png_write_info(png, info);
  const int channels = ColourType == PNG_COLOR_TYPE_GRAY ? 1 : ColourType == PNG_COLOR_TYPE_RGB ? 3
                       : ColourType == PNG_COLOR_TYPE_RGBA ? 4 : 1;
  const int bytes = Depth == 16 ? 2 : 1;
  std::vector<std::vector<png_byte>> rows(Height, std::vector<png_byte>(Width * channels * bytes));
  for (uint32_t y = 0; y < Height; ++y)
    for (uint32_t x = 0; x < Width; ++x) {
      uint32_t c = Pixel(x, y);
      uint8_t v[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)};
      if (ColourType == PNG_COLOR_TYPE_PALETTE) {
        for (size_t k = 0; k < colours.size(); ++k)
          if (colours[k] == c) v[0] = uint8_t(k);
      }
      for (int ch = 0; ch < channels; ++ch)
        for (int b = 0; b < bytes; ++b) rows[y][(x * channels + ch) * bytes + b] = v[ch];
    }
  std::vector<png_bytep> pointers;
  for (auto &row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

class ImageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::MachineOptions options;
    options.boardDisks = false;
    options.legacyBios = false;
    machine_ = std::make_unique<emu::Machine>(options);
    GuiSetPlatform(machine_->SystemTable());
    gGuiImageHandle = machine_->DriverImageHandle();
    // The system's BMP decoder allocates through the driver core.
    gST = machine_->SystemTable();
    gBS = machine_->BootServices();
  }
  void TearDown() override {
    machine_.reset();
    gGuiImageHandle = nullptr;
  }
  std::unique_ptr<emu::Machine> machine_;
};

}  // namespace guitest
