// The bilinear scaler of the POST images, in 8.8 fixed point.
#include "post/PostImages.h"

VOID ScaleImageBilinear(CONST EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source, UINT64 SourceWidth, UINT64 SourceHeight,
                        EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT64 DestinationWidth,
                        UINT64 DestinationHeight) {
  if (Source == nullptr || Destination == nullptr || SourceWidth == 0 || SourceHeight == 0 || DestinationWidth == 0 ||
      DestinationHeight == 0)
    return;
  const UINT64 stepX = SourceWidth * 256 / DestinationWidth, stepY = SourceHeight * 256 / DestinationHeight;
  for (UINT64 r = 0; r < DestinationHeight; ++r) {
    const UINT64 py = r * stepY;
    const UINT64 sy = (py >> 8) < SourceHeight ? py >> 8 : SourceHeight - 1;
    // The row below, or the last row again.
    const UINT64 sy1 = sy + 1 < SourceHeight ? sy + 1 : sy;
    const INT32 fy = (INT32)(py & 0xFF);
    CONST UINT8 *row0 = (CONST UINT8 *)(Source + sy * SourceWidth), *row1 = (CONST UINT8 *)(Source + sy1 * SourceWidth);
    UINT8 *out = (UINT8 *)(Destination + r * DestinationWidth);
    for (UINT64 c = 0; c < DestinationWidth; ++c) {
      const UINT64 px = c * stepX;
      const UINT64 sx = (px >> 8) < SourceWidth ? px >> 8 : SourceWidth - 1;
      const UINT64 sx1 = sx + 1 < SourceWidth ? sx + 1 : sx;
      const INT32 fx = (INT32)(px & 0xFF);
      for (UINT64 byte = 0; byte < 3; ++byte) {
        const INT32 p00 = row0[4 * sx + byte], p01 = row0[4 * sx1 + byte];
        const INT32 p10 = row1[4 * sx + byte], p11 = row1[4 * sx1 + byte];
        const INT32 top = p00 * 256 + fx * (p01 - p00), bottom = p10 * 256 + fx * (p11 - p10);
        out[4 * c + byte] = (UINT8)((top * 256 + fy * (bottom - top)) >> 16);
      }
    }
  }
}
