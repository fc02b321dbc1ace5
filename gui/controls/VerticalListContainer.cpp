/*
 * Scrolls a column of rows by moving one content view inside a scroll panel: the content's Y is 0
 * at the top and goes negative as the list moves down. Keys arrive as commands and reports from
 * the rows as notifications, and OnNotify turns the movement notifications into the same commands,
 * so both run through HandleCommand. Up, Down, Home and End choose a target and scroll before
 * focusing it, while the page commands shift the content first and then focus a row inside the
 * frame. The view's current child links the steps: NOTIFY_FOCUS_GAINED records it and the next Up
 * or Down starts from it.
 */
#include "gui/controls/VerticalListContainer.h"

#include "gui/Application.h"
#include "gui/FrontEndHooks.h"
#include "gui/View.h"
#include "platform/KeyActions.h"

// The container parameters 346 (start offset) and 347 (spacing and scroll margin).
#define LIST_START_OFFSET_PARAMETER 6
// Both are indexes into mContainerParameters, the parameter's number less 340: 346 gives 6 and 347
// gives 7.
#define LIST_SPACING_PARAMETER 7

// A step that fails returns at once and leaves the later members null, which is why the other
// methods test mContent, mLayout and mScrollPanel before use.
CVerticalListContainer::CVerticalListContainer(CView *Parent) : CControl(Parent) {
  SetClassRecord(&gVerticalListContainerClass);
  if (mInnerView == nullptr) return;
  mScrollPanel = CScrollPanel::Create(mInnerView, SCROLL_PANEL_ONE_AXIS);
  if (mScrollPanel == nullptr || mScrollPanel->GetView() == nullptr) return;
  mContent = new CListContentView(mScrollPanel->GetView());
  if (mContent == nullptr) return;
  // The width is left to OnWidthChanged, while the height follows the rows. That lets the content
  // outgrow the panel, without which there would be nothing to scroll.
  mContent->SetSizeToContent(0);
  mContent->SetSizeToContentWidth(0);
  mContent->SetSizeToContentHeight(1);
  mScrollPanel->SetContent(mContent);
  mLayout = CBoxLayout::Create(BOX_LAYOUT_VERTICAL);
  if (mLayout == nullptr) return;
  mContent->SetLayout(mLayout);
  mLayout->Release();  // the content view holds it
}

// Only the scroll panel is released here; the list keeps no reference of its own to the content
// view or the layout.
CVerticalListContainer::~CVerticalListContainer() {
  if (mScrollPanel != nullptr) mScrollPanel->Release();
  mScrollPanel = nullptr;
}

// When the view is taken away, the unowned pointers are cleared before the base class runs, so
// that late commands and notifications stop at their null tests.
VOID CVerticalListContainer::SetView(CView *View) {
  if (View == nullptr && mView != nullptr) mContent = nullptr, mLayout = nullptr;
  CControl::SetView(View);
}

// The row spacing doubles as the scroll margin. The cast drops the fraction: a spacing of 5 at
// scale 1.5 gives 7.
INT32 CVerticalListContainer::ScrollMargin(float Scale) const {
  return (INT32)((float)mContainerParameters[LIST_SPACING_PARAMETER] * Scale);
}

VOID CVerticalListContainer::ApplyStyleProperties(const CStyleProperty *List) {
  CControl::ApplyStyleProperties(List);
  if (mLayout == nullptr || mContent == nullptr) return;
  mLayout->SetStartOffset((INT32)((float)mContainerParameters[LIST_START_OFFSET_PARAMETER] * gScreenScaleX));
  mLayout->SetSpacing((INT32)((float)mContainerParameters[LIST_SPACING_PARAMETER] * gScreenScaleX));
  mContent->Relayout();
}

VOID CVerticalListContainer::OnWidthChanged(INT32 Width) {
  CControl::OnWidthChanged(Width);
  if (mInnerView == nullptr || mContent == nullptr || mScrollPanel == nullptr) return;
  INT32 width = mInnerView->GetWidth();
  if (!mContent->GetSizeToContent() && !mContent->GetSizeToContentWidth()) mContent->SetWidth(width);
  if (mScrollPanel->GetView() != nullptr) mScrollPanel->GetView()->SetWidth(width);
}

// With the constructor's flags the content keeps the height of its rows and only the panel takes
// the new height.
VOID CVerticalListContainer::OnHeightChanged(INT32 Height) {
  CControl::OnHeightChanged(Height);
  if (mInnerView == nullptr || mContent == nullptr || mScrollPanel == nullptr) return;
  INT32 height = mInnerView->GetHeight();
  if (!mContent->GetSizeToContent() && !mContent->GetSizeToContentHeight()) mContent->SetHeight(height);
  if (mScrollPanel->GetView() != nullptr) mScrollPanel->GetView()->SetHeight(height);
}

// ---- Finding views ------------------------------------------------------------------------

BOOLEAN IsViewWithin(const CView *View, const CView *Root) {
  // A view counts as within itself, and a null view is within nothing.
  for (const CView *v = View; v != nullptr; v = v->GetParent())
    if (v == Root) return TRUE;
  return FALSE;
}

// The search starts at the parent, so a list's own view yields the list around it, and nested
// lists yield the innermost one.
CVerticalListContainer *FindEnclosingList(CView *View) {
  for (CView *v = View != nullptr ? View->GetParent() : nullptr; v != nullptr; v = v->GetParent()) {
    CWidget *delegate = v->GetDelegate();
    if (delegate != nullptr && delegate->IsKindOf(&gVerticalListContainerClass))
      return static_cast<CVerticalListContainer *>(delegate);
  }
  return nullptr;
}

// The nearest focusable view before (or after) From in Top's subtree: the siblings of From, then
// those of each ancestor up to Top.
static CView *FocusableBeside(CView *Top, CView *From, BOOLEAN Backward) {
  // From itself is never offered, and the climb stops below Top, so Top's own siblings stay out of
  // reach.
  for (CView *v = From; v != nullptr && v != Top; v = v->GetParent()) {
    CView *found = Backward ? Top->FindFocusableBackward(v->GetPreviousSibling())
                            : Top->FindFocusableForward(v->GetNextSibling());
    if (found != nullptr) return found;
  }
  return nullptr;
}

static CView *FirstVisibleChild(CView *View) {
  for (CView *child = View->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
    if (child->IsVisible()) return child;
  return nullptr;
}

static CView *LastVisibleChild(CView *View) {
  for (CView *child = View->GetLastChild(); child != nullptr; child = child->GetPreviousSibling())
    if (child->IsVisible()) return child;
  return nullptr;
}

// ---- Commands -----------------------------------------------------------------------------

BOOLEAN CVerticalListContainer::HandleCommand(UINT32 Command) {
  // The page, Home and End methods rely on this test and use these pointers unchecked.
  if (mView == nullptr || mContent == nullptr || mInnerView == nullptr) return FALSE;
  switch (Command) {
    case KEY_ACTION_UP: return MoveFocus(TRUE);
    case KEY_ACTION_DOWN: return MoveFocus(FALSE);
    case KEY_ACTION_PAGE_UP: PageUp(); return TRUE;
    case KEY_ACTION_PAGE_DOWN: PageDown(); return TRUE;
    case KEY_ACTION_HOME: Home(); return TRUE;
    case KEY_ACTION_END: End(FALSE); return TRUE;
    case KEY_ACTION_END_HIGHLIGHT: End(TRUE); return TRUE;
    default: return FALSE;
  }
}

// Up and Down. Both answer handled once the focus moved, so that no container above moves it
// again.
BOOLEAN CVerticalListContainer::MoveFocus(BOOLEAN Backward) {
  CView *current = mView->GetCurrentChild();
  if (current == nullptr) return TRUE;
  CView *found = FocusableBeside(mView, current, Backward);
  // With nothing focusable further on, going to the end of the list still brings rows that can't
  // take the focus into view.
  if (found == nullptr) {
    if (Backward)
      Home();
    else
      End(FALSE);
    return TRUE;
  }
  // Only a target in the content scrolls, and only if it crosses the edge being moved towards:
  // with an area from 100 to 300, a row from 290 to 320 scrolls on Down.
  if (IsViewWithin(found, mContent)) {
    CView *area = mInnerView;
    INT32 margin = ScrollMargin(gScreenScaleX);
    if (Backward && found->GetAbsoluteY() < area->GetAbsoluteY())
      ScrollChildIntoView(mContent, found, area, margin, SCROLL_AXIS_VERTICAL, SCROLL_LEADING_EDGE);
    else if (!Backward &&
             found->GetAbsoluteY() + found->GetHeight() > area->GetAbsoluteY() + area->GetHeight())
      ScrollChildIntoView(mContent, found, area, margin, SCROLL_AXIS_VERTICAL, SCROLL_TRAILING_EDGE);
  }
  CApplication::GetInstance()->SetFocus(found);
  return TRUE;
}

// The first row whose top lies strictly between the frame's edges decides; if the search from it
// finds nothing, the focus stays where it was.
VOID CVerticalListContainer::FocusFirstItemInside() {
  INT32 top = mView->GetAbsoluteY(), bottom = top + mView->GetHeight();
  for (CView *child = mContent->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    INT32 y = child->GetAbsoluteY();
    if (y <= top || y >= bottom) continue;
    CView *found = mContent->FindFocusableForward(child);
    if (found != nullptr) CApplication::GetInstance()->SetFocus(found);
    return;
  }
}

// A page is the frame's height, shortened so that a row cut by the top edge ends at the bottom.
VOID CVerticalListContainer::PageUp() {
  // With a frame from 100 to 300 and a row from 70 to 120 cut by the top, the step is 200 - 20 =
  // 180, which puts the row's bottom at 300.
  INT32 frameHeight = mView->GetHeight(), contentY = mContent->GetY();
  if (mContent->GetHeight() < frameHeight) return;
  INT32 frameTop = mView->GetAbsoluteY(), step = frameHeight;
  for (CView *child = mContent->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    INT32 top = child->GetAbsoluteY(), bottom = top + child->GetHeight();
    if (top >= frameTop) break;
    if (bottom > frameTop) {
      step = frameHeight - (bottom - frameTop);
      break;
    }
  }
  // A row taller than the frame leaves nothing to shorten: a whole page then.
  if (step <= 0) step = frameHeight;
  if (contentY == 0) return;
  // The move is capped so that Y stops at 0: from -50, a step of 180 moves only 50.
  INT32 move = step < -contentY ? step : -contentY;
  mContent->SetY(contentY + move);
  if (mContent->GetY() != contentY) FocusFirstItemInside();
}

// A page is the frame's height, shortened so that a row cut by the bottom edge comes to the top;
// it never runs past the content's end and never backwards.
VOID CVerticalListContainer::PageDown() {
  // With a frame from 100 to 300 and a row from 280 to 330 cut by the bottom, the step is 180 and
  // the row's top lands at 100.
  INT32 frameHeight = mView->GetHeight(), contentHeight = mContent->GetHeight(), contentY = mContent->GetY();
  if (contentHeight < frameHeight) return;
  INT32 frameTop = mView->GetAbsoluteY(), frameBottom = frameTop + frameHeight, step = frameHeight;
  for (CView *child = mContent->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    INT32 top = child->GetAbsoluteY(), bottom = top + child->GetHeight();
    if (top > frameBottom) break;
    if (bottom > frameBottom) {
      step = top - frameTop;
      break;
    }
  }
  // A cut row that starts at or above the frame's top would give no forward step, so a whole page
  // is used to get past it.
  if (step <= 0) step = frameHeight;
  // What remains below the frame: height 1000, Y -700 and frame 200 leave 100. At the end this is
  // 0, and neither content nor focus moves.
  INT32 left = contentHeight + contentY - frameHeight;
  if (step > left) step = left;
  if (step <= 0) return;
  mContent->SetY(contentY - step);
  FocusFirstItemInside();
}

VOID CVerticalListContainer::Home() {
  CView *first = FirstVisibleChild(mContent);
  if (first == nullptr) return;
  // Content that fits needs no scrolling. The first visible row is the one shown, even if the
  // focus lands on a later one.
  if (mContent->GetHeight() > mInnerView->GetHeight())
    ScrollChildIntoView(mContent, first, mInnerView, ScrollMargin(gScreenScaleY), SCROLL_AXIS_VERTICAL,
                        SCROLL_LEADING_EDGE);
  CView *found = mContent->FindFocusableForward(first);
  if (found != nullptr) CApplication::GetInstance()->SetFocus(found);
}

VOID CVerticalListContainer::End(BOOLEAN OnlyHighlight) {
  CView *last = LastVisibleChild(mContent);
  if (last == nullptr) return;
  if (mContent->GetHeight() > mInnerView->GetHeight())
    ScrollChildIntoView(mContent, last, mInnerView, ScrollMargin(gScreenScaleY), SCROLL_AXIS_VERTICAL,
                        SCROLL_TRAILING_EDGE);
  CView *found = mContent->FindFocusableBackward(last);
  if (found == nullptr) return;
  if (!OnlyHighlight) {
    CApplication::GetInstance()->SetFocus(found);
    return;
  }
  // The highlight follows without the focus moving.
  found->OnFocusGained(0);
  found->OnFocusLost(0);
}

// ---- Notifications ------------------------------------------------------------------------

VOID CVerticalListContainer::OnNotify(UINT32 Code) {
  if (mView == nullptr || mContent == nullptr) return;
  switch (Code) {
    case NOTIFY_LAYOUT_CHANGED:
      if (mLayout != nullptr) mLayout->ApplyChildOrder(mContent);
      mView->SendNotificationUp(Code);
      mView->MarkDirty();
      return;
    // These go no further up, and the command's result is dropped.
    case NOTIFY_UP: HandleCommand(KEY_ACTION_UP); return;
    case NOTIFY_DOWN: HandleCommand(KEY_ACTION_DOWN); return;
    case NOTIFY_PAGE_UP: HandleCommand(KEY_ACTION_PAGE_UP); return;
    case NOTIFY_PAGE_DOWN: HandleCommand(KEY_ACTION_PAGE_DOWN); return;
    case NOTIFY_HOME: HandleCommand(KEY_ACTION_HOME); return;
    case NOTIFY_END: HandleCommand(KEY_ACTION_END); return;
    case NOTIFY_SCROLL_INTO_VIEW: {
      // The item that reported its focus; once its report reached this list the list stands in
      // for it, and the remembered child is that item.
      CView *focused = gLastFocusedView;
      if (!IsViewWithin(focused, mContent)) focused = mView->GetCurrentChild();
      // The remembered child may also lie outside the content, so it is tested again.
      if (focused == nullptr || !IsViewWithin(focused, mContent) || mInnerView == nullptr) return;
      INT32 top = focused->GetAbsoluteY(), bottom = top + focused->GetHeight();
      INT32 areaTop = mInnerView->GetAbsoluteY(), areaBottom = areaTop + mInnerView->GetHeight();
      // A row wholly in view stays put. One that sticks out at both edges is placed by its top.
      if (top >= areaTop && bottom <= areaBottom) return;
      PlaceChildInView(mContent, focused, mInnerView, ScrollMargin(gScreenScaleY), SCROLL_AXIS_VERTICAL,
                       top < areaTop ? SCROLL_LEADING_EDGE : SCROLL_TRAILING_EDGE);
      return;
    }
    case NOTIFY_FOCUS_GAINED:
      // The order matters: the reporting view is remembered before the list's view replaces it,
      // and the replacement precedes the notice, so that a container above remembers this list and
      // not the row inside it.
      mView->SetCurrentChild(gLastFocusedView);
      gLastFocusedView = mView;
      mView->SendNotificationUp(Code);
      mView->UpdateHighlightPath();
      return;
    // A loss of focus ends here, unlike the codes below, which pass upward unchanged.
    case NOTIFY_FOCUS_LOST: return;
    default: mView->SendNotificationUp(Code); return;
  }
}
