/*
 * Draws a small graph from data handed over as style values. ApplyStyleProperties copies the curve
 * block and the graph record into the control and allocates the sample array. Draw then tests one
 * record byte and goes either to DrawPreset, which takes a curve from the block, or to
 * DrawSamples, which scales the array by a value from the record. The control owns the sample
 * array: a new count replaces it and the destructor frees it.
 */
#include "gui/controls/CurveGraph.h"

#include "gui/ImageCache.h"
#include "gui/View.h"
#include "platform/Library/BaseMemory.h"

CCurveGraph::CCurveGraph(CView *Parent) : CControl(Parent) { mTimerClient.mOwner = this; }

CCurveGraph::~CCurveGraph() {
  CTimerManager::GetInstance()->StopTimer(mTimer);
  mTimer = TIMER_ID_NONE;
  GuiFreePool(mSamples);
  mSamples = nullptr;
}

VOID CCurveGraph::ApplyStyleProperties(const CStyleProperty *List) {
  CControl::ApplyStyleProperties(List);
  for (const CStyleProperty *p = FirstStyleProperty(List); p != nullptr; p = NextStyleProperty(p)) {
    UINT64 value;
    switch (p->Attribute) {
      // 361 and 387 carry addresses, so they are copied here and skip the number handling below; a
      // failed copy leaves the earlier bytes in place.
      case 361: CopyPointedStyleBytes(p, mCurveBlock, sizeof mCurveBlock); continue;
      case 387: CopyPointedStyleBytes(p, mGraphRecord, sizeof mGraphRecord); continue;
      default: break;
    }
    if (!ReadStyleUnsigned(p, &value)) continue;
    switch (p->Attribute) {
      case 303: {
        // One sample per pixel of width, and one spare.
        UINT64 count = (UINT32)value;
        // A count of 300 gives 301 zeroed entries. Pointers to the old array are invalid after
        // this case. After a failed allocation the count is 0, which DrawSamples takes as nothing
        // to draw.
        UINT16 *samples = (UINT16 *)GuiAllocateZeroPool((UINTN)(count + 1) * sizeof(UINT16));
        GuiFreePool(mSamples);
        mSamples = samples;
        mSampleCount = samples != nullptr ? count : 0;
        break;
      }
      case 364: mOffsetX = (INT32)(UINT32)value; break;
      case 365: mOffsetY = (INT32)(UINT32)value; break;
      case 389: mCurveColor = (UINT32)value; break;
      default: break;
    }
  }
  if (mView != nullptr) mView->SetShowImage(1);
}

VOID CCurveGraph::Draw(CCanvas *Canvas) {
  CControl::Draw(Canvas);
  if (Canvas == nullptr || mView == nullptr) return;
  INT32 width = mView->GetWidth(), height = mView->GetHeight();
  if (mGraphRecord[CURVE_GRAPH_PRESETS] != 0)
    DrawPreset(Canvas, width, height);
  else
    DrawSamples(Canvas, width, height);
}

VOID CCurveGraph::DrawPreset(CCanvas *Canvas, INT32 Width, INT32 Height) {
  INT32 curve = ClampCurveIndex(ReadBlockWord(mCurveBlock, CURVE_BLOCK_SELECTED));
  CURVE_POINTS points;
  ReadCurve(mCurveBlock, curve, &points);
  // The manual curve starts level with its second point (the graph's own copy of the block).
  if (curve == CURVE_MANUAL) {
    points.Y[0] = points.Y[1];
    WriteCurve(mCurveBlock, curve, &points);
  }
  CURVE_VERTEX line[CURVE_POLYLINE_POINTS];
  PresetPolyline(&points, mOffsetX, mOffsetY, Width, Height, line);
  DrawPolyline(Canvas, line, CURVE_POLYLINE_POINTS, mCurveColor, CURVE_GRAPH_LINE_WIDTH);
}

VOID CCurveGraph::DrawSamples(CCanvas *Canvas, INT32 Width, INT32 Height) {
  UINT16 fullScale;
  CopyMem(&fullScale, mGraphRecord + CURVE_GRAPH_FULL_SCALE, sizeof fullScale);
  // Without a full scale there is nothing the samples could be measured against.
  if (fullScale == 0 || mSamples == nullptr || mSampleCount == 0) return;
  float h = (float)Height;
  // Y runs downwards, so a bigger sample gives a smaller y: with h 100 and full scale 200, sample
  // 50 lies at 75 and sample 200 at 0.
  auto level = [&](UINT64 i) { return h - h * (float)mSamples[i] / (float)fullScale; };
  CPath area;
  area.MoveTo(0, h);
  for (UINT64 i = 0; i < mSampleCount; ++i) area.LineTo((float)i, level(i));
  area.LineTo((float)(mSampleCount - 1), h);
  area.LineTo(0, h);
  area.Close();
  CBitmap *texture = CImageCache::GetInstance()->GetByPackageId(&mImages[CONTROL_LOOK_NORMAL].Package,
                                                                CURVE_GRAPH_TEXTURE_IMAGE);
  if (texture != nullptr) {
    // The clip must be undone before the line is drawn, or the part of the stroke outside the area
    // would be cut off. Without the texture the line is still drawn.
    Canvas->Save();
    Canvas->ClipPath(area);
    Canvas->DrawBitmapRect(texture, {0, 0, (float)texture->Width(), (float)texture->Height()},
                           {0, 0, (float)Width, h}, nullptr);
    Canvas->Restore();
  }
  CPath line;
  line.MoveTo(0, level(0));
  for (UINT64 i = 1; i < mSampleCount; ++i) line.LineTo((float)i, level(i));
  CPaint paint(CURVE_GRAPH_SAMPLE_LINE_COLOR);
  paint.mStyle = PaintStroke;
  paint.mStrokeWidth = 1;
  Canvas->DrawPath(line, paint);
}
