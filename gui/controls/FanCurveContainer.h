// CFanCurveContainer (widget kind 2009): the editor of a fan's speed curve. It draws one of four
// preset curves of its curve block, or in manual mode the stored manual curve and the curve
// through its handles, which the user drags with the pointer (the graph view's point layout keeps
// them in order). A drag that ends reports event 9; the front end reads the handles back, commits
// or reverts them and switches the mode.
#pragma once

#include "gui/controls/Control.h"
#include "gui/controls/CurveBlock.h"
#include "gui/controls/CurvePointLayout.h"

// Modes: 0, 1, 2 and 4 show a preset curve; 3 is manual.
#define FAN_MODE_MANUAL CURVE_MANUAL
#define FAN_PRESET_COLOR 0xFFF2B700u
#define FAN_STORED_CURVE_COLOR 0xFFCCCCCCu
#define FAN_HANDLE_CURVE_COLOR 0xFFFF0000u
#define FAN_CURVE_LINE_WIDTH 2

class CFanCurveContainer : public CControl {
 public:
  explicit CFanCurveContainer(CView *Parent);
  BOOLEAN IsComplete() const override {
    return CControl::IsComplete() && mGraphView != nullptr && mPointLayout != nullptr;
  }

  // The base's, then 361 (the curve block, with the copies of its flag and words), 362 to 365,
  // the point layout's margins.
  VOID ApplyStyleProperties(const CStyleProperty *List) override;
  // The handles go into the graph view.
  CView *GetInnerView() override { return mGraphView; }
  VOID Draw(CCanvas *Canvas) override;
  // The end of a drag: the tooltip goes, released is set and event 9 reported.
  VOID OnRelease(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  VOID OnNotify(UINT32 Code) override;
  BOOLEAN HandleCommand(UINT32 Command) override { return FALSE; }
  VOID SetView(CView *View) override;

  // Shows the inner handles in manual mode only; the constraints hold in manual mode only.
  VOID SetMode(INT32 Mode);
  // Values[i] = x of handle i and Values[i + 5] = its y, for the (at most five) handles.
  VOID GetPoints(INT32 Values[2 * CURVE_POINT_COUNT]);
  // The handles become the block's manual curve, with the first-point-low flag and word 2.
  VOID CommitPoints();
  // In manual mode: the handles go back to the block's manual curve, which is then committed.
  VOID RevertPoints();

  CView *mGraphView = nullptr;
  CCurvePointLayout *mPointLayout = nullptr;  // a reference is held
  INT32 mOffsetX = 0, mOffsetY = 0;
  INT32 mAttribute362 = 0, mAttribute363 = 0;
  UINT8 mCurveBlock[CURVE_BLOCK_SIZE] = {};
  INT32 mMode = FAN_MODE_MANUAL;
  UINT8 mFirstPointLow = 0;
  INT32 mBlockWord2 = 0, mBlockWord0 = 0;
  UINT8 mReleased = 0;

 protected:
  ~CFanCurveContainer() override;

 private:
  UINT16 PointCount() const;
  VOID DrawManualCurve(CCanvas *Canvas, const CURVE_POINTS &Points, UINT32 Color, INT32 Width, INT32 Height);
};
