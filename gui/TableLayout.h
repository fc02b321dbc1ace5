// The part that the box and tree layouts share: the reference count, the layout's own table of
// children in the order they were added, and relinking a view's children in the table's order.
#pragma once

#include "gui/Layout.h"

#define LAYOUT_TABLE_STEP 200u
// The count is 16 bits wide.
#define LAYOUT_TABLE_MAX_CHILDREN 0xFFFFu

class CTableLayout : public CLayout {
 public:
  VOID AddRef() override { ++mReferences; }
  VOID Release() override;
  // Appends the child, growing the table by LAYOUT_TABLE_STEP entries when it is full (one
  // spare entry is always none). A null child, or one past the 16-bit count, is not recorded.
  VOID AddChild(CView *Child) override;
  // Unlinked children leave the table, so that it never names a view that may be gone.
  VOID ChildRemoved(CView *View, CView *Child) override;
  // The view's children in the table's order (children that the table does not name follow in
  // their current order), then a layout pass.
  VOID ApplyChildOrder(CView *View) override;

  UINT16 GetChildCount() const { return mChildCount; }
  UINT64 GetCapacity() const { return mCapacity; }
  CView *GetChild(UINT16 Index) const { return Index < mChildCount ? mChildren[Index] : nullptr; }
  INT32 GetReferenceCount() const { return mReferences; }

 protected:
  // Without pool memory for the table the layout records no children.
  CTableLayout();
  ~CTableLayout() override;
  // Guards Layout against the re-entry that moving a child causes (a moved child asks its parent
  // to lay out again).
  BOOLEAN EnterLayout();
  VOID LeaveLayout() { mInLayout = FALSE; }

  CView **mChildren = nullptr;
  UINT16 mChildCount = 0;
  UINT64 mCapacity = 0;

 private:
  BOOLEAN mInLayout = FALSE;
  INT32 mReferences = 1;
};
