/*
 * Encodes pictures held in memory as complete PPM or BMP files in byte vectors, and writes such
 * vectors to disk. Each encoder emits its header first and then the pixels; PPM keeps the stored
 * top-down order, while both BMP encoders walk the rows from last to first. The sizes in the BMP
 * header are computed before any pixel is written, so they hold only if the row loops and PadRow
 * produce exactly that many bytes.
 */
#include "tools/logos/ImageFiles.h"

#include <cstdio>
#include <fstream>

namespace logos {
namespace {

void PutU16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t> &out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// File header and information header; rows bottom-up, padded to 4 bytes.
std::vector<uint8_t> BmpHeaders(int width, int height, int bits, size_t paletteEntries) {
  // Rounds the row's bits up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) /
  // 32 = 3 words, so 12 bytes.
  const uint32_t stride = (uint32_t(width) * bits + 31) / 32 * 4;
  const uint32_t offset = 54 + uint32_t(paletteEntries) * 4;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  PutU32(out, offset + stride * uint32_t(height));
  PutU32(out, 0);
  PutU32(out, offset);
  PutU32(out, 40);
  PutU32(out, uint32_t(width));
  PutU32(out, uint32_t(height));
  PutU16(out, 1);
  PutU16(out, uint32_t(bits));
  PutU32(out, 0);                         // no compression
  PutU32(out, stride * uint32_t(height));
  PutU32(out, 2835);                      // 72 dpi
  PutU32(out, 2835);
  PutU32(out, uint32_t(paletteEntries));
  PutU32(out, 0);
  return out;
}

// Padding counts from the row's own start, because the 54 header bytes are not a multiple of 4 and
// the total size would give the wrong remainder.
void PadRow(std::vector<uint8_t> &out, size_t rowStart) {
  while ((out.size() - rowStart) % 4 != 0) out.push_back(0);
}

}  // namespace

std::vector<uint8_t> EncodePpm(const RgbImage &image) {
  const std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  for (const Rgb &p : image.pixels) {
    out.push_back(p.r);
    out.push_back(p.g);
    out.push_back(p.b);
  }
  return out;
}

std::vector<uint8_t> EncodeBmp24(const RgbImage &image) {
  std::vector<uint8_t> out = BmpHeaders(image.width, image.height, 24, 0);
  for (int y = image.height - 1; y >= 0; --y) {
    const size_t rowStart = out.size();
    for (int x = 0; x < image.width; ++x) {
      const Rgb &p = image.At(x, y);
      out.push_back(p.b);
      out.push_back(p.g);
      out.push_back(p.r);
    }
    PadRow(out, rowStart);
  }
  return out;
}

std::vector<uint8_t> EncodeBmpIndexed(const IndexedImage &image) {
  std::vector<uint8_t> out = BmpHeaders(image.width, image.height, image.bits, image.palette.size());
  for (const Rgb &p : image.palette) {
    out.push_back(p.b);
    out.push_back(p.g);
    out.push_back(p.r);
    out.push_back(0);
  }
  for (int y = image.height - 1; y >= 0; --y) {
    const size_t rowStart = out.size();
    const uint8_t *row = &image.indices[size_t(y) * image.width];
    if (image.bits == 8) {
      out.insert(out.end(), row, row + image.width);
    } else {
      // Two pixels share a byte, the left one in the high nibble. With an odd width the last low
      // nibble is 0: 5 pixels give 3 bytes, which PadRow extends to 4.
      for (int x = 0; x < image.width; x += 2)
        out.push_back(uint8_t((row[x] & 15) << 4 | (x + 1 < image.width ? row[x + 1] & 15 : 0)));
    }
    PadRow(out, rowStart);
  }
  return out;
}

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open leaves the stream in a failed state, so the write does nothing and this returns
  // false.
  return bool(file);
}

}  // namespace logos
