/*
 * Keeps the focusable views in a doubly linked list, moves the focus along it and routes commands
 * from it. The chain owns its nodes but not the views; as a view observer it drops a node when its
 * view is destroyed. mFocused is null or points to a linked node, so it is cleared before that
 * node is freed. Focus messages run view code that may call back into the chain, which is why
 * mFocused is cleared before a focus-lost message is sent.
 */
#include "gui/FocusChain.h"

#include "gui/Compositor.h"
#include "gui/View.h"

CFocusChain::CFocusChain() { AddViewObserver(this); }

CFocusChain::~CFocusChain() {
  // Observation ends before the nodes are freed. No focus-lost message is sent here, unlike in
  // Clear.
  RemoveViewObserver(this);
  while (mFirst != nullptr) {
    FOCUS_NODE *node = mFirst;
    mFirst = node->Next;
    GuiFreePool(node);
  }
  mLast = mFocused = nullptr;
}

// Null is never found, so callers that pass a null view get the same answer as for an unknown one.
FOCUS_NODE *CFocusChain::Find(const CView *View) const {
  if (View == nullptr) return nullptr;
  for (FOCUS_NODE *node = mLast; node != nullptr; node = node->Previous)
    if (node->View == View) return node;
  return nullptr;
}

// Takes the node out of the order (it is not freed).
VOID CFocusChain::Unlink(FOCUS_NODE *Node) {
  if (Node->Previous != nullptr)
    Node->Previous->Next = Node->Next;
  else
    mFirst = Node->Next;
  if (Node->Next != nullptr)
    Node->Next->Previous = Node->Previous;
  else
    mLast = Node->Previous;
  Node->Next = Node->Previous = nullptr;
}

// Chains the nodes in array order between Before and After (none: the start or the end).
VOID CFocusChain::LinkStretch(FOCUS_NODE **Nodes, UINT32 Count, FOCUS_NODE *Before, FOCUS_NODE *After) {
  for (UINT32 i = 0; i < Count; ++i) {
    Nodes[i]->Previous = i == 0 ? Before : Nodes[i - 1];
    Nodes[i]->Next = i + 1 == Count ? After : Nodes[i + 1];
  }
  if (Before != nullptr)
    Before->Next = Nodes[0];
  else
    mFirst = Nodes[0];
  if (After != nullptr)
    After->Previous = Nodes[Count - 1];
  else
    mLast = Nodes[Count - 1];
}

// ---- Commands -----------------------------------------------------------------------------

VOID CFocusChain::OnCommand(UINT32 Command) {
  if (mFocused == nullptr) {
    CView *page = CCompositor::GetInstance()->mPageView;
    if (page != nullptr) page->HandleCommand(Command);
    return;
  }
  CView *focused = mFocused->View;
  // Forwarding from the last view of the order has nowhere to go: the focused view takes it.
  CView *target = focused->GetForwardsCommands() && mFocused->Next != nullptr ? mFocused->Next->View : focused;
  if (target->HandleCommand(Command)) return;
  // The walk starts at the focused view's parent even when the command was forwarded to another
  // view.
  for (CView *ancestor = focused->GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
    if (ancestor->HandleCommand(Command)) return;
}

// ---- Order --------------------------------------------------------------------------------

EFI_STATUS CFocusChain::Add(CView *View, UINT8 Enabled) {
  if (View == nullptr) return EFI_INVALID_PARAMETER;
  FOCUS_NODE *node = Find(View);
  if (node != nullptr) {
    // Only the flag changes: the node keeps its place, and disabling it does not take the focus
    // away. EnsureFocus can move the focus on later.
    node->Enabled = Enabled;
    return EFI_SUCCESS;
  }
  node = (FOCUS_NODE *)GuiAllocateZeroPool(sizeof(FOCUS_NODE));
  if (node == nullptr) return EFI_OUT_OF_RESOURCES;
  node->Enabled = Enabled;
  node->View = View;
  node->Previous = mLast;
  if (mLast != nullptr)
    mLast->Next = node;
  else
    mFirst = node;
  mLast = node;
  return EFI_SUCCESS;
}

EFI_STATUS CFocusChain::Reorder(CView **Views, UINT32 Count) {
  if (Count == 0) return EFI_SUCCESS;
  if (Views == nullptr || Count > FOCUS_CHAIN_MAX_BATCH) return EFI_INVALID_PARAMETER;
  FOCUS_NODE *nodes[FOCUS_CHAIN_MAX_BATCH];
  UINT32 found = 0;
  for (UINT32 i = 0; i < Count; ++i) {
    FOCUS_NODE *node = Find(Views[i]);
    if (node == nullptr) continue;
    // found never exceeds Count, so the batch limit above also bounds the array.
    for (UINT32 k = 0; k < found; ++k)
      if (nodes[k] == node) return EFI_INVALID_PARAMETER;
    nodes[found++] = node;
  }
  if (found == 0) return EFI_SUCCESS;
  // The set must be one stretch: from its earliest node, the next found - 1 nodes are all in it.
  FOCUS_NODE *start = nullptr;
  // The first node in chain order that belongs to the set, which need not be nodes[0].
  for (FOCUS_NODE *node = mFirst; node != nullptr && start == nullptr; node = node->Next)
    for (UINT32 k = 0; k < found; ++k)
      if (nodes[k] == node) start = node;
  FOCUS_NODE *end = start;
  for (UINT32 step = 1; step < found; ++step) {
    end = end->Next;
    BOOLEAN member = FALSE;
    for (UINT32 k = 0; k < found && !member; ++k) member = nodes[k] == end;
    // In the order A B C D, the request C, B starts at B, finds C and gives A C B D. The request
    // B, D meets C and is refused. A null end means the chain ran out.
    if (end == nullptr || !member) return EFI_INVALID_PARAMETER;
  }
  // The neighbours are read before any link changes. The nodes themselves are reused, so enabled
  // flags and the focus survive.
  LinkStretch(nodes, found, start->Previous, end->Next);
  return EFI_SUCCESS;
}

EFI_STATUS CFocusChain::InsertAfter(CView *Anchor, CView **Views, UINT32 Count) {
  if (Count == 0) return EFI_SUCCESS;
  FOCUS_NODE *anchor = Find(Anchor);
  if (anchor == nullptr) return EFI_NOT_FOUND;
  if (Views == nullptr || Count > FOCUS_CHAIN_MAX_BATCH) return EFI_INVALID_PARAMETER;
  // Everything is checked before the first allocation, so a refused call leaves the chain as it
  // was.
  for (UINT32 i = 0; i < Count; ++i) {
    if (Views[i] == nullptr || Find(Views[i]) != nullptr) return EFI_INVALID_PARAMETER;
    for (UINT32 k = 0; k < i; ++k)
      if (Views[k] == Views[i]) return EFI_INVALID_PARAMETER;
  }
  FOCUS_NODE *nodes[FOCUS_CHAIN_MAX_BATCH];
  for (UINT32 i = 0; i < Count; ++i) {
    nodes[i] = (FOCUS_NODE *)GuiAllocateZeroPool(sizeof(FOCUS_NODE));
    // Nothing is linked until all nodes exist; on failure the ones made so far are simply freed.
    if (nodes[i] == nullptr) {
      while (i > 0) GuiFreePool(nodes[--i]);
      return EFI_OUT_OF_RESOURCES;
    }
    nodes[i]->Enabled = 1;
    nodes[i]->View = Views[i];
  }
  LinkStretch(nodes, Count, anchor, anchor->Next);
  return EFI_SUCCESS;
}

EFI_STATUS CFocusChain::RemoveRange(CView *Anchor, CView **Views, UINT32 Count) {
  if (Count == 0) return EFI_SUCCESS;
  FOCUS_NODE *anchor = Find(Anchor);
  if (anchor == nullptr) return EFI_NOT_FOUND;
  if (Views == nullptr) return EFI_INVALID_PARAMETER;
  // The views must be distinct for the next test to hold: Count different nodes, each found among
  // Count different views, are exactly those views. No batch limit applies, as no array is filled.
  for (UINT32 i = 0; i < Count; ++i)
    for (UINT32 k = 0; k < i; ++k)
      if (Views[k] == Views[i]) return EFI_INVALID_PARAMETER;
  // The Count nodes after the anchor must be exactly the given views.
  FOCUS_NODE *node = anchor->Next;
  for (UINT32 step = 0; step < Count; ++step, node = node->Next) {
    BOOLEAN member = FALSE;
    for (UINT32 i = 0; node != nullptr && i < Count && !member; ++i) member = Views[i] == node->View;
    if (!member) return EFI_INVALID_PARAMETER;
  }
  for (UINT32 step = 0; step < Count; ++step) {
    // Each removal moves the following node up behind the anchor, so the one to remove is always
    // anchor->Next.
    FOCUS_NODE *removed = anchor->Next;
    // Clears mFocused while the node still exists.
    if (removed == mFocused) DropFocus(removed->View);
    Unlink(removed);
    GuiFreePool(removed);
  }
  return EFI_SUCCESS;
}

VOID CFocusChain::Clear() {
  if (mFocused != nullptr && !CApplication::GetInstance()->mQuit) {
    CView *view = mFocused->View;
    mFocused = nullptr;
    view->OnFocusLost(0);
  }
  // Covers the case where the message was skipped, and a focus that the handler may have set
  // again.
  mFocused = nullptr;
  while (mFirst != nullptr) {
    FOCUS_NODE *node = mFirst;
    mFirst = node->Next;
    GuiFreePool(node);
  }
  mLast = nullptr;
}

// ---- Focus --------------------------------------------------------------------------------

VOID CFocusChain::FocusFirstEnabled() {
  for (FOCUS_NODE *node = mFirst; node != nullptr; node = node->Next) {
    if (!node->Enabled) continue;
    SetFocus(node->View);
    return;
  }
}

// A focused view that is still enabled keeps the focus. When no node is enabled, a disabled
// focused view keeps it too, because FocusFirstEnabled then does nothing.
VOID CFocusChain::EnsureFocus() {
  if (mFocused == nullptr || !mFocused->Enabled) FocusFirstEnabled();
}

VOID CFocusChain::SetFocus(CView *View) {
  FOCUS_NODE *node = Find(View);
  if (node == nullptr || !node->Enabled) return;
  if (mFocused != nullptr) {
    CView *old = mFocused->View;
    // Cleared first, so that the handler sees a chain without focus and a DropFocus from it sends
    // no second message.
    mFocused = nullptr;
    old->OnFocusLost(0);
  }
  // The focus-lost handler may have changed the chain: look the view up again.
  node = Find(View);
  if (node == nullptr || !node->Enabled) return;
  mFocused = node;
  View->OnFocusGained(0);
}

VOID CFocusChain::DropFocus(CView *View) {
  if (mFocused == nullptr || View == nullptr || mFocused->View != View) return;
  mFocused = nullptr;
  View->OnFocusLost(0);
}

// Only answers; the focus does not move. The previous and next kinds search from the focused node
// without wrapping round, and find nothing when there is no focus. FOCUS_FIRST and FOCUS_LAST
// ignore the enabled flag.
BOOLEAN CFocusChain::Navigate(UINT8 Kind, CView **Out) {
  FOCUS_NODE *found = nullptr;
  switch (Kind) {
    case FOCUS_PREVIOUS_ENABLED:
      for (FOCUS_NODE *node = mFocused != nullptr ? mFocused->Previous : nullptr; node != nullptr && found == nullptr;
           node = node->Previous)
        if (node->Enabled) found = node;
      break;
    case FOCUS_NEXT_ENABLED:
      for (FOCUS_NODE *node = mFocused != nullptr ? mFocused->Next : nullptr; node != nullptr && found == nullptr;
           node = node->Next)
        if (node->Enabled) found = node;
      break;
    case FOCUS_FIRST: found = mFirst; break;
    case FOCUS_LAST: found = mLast; break;
    case FOCUS_LAST_ENABLED:
      for (FOCUS_NODE *node = mLast; node != nullptr && found == nullptr; node = node->Previous)
        if (node->Enabled) found = node;
      break;
    case FOCUS_FIRST_ENABLED:
      for (FOCUS_NODE *node = mFirst; node != nullptr && found == nullptr; node = node->Next)
        if (node->Enabled) found = node;
      break;
    case FOCUS_FOCUSED: found = mFocused; break;
    default: break;
  }
  if (found == nullptr || Out == nullptr) return FALSE;
  *Out = found->View;
  return TRUE;
}

VOID CFocusChain::OnViewDestroyed(CView *View) {
  // The view is going away: its node goes without a focus-lost message to it.
  FOCUS_NODE *node = Find(View);
  if (node == nullptr) return;
  // Without this, mFocused would point to freed memory. No other view receives the focus;
  // EnsureFocus can choose one later.
  if (node == mFocused) mFocused = nullptr;
  Unlink(node);
  GuiFreePool(node);
}
