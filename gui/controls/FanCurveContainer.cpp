/*
 * Edits the manual fan curve with draggable handles and shows the other curves as fixed lines. The
 * curve block holds the stored points, while the handles in the point layout hold the points being
 * edited; CommitPoints carries handles to block and RevertPoints carries block to handles. SetMode
 * decides which handles are visible and whether the layout's constraints run. Draw first serves a
 * commit that was requested through the layout, then paints from the block and, in manual mode,
 * from the handles as well.
 */
#include "gui/controls/FanCurveContainer.h"

#include "gui/Compositor.h"
#include "gui/FrontEndHooks.h"
#include "gui/View.h"

CFanCurveContainer::CFanCurveContainer(CView *Parent) : CControl(Parent) {
  // Without an inner view there is no graph and no layout, which is why the other methods test
  // both pointers before use.
  if (mInnerView == nullptr) return;
  mGraphView = new CView(mInnerView);
  mPointLayout = CCurvePointLayout::Create();
  if (mGraphView == nullptr || mPointLayout == nullptr) return;
  mGraphView->SetLayout(mPointLayout);  // the graph holds one reference, the editor its own
}

CFanCurveContainer::~CFanCurveContainer() {
  if (mPointLayout != nullptr) mPointLayout->Release();
  mPointLayout = nullptr;
}

VOID CFanCurveContainer::SetView(CView *View) {
  // Runs before the base call because it asks whether a view was still set. Clearing mPointLayout
  // keeps the destructor from releasing the same reference twice; from then on PointCount gives 0
  // and SetMode just stores the mode.
  if (View == nullptr && mView != nullptr) {
    // The graph and its handles are gone: the layout names none of them any more.
    mGraphView = nullptr;
    if (mPointLayout != nullptr) mPointLayout->Release();
    mPointLayout = nullptr;
  }
  CControl::SetView(View);
}

VOID CFanCurveContainer::ApplyStyleProperties(const CStyleProperty *List) {
  CControl::ApplyStyleProperties(List);
  for (const CStyleProperty *p = FirstStyleProperty(List); p != nullptr; p = NextStyleProperty(p)) {
    if (p->Attribute == 361) {
      // A failed copy keeps the earlier block and the three values taken from it.
      if (!CopyPointedStyleBytes(p, mCurveBlock, sizeof mCurveBlock)) continue;
      mFirstPointLow = mCurveBlock[CURVE_BLOCK_FIRST_POINT_LOW];
      mBlockWord2 = ReadBlockWord(mCurveBlock, CURVE_BLOCK_WORD2);
      mBlockWord0 = ReadBlockWord(mCurveBlock, CURVE_BLOCK_WORD0);
      continue;
    }
    UINT64 value;
    if (!ReadStyleUnsigned(p, &value)) continue;
    switch (p->Attribute) {
      case 362: mAttribute362 = (INT32)(UINT32)value; break;
      case 363: mAttribute363 = (INT32)(UINT32)value; break;
      case 364: mOffsetX = (INT32)(UINT32)value; break;
      case 365: mOffsetY = (INT32)(UINT32)value; break;
      default: break;
    }
  }
  if (mPointLayout == nullptr || mGraphView == nullptr) return;
  ApplyLayoutMargins(mPointLayout);
  mGraphView->Relayout();
}

UINT16 CFanCurveContainer::PointCount() const {
  if (mPointLayout == nullptr) return 0;
  UINT16 count = mPointLayout->GetHandleCount();
  // The layout takes up to 11 handles, but a curve has five points; the cap keeps GetPoints and
  // RevertPoints inside their arrays.
  return count < CURVE_POINT_COUNT ? count : CURVE_POINT_COUNT;
}

VOID CFanCurveContainer::SetMode(INT32 Mode) {
  mMode = Mode;
  if (mPointLayout == nullptr) return;
  UINT16 count = mPointLayout->GetHandleCount();
  for (UINT16 i = 0; i < count; ++i) {
    // With five handles this shows 1, 2 and 3. The end handles stay hidden, where they still bound
    // the inner ones in ApplyYConstraint. With fewer than three handles none is shown.
    BOOLEAN shown = Mode == FAN_MODE_MANUAL && i >= 1 && i + 2 <= count;
    CView *handle = mPointLayout->GetHandle(i);
    if (handle->IsVisible() != (shown ? 1 : 0)) handle->SetVisible(shown ? 1 : 0);
  }
  mPointLayout->mConstraintsOn = Mode == FAN_MODE_MANUAL ? 1 : 0;
  if (mView != nullptr) mView->MarkDirty();
}

// Fills x into entries 0 to 4 and y into 5 to 9; entries without a handle keep their value, so the
// caller has to fill the array first.
VOID CFanCurveContainer::GetPoints(INT32 Values[2 * CURVE_POINT_COUNT]) {
  for (UINT16 i = 0; i < PointCount(); ++i) {
    CView *handle = mPointLayout->GetHandle(i);
    Values[i] = handle->GetX();
    Values[i + CURVE_POINT_COUNT] = handle->GetY();
  }
}

VOID CFanCurveContainer::CommitPoints() {
  CURVE_POINTS points;
  ReadCurve(mCurveBlock, CURVE_MANUAL, &points);
  // Passing X as ten values relies on Y following X directly in CURVE_POINTS. The stored curve was
  // read first, so points without a handle are written back unchanged.
  GetPoints(&points.X[0]);
  WriteCurve(mCurveBlock, CURVE_MANUAL, &points);
  mCurveBlock[CURVE_BLOCK_FIRST_POINT_LOW] = mFirstPointLow;
  WriteBlockWord(mCurveBlock, CURVE_BLOCK_WORD2, mBlockWord2);
  // OnRelease sets this flag, and a commit in manual mode clears it.
  if (mMode == FAN_MODE_MANUAL) mReleased = 0;
  if (mView != nullptr) mView->MarkDirty();
}

VOID CFanCurveContainer::RevertPoints() {
  if (mMode != FAN_MODE_MANUAL) return;
  CURVE_POINTS points;
  ReadCurve(mCurveBlock, CURVE_MANUAL, &points);
  for (UINT16 i = 0; i < PointCount(); ++i) {
    CView *handle = mPointLayout->GetHandle(i);
    handle->SetX(points.X[i]);
    handle->SetY(points.Y[i]);
  }
  // Stores the positions the handles ended up with, since moving them can set off the layout's
  // constraints.
  CommitPoints();
}

VOID CFanCurveContainer::OnRelease(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  if (mGraphView != nullptr)
    for (CView *v = mGraphView->GetParent(); v != nullptr; v = v->GetParent())
      if (v->GetDelegate() != nullptr) {
        CCompositor::GetInstance()->RequestLayout(v);
        break;
      }
  CView *tip = CCompositor::GetInstance()->mTooltipView;
  if (tip != nullptr) {
    tip->SetX(0), tip->SetY(0), tip->SetWidth(0), tip->SetHeight(0);
    tip->SetVisible(0);
    tip->SendToBack();
    tip->MarkDirty();
  }
  // Set before the report, so that a commit made from the callback can clear it again.
  mReleased = 1;
  if (mCallback != nullptr && HasItem()) Report(CONTROL_EVENT_VALUE_CHANGED);
  // Whatever the press started further up (a scroll panel's drag) ends too.
  CControl::OnRelease(X, Y, Flags, Target);
}

VOID CFanCurveContainer::OnNotify(UINT32 Code) {
  if (mView != nullptr) mView->SendNotificationUp(Code);
}

// ---- Drawing ------------------------------------------------------------------------------

VOID CFanCurveContainer::DrawManualCurve(CCanvas *Canvas, const CURVE_POINTS &Points, UINT32 Color, INT32 Width,
                                         INT32 Height) {
  float dx = (float)mOffsetX, dy = (float)mOffsetY, bottom = (float)Height - dy;
  CURVE_VERTEX line[CURVE_POLYLINE_POINTS];
  line[0] = {dx, bottom};
  // Along the bottom edge up to the first inner point, or straight up at the left edge.
  line[1] = mFirstPointLow ? CURVE_VERTEX{(float)Points.X[1] + dx, bottom} : CURVE_VERTEX{dx, (float)Points.Y[1] + dy};
  for (int i = 0; i < 4; ++i) {
    // Slots 2 and 3 both get point 1, slots 4 and 5 get points 2 and 3, and point 4 follows in
    // slot 6. Point 0 is not drawn in the manual curve.
    int k = i == 0 ? 1 : i;  // point 1 twice, then points 2, 3 and 4
    line[2 + i] = {(float)Points.X[k] + dx, (float)Points.Y[k] + dy};
  }
  line[6] = {(float)Points.X[4] + dx, (float)Points.Y[4] + dy};
  line[7] = {(float)Width - dx, (float)Points.Y[4] + dy};
  DrawPolyline(Canvas, line, CURVE_POLYLINE_POINTS, Color, FAN_CURVE_LINE_WIDTH);
}

VOID CFanCurveContainer::Draw(CCanvas *Canvas) {
  CControl::Draw(Canvas);
  if (Canvas == nullptr || mPointLayout == nullptr || mGraphView == nullptr) return;
  // Served before any curve is read, so this same pass already paints the committed points;
  // clearing the request makes it run once.
  if (mPointLayout->mCommitRequested) {
    mPointLayout->mCommitRequested = 0;
    CommitPoints();
  }
  if (mPointLayout->GetHandleCount() == 0) return;
  INT32 width = mGraphView->GetWidth(), height = mGraphView->GetHeight();
  CURVE_POINTS points;
  if (mMode != FAN_MODE_MANUAL) {
    // The mode doubles as the curve number; ReadCurve clamps it, so a mode of 7 would show curve
    // 4.
    ReadCurve(mCurveBlock, mMode, &points);
    CURVE_VERTEX line[CURVE_POLYLINE_POINTS];
    PresetPolyline(&points, mOffsetX, mOffsetY, width, height, line);
    DrawPolyline(Canvas, line, CURVE_POLYLINE_POINTS, FAN_PRESET_COLOR, FAN_CURVE_LINE_WIDTH);
    return;
  }
  ReadCurve(mCurveBlock, CURVE_MANUAL, &points);
  // The stored curve goes first, so the curve through the handles lies on top of it and a drag
  // shows both the old and the new course.
  DrawManualCurve(Canvas, points, FAN_STORED_CURVE_COLOR, width, height);
  // The curve through the handles needs all five.
  if (PointCount() < CURVE_POINT_COUNT) return;
  GetPoints(&points.X[0]);
  DrawManualCurve(Canvas, points, FAN_HANDLE_CURVE_COLOR, width, height);
}
