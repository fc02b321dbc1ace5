// The bilinear scaler of the POST images, in 8.8 fixed point.
//
// The source position, neighbours and weight of a column are the same on every row, so they are
// taken once per column; the horizontal blend of a source row is the same for every output row
// that reads it, so it is made once and kept while rows use it (an enlarged image reads each
// source row for several output rows). Both blends run lane by lane over 16-bit values, which
// the compiler turns into vector code, and give the formula's results exactly:
//   top = P00 x 256 + fx x (P01 - P00) = P00 x (256 - fx) + P01 x fx, at most 65,280;
//   top x 256 + fy x (bottom - top) = top x (256 - fy) + bottom x fy = A x 256 + B, with
//   A and B the same blend of the high and of the low bytes of top and bottom (each at most
//   65,280), so the result (A x 256 + B) >> 16 is (A + (B >> 8)) >> 8.
#include "post/PostImages.h"

#include "engine/Globals.h"
#include "platform/Library/BaseMemory.h"

namespace {

// Columns are scaled in strips of this many, so that the tables of a strip live on the stack.
constexpr UINT64 kStripColumns = 128;
constexpr UINT64 kLanes = 4 * kStripColumns;  // one per byte of every pixel
constexpr UINT64 kNoRow = ~(UINT64)0;

typedef struct {
  UINT64 Count;                       // columns in the strip
  UINT64 Left[kStripColumns];         // byte offset of a column's source pixel in a row
  UINT64 Right[kStripColumns];        // of its right neighbour (the same pixel in the last column)
  UINT16 LeftWeight[kLanes];          // 256 - fx
  UINT16 RightWeight[kLanes];         // fx
  UINT32 LeftPixels[kStripColumns];   // the gathered neighbours of one source row
  UINT32 RightPixels[kStripColumns];
  UINT16 Blend[2][kLanes];            // top (or bottom) of one source row, per lane
  UINT64 BlendRow[2];
  UINT8 KeptByte[kLanes];             // 0xFF in the lanes of byte 3, which are not written
} SCALE_STRIP;

VOID BlendSourceRow(CONST UINT8 *Row, SCALE_STRIP *Strip, UINT16 *Out) {
  const UINT64 count = Strip->Count, lanes = 4 * count;
  for (UINT64 c = 0; c < count; ++c) {
    CopyMem(&Strip->LeftPixels[c], Row + Strip->Left[c], 4);
    CopyMem(&Strip->RightPixels[c], Row + Strip->Right[c], 4);
  }
  CONST UINT8 *left = (CONST UINT8 *)Strip->LeftPixels, *right = (CONST UINT8 *)Strip->RightPixels;
  for (UINT64 lane = 0; lane < lanes; ++lane)
    Out[lane] =
        (UINT16)((UINT16)(left[lane] * Strip->LeftWeight[lane]) + (UINT16)(right[lane] * Strip->RightWeight[lane]));
}

// The blend of source row Row, made unless kept; the row Keep (needed by the same output row)
// is never the one replaced.
CONST UINT16 *BlendedRow(SCALE_STRIP *Strip, CONST UINT8 *Source, UINT64 RowBytes, UINT64 Row, UINT64 Keep) {
  for (UINT64 slot = 0; slot < 2; ++slot)
    if (Strip->BlendRow[slot] == Row) return Strip->Blend[slot];
  const UINT64 slot = Strip->BlendRow[0] == Keep ? 1 : 0;
  BlendSourceRow(Source + Row * RowBytes, Strip, Strip->Blend[slot]);
  Strip->BlendRow[slot] = Row;
  return Strip->Blend[slot];
}

VOID BlendRows(CONST UINT16 *Top, CONST UINT16 *Bottom, UINT16 Fy, CONST SCALE_STRIP *Strip, UINT8 *Out) {
  const UINT16 topWeight = (UINT16)(256 - Fy);
  const UINT64 lanes = 4 * Strip->Count;
  for (UINT64 lane = 0; lane < lanes; ++lane) {
    const UINT16 t = Top[lane], b = Bottom[lane];
    const UINT16 high = (UINT16)((UINT16)((t >> 8) * topWeight) + (UINT16)((b >> 8) * Fy));
    const UINT16 low = (UINT16)((UINT16)((t & 0xFF) * topWeight) + (UINT16)((b & 0xFF) * Fy));
    const UINT8 value = (UINT8)((UINT16)(high + (low >> 8)) >> 8);
    Out[lane] = (UINT8)((Out[lane] & Strip->KeptByte[lane]) | (value & (UINT8)~Strip->KeptByte[lane]));
  }
}

// The column tables of the strip from column First.
VOID PrepareStrip(SCALE_STRIP *Strip, UINT64 First, UINT64 DestinationWidth, UINT64 SourceWidth, UINT64 StepX) {
  Strip->Count = DestinationWidth - First < kStripColumns ? DestinationWidth - First : kStripColumns;
  for (UINT64 c = 0; c < Strip->Count; ++c) {
    const UINT64 px = (First + c) * StepX;
    const UINT64 sx = (px >> 8) < SourceWidth ? px >> 8 : SourceWidth - 1;
    const UINT64 sx1 = sx + 1 < SourceWidth ? sx + 1 : sx;
    Strip->Left[c] = 4 * sx;
    Strip->Right[c] = 4 * sx1;
    for (UINT64 byte = 0; byte < 4; ++byte) {
      Strip->RightWeight[4 * c + byte] = (UINT16)(px & 0xFF);
      Strip->LeftWeight[4 * c + byte] = (UINT16)(256 - (px & 0xFF));
    }
  }
  for (UINT64 lane = 0; lane < kLanes; ++lane) Strip->KeptByte[lane] = lane % 4 == 3 ? 0xFF : 0;
  Strip->BlendRow[0] = Strip->BlendRow[1] = kNoRow;
}

// Output row R of the strip.
VOID ScaleStripRow(SCALE_STRIP *Strip, CONST UINT8 *Source, UINT64 RowBytes, UINT64 SourceHeight, UINT64 StepY,
                   UINT64 R, UINT8 *Out) {
  const UINT64 py = R * StepY;
  const UINT64 sy = (py >> 8) < SourceHeight ? py >> 8 : SourceHeight - 1;
  // The row below, or the last row again.
  const UINT64 sy1 = sy + 1 < SourceHeight ? sy + 1 : sy;
  CONST UINT16 *top = BlendedRow(Strip, Source, RowBytes, sy, sy1);
  CONST UINT16 *bottom = BlendedRow(Strip, Source, RowBytes, sy1, sy);
  BlendRows(top, bottom, (UINT16)(py & 0xFF), Strip, Out);
}

}  // namespace

VOID ScaleImageBilinear(CONST EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source, UINT64 SourceWidth, UINT64 SourceHeight,
                        EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT64 DestinationWidth,
                        UINT64 DestinationHeight) {
  if (Source == nullptr || Destination == nullptr || SourceWidth == 0 || SourceHeight == 0 || DestinationWidth == 0 ||
      DestinationHeight == 0)
    return;
  const UINT64 stepX = SourceWidth * 256 / DestinationWidth, stepY = SourceHeight * 256 / DestinationHeight;
  CONST UINT8 *source = (CONST UINT8 *)Source;
  const UINT64 rowBytes = SourceWidth * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  const UINT64 strips = (DestinationWidth + kStripColumns - 1) / kStripColumns;
  // Every strip at once where the pool has room for their tables: the picture is then read and
  // written a whole row after the other, as it lies in memory. A strip alone reads a few hundred
  // bytes of each row, too little for the processor to fetch ahead, and waits on every row.
  SCALE_STRIP *all = (SCALE_STRIP *)AllocatePool(strips * sizeof(SCALE_STRIP));
  if (all != nullptr) {
    for (UINT64 s = 0; s < strips; ++s) PrepareStrip(&all[s], s * kStripColumns, DestinationWidth, SourceWidth, stepX);
    for (UINT64 r = 0; r < DestinationHeight; ++r)
      for (UINT64 s = 0; s < strips; ++s)
        ScaleStripRow(&all[s], source, rowBytes, SourceHeight, stepY, r,
                      (UINT8 *)(Destination + r * DestinationWidth + s * kStripColumns));
    FreePool(all);
    return;
  }
  SCALE_STRIP strip;
  for (UINT64 s = 0; s < strips; ++s) {
    PrepareStrip(&strip, s * kStripColumns, DestinationWidth, SourceWidth, stepX);
    for (UINT64 r = 0; r < DestinationHeight; ++r)
      ScaleStripRow(&strip, source, rowBytes, SourceHeight, stepY, r,
                    (UINT8 *)(Destination + r * DestinationWidth + s * kStripColumns));
  }
}
