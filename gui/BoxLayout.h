// CBoxLayout: places a view's visible children one after another along one axis, from a start
// offset, each followed by the spacing. The other coordinate and every size are left alone, and
// children with the free-position flag keep their place.
#pragma once

#include "gui/TableLayout.h"

#define BOX_LAYOUT_HORIZONTAL 0
#define BOX_LAYOUT_VERTICAL 1

class CBoxLayout : public CTableLayout {
 public:
  // Null without pool memory. Orientation 0 places along x, any other value along y.
  static CBoxLayout *Create(INT32 Orientation = BOX_LAYOUT_VERTICAL);

  VOID Layout(CView *View) override;
  VOID ChildAdded(CView *View, CView *Child) override;
  VOID SetOrientation(INT32 Value) override { mOrientation = Value; }
  VOID SetStartOffset(INT32 Value) override { mStartOffset = Value; }
  VOID SetSpacing(INT32 Value) override { mSpacing = Value; }

  INT32 mOrientation = BOX_LAYOUT_VERTICAL;
  INT32 mStartOffset = 0;
  INT32 mSpacing = 0;
};
