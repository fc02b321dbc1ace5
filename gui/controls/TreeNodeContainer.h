// CTreeNodeContainer (widget kind 2008): a collapsible group of setup items. A 23-pixel header
// row shows the node's value with an expand/collapse arrow on the left and an optional action
// icon on the right; under it the child controls stand indented by a tree layout. Nodes nest and
// live in a vertical list container, with which they scroll and between whose nodes the arrow
// keys move.
#pragma once

#include "gui/Label.h"
#include "gui/OwnerListener.h"
#include "gui/TreeLayout.h"
#include "gui/controls/Control.h"

#define TREE_HEADER_HEIGHT 23
// A click at or left of this x toggles the node.
#define TREE_TOGGLE_WIDTH 20
#define TREE_FOCUS_HIGHLIGHT 0x55FFFFFFu
#define TREE_HOVER_HIGHLIGHT 0x33FFFFFFu

// The image ids of style attributes 599 to 603.
enum {
  TREE_IMAGE_EXPANDED = 0,   // 599
  TREE_IMAGE_COLLAPSED = 1,  // 600
  TREE_IMAGE_KEPT = 2,       // 601, not drawn
  TREE_IMAGE_ICON = 3,       // 602
  TREE_IMAGE_ICON_HOT = 4,   // 603
  TREE_IMAGES = 5
};

class CTreeNodeContainer : public CControl {
 public:
  explicit CTreeNodeContainer(CView *Parent);
  BOOLEAN IsComplete() const override {
    return CControl::IsComplete() && mTreeView != nullptr && mLayout != nullptr && mHeader != nullptr &&
           mHeader->GetView() != nullptr;
  }

  VOID ApplyStyleProperties(const CStyleProperty *List) override;
  // The value, formatted, is the header's text.
  VOID SetValue(VOID *Value) override;
  // Top-level nodes in the normal state show; nested nodes and nodes that are not normal hide
  // (the latter stay hidden through their parent's expansions). Every node ends collapsed.
  VOID SetState(UINT32 State) override;
  // The child controls go into the tree view, under the header.
  CView *GetInnerView() override { return mTreeView; }

  VOID Draw(CCanvas *Canvas) override;
  VOID OnWidthChanged(INT32 Width) override;
  VOID OnHeightChanged(INT32 Height) override;
  VOID OnClick(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  VOID OnHoverEnter(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  VOID OnHoverLeave(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  VOID OnFocusGained(UINT32 Argument) override;
  VOID OnFocusLost(UINT32 Argument) override;
  BOOLEAN HandleCommand(UINT32 Command) override;
  VOID OnNotify(UINT32 Code) override;
  VOID SetView(CView *View) override;

  VOID Collapse();
  VOID Expand();
  // Event 9 to the user callback when the node names an item and can take the focus.
  VOID RunAction();

  // The nodes that Up and Down move to from this one; none when there is none.
  CTreeNodeContainer *PreviousNode();
  CTreeNodeContainer *NextNode();
  // The tree node that this node's row lies in; none at the top.
  CTreeNodeContainer *EnclosingNode();
  // Whether the tree view holds a child after the header.
  BOOLEAN HasChildren() const;
  // Hidden on purpose: a child that expansions must leave hidden.
  BOOLEAN IsAvailable() const { return !mUnavailable; }

  CView *mTreeView = nullptr;
  CTreeLayout *mLayout = nullptr;  // held by the tree view
  INT32 mLastContentHeight = -1;
  CHAR16 *mValueText = nullptr;
  CLabel *mHeader = nullptr;  // held by its view
  UINT8 mCollapsible = 0;
  UINT8 mExpanded = 0;
  UINT16 mImageIds[TREE_IMAGES] = {};
  UINT8 mUnavailable = 0;
  UINT8 mIconHot = 0;

 protected:
  ~CTreeNodeContainer() override;

 private:
  typedef COwnerListener<CTreeNodeContainer> LISTENER;
  VOID SetChildrenShown(BOOLEAN Shown);
  VOID OnTreeChanged();
  VOID ScrollHeaderIntoList();
  VOID PageThroughNodes(BOOLEAN Backward);
  VOID OnBroadcastToggle(BOOLEAN Expanding);
  LISTENER *mTreeListener = nullptr;
};

// The tree node whose frame a view is; none for other views.
CTreeNodeContainer *TreeNodeOfView(CView *View);
