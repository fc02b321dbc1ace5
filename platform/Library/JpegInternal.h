// Inline arithmetic of the JPEG core, shared by the public routines and the scan decoder's
// inner loops so that both compute exactly the same values.
#pragma once

#include "platform/UefiTypes.h"

// (v x k) >> 14 on 32-bit values: the product wraps as 32-bit arithmetic does, the shift is
// arithmetic.
static inline INT32 JpegMul14(INT32 Value, INT32 Constant) {
  return (INT32)((UINT32)Value * (UINT32)Constant) >> 14;
}

// 8-point inverse DCT in 14-bit fixed point, results halved and stored as 16-bit values.
static inline VOID JpegIdct8(INT16 *V, UINTN S) {
  const INT32 x0 = V[0], x1 = V[S], x2 = V[2 * S], x3 = V[3 * S];
  const INT32 x4 = V[4 * S], x5 = V[5 * S], x6 = V[6 * S], x7 = V[7 * S];
  const INT32 a0 = JpegMul14(x0, 11585), a4 = JpegMul14(x4, 11585);
  const INT32 e0 = a0 + a4, e1 = a0 - a4;
  const INT32 s = JpegMul14(x2 + x6, 11585);
  const INT32 c = JpegMul14(x2 + s, 8867), d = JpegMul14(x2 - s, 21407);
  const INT32 f0 = e0 + c, f3 = e0 - c, f1 = e1 + d, f2 = e1 - d;
  const INT32 t = JpegMul14(x3 + x5, 11585);
  const INT32 p = x1 + t, q = x1 - t;
  const INT32 u = JpegMul14(x1 + x3 + x5 + x7, 11585);
  const INT32 r = JpegMul14((x1 + x3) + u, 8867), w = JpegMul14((x1 + x3) - u, 21407);
  const INT32 g0 = JpegMul14(p + r, 8352), g3 = JpegMul14(p - r, 41990);
  const INT32 h1 = JpegMul14(q + w, 9852), h2 = JpegMul14(q - w, 14745);
  V[0] = (INT16)((f0 + g0) >> 1);
  V[7 * S] = (INT16)((f0 - g0) >> 1);
  V[S] = (INT16)((f1 + h1) >> 1);
  V[6 * S] = (INT16)((f1 - h1) >> 1);
  V[2 * S] = (INT16)((f2 + h2) >> 1);
  V[5 * S] = (INT16)((f2 - h2) >> 1);
  V[3 * S] = (INT16)((f3 + g3) >> 1);
  V[4 * S] = (INT16)((f3 - g3) >> 1);
}

// What the transform gives for inputs that are all zero but the first.
static inline INT16 JpegIdctDcOnly(INT32 X0) { return (INT16)(JpegMul14(X0, 11585) >> 1); }

// The colour conversion in 14-bit fixed point: the chroma terms depend on Cb and Cr only, so a
// 4:2:0 unit computes them once for four pixels.
static inline INT32 JpegRedTerm(INT32 Cr) { return 23400 * Cr; }
static inline INT32 JpegGreenTerm(INT32 Cb, INT32 Cr) { return -5638 * Cb - 11700 * Cr; }
static inline INT32 JpegBlueTerm(INT32 Cb) { return 28190 * Cb + ((5638 * Cb) >> 3); }

// A result taken as a signed 16-bit value and clamped to 0-255.
static inline UINT32 JpegClamp8(INT32 Value) {
  const INT32 v = (INT16)Value;
  return v < 0 ? 0u : v > 255 ? 255u : (UINT32)v;
}

// Y' is Y x 16384.
static inline UINT32 JpegPixel(INT32 YScaled, INT32 RedTerm, INT32 GreenTerm, INT32 BlueTerm) {
  return JpegClamp8((YScaled + RedTerm) >> 14) << 16 | JpegClamp8((YScaled + GreenTerm) >> 14) << 8 |
         JpegClamp8((YScaled + BlueTerm) >> 14);
}
