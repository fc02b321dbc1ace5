// The keyboard focus: the focusable views of the screen in one order (the focus order), each with
// an enabled flag, the node that has the focus, moves of the focus, and the routing of navigation
// commands: to the focused view, then up through its ancestors until one handles the command.
// A view is held by at most one node; the chain never keeps a node of a destroyed view.
#pragma once

#include "gui/Application.h"
#include "gui/ViewObservers.h"

class CView;

// Most views that Reorder and InsertAfter take at once.
#define FOCUS_CHAIN_MAX_BATCH 20

typedef struct FOCUS_NODE {
  UINT8 Enabled;
  CView *View;  // not owned
  struct FOCUS_NODE *Next;
  struct FOCUS_NODE *Previous;
} FOCUS_NODE;

// What Navigate answers.
enum {
  FOCUS_PREVIOUS_ENABLED = 1,
  FOCUS_NEXT_ENABLED = 2,
  FOCUS_FIRST = 3,
  FOCUS_LAST = 4,
  FOCUS_LAST_ENABLED = 5,
  FOCUS_FIRST_ENABLED = 6,
  FOCUS_FOCUSED = 7,
};

class CFocusChain : public CKeyListener, public CViewObserver {
 public:
  CFocusChain();
  ~CFocusChain();
  CFocusChain(const CFocusChain &) = delete;
  CFocusChain &operator=(const CFocusChain &) = delete;

  // Routes a command: the focused view (or, with its command-forwarding flag, the view after it),
  // then the focused view's ancestors; without a focus, the compositor's page view.
  VOID OnCommand(UINT32 Command) override;
  // A view present gets the flag; another is appended. EFI_INVALID_PARAMETER for none.
  EFI_STATUS Add(CView *View, UINT8 Enabled) override;
  VOID FocusFirstEnabled() override;
  // The views' nodes, which must form one unbroken stretch of the order, take it again in the
  // order of the array; views not in the chain are left out. EFI_INVALID_PARAMETER (nothing
  // changed) for more than 20 views, a view given twice, or nodes that are not one stretch.
  EFI_STATUS Reorder(CView **Views, UINT32 Count) override;
  // New enabled nodes for the views, in array order, right after the anchor's node.
  // EFI_NOT_FOUND for an anchor not in the chain; EFI_INVALID_PARAMETER for more than 20 views,
  // none, or a view that is in the chain already or given twice; nothing changes then.
  EFI_STATUS InsertAfter(CView *Anchor, CView **Views, UINT32 Count) override;
  // Removes the stretch of Count nodes right after the anchor's node, which must be the nodes of
  // exactly the given views. EFI_NOT_FOUND for an anchor not in the chain, EFI_INVALID_PARAMETER
  // when the views are not that stretch; nothing changes then. A focused node is unfocused first.
  EFI_STATUS RemoveRange(CView *Anchor, CView **Views, UINT32 Count) override;
  // Frees every node; the focused view is told it lost the focus unless setup is being left.
  VOID Clear() override;
  VOID EnsureFocus() override;
  // Nothing for a view that is none, not in the chain or disabled. The view that had the focus is
  // told it lost it (also when it is the same view), then the view that it gained it.
  VOID SetFocus(CView *View) override;
  // When the view has the focus: it is told it lost it and no node has the focus.
  VOID DropFocus(CView *View);
  // A view chosen by kind (FOCUS_*); FALSE (Out untouched) when there is none.
  BOOLEAN Navigate(UINT8 Kind, CView **Out) override;
  VOID OnViewDestroyed(CView *View) override;

  CView *GetFocusedView() const { return mFocused != nullptr ? mFocused->View : nullptr; }

  FOCUS_NODE *mLast = nullptr;
  FOCUS_NODE *mFirst = nullptr;
  FOCUS_NODE *mFocused = nullptr;
  INT32 mListenerIndex = -1;

 private:
  FOCUS_NODE *Find(const CView *View) const;
  VOID Unlink(FOCUS_NODE *Node);
  VOID LinkStretch(FOCUS_NODE **Nodes, UINT32 Count, FOCUS_NODE *Before, FOCUS_NODE *After);
};
