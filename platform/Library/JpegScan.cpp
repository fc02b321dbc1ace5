// The scan decoder of the JPEG core: Huffman decoding through lookup tables built from the
// canonical code table, dequantisation in natural order, the inverse DCT with shortcuts for
// rows and blocks that hold only zeros after their first value (their results are the full
// transform's), and the colour conversion straight into the caller's buffer.
#include "platform/Library/BaseMemory.h"
#include "platform/Library/Jpeg.h"
#include "platform/Library/JpegInternal.h"

namespace {

constexpr UINT32 kFastBits = JPEG_HUFFMAN_FAST_BITS;
// Blocks are cleared by copying this one: compilers make the copy eight vector stores, where a
// fill of 128 bytes at an unknown alignment becomes a string instruction that costs more to
// start than the stores do.
CONST INT16 kZeroBlock[64] = {};

// ---- Tables ------------------------------------------------------------------------------------

VOID BuildHuffmanDecoder(JPEG_HUFFMAN_DECODER *Table, CONST UINT8 *TableBytes) {
  const UINTN codes = BuildHuffmanTable(Table->Codes, TableBytes) / 3;
  ZeroMem(Table->Fast, sizeof Table->Fast);
  for (UINT32 length = 0; length <= JPEG_HUFFMAN_END_LENGTH; ++length) {
    Table->MinCode[length] = 0;
    Table->MaxCode[length] = -1;
    Table->FirstIndex[length] = 0;
  }
  for (UINTN i = 0; i < codes; ++i) {
    const UINT32 length = Table->Codes[3 * i], code = Table->Codes[3 * i + 1];
    const UINT8 symbol = (UINT8)Table->Codes[3 * i + 2];
    Table->Symbols[i] = symbol;
    if (length <= kFastBits) {
      const UINT32 first = code << (kFastBits - length), spread = 1u << (kFastBits - length);
      for (UINT32 j = 0; j < spread; ++j) Table->Fast[first + j] = (UINT16)(length << 8 | symbol);
    }
    if (Table->MaxCode[length] < 0) {
      Table->MinCode[length] = (INT32)code;
      Table->FirstIndex[length] = (INT32)i;
    }
    Table->MaxCode[length] = (INT32)code;
  }
  // A code and its value bits within the fast bits: the value is read from the same peek.
  for (UINT32 bits = 0; bits < (1u << kFastBits); ++bits) {
    Table->FastValue[bits] = 0;
    const UINT16 entry = Table->Fast[bits];
    const UINT32 length = entry >> 8, symbol = entry & 0xFF, size = symbol & 15;
    if (entry == 0 || size == 0 || length + size > kFastBits) continue;
    const UINT32 raw = (bits >> (kFastBits - length - size)) & ((1u << size) - 1);
    const INT32 value = raw < (1u << (size - 1)) ? (INT32)raw - (INT32)((1u << size) - 1) : (INT32)raw;
    Table->FastValue[bits] = (INT32)((UINT32)value << 16 | (symbol >> 4) << 8 | (length + size));
  }
}

// ---- Bits --------------------------------------------------------------------------------------

// Tops the bit buffer up to at least 57 bits. A stuffed 0xFF 0x00 gives 0xFF; a restart marker
// stops the reader when restarts are on (the unit counter takes it); any other 0xFF pair is
// skipped with the byte after it taken as data. Past the end, and at a pending marker, the
// reader gives zero bits.
VOID FillBits(JPEG_DECODER *D) {
  while (D->BitCount <= 56) {
    UINT32 byte = 0;
    if (!D->MarkerPending && D->Position < D->Size) {
      byte = D->Data[D->Position];
      if (byte != 0xFF) {
        ++D->Position;
      } else if (D->Size - D->Position < 2) {
        D->Position = D->Size;
        byte = 0;
      } else {
        const UINT8 next = D->Data[D->Position + 1];
        if (next == 0x00) {
          D->Position += 2;
        } else if (next >= 0xD0 && next <= 0xD7 && D->RestartInterval != 0) {
          D->MarkerPending = TRUE;
          byte = 0;
        } else if (D->Size - D->Position < 3) {
          D->Position = D->Size;
          byte = 0;
        } else {
          byte = D->Data[D->Position + 2];
          D->Position += 3;
        }
      }
    }
    D->Bits |= (UINT64)byte << (56 - D->BitCount);
    D->BitCount += 8;
  }
}

inline VOID SkipBits(JPEG_DECODER *D, UINT32 Count) {
  D->Bits <<= Count;
  D->BitCount -= Count;
}

// The next symbol, or -1 when no code of up to 16 bits matches (corrupt data: 16 bits are
// dropped). Leaves at least 16 bits in the buffer for the value that follows.
inline INT32 DecodeSymbol(JPEG_DECODER *D, CONST JPEG_HUFFMAN_DECODER *Table) {
  if (D->BitCount < 32) FillBits(D);
  const UINT16 entry = Table->Fast[D->Bits >> (64 - kFastBits)];
  if (entry != 0) {
    SkipBits(D, entry >> 8);
    return entry & 0xFF;
  }
  const UINT32 bits16 = (UINT32)(D->Bits >> 48);
  for (UINT32 length = kFastBits + 1; length <= 16; ++length) {
    const INT32 code = (INT32)(bits16 >> (16 - length));
    if (code <= Table->MaxCode[length] && code >= Table->MinCode[length]) {
      SkipBits(D, length);
      return Table->Symbols[Table->FirstIndex[length] + code - Table->MinCode[length]];
    }
  }
  SkipBits(D, 16);
  return -1;
}

// Size (1-15) more bits as a signed value (T.81 F.2.2.1, EXTEND).
inline INT32 ReceiveExtend(JPEG_DECODER *D, UINT32 Size) {
  const UINT32 bits = (UINT32)(D->Bits >> (64 - Size));
  SkipBits(D, Size);
  return bits < (1u << (Size - 1)) ? (INT32)bits - (INT32)((1u << Size) - 1) : (INT32)bits;
}

// ---- Blocks ------------------------------------------------------------------------------------

// Decodes one block into Out (natural order, dequantised with 16-bit products) and returns the
// mask of its rows that hold a non-zero coefficient.
UINT32 DecodeBlock(JPEG_DECODER *D, CONST JPEG_HUFFMAN_DECODER *Dc, CONST JPEG_HUFFMAN_DECODER *Ac,
                   INT16 *Predictor, CONST UINT8 *Quant, INT16 *Out) {
  CopyMem(Out, kZeroBlock, sizeof kZeroBlock);
  INT32 symbol = DecodeSymbol(D, Dc);
  INT32 difference = 0;
  if (symbol > 0 && (symbol & 15) != 0) difference = ReceiveExtend(D, (UINT32)symbol & 15);
  *Predictor = (INT16)(*Predictor + (INT16)difference);
  Out[0] = (INT16)(*Predictor * Quant[0]);
  UINT32 rows = Out[0] != 0 ? 1u : 0u;
  for (UINT32 k = 1; k < 64; ++k) {
    if (D->BitCount < 32) FillBits(D);
    const INT32 fast = Ac->FastValue[D->Bits >> (64 - kFastBits)];
    if (fast != 0) {
      SkipBits(D, (UINT32)fast & 0xFF);
      k += ((UINT32)fast >> 8) & 0xFF;
      if (k >= 64) break;
      const INT16 coefficient = (INT16)((INT16)(fast >> 16) * Quant[k]);
      const UINT32 at = gJpegZigZag[k];
      Out[at] = coefficient;
      if (coefficient != 0) rows |= 1u << (at >> 3);
      continue;
    }
    symbol = DecodeSymbol(D, Ac);
    if (symbol <= 0) break;
    k += (UINT32)symbol >> 4;
    const UINT32 size = (UINT32)symbol & 15;
    const INT32 value = size != 0 ? ReceiveExtend(D, size) : 0;
    if (k >= 64) break;  // past the last coefficient: dropped
    const INT16 coefficient = (INT16)((INT16)value * Quant[k]);
    const UINT32 at = gJpegZigZag[k];
    Out[at] = coefficient;
    if (coefficient != 0) rows |= 1u << (at >> 3);
  }
  return rows;
}

// Rows (stride 1) then columns (stride 8) of InverseDct8, then the level shift of luma. The
// column pass runs the eight columns side by side, which the compiler turns into vector code.
VOID InverseTransform(INT16 *Block, UINT32 Rows, BOOLEAN LevelShift) {
  for (UINT32 r = 0; r < 8; ++r) {
    if (!(Rows & (1u << r))) continue;  // a row of zeros stays zeros
    INT16 *row = Block + 8 * r;
    if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
      const INT16 value = JpegIdctDcOnly(row[0]);
      for (UINT32 c = 0; c < 8; ++c) row[c] = value;
    } else {
      JpegIdct8(row, 1);
    }
  }
  const INT16 shift = LevelShift ? 128 : 0;
  if (Rows <= 1) {
    // Only the first row holds values: every column is a lone first value.
    INT16 first[8];
    for (UINT32 c = 0; c < 8; ++c) first[c] = (INT16)(JpegIdctDcOnly(Block[c]) + shift);
    for (UINT32 r = 0; r < 8; ++r)
      for (UINT32 c = 0; c < 8; ++c) Block[8 * r + c] = first[c];
    return;
  }
  for (UINT32 c = 0; c < 8; ++c) {
    JpegIdct8(Block + c, 8);
    for (UINT32 r = 0; r < 8; ++r) Block[8 * r + c] = (INT16)(Block[8 * r + c] + shift);
  }
}

// ---- Pixels ------------------------------------------------------------------------------------

struct OUTPUT {
  VOID *Pixels;
  UINTN RowLength;
  UINTN RowCount;
};

// Count pixels of one output row from luma values and per-pixel chroma terms.
template <JPEG_OUTPUT_FORMAT Format>
inline VOID StoreRow(CONST OUTPUT &Out, UINTN X, UINTN Y, CONST INT16 *Luma, CONST INT32 *Red, CONST INT32 *Green,
                     CONST INT32 *Blue, UINTN Count) {
  const UINTN at = Y * Out.RowLength + X;
  if (Format == JpegOutputBgrx32) {
    UINT32 *row = (UINT32 *)Out.Pixels + at;
    for (UINTN c = 0; c < Count; ++c) row[c] = JpegPixel(Luma[c] * 16384, Red[c], Green[c], Blue[c]);
  } else {
    UINT8 *row = (UINT8 *)Out.Pixels + 3 * at;
    for (UINTN c = 0; c < Count; ++c) {
      const UINT32 pixel = JpegPixel(Luma[c] * 16384, Red[c], Green[c], Blue[c]);
      row[3 * c] = (UINT8)(pixel >> 16);
      row[3 * c + 1] = (UINT8)(pixel >> 8);
      row[3 * c + 2] = (UINT8)pixel;
    }
  }
}

// A unit of Side x Side pixels at (X, Y), clipped to the output. Each luma pixel takes the
// chroma sample at half its row and column (4:2:0, nearest neighbour) or at its own place.
template <JPEG_OUTPUT_FORMAT Format>
VOID StoreUnit(JPEG_DECODER *D, CONST OUTPUT &Out, UINTN X, UINTN Y, UINTN Side) {
  if (X >= Out.RowLength || Y >= Out.RowCount) return;
  const UINTN width = Out.RowLength - X < Side ? Out.RowLength - X : Side;
  const UINTN height = Out.RowCount - Y < Side ? Out.RowCount - Y : Side;
  CONST INT16 *cb = D->Blocks[4], *cr = D->Blocks[5];
  INT32 red[64], green[64], blue[64];
  for (UINTN i = 0; i < 64; ++i) {
    red[i] = JpegRedTerm(cr[i]);
    green[i] = JpegGreenTerm(cb[i], cr[i]);
    blue[i] = JpegBlueTerm(cb[i]);
  }
  if (Side == 8) {
    for (UINTN r = 0; r < height; ++r)
      StoreRow<Format>(Out, X, Y + r, D->Blocks[0] + 8 * r, red + 8 * r, green + 8 * r, blue + 8 * r, width);
    return;
  }
  for (UINTN r = 0; r < height; r += 2) {
    // One chroma row serves two pixel rows: its terms spread over 16 pixels.
    INT32 rowRed[16], rowGreen[16], rowBlue[16];
    const UINTN chroma = 8 * (r >> 1);
    for (UINTN c = 0; c < 16; ++c) {
      rowRed[c] = red[chroma + (c >> 1)];
      rowGreen[c] = green[chroma + (c >> 1)];
      rowBlue[c] = blue[chroma + (c >> 1)];
    }
    for (UINTN pair = r; pair < r + 2 && pair < height; ++pair) {
      INT16 luma[16];
      CopyMem(luma, D->Blocks[(pair >> 3) * 2] + 8 * (pair & 7), 8 * sizeof(INT16));
      CopyMem(luma + 8, D->Blocks[(pair >> 3) * 2 + 1] + 8 * (pair & 7), 8 * sizeof(INT16));
      StoreRow<Format>(Out, X, Y + pair, luma, rowRed, rowGreen, rowBlue, width);
    }
  }
}

// A block whose transform is one value: only its first coefficient can be non-zero.
BOOLEAN BlockIsFlat(CONST INT16 *Block, UINT32 Rows) {
  return Rows == 0 || (Rows == 1 && (Block[1] | Block[2] | Block[3] | Block[4] | Block[5] | Block[6] | Block[7]) == 0);
}

// StoreUnit for a unit whose blocks are all flat: each luma block is one pixel value over its
// 8 x 8 pixels (the same value StoreUnit computes for each of them).
template <JPEG_OUTPUT_FORMAT Format>
VOID StoreFlatUnit(JPEG_DECODER *D, CONST OUTPUT &Out, UINTN X, UINTN Y, UINTN Side) {
  if (X >= Out.RowLength || Y >= Out.RowCount) return;
  const UINTN width = Out.RowLength - X < Side ? Out.RowLength - X : Side;
  const UINTN height = Out.RowCount - Y < Side ? Out.RowCount - Y : Side;
  const INT32 cb = D->Blocks[4][0], cr = D->Blocks[5][0];
  const INT32 red = JpegRedTerm(cr), green = JpegGreenTerm(cb, cr), blue = JpegBlueTerm(cb);
  // Luma blocks 0 to 3 are the unit's top left, top right, bottom left and bottom right.
  for (UINTN b = 0; b < (Side == 16 ? 4u : 1u); ++b) {
    const UINTN left = (b & 1) * 8, top = (b >> 1) * 8;
    if (left >= width || top >= height) continue;
    const UINTN columns = width - left < 8 ? width - left : 8, rows = height - top < 8 ? height - top : 8;
    const UINT32 pixel = JpegPixel(D->Blocks[b][0] * 16384, red, green, blue);
    for (UINTN r = 0; r < rows; ++r) {
      const UINTN at = (Y + top + r) * Out.RowLength + X + left;
      if (Format == JpegOutputBgrx32) {
        UINT32 *row = (UINT32 *)Out.Pixels + at;
        for (UINTN c = 0; c < columns; ++c) row[c] = pixel;
      } else {
        UINT8 *row = (UINT8 *)Out.Pixels + 3 * at;
        for (UINTN c = 0; c < columns; ++c) {
          row[3 * c] = (UINT8)(pixel >> 16);
          row[3 * c + 1] = (UINT8)(pixel >> 8);
          row[3 * c + 2] = (UINT8)pixel;
        }
      }
    }
  }
}

// At a restart boundary: when the reader has reached a restart marker, skip it, clear the
// predictors and drop the bits left. A missing marker is no error.
VOID HandleRestart(JPEG_DECODER *D) {
  FillBits(D);
  if (!D->MarkerPending) return;
  D->Position += 2;
  D->MarkerPending = FALSE;
  D->Bits = 0;
  D->BitCount = 0;
  D->Predictor[0] = D->Predictor[1] = D->Predictor[2] = 0;
}

}  // namespace

VOID InstallJpegTables(JPEG_DECODER *Decoder, CONST JPEG_IMAGE_INFO *Info) {
  for (UINTN i = 0; i < 4; ++i) BuildHuffmanDecoder(&Decoder->Huffman[i], Info->Huffman[i]);
  for (UINTN i = 0; i < 2; ++i) CopyMem(Decoder->Quant[i], Info->Quant[i], 64);
}

EFI_STATUS DecodeJpegScan(JPEG_DECODER *Decoder, CONST UINT8 *Data, UINTN Size, CONST JPEG_IMAGE_INFO *Info,
                          VOID *Output, JPEG_OUTPUT_FORMAT Format, UINTN RowLength, UINTN RowCount) {
  UINTN side = 0;
  if (Decoder == nullptr || Data == nullptr || Info == nullptr || Output == nullptr || Info->ScanOffset > Size)
    return EFI_INVALID_PARAMETER;
  if (!JpegSamplingSupported(Info, &side)) return EFI_UNSUPPORTED;
  JPEG_DECODER *d = Decoder;
  d->Data = Data;
  d->Size = Size;
  d->Position = Info->ScanOffset;
  d->Bits = 0;
  d->BitCount = 0;
  d->MarkerPending = FALSE;
  d->RestartInterval = Info->RestartInterval;
  d->Predictor[0] = d->Predictor[1] = d->Predictor[2] = 0;

  const OUTPUT out = {Output, RowLength, RowCount};
  const UINTN lumaBlocks = side == 16 ? 4 : 1;
  const UINTN unitRows = (Info->Height + side - 1) / side, unitColumns = (Info->Width + side - 1) / side;
  UINTN units = 0;
  for (UINTN unitRow = 0; unitRow < unitRows; ++unitRow) {
    for (UINTN unitColumn = 0; unitColumn < unitColumns; ++unitColumn) {
      // Flat areas (a logo's background) are common: their units are filled, not converted.
      BOOLEAN flat = TRUE;
      for (UINTN b = 0; b < lumaBlocks; ++b) {
        const UINT32 rows = DecodeBlock(d, &d->Huffman[JPEG_DC0], &d->Huffman[JPEG_AC0], &d->Predictor[0],
                                        d->Quant[0], d->Blocks[b]);
        flat = flat && BlockIsFlat(d->Blocks[b], rows);
        InverseTransform(d->Blocks[b], rows, TRUE);
      }
      for (UINTN chroma = 0; chroma < 2; ++chroma) {
        const UINT32 rows = DecodeBlock(d, &d->Huffman[JPEG_DC1], &d->Huffman[JPEG_AC1], &d->Predictor[1 + chroma],
                                        d->Quant[1], d->Blocks[4 + chroma]);
        flat = flat && BlockIsFlat(d->Blocks[4 + chroma], rows);
        InverseTransform(d->Blocks[4 + chroma], rows, FALSE);
      }
      const UINTN x = unitColumn * side, y = unitRow * side;
      if (Format == JpegOutputBgrx32) {
        if (flat) StoreFlatUnit<JpegOutputBgrx32>(d, out, x, y, side);
        else StoreUnit<JpegOutputBgrx32>(d, out, x, y, side);
      } else {
        if (flat) StoreFlatUnit<JpegOutputRgb24>(d, out, x, y, side);
        else StoreUnit<JpegOutputRgb24>(d, out, x, y, side);
      }
      ++units;
      if (d->RestartInterval != 0 && units % d->RestartInterval == 0) HandleRestart(d);
    }
  }
  return EFI_SUCCESS;
}
