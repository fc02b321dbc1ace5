// The interface of layout managers. A view holds at most one layout and calls it when a child is
// appended or unlinked and whenever it lays out again; the managers come with the layouts. An
// operation that a layout does not support does nothing.
#pragma once

#include "gui/GuiPlatform.h"

class CView;

class CLayout : public CGuiObject {
 public:
  virtual VOID Layout(CView *View) {}
  virtual VOID ChildAdded(CView *View, CView *Child) {}
  virtual VOID ChildRemoved(CView *View, CView *Child) {}
  virtual VOID SetLeft(INT32 Value) {}
  virtual VOID SetTop(INT32 Value) {}
  virtual VOID SetHorizontalGap(INT32 Value) {}
  virtual VOID SetVerticalGap(INT32 Value) {}
  virtual VOID SetOrientation(INT32 Value) {}
  virtual VOID SetStartOffset(INT32 Value) {}
  virtual VOID SetSpacing(INT32 Value) {}
  // A new layout holds one reference (its creator's); at zero it frees its table and itself.
  virtual VOID AddRef() = 0;
  virtual VOID Release() = 0;
  // Records a child in the layout's own child table.
  virtual VOID AddChild(CView *Child) {}
  // Makes the view's child list follow the layout's table and lays out.
  virtual VOID ApplyChildOrder(CView *View) {}

 protected:
  virtual ~CLayout() {}
};
