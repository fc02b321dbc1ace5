/*
 * Places the visible children in one column and then measures the extent they cover. Adding a
 * child runs a new pass at once, while removing one leaves the pass to the base class or a later
 * call. The measurement reads positions back from the children, so it has to follow the placement.
 */
#include "gui/TreeLayout.h"

#include "gui/View.h"

CTreeLayout *CTreeLayout::Create() { return new CTreeLayout(); }

VOID CTreeLayout::Layout(CView *View) {
  // Moving a child can lead back here through the parent's Relayout, hence the EnterLayout and
  // LeaveLayout pair around the pass.
  if (View == nullptr || !EnterLayout()) return;
  INT32 position = mTopOffset;
  for (CView *child = View->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    if (!child->IsVisible()) continue;
    child->SetX(mLeft + TREE_LAYOUT_INDENT);
    child->SetY(position);
    position += child->GetHeight() + mSpacing;
  }
  // The top starts at 0 when the first child is hidden, so it is never above 0 then.
  CView *first = View->GetFirstChild();
  INT32 top = first != nullptr && first->IsVisible() ? first->GetY() : 0;
  INT32 bottom = 0;
  for (CView *child = first; child != nullptr; child = child->GetNextSibling()) {
    if (!child->IsVisible()) continue;
    if (child->GetY() < top) top = child->GetY();
    if (child->GetY() + child->GetHeight() > bottom) bottom = child->GetY() + child->GetHeight();
  }
  // Heights 30 and 40 with spacing 5 and top offset 10 span 10 to 85, giving 75 + 20 = 95.
  mContentHeight = bottom - top == 0 ? 0 : bottom - top + 2 * mTopOffset;
  LeaveLayout();
}

VOID CTreeLayout::ChildAdded(CView *View, CView *Child) {
  AddChild(Child);
  Layout(View);
  ++mAddedChildren;
}

VOID CTreeLayout::ChildRemoved(CView *View, CView *Child) {
  CTableLayout::ChildRemoved(View, Child);
  --mAddedChildren;
}
