// CTreeLayout: the indented column of the tree-node container. Visible children are placed at
// x = left + 20, one under the other from the top offset with the spacing after each; the pass
// then measures the content height the container reads.
#pragma once

#include "gui/TableLayout.h"

#define TREE_LAYOUT_INDENT 20

class CTreeLayout : public CTableLayout {
 public:
  // Null without pool memory.
  static CTreeLayout *Create();

  VOID Layout(CView *View) override;
  VOID ChildAdded(CView *View, CView *Child) override;
  VOID ChildRemoved(CView *View, CView *Child) override;
  VOID SetLeft(INT32 Value) override { mLeft = Value; }
  VOID SetTop(INT32 Value) override { mTopOffset = Value; }
  VOID SetHorizontalGap(INT32 Value) override { mThirdParameter = Value; }
  VOID SetVerticalGap(INT32 Value) override { mSpacing = Value; }

  INT32 mLeft = 0;
  INT32 mTopOffset = 0;
  INT32 mThirdParameter = 0;  // kept, not used by the placement
  INT32 mSpacing = 0;
  // From the last pass: the visible children's extent plus the top offset above and below them
  // (0 without a visible child).
  INT32 mContentHeight = 0;
  INT32 mAddedChildren = 0;
  // The table index of the child on the focus path (the tree-node container writes it).
  INT32 mFocusedChildIndex = 0;
};
