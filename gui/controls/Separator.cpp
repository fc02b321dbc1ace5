/*
 * Keeps one bar decoration centred in the control: style changes recolour its view, size changes
 * resize it, and moves or height changes run PlaceLine again. GetInnerView here gives the bar's
 * own view, while mInnerView is the area the bar lies in.
 */
#include "gui/controls/Separator.h"

#include "gui/View.h"

// Without an inner view mLine stays null and IsComplete reports false.
CSeparator::CSeparator(CView *Parent) : CControl(Parent) {
  if (mInnerView != nullptr) mLine = CDecorationWidget::Create(mInnerView, DECORATION_BAR, 0);
}

CSeparator::~CSeparator() {
  if (mLine != nullptr) mLine->Release();
  mLine = nullptr;
}

VOID CSeparator::ApplyStyleProperties(const CStyleProperty *List) {
  CControl::ApplyStyleProperties(List);
  CView *line = GetInnerView();
  if (line == nullptr) return;
  UINT32 color = mTextColors[CONTROL_LOOK_NORMAL];
  line->SetForegroundColor(color != 0 ? color : SEPARATOR_DEFAULT_COLOR);
}

// The line lies through the middle of the inner view, whichever of the frame's sizes and
// position is set last.
VOID CSeparator::PlaceLine() {
  CView *line = GetInnerView();
  if (line == nullptr || mInnerView == nullptr) return;
  if (line->GetX() != 0) line->SetX(0);
  // This is the line's top edge: an inner height of 41 gives y 20, so the two pixels cover rows 20
  // and 21.
  INT32 y = mInnerView->GetHeight() / 2;
  if (line->GetY() != y) line->SetY(y);
}

VOID CSeparator::OnXChanged(INT32 X) { PlaceLine(); }

VOID CSeparator::OnYChanged(INT32 Y) { PlaceLine(); }

VOID CSeparator::OnWidthChanged(INT32 Width) {
  CControl::OnWidthChanged(Width);
  CView *line = GetInnerView();
  if (line != nullptr && mInnerView != nullptr) line->SetWidth(mInnerView->GetWidth());
}

VOID CSeparator::OnHeightChanged(INT32 Height) {
  CControl::OnHeightChanged(Height);
  CView *line = GetInnerView();
  if (line == nullptr) return;
  line->SetHeight(SEPARATOR_THICKNESS);
  PlaceLine();
}
