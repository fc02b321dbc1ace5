// Writers of the uncompressed image files that the build makes: binary PPM (the input of
// cjpeg) and BMP with a 40-byte information header at 4, 8 and 24 bits a pixel.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace logos {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// Pixels row by row from the top.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb &At(int x, int y) { return pixels[size_t(y) * width + x]; }
  const Rgb &At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Colour-table indices row by row from the top, with the table.
struct IndexedImage {
  int width = 0, height = 0, bits = 8;  // 4 or 8
  std::vector<uint8_t> indices;
  std::vector<Rgb> palette;
};

std::vector<uint8_t> EncodePpm(const RgbImage &image);
std::vector<uint8_t> EncodeBmp24(const RgbImage &image);
std::vector<uint8_t> EncodeBmpIndexed(const IndexedImage &image);
bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace logos
