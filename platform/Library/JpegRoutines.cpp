// The JPEG routines that both decoders use as they stand: Huffman tables, the inverse DCT and
// the colour conversion.
#include "platform/Library/Jpeg.h"

#include "platform/Library/JpegInternal.h"

CONST UINT8 gJpegZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

UINTN JpegHuffmanTableLength(CONST UINT8 *TableBytes, UINTN Available) {
  if (TableBytes == nullptr || Available < 17) return 0;
  UINTN total = 0;
  UINT32 code = 0;
  for (UINT32 length = 1; length <= 16; ++length) {
    const UINT32 count = TableBytes[length];
    total += count;
    // The codes of one length must fit in that many bits, or the table has more codes than room.
    code += count;
    if (code > (1u << length)) return 0;
    code <<= 1;
  }
  if (total > JPEG_HUFFMAN_MAX_CODES || 17 + total > Available) return 0;
  return 17 + total;
}

UINTN BuildHuffmanTable(UINT16 *Table, CONST UINT8 *TableBytes) {
  CONST UINT8 *symbols = TableBytes + 17;
  UINTN count = 0;
  UINT32 code = 0;
  for (UINT32 length = 1; length <= 16; ++length) {
    for (UINT32 i = 0; i < TableBytes[length] && count < JPEG_HUFFMAN_MAX_CODES; ++i, ++count, ++code) {
      Table[3 * count] = (UINT16)length;
      Table[3 * count + 1] = (UINT16)code;
      Table[3 * count + 2] = symbols[count];
    }
    code <<= 1;
  }
  Table[3 * count] = JPEG_HUFFMAN_END_LENGTH;
  return 3 * count;
}

VOID InverseDct8(INT16 *Values, UINTN Stride) { JpegIdct8(Values, Stride); }

UINT32 YCbCrToRgb(INT16 Y, INT16 Cb, INT16 Cr) {
  return JpegPixel((INT32)Y * 16384, JpegRedTerm(Cr), JpegGreenTerm(Cb, Cr), JpegBlueTerm(Cb));
}
