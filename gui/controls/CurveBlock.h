// The 224-byte curve block that the fan-curve editor and the curve graph take from the front end
// (style attribute 361): i32 words at offsets 0, 4 (the graph's selected curve) and 8, the
// first-point-low flag at byte 13, and five curves of five x then five y (i32, graph pixels) at
// offsets 16, 96, 56, 176 and 136 for curves 0 to 4. Curve 3 is the fan editor's manual curve.
#pragma once

#include "gui/Graphics.h"

#define CURVE_BLOCK_SIZE 224
#define CURVE_POINT_COUNT 5
#define CURVE_COUNT 5
#define CURVE_MANUAL 3
#define CURVE_BLOCK_WORD0 0
#define CURVE_BLOCK_SELECTED 4
#define CURVE_BLOCK_WORD2 8
#define CURVE_BLOCK_FIRST_POINT_LOW 13
// Eight points: the drawn curves run from the bottom edge along the five points to the right edge.
#define CURVE_POLYLINE_POINTS 8

typedef struct {
  INT32 X[CURVE_POINT_COUNT];
  INT32 Y[CURVE_POINT_COUNT];
} CURVE_POINTS;

typedef struct {
  float X, Y;
} CURVE_VERTEX;

// A curve number taken into 0-4 (a block can hold anything).
INT32 ClampCurveIndex(INT32 Index);
// The curve's place in the block (the index clamped).
UINTN CurveOffset(INT32 Index);
VOID ReadCurve(const UINT8 *Block, INT32 Index, CURVE_POINTS *Points);
VOID WriteCurve(UINT8 *Block, INT32 Index, const CURVE_POINTS *Points);
INT32 ReadBlockWord(const UINT8 *Block, UINTN Offset);
VOID WriteBlockWord(UINT8 *Block, UINTN Offset, INT32 Value);
// Copies a block or record that a style value points to (a pointer-sized value); false when the
// value is no pointer or a null one.
BOOLEAN CopyPointedStyleBytes(const struct CStyleProperty *Property, VOID *Out, UINTN Size);
// The eight points of a preset curve in a graph of the size, moved by the offsets: up the left
// edge from the bottom, along the five points, then level to the right edge.
VOID PresetPolyline(const CURVE_POINTS *Points, INT32 OffsetX, INT32 OffsetY, INT32 Width, INT32 Height,
                    CURVE_VERTEX Line[CURVE_POLYLINE_POINTS]);
// An open polyline through the points in the colour and stroke width.
VOID DrawPolyline(CCanvas *Canvas, const CURVE_VERTEX *Points, UINTN Count, UINT32 Color, float Width);
