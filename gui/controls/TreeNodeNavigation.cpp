// Tree nodes: the keys. Up and Down move between the nodes that show (into expanded nodes and
// out of nested ones), Left and Right collapse and expand, Page Up and Page Down step node by node
// until the enclosing list has scrolled a page.
#include "gui/Application.h"
#include "gui/ListenerQueue.h"
#include "gui/View.h"
#include "gui/controls/TreeNodeContainer.h"
#include "gui/controls/VerticalListContainer.h"
#include "platform/KeyActions.h"

// A row that Up and Down may stop at: a node that shows and is available.
static CTreeNodeContainer *StopAt(CView *View) {
  CTreeNodeContainer *node = TreeNodeOfView(View);
  if (node == nullptr || View->GetHeight() == 0 || !View->IsVisible() || !node->IsAvailable()) return nullptr;
  return node;
}

// Into an expanded node: its last row that Up may stop at, as deep as the rows go.
static CTreeNodeContainer *DeepestLast(CTreeNodeContainer *Node) {
  while (Node->mExpanded && Node->mCollapsible && Node->HasChildren()) {
    CView *header = Node->mHeader->GetView();
    CTreeNodeContainer *last = nullptr;
    for (CView *child = Node->mTreeView->GetLastChild(); child != nullptr && child != header && last == nullptr;
         child = child->GetPreviousSibling())
      last = StopAt(child);
    if (last == nullptr) break;
    Node = last;
  }
  return Node;
}

CTreeNodeContainer *CTreeNodeContainer::PreviousNode() {
  if (mView == nullptr) return nullptr;
  for (CView *sibling = mView->GetPreviousSibling(); sibling != nullptr; sibling = sibling->GetPreviousSibling()) {
    CTreeNodeContainer *node = StopAt(sibling);
    if (node != nullptr) return DeepestLast(node);
  }
  return EnclosingNode();
}

CTreeNodeContainer *CTreeNodeContainer::NextNode() {
  if (mView == nullptr) return nullptr;
  if (mExpanded && mCollapsible && HasChildren() && IsAvailable())
    for (CView *child = mHeader->GetView()->GetNextSibling(); child != nullptr; child = child->GetNextSibling()) {
      CTreeNodeContainer *node = StopAt(child);
      if (node != nullptr) return node;
    }
  // Past the last row of a node: on with the rows after it, then after its parent, and so on up.
  for (CTreeNodeContainer *level = this; level != nullptr && level->GetView() != nullptr; level = level->EnclosingNode())
    for (CView *sibling = level->GetView()->GetNextSibling(); sibling != nullptr; sibling = sibling->GetNextSibling()) {
      CTreeNodeContainer *node = StopAt(sibling);
      if (node != nullptr) return node;
    }
  return nullptr;
}

BOOLEAN CTreeNodeContainer::HandleCommand(UINT32 Command) {
  if (mView == nullptr) return FALSE;
  CApplication *app = CApplication::GetInstance();
  switch (Command) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_RIGHT:
      if (!mCollapsible) return CControl::HandleCommand(Command);
      if (Command == KEY_ACTION_LEFT)
        Collapse();
      else
        Expand();
      return TRUE;
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN: {
      CTreeNodeContainer *node = Command == KEY_ACTION_UP ? PreviousNode() : NextNode();
      if (node != nullptr && node->GetView() != nullptr) app->SetFocus(node->GetView());
      return TRUE;
    }
    case KEY_ACTION_PAGE_UP: PageThroughNodes(TRUE); return TRUE;
    case KEY_ACTION_PAGE_DOWN: PageThroughNodes(FALSE); return TRUE;
    case KEY_ACTION_NEXT: mView->SendNotificationUp(NOTIFY_NEXT); return TRUE;
    case KEY_ACTION_SELECT:
      if (mCallback != nullptr) RunAction();
      return TRUE;
    default: return FALSE;
  }
}

// The tree nodes under a view, nested ones included.
static UINT32 CountNodes(CView *View) {
  UINT32 count = 0;
  for (CView *child = View->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
    count += (TreeNodeOfView(child) != nullptr ? 1 : 0) + CountNodes(child);
  return count;
}

// Each step focuses the next node in the direction and lets the deferred listeners run, so that
// the list scrolls to it. The walk goes on from each node found, whether or not it could take the
// focus, and visits no more nodes than the list holds.
VOID CTreeNodeContainer::PageThroughNodes(BOOLEAN Backward) {
  CVerticalListContainer *list = FindEnclosingList(mView);
  CView *area = list != nullptr ? list->GetVisibleArea() : nullptr;
  if (area == nullptr || list->mContent == nullptr) return;
  CView *content = list->mContent;
  INT32 start = content->GetY(), visible = area->GetHeight(), limit;
  if (Backward) {
    if (start >= 0) return;
    limit = -start < visible ? -start : visible;
  } else {
    INT32 below = start + content->GetHeight() - visible;
    if (below <= 0) return;
    limit = below < visible ? below : visible;
  }
  // The listeners may take views down: the content and the nodes stepped through are held.
  content->AddRef();
  AddRef();
  CTreeNodeContainer *from = this;
  CApplication *app = CApplication::GetInstance();
  for (UINT32 steps = CountNodes(content); steps > 0; --steps) {
    CTreeNodeContainer *next = Backward ? from->PreviousNode() : from->NextNode();
    if (next == nullptr || next->GetView() == nullptr) break;
    next->AddRef();
    from->Release();
    from = next;
    app->SetFocus(next->GetView());
    CListenerQueue::GetInstance()->Dispatch();
    INT32 moved = Backward ? content->GetY() - start : start - content->GetY();
    if (moved >= limit) break;
  }
  from->Release();
  content->Release();
}
