// Tree nodes: construction, style attributes, the header, collapse and expand, sizes, pointer
// and focus handling and drawing. Moving between nodes is in TreeNodeNavigation.cpp.
#include "gui/controls/TreeNodeContainer.h"

#include "gui/Application.h"
#include "gui/FrontEndHooks.h"
#include "gui/ImageCache.h"
#include "gui/View.h"
#include "gui/controls/ControlValues.h"
#include "gui/controls/VerticalListContainer.h"
#include "platform/KeyActions.h"

#define TREE_HEADER_TEXT_COLOR 0xFFFFFFFFu
#define TREE_HEADER_FONT_SIZE 20
// The middle of the header row, where the arrow and the icon are centred.
#define TREE_HEADER_MIDDLE 11
// The action icon: its zone for clicks, and the smaller one that lights it.
#define TREE_ICON_CLICK_WIDTH 23
#define TREE_ICON_RIGHT_INSET 5
#define TREE_ICON_HOT_WIDTH 15
#define TREE_ICON_HOT_TOP 7
#define TREE_ICON_HOT_BOTTOM 21

CTreeNodeContainer *TreeNodeOfView(CView *View) {
  CWidget *delegate = View != nullptr ? View->GetDelegate() : nullptr;
  // The kind is checked before the cast, so a view with another delegate, or none, gives null.
  if (delegate == nullptr || !delegate->IsKindOf(&gTreeNodeContainerClass)) return nullptr;
  return static_cast<CTreeNodeContainer *>(delegate);
}

// Builds the tree view inside the inner view, then its layout, then the header label. A step that
// fails returns at once and leaves the later members null. The header must be the tree view's
// first child: HasChildren and SetChildrenShown take every sibling after it as a child of the
// node.
CTreeNodeContainer::CTreeNodeContainer(CView *Parent) : CControl(Parent) {
  SetClassRecord(&gTreeNodeContainerClass);
  if (mInnerView == nullptr) return;
  mInnerView->SetClipChildren(1);
  mTreeView = new CView(mInnerView);
  if (mTreeView == nullptr) return;
  mLayout = CTreeLayout::Create();
  if (mLayout == nullptr) return;
  mLayout->mContentHeight = -1;
  mTreeView->SetLayout(mLayout);
  mLayout->Release();  // the tree view holds it
  mHeader = NewLabel(mTreeView, TREE_HEADER_FONT_SIZE, TREE_HEADER_TEXT_COLOR);
  if (mHeader == nullptr) return;
  CView *label = mHeader->GetView();
  label->SetSizeToContentWidth(1);
  // The header row is 23 pixels high before any font size is given too.
  label->SetHeight(TREE_HEADER_HEIGHT);
}

CTreeNodeContainer::~CTreeNodeContainer() {
  LISTENER::Drop(&mTreeListener, nullptr);
  GuiFreePool(mValueText);
  mValueText = nullptr;
}

VOID CTreeNodeContainer::SetView(CView *View) {
  if (View == nullptr && mView != nullptr) {
    // The tree view and the header went with the frame's children.
    LISTENER::Drop(&mTreeListener, nullptr);
    // These are borrowed pointers, so they are only cleared, not released. It happens before the
    // base call because detaching a widget may drop the last reference to it.
    mTreeView = nullptr, mLayout = nullptr, mHeader = nullptr;
  }
  CControl::SetView(View);
}

BOOLEAN CTreeNodeContainer::HasChildren() const {
  return mHeader != nullptr && mHeader->GetView() != nullptr && mHeader->GetView()->GetNextSibling() != nullptr;
}

CTreeNodeContainer *CTreeNodeContainer::EnclosingNode() {
  // The walk starts at the parent, so a node never finds itself, and it passes over the plain
  // views between two nodes.
  for (CView *v = mView != nullptr ? mView->GetParent() : nullptr; v != nullptr; v = v->GetParent()) {
    CTreeNodeContainer *node = TreeNodeOfView(v);
    if (node != nullptr) return node;
  }
  return nullptr;
}

// ---- Style, value and state ---------------------------------------------------------------

VOID CTreeNodeContainer::ApplyStyleProperties(const CStyleProperty *List) {
  CControl::ApplyStyleProperties(List);
  // An incomplete node may have no header, layout or tree view, and the code below uses them
  // without further tests.
  if (!IsComplete() || mView == nullptr) return;
  CView *label = mHeader->GetView();
  for (const CStyleProperty *p = FirstStyleProperty(List); p != nullptr; p = NextStyleProperty(p)) {
    UINT64 value;
    // A record with no value bytes is skipped and the setting keeps its former value.
    if (!ReadStyleUnsigned(p, &value)) continue;
    switch (p->Attribute) {
      case 312: label->SetHorizontalAlignment((UINT8)value); break;
      case 328: label->SetVerticalAlignment((UINT8)value); break;
      case 332: label->SetSizeToContent(value != 0 ? 1 : 0); break;
      // The value is zero-extended from its bytes, so only a record of four or more bytes can give
      // a negative position: FF FF FF FF becomes -1, while FF FF becomes 65535.
      case 333: label->SetX((INT32)(UINT32)value); break;
      case 348: mCollapsible = value != 0 ? 1 : 0; break;
      default:
        // The image slots are numbered from 599, so attribute 600 fills slot 1. The upper bound
        // keeps the index below TREE_IMAGES.
        if (p->Attribute >= 599 && p->Attribute < 599 + TREE_IMAGES) mImageIds[p->Attribute - 599] = (UINT16)value;
        break;
    }
  }
  // The base freed the last list's font name: the header never keeps a key that is gone.
  mHeader->mFontKey = GetFontKey();
  if (mFontSize != 0) {
    mHeader->mFontSize = (INT32)mFontSize;
    // The row height is set again along with the font size, because the click zone, the highlight
    // and the scrolling all count on TREE_HEADER_HEIGHT.
    label->SetHeight(TREE_HEADER_HEIGHT);
  }
  ApplyLayoutMargins(mLayout);
  mTreeView->Relayout();
  // A frame sized to its content lets the tree view's height lead, and the listener carries later
  // changes back into OnHeightChanged. Otherwise the frame's fixed height is handed down to both
  // views.
  if (mView->GetSizeToContent() || mView->GetSizeToContentHeight()) {
    mTreeView->SetSizeToContentHeight(1);
    // Style lists can be applied more than once; a second watch would overwrite the pointer to the
    // first, which could then not be dropped.
    if (mTreeListener == nullptr)
      mTreeListener = LISTENER::Watch(mTreeView, VIEW_CHANGED_Y | VIEW_LAYOUT_REQUESTED, this,
                                      &CTreeNodeContainer::OnTreeChanged);
    OnHeightChanged(mView->GetHeight());
  } else {
    mInnerView->SetHeight(mView->GetHeight());
    mTreeView->SetHeight(mView->GetHeight());
  }
}

VOID CTreeNodeContainer::SetValue(VOID *Value) {
  CControl::SetValue(Value);
  // With no value the header keeps the text it had.
  if (mValue == nullptr) return;
  CHAR16 *text = nullptr;
  FormatValue(mValue, &text, mValueKind, 0);
  // The label keeps the pointer: it gets the new text before the old one goes.
  if (mHeader != nullptr) mHeader->SetText(text);
  GuiFreePool(mValueText);
  mValueText = text;
}

VOID CTreeNodeContainer::SetState(UINT32 State) {
  CControl::SetState(State);
  if (mView == nullptr) return;
  // Only an available top-level node shows itself. A nested one starts hidden even in the normal
  // state and waits for the enclosing node's Expand. The node must already be in its place in the
  // tree, since EnclosingNode looks at its ancestors.
  BOOLEAN shown = State == CONTROL_STATE_NORMAL && EnclosingNode() == nullptr;
  mView->SetVisible(shown ? 1 : 0);
  mView->SetAcceptsPointer(shown ? 1 : 0);
  mView->SetFreePosition(shown ? 0 : 1);
  mUnavailable = State != CONTROL_STATE_NORMAL ? 1 : 0;
  // Every state change folds the node, whatever it showed before.
  Collapse();
}

// ---- Collapse and expand ------------------------------------------------------------------

// A child that no expansion shows: an unavailable node, or a control that is hidden.
static BOOLEAN StaysHidden(CView *Child) {
  CTreeNodeContainer *node = TreeNodeOfView(Child);
  // A nested node is judged by its availability, not its visibility: SetState hides an available
  // nested node too, and that one must appear on expansion.
  if (node != nullptr) return !node->IsAvailable();
  CControl *control = Child->GetDelegate() != nullptr ? Child->GetDelegate()->AsControl() : nullptr;
  return control != nullptr && control->GetState() == CONTROL_STATE_HIDDEN;
}

// Works on the direct children only. A nested node keeps its own mExpanded and its children's
// flags while it is hidden, so it comes back folded or unfolded as it was.
VOID CTreeNodeContainer::SetChildrenShown(BOOLEAN Shown) {
  mExpanded = Shown ? 1 : 0;
  if (mHeader == nullptr || mHeader->GetView() == nullptr) return;
  for (CView *child = mHeader->GetView()->GetNextSibling(); child != nullptr; child = child->GetNextSibling()) {
    if (StaysHidden(child)) continue;
    child->SetAcceptsPointer(Shown ? 1 : 0);
    child->SetFreePosition(Shown ? 0 : 1);
    if (child->IsVisible() != (Shown ? 1 : 0)) child->SetVisible(Shown ? 1 : 0);
  }
  if (mView != nullptr) mView->MarkDirty();
}

VOID CTreeNodeContainer::Collapse() { SetChildrenShown(FALSE); }

VOID CTreeNodeContainer::Expand() { SetChildrenShown(TRUE); }

// ---- Sizes --------------------------------------------------------------------------------

VOID CTreeNodeContainer::OnWidthChanged(INT32 Width) {
  CControl::OnWidthChanged(Width);
  if (mInnerView == nullptr || mView == nullptr) return;
  // Indented against the row's parent: a nested node is 20 pixels narrower than its parent's
  // tree.
  CView *parent = mView->GetParent();
  // With a parent 300 pixels wide the inner view gets 280, and a node nested in this tree view
  // gets 260.
  if (parent != nullptr) mInnerView->SetWidth(parent->GetWidth() - TREE_TOGGLE_WIDTH);
  if (mTreeView != nullptr) mTreeView->SetWidth(mInnerView->GetWidth());
}

// Position setters tell listeners even when nothing moved, and the inner view re-aligns the tree
// view whenever it is sized: heights are set only when they differ, or the tree view's listener
// would run this again for ever.
static VOID SetHeightIfChanged(CView *View, INT32 Height) {
  // A negative request counts as 0 here, so asking for -4 on a view already 0 high sets nothing.
  if (View->GetHeight() != (Height < 0 ? 0 : Height)) View->SetHeight(Height);
}

// Runs for the frame's own height changes and, through OnTreeChanged, for changes in the tree
// view. New content height wins and ignores Height; with the content height unchanged, the inner
// view follows the frame.
VOID CTreeNodeContainer::OnHeightChanged(INT32 Height) {
  if (mInnerView == nullptr || mTreeView == nullptr || mLayout == nullptr) {
    CControl::OnHeightChanged(Height);
    return;
  }
  if (mTreeView->GetSizeToContentHeight() && mLayout->mContentHeight != mLastContentHeight) {
    INT32 height = mLayout->mContentHeight < 0 ? 0 : mLayout->mContentHeight;
    // Stored before the heights are set, because the setters can bring the listener back into this
    // method. The nested run then finds the content height unchanged and does not enter this
    // branch again.
    mLastContentHeight = mLayout->mContentHeight;
    SetHeightIfChanged(mInnerView, height);
    SetHeightIfChanged(mTreeView, height);
    return;
  }
  // The inset is taken off above and below: a height of 100 with an inset of 4 leaves 92.
  SetHeightIfChanged(mInnerView, Height - 2 * mInsetY);
  SetHeightIfChanged(mTreeView, mInnerView->GetHeight());
}

VOID CTreeNodeContainer::OnTreeChanged() {
  if (mView != nullptr) OnHeightChanged(mView->GetHeight());
}

// ---- Pointer ------------------------------------------------------------------------------

VOID CTreeNodeContainer::OnClick(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  if (mView == nullptr || mInnerView == nullptr) return;
  INT32 x, y;
  // The position is read from the pointer in frame coordinates; X and Y are not used.
  GetPointerIn(mView, &x, &y);
  if (x <= TREE_TOGGLE_WIDTH) {
    // On a node that cannot fold, a click in the toggle strip does nothing and never reaches the
    // action icon's test.
    if (!mCollapsible) return;
    if (mExpanded)
      Collapse();
    else
      Expand();
    return;
  }
  INT32 width = mInnerView->GetWidth();
  // With an inner width of 280 the icon takes clicks at x 258 to 280 and y 1 to 23.
  if (x > width - TREE_ICON_CLICK_WIDTH && x <= width && y >= 1 && y <= TREE_HEADER_HEIGHT && mCallback != nullptr)
    RunAction();
}

VOID CTreeNodeContainer::RunAction() { ReportActivation(); }

VOID CTreeNodeContainer::OnHoverEnter(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  if (mState != CONTROL_STATE_NORMAL || mView == nullptr || mInnerView == nullptr) return;
  INT32 x, y, width = mInnerView->GetWidth();
  GetPointerIn(mView, &x, &y);
  // The lit zone is smaller than the click zone: for an inner width of 280 it is x 266 to 275 and
  // y 7 to 21.
  UINT8 hot = x > width - TREE_ICON_HOT_WIDTH && x <= width - TREE_ICON_RIGHT_INSET && y >= TREE_ICON_HOT_TOP &&
              y <= TREE_ICON_HOT_BOTTOM;
  // Moves that stay on the same side of the icon's edge end here, which spares a redraw for each.
  // The first entry goes on even when the icon is not lit, because mHovered is not set yet.
  if (hot == mIconHot && mHovered) return;
  mIconHot = hot;
  CControl::OnHoverEnter(X, Y, Flags, Target);
  mView->MarkDirty();
}

VOID CTreeNodeContainer::OnHoverLeave(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  if (mState != CONTROL_STATE_NORMAL || mView == nullptr) return;
  mIconHot = 0;
  CControl::OnHoverLeave(X, Y, Flags, Target);
  mView->MarkDirty();
}

// ---- Focus --------------------------------------------------------------------------------

VOID CTreeNodeContainer::ScrollHeaderIntoList() {
  CVerticalListContainer *list = FindEnclosingList(mView);
  CView *area = list != nullptr ? list->GetVisibleArea() : nullptr;
  if (area == nullptr || list->mContent == nullptr) return;
  CView *content = list->mContent;
  // Only the header row is brought into view, not the whole expanded node. For an area from 100 to
  // 400, a header at 390 ends at 413 and the content moves up by 13; a header at 90 moves it down
  // by 10.
  INT32 top = mView->GetAbsoluteY(), bottom = top + TREE_HEADER_HEIGHT;
  INT32 areaTop = area->GetAbsoluteY(), areaBottom = areaTop + area->GetHeight();
  if (bottom > areaBottom)
    content->SetY(content->GetY() - (bottom - areaBottom));
  else if (top < areaTop)
    content->SetY(content->GetY() + (areaTop - top));
}

VOID CTreeNodeContainer::OnFocusGained(UINT32 Argument) {
  CControl::OnFocusGained(Argument);
  if (mView == nullptr) return;
  ScrollHeaderIntoList();
  mView->MarkDirty();
}

VOID CTreeNodeContainer::OnFocusLost(UINT32 Argument) {
  CControl::OnFocusLost(Argument);
  if (mView != nullptr) mView->MarkDirty();
}

// ---- Drawing ------------------------------------------------------------------------------

// An image of the control's image package at its natural size, its middle at the header's.
static VOID DrawHeaderImage(CCanvas *Canvas, const EFI_GUID *Package, UINT16 Id, INT32 Right, INT32 Left) {
  if (Id == 0) return;
  CBitmap *image = CImageCache::GetInstance()->GetByPackageId(Package, Id);
  if (image == nullptr) return;
  // A Right of 0 or more aligns the image's right edge there: 275 with a 16 pixel image gives x
  // 259. A negative Right selects Left instead. An image 16 high is drawn at y 3.
  INT32 x = Right >= 0 ? Right - image->Width() : Left;
  Canvas->DrawBitmap(image, (float)x, (float)(TREE_HEADER_MIDDLE - image->Height() / 2), nullptr);
}

VOID CTreeNodeContainer::Draw(CCanvas *Canvas) {
  CControl::Draw(Canvas);
  if (Canvas == nullptr || mInnerView == nullptr) return;
  INT32 width = mInnerView->GetWidth();
  // Focus takes precedence over hover when both apply.
  UINT32 highlight = mFocused ? TREE_FOCUS_HIGHLIGHT : mHovered ? TREE_HOVER_HIGHLIGHT : 0;
  if (highlight != 0) Canvas->DrawRect({0, 0, (float)width, (float)TREE_HEADER_HEIGHT}, CPaint(highlight));
  const EFI_GUID *package = &mImages[CONTROL_LOOK_NORMAL].Package;
  // The icon shows only under the pointer, and only when both its plain and its lit image are set.
  // The arrow below does not depend on hovering.
  if (mHovered && mImageIds[TREE_IMAGE_ICON] != 0 && mImageIds[TREE_IMAGE_ICON_HOT] != 0)
    DrawHeaderImage(Canvas, package, mImageIds[mIconHot ? TREE_IMAGE_ICON_HOT : TREE_IMAGE_ICON],
                    width - TREE_ICON_RIGHT_INSET, 0);
  if (mCollapsible)
    DrawHeaderImage(Canvas, package, mImageIds[mExpanded ? TREE_IMAGE_EXPANDED : TREE_IMAGE_COLLAPSED], -1, 0);
}

// ---- Notifications ------------------------------------------------------------------------

VOID CTreeNodeContainer::OnNotify(UINT32 Code) {
  if (mView == nullptr) return;
  switch (Code) {
    case NOTIFY_LAYOUT_CHANGED: {
      CView *parent = mView->GetParent();
      // The children are put in order before the change is reported, so the containers above hear
      // of it afterwards.
      if (parent != nullptr && parent->GetLayout() != nullptr) parent->GetLayout()->ApplyChildOrder(parent);
      mView->SendNotificationUp(Code);
      return;
    }
    // Up and down from a child take the same path as the key commands.
    case NOTIFY_UP: HandleCommand(KEY_ACTION_UP); return;
    case NOTIFY_DOWN: HandleCommand(KEY_ACTION_DOWN); return;
    case NOTIFY_SCROLL_INTO_VIEW:
    case NOTIFY_NEXT: mView->SendNotificationUp(Code); return;
    case NOTIFY_COLLAPSE_ALL: OnBroadcastToggle(FALSE); return;
    case NOTIFY_EXPAND_ALL: OnBroadcastToggle(TRUE); return;
    case NOTIFY_FOCUS_GAINED: {
      // Read first, because the global is replaced below by this node's own view. Each container
      // on the way up thus remembers its own child and not the innermost view. A focused view that
      // is not in the layout leaves mFocusedChildIndex as it was.
      CView *focused = gLastFocusedView;
      if (mLayout != nullptr)
        for (UINT16 i = 0; i < mLayout->GetChildCount(); ++i)
          if (mLayout->GetChild(i) == focused) mLayout->mFocusedChildIndex = i;
      mView->SetCurrentChild(focused);
      gLastFocusedView = mView;
      mView->SendNotificationUp(Code);
      return;
    }
    // Other notifications only cause a redraw and are not passed up.
    default: mView->MarkDirty(); return;
  }
}

VOID CTreeNodeContainer::OnBroadcastToggle(BOOLEAN Expanding) {
  // The list's first row shows as focused, so that the list keeps a highlighted row.
  CVerticalListContainer *list = FindEnclosingList(mView);
  if (list != nullptr && list->mContent != nullptr) {
    CView *first = list->mContent->GetFirstChild();
    while (first != nullptr && !first->IsVisible()) first = first->GetNextSibling();
    // Only the node that is the first visible row does this, and it calls the view directly
    // instead of going through the application's SetFocus.
    if (first == mView) mView->OnFocusGained(0);
  }
  if (Expanding)
    Expand();
  else
    Collapse();
}
