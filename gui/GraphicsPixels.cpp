// Pixel operations of the graphics adapter that Cairo does not offer: the blur of a coverage mask
// and the colour matrix.
#include "gui/Graphics.h"

// One running-sum box pass along a line of Count samples Step apart, edges repeated outwards.
static VOID BoxLine(UINT8 *Line, INTN Step, INT32 Count, INT32 Radius, UINT8 *Scratch) {
  // The line is overwritten in place, while later windows still need the original samples, so they
  // are copied out first.
  for (INT32 i = 0; i < Count; ++i) Scratch[i] = Line[(INTN)i * Step];
  UINT32 window = (UINT32)(2 * Radius + 1);
  UINT32 sum = 0;
  for (INT32 k = -Radius; k <= Radius; ++k) sum += Scratch[k < 0 ? 0 : (k >= Count ? Count - 1 : k)];
  for (INT32 i = 0; i < Count; ++i) {
    // Adding half the window rounds to nearest: with Radius 1, samples 0, 0, 255 sum to 255 and
    // give (255 + 1) / 3 = 85.
    Line[(INTN)i * Step] = (UINT8)((sum + window / 2) / window);
    INT32 in = i + Radius + 1, out = i - Radius;
    // The entering and leaving samples are clamped just as in the first sum, so the sum stays
    // exact at both edges.
    sum += Scratch[in >= Count ? Count - 1 : in];
    sum -= Scratch[out < 0 ? 0 : out];
  }
}

// Blurs rows, then columns, in each pass; repeated box passes approach a Gaussian. FALSE means the
// scratch line could not be allocated and the plane is unchanged.
BOOLEAN BlurAlphaPlane(UINT8 *Plane, INT32 Width, INT32 Height, INT32 Stride, INT32 Radius, INT32 Passes) {
  if (Plane == nullptr || Width <= 0 || Height <= 0 || Radius <= 0) return TRUE;
  UINT8 *scratch = (UINT8 *)GuiAllocateZeroPool((UINTN)(Width > Height ? Width : Height));
  if (scratch == nullptr) return FALSE;
  for (INT32 pass = 0; pass < Passes; ++pass) {
    for (INT32 y = 0; y < Height; ++y) BoxLine(Plane + (UINTN)y * (UINTN)Stride, 1, Width, Radius, scratch);
    for (INT32 x = 0; x < Width; ++x) BoxLine(Plane + x, Stride, Height, Radius, scratch);
  }
  GuiFreePool(scratch);
  return TRUE;
}

static UINT32 ClampChannel(float Value) {
  // The negated test also sends NaN to 0.
  if (!(Value > 0)) return 0;
  if (Value >= 255) return 255;
  return (UINT32)(Value + 0.5f);
}

VOID ApplyColorMatrix(UINT32 *Pixels, UINTN Count, const float Matrix[20]) {
  for (UINTN i = 0; i < Count; ++i) {
    UINT32 p = Pixels[i];
    float a = (float)(p >> 24);
    float c[4] = {0, 0, 0, a};
    // The matrix works on straight colour, so premultiplication is undone first; alpha 0 would
    // divide by zero and keeps black.
    if (a > 0) {
      c[0] = ((p >> 16) & 0xFF) * 255.0f / a;
      c[1] = ((p >> 8) & 0xFF) * 255.0f / a;
      c[2] = (p & 0xFF) * 255.0f / a;
    }
    UINT32 out[4];
    for (int row = 0; row < 4; ++row) {
      const float *m = Matrix + row * 5;
      out[row] = ClampChannel(m[0] * c[0] + m[1] * c[1] + m[2] * c[2] + m[3] * c[3] + m[4]);
    }
    UINT32 alpha = out[3];
    // Premultiplies by the new alpha, so no channel can exceed it.
    Pixels[i] = (alpha << 24) | ((out[0] * alpha + 127) / 255) << 16 | ((out[1] * alpha + 127) / 255) << 8 |
                ((out[2] * alpha + 127) / 255);
  }
}
