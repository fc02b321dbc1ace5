// A literal, slow reading of the baseline JPEG decoding steps (bit by bit, Huffman codes found
// by searching the triple table, the transform and the colour conversion through the public
// routines), used to check the fast scan decoder pixel for pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Library/Jpeg.h"

namespace jpegref {

struct Reader {
  const uint8_t *data;
  size_t size, pos;
  uint32_t current = 0, used = 8;

  uint8_t Fetch() { return pos < size ? data[pos++] : 0; }
  uint32_t Bit() {
    if (used == 8) {
      uint8_t b = Fetch();
      if (b == 0xFF) {
        const uint8_t next = Fetch();
        if (next != 0x00) b = Fetch();  // a marker in the scan: skipped, the byte after it taken
      }
      current = b;
      used = 0;
    }
    return (current >> (7 - used++)) & 1;
  }
};

// {length, code, symbol} triples ended by 17; the symbol, or -1 after 16 bits without a match.
inline int DecodeSymbol(Reader &r, const uint16_t *table) {
  uint32_t code = 0;
  for (uint32_t length = 1; length <= 16; ++length) {
    code = code << 1 | r.Bit();
    for (const uint16_t *t = table; t[0] <= length; t += 3)
      if (t[0] == length && t[1] == code) return t[2];
  }
  return -1;
}

inline int Extend(Reader &r, uint32_t size) {
  if (size == 0) return 0;
  uint32_t bits = 0;
  for (uint32_t i = 0; i < size; ++i) bits = bits << 1 | r.Bit();
  return bits < (1u << (size - 1)) ? int(bits) - int((1u << size) - 1) : int(bits);
}

inline void Block(Reader &r, const uint16_t *dc, const uint16_t *ac, int16_t *predictor, const uint8_t *quant,
                  int16_t *out, bool levelShift) {
  int16_t zz[64] = {};
  int s = DecodeSymbol(r, dc);
  zz[0] = int16_t(s > 0 ? Extend(r, uint32_t(s) & 15) : 0);
  for (uint32_t k = 1; k < 64;) {
    s = DecodeSymbol(r, ac);
    if (s <= 0) break;
    k += uint32_t(s) >> 4;
    const int value = Extend(r, uint32_t(s) & 15);
    if (k < 64) zz[k] = int16_t(value);
    ++k;
  }
  *predictor = int16_t(*predictor + zz[0]);
  zz[0] = *predictor;
  for (int i = 0; i < 64; ++i) zz[i] = int16_t(zz[i] * quant[i]);
  for (int i = 0; i < 64; ++i) out[gJpegZigZag[i]] = zz[i];
  for (int row = 0; row < 8; ++row) InverseDct8(out + 8 * row, 1);
  for (int column = 0; column < 8; ++column) InverseDct8(out + column, 8);
  if (levelShift)
    for (int i = 0; i < 64; ++i) out[i] = int16_t(out[i] + 128);
}

// Decodes into 32-bit pixels (blue in byte 0) of RowLength x RowCount.
inline std::vector<uint32_t> Decode(const uint8_t *data, size_t size, const JPEG_IMAGE_INFO &info, size_t rowLength,
                                    size_t rowCount) {
  std::vector<uint32_t> out(rowLength * rowCount, 0);
  std::vector<uint16_t> tables[4];
  for (int i = 0; i < 4; ++i) {
    tables[i].resize(JPEG_HUFFMAN_TABLE_WORDS);
    BuildHuffmanTable(tables[i].data(), info.Huffman[i]);
  }
  const size_t side = info.Sampling[0] == 0x22 ? 16 : 8, lumaBlocks = side == 16 ? 4 : 1;
  Reader r{data, size, info.ScanOffset};
  int16_t predictors[3] = {};
  int16_t blocks[6][64];
  size_t units = 0;
  for (size_t uy = 0; uy < (info.Height + side - 1) / side; ++uy)
    for (size_t ux = 0; ux < (info.Width + side - 1) / side; ++ux) {
      for (size_t b = 0; b < lumaBlocks; ++b)
        Block(r, tables[JPEG_DC0].data(), tables[JPEG_AC0].data(), &predictors[0], info.Quant[0], blocks[b], true);
      Block(r, tables[JPEG_DC1].data(), tables[JPEG_AC1].data(), &predictors[1], info.Quant[1], blocks[4], false);
      Block(r, tables[JPEG_DC1].data(), tables[JPEG_AC1].data(), &predictors[2], info.Quant[1], blocks[5], false);
      for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x) {
          const size_t px = ux * side + x, py = uy * side + y;
          if (px >= rowLength || py >= rowCount) continue;
          const int16_t luma = blocks[(y / 8) * (side / 8) + x / 8][(y % 8) * 8 + x % 8];
          const size_t c = side == 16 ? (y / 2) * 8 + x / 2 : y * 8 + x;
          out[py * rowLength + px] = YCbCrToRgb(luma, blocks[4][c], blocks[5][c]);
        }
      ++units;
      if (info.RestartInterval != 0 && units % info.RestartInterval == 0 && r.pos + 1 < size &&
          data[r.pos] == 0xFF && data[r.pos + 1] >= 0xD0 && data[r.pos + 1] <= 0xD7) {
        r.pos += 2;
        r.used = 8;
        predictors[0] = predictors[1] = predictors[2] = 0;
      }
    }
  return out;
}

}  // namespace jpegref
