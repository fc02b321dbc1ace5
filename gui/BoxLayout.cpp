/*
 * Walks the visible children in sibling order with a running position, and does so again whenever
 * a child is added.
 */
#include "gui/BoxLayout.h"

#include "gui/View.h"

CBoxLayout *CBoxLayout::Create(INT32 Orientation) {
  CBoxLayout *layout = new CBoxLayout();
  if (layout != nullptr) layout->mOrientation = Orientation;
  return layout;
}

VOID CBoxLayout::Layout(CView *View) {
  if (View == nullptr || !EnterLayout()) return;
  // With start offset 5, spacing 4 and widths 20 and 30, the children land at 5 and 29.
  INT32 position = mStartOffset;
  for (CView *child = View->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    if (!child->IsVisible() || child->GetFreePosition()) continue;
    if (mOrientation == BOX_LAYOUT_HORIZONTAL) {
      child->SetX(position);
      position += child->GetWidth() + mSpacing;
    } else {
      child->SetY(position);
      position += child->GetHeight() + mSpacing;
    }
  }
  LeaveLayout();
}

VOID CBoxLayout::ChildAdded(CView *View, CView *Child) {
  AddChild(Child);
  Layout(View);
}
