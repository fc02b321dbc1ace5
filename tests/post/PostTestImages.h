// Images for the POST tests: BMP files built in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/GraphicsPixel.h"

namespace posttest {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes &b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void PutU32(Bytes &b, size_t at, uint32_t v) {
  PutU16(b, at, v & 0xFFFF);
  PutU16(b, at + 2, v >> 16);
}

// A BMP of Bits a pixel; Palette entries (0xRRGGBB, stored as blue, green, red, 0) follow the
// headers; Value(x, y) is the pixel's index, or its 0xRRGGBB colour for 24 and 32 bits. Rows are
// written bottom-up.
inline Bytes MakeBmp(uint32_t width, uint32_t height, uint16_t bits, const std::vector<uint32_t> &palette,
                     const std::function<uint32_t(uint32_t, uint32_t)> &value) {
  const uint32_t stride = (width * bits + 31) / 32 * 4, offset = 54 + 4 * uint32_t(palette.size());
  Bytes b(offset + stride * height, 0);
  b[0] = 'B', b[1] = 'M';
  PutU32(b, 2, uint32_t(b.size()));
  PutU32(b, 10, offset);
  PutU32(b, 14, 40);
  PutU32(b, 18, width);
  PutU32(b, 22, height);
  PutU16(b, 26, 1);
  PutU16(b, 28, bits);
  for (size_t i = 0; i < palette.size(); ++i) PutU32(b, 54 + 4 * i, palette[i]);
  for (uint32_t fileRow = 0; fileRow < height; ++fileRow) {
    uint8_t *row = &b[offset + fileRow * stride];
    const uint32_t y = height - 1 - fileRow;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = value(x, y);
      switch (bits) {
        case 1: row[x / 8] |= uint8_t((v & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = uint8_t(v); break;
        case 24: row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16); break;
        case 32: PutU32(b, offset + fileRow * stride + 4 * x, v | 0xAB000000u); break;
      }
    }
    // Padding bytes that a careless decoder would show.
    for (uint32_t i = (width * bits + 7) / 8; i < stride; ++i) row[i] = 0xEE;
  }
  return b;
}

inline uint32_t Rgb(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &p) {
  return uint32_t(p.Red) << 16 | uint32_t(p.Green) << 8 | p.Blue;
}

}  // namespace posttest
