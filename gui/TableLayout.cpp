/*
 * Keeps child pointers in the order they were added, without taking references on them, and
 * rebuilds a view's sibling links from that order. Removing a child and applying the order both
 * finish with a call to Layout, so the table and the links must be consistent by then.
 */
#include "gui/TableLayout.h"

#include "gui/View.h"

CTableLayout::CTableLayout() {
  mChildren = (CView **)GuiAllocateZeroPool((LAYOUT_TABLE_STEP + 1) * sizeof(CView *));
  // If the allocation fails the capacity stays 0, so the next AddChild finds the table full and
  // tries again.
  if (mChildren != nullptr) mCapacity = LAYOUT_TABLE_STEP;
}

CTableLayout::~CTableLayout() { GuiFreePool(mChildren); }

VOID CTableLayout::Release() {
  if (--mReferences <= 0) delete this;
}

VOID CTableLayout::AddChild(CView *Child) {
  if (Child == nullptr || mChildCount >= LAYOUT_TABLE_MAX_CHILDREN) return;
  if (mChildCount >= mCapacity) {
    UINT64 capacity = mCapacity + LAYOUT_TABLE_STEP;
    CView **table = (CView **)GuiAllocateZeroPool((UINTN)(capacity + 1) * sizeof(CView *));
    if (table == nullptr) return;
    for (UINT16 i = 0; i < mChildCount; ++i) table[i] = mChildren[i];
    GuiFreePool(mChildren);
    mChildren = table;
    mCapacity = capacity;
  }
  mChildren[mChildCount++] = Child;
}

VOID CTableLayout::ChildRemoved(CView *View, CView *Child) {
  // Every occurrence is dropped, since AddChild accepts duplicates: removing A from A, B, A leaves
  // B.
  UINT16 kept = 0;
  for (UINT16 i = 0; i < mChildCount; ++i)
    if (mChildren[i] != Child) mChildren[kept++] = mChildren[i];
  for (UINT16 i = kept; i < mChildCount; ++i) mChildren[i] = nullptr;
  mChildCount = kept;
  Layout(View);
}

static BOOLEAN IsInTable(CView *const *Table, UINT16 Count, const CView *View) {
  for (UINT16 i = 0; i < Count; ++i)
    if (Table[i] == View) return TRUE;
  return FALSE;
}

// With children A, B, C, D and a table of C, A, the view ends up with C, A, B, D.
VOID CTableLayout::ApplyChildOrder(CView *View) {
  if (View == nullptr || mChildCount == 0) return;
  CView *first = nullptr, *last = nullptr;
  auto link = [&](CView *Child) {
    Child->SetPreviousSibling(last);
    Child->SetNextSibling(nullptr);
    if (last != nullptr)
      last->SetNextSibling(Child);
    else
      first = Child;
    last = Child;
  };
  // The children the table does not name are collected before the links change.
  CView *others = nullptr, *othersLast = nullptr;
  for (CView *child = View->GetFirstChild(); child != nullptr;) {
    CView *next = child->GetNextSibling();
    if (!IsInTable(mChildren, mChildCount, child)) {
      child->SetPreviousSibling(othersLast);
      if (othersLast != nullptr)
        othersLast->SetNextSibling(child);
      else
        others = child;
      othersLast = child;
    }
    child = next;
  }
  // The last unnamed child may still point at a named one, which the second loop would then link
  // again.
  if (othersLast != nullptr) othersLast->SetNextSibling(nullptr);
  // A child added twice is linked at its first place only, as a second link would corrupt the
  // chain. Entries that now have another parent are passed over.
  for (UINT16 i = 0; i < mChildCount; ++i)
    if (mChildren[i]->GetParent() == View && !IsInTable(mChildren, i, mChildren[i])) link(mChildren[i]);
  for (CView *child = others; child != nullptr;) {
    // link clears the next pointer, so it is read first.
    CView *next = child->GetNextSibling();
    link(child);
    child = next;
  }
  View->SetFirstChild(first);
  View->SetLastChild(last);
  Layout(View);
}

BOOLEAN CTableLayout::EnterLayout() {
  // A caller that gets FALSE must not call LeaveLayout, or it would clear the outer pass's flag.
  if (mInLayout) return FALSE;
  mInLayout = TRUE;
  return TRUE;
}
