/*
 * Reads and writes curves and single words in a curve block held as raw bytes, and turns a curve's
 * five points into a stroked line. Curve access goes through CurveOffset, which clamps the index,
 * while word access takes a plain byte offset. No state is kept here; the buffers belong to the
 * callers.
 */
#include "gui/controls/CurveBlock.h"

#include "gui/controls/StyleProperty.h"
#include "platform/Library/BaseMemory.h"

// A curve takes 40 bytes (ten INT32), so the five lie back to back from 16 up to 216, but not in
// index order: curve 1 starts at 96, curve 2 at 56.
static const UINT16 kCurveOffsets[CURVE_COUNT] = {16, 96, 56, 176, 136};

INT32 ClampCurveIndex(INT32 Index) { return Index < 0 ? 0 : Index >= CURVE_COUNT ? CURVE_COUNT - 1 : Index; }

UINTN CurveOffset(INT32 Index) { return kCurveOffsets[ClampCurveIndex(Index)]; }

VOID ReadCurve(const UINT8 *Block, INT32 Index, CURVE_POINTS *Points) {
  CopyMem(Points, Block + CurveOffset(Index), sizeof(CURVE_POINTS));
}

VOID WriteCurve(UINT8 *Block, INT32 Index, const CURVE_POINTS *Points) {
  CopyMem(Block + CurveOffset(Index), Points, sizeof(CURVE_POINTS));
}

INT32 ReadBlockWord(const UINT8 *Block, UINTN Offset) {
  INT32 value;
  // Copied as bytes, so the offset needs no alignment.
  CopyMem(&value, Block + Offset, sizeof value);
  return value;
}

VOID WriteBlockWord(UINT8 *Block, UINTN Offset, INT32 Value) { CopyMem(Block + Offset, &Value, sizeof Value); }

BOOLEAN CopyPointedStyleBytes(const CStyleProperty *Property, VOID *Out, UINTN Size) {
  UINT64 address;
  // On FALSE, Out keeps what it held; otherwise Size bytes must be readable at the address.
  if (Property->ValueSize != sizeof(VOID *) || !ReadStyleUnsigned(Property, &address) || address == 0) return FALSE;
  CopyMem(Out, (const VOID *)(UINTN)address, Size);
  return TRUE;
}

VOID PresetPolyline(const CURVE_POINTS *Points, INT32 OffsetX, INT32 OffsetY, INT32 Width, INT32 Height,
                    CURVE_VERTEX Line[CURVE_POLYLINE_POINTS]) {
  float dx = (float)OffsetX, dy = (float)OffsetY;
  Line[0] = {dx, (float)Height - dy};
  Line[1] = {dx, (float)Points->Y[0] + dy};
  for (int i = 0; i < CURVE_POINT_COUNT; ++i) Line[2 + i] = {(float)Points->X[i] + dx, (float)Points->Y[i] + dy};
  Line[7] = {(float)Width - dx, (float)Points->Y[4] + dy};
}

VOID DrawPolyline(CCanvas *Canvas, const CURVE_VERTEX *Points, UINTN Count, UINT32 Color, float Width) {
  if (Canvas == nullptr || Count < 2) return;
  CPath path;
  path.MoveTo(Points[0].X, Points[0].Y);
  for (UINTN i = 1; i < Count; ++i) path.LineTo(Points[i].X, Points[i].Y);
  CPaint paint(Color);
  paint.mStyle = PaintStroke;
  paint.mStrokeWidth = Width;
  Canvas->DrawPath(path, paint);
}
