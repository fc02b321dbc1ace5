#include "gui/controls/ScrollPanel.h"

#include "gui/Application.h"
#include "gui/Compositor.h"
#include "gui/View.h"
#include "gui/controls/ControlEvents.h"

CScrollPanel::CScrollPanel(INT32 Mode)
    : mMode(Mode), mScroller(Mode == SCROLL_PANEL_BOTH_AXES ? TRACK_BOTH : TRACK_VERTICAL) {}

CScrollPanel *CScrollPanel::Create(CView *Parent, INT32 Mode) {
  CScrollPanel *panel = new CScrollPanel(Mode);
  if (panel == nullptr) return nullptr;
  CView *view = new CView(Parent);
  if (view == nullptr) {
    // Neither of the panel's two references has anything to hold.
    panel->Release();
    panel->Release();
    return nullptr;
  }
  view->SetDelegate(panel);
  view->SetClipChildren(1);
  view->SetAcceptsPointer(1);
  // The panel draws nothing itself (the thumb is its own view), so it keeps no surface.
  panel->mThumbView = new CView(view);
  if (panel->mThumbView != nullptr) {
    panel->mThumbView->SetBackgroundColor(SCROLL_BAR_COLOR);
    panel->mThumbView->SetVisible(0);
  }
  panel->mOwnYListener = LISTENER::Watch(view, VIEW_CHANGED_Y, panel, &CScrollPanel::OnOwnYChanged);
  return panel;
}

CScrollPanel::~CScrollPanel() { ForgetContent(); }

VOID CScrollPanel::ForgetContent() {
  LISTENER::Drop(&mContentSizeListener, mContent);
  LISTENER::Drop(&mContentMoveListener, mContent);
  if (mContent != nullptr) mContent->Release();
  mContent = nullptr;
  mScroller.mTarget = mScroller.mTracker.mTarget = nullptr;
}

VOID CScrollPanel::SetView(CView *View) {
  if (View == nullptr && mView != nullptr) {
    // The panel's view is going, and the thumb with it: nothing follows the pointer any more.
    CApplication::GetInstance()->RemovePointerListener(mScroller.mTracker.mListenerEntry, &mScroller.mTracker);
    mScroller.mTracker.mListenerEntry = -1;
    mScroller.mTracker.mActive = 0;
    mScroller.mAnimator.Stop();
    mScroller.mAnimator.Remove();
    mThumbView = nullptr;
    LISTENER::Drop(&mOwnYListener, nullptr);
    ForgetContent();
  }
  // May release the last reference: nothing of this object is touched after it.
  CWidget::SetView(View);
}

VOID CScrollPanel::SetContent(CView *Content) {
  if (Content == mContent) return;
  ForgetContent();
  if (Content == nullptr) {
    UpdateThumb();
    return;
  }
  Content->AddRef();
  mContent = Content;
  mScroller.mTarget = Content;
  mScroller.mTracker.mTarget = Content;
  UpdateRange();
  mContentSizeListener =
      LISTENER::Watch(Content, VIEW_CHANGED_WIDTH | VIEW_CHANGED_HEIGHT, this, &CScrollPanel::OnContentResized);
  mContentMoveListener = LISTENER::Watch(Content, VIEW_CHANGED_Y, this, &CScrollPanel::OnContentMoved);
}

// A limit of -1 reads as "none" to the trackers: a content one pixel too tall does not scroll.
static INT32 ScrollLimit(INT32 PanelSize, INT32 ContentSize) {
  INT32 limit = PanelSize - ContentSize;
  return limit == TRACKER_NO_LIMIT ? 0 : limit;
}

VOID CScrollPanel::SetLimits(BOOLEAN Horizontal, BOOLEAN Vertical) {
  if (mContent == nullptr || mView == nullptr) return;
  if (Horizontal) {
    INT32 minimum = ScrollLimit(mView->GetWidth(), mContent->GetWidth());
    mScroller.mTracker.mMinX = mScroller.mMinX = minimum;
    mScroller.mTracker.mMaxX = mScroller.mMaxX = 0;
  }
  if (Vertical) {
    INT32 minimum = ScrollLimit(mView->GetHeight(), mContent->GetHeight());
    mScroller.mTracker.mMinY = mScroller.mMinY = minimum;
    mScroller.mTracker.mMaxY = mScroller.mMaxY = 0;
  }
  UpdateThumb();
}

VOID CScrollPanel::UpdateRange() { SetLimits(TRUE, TRUE); }

VOID CScrollPanel::OnWidthChanged(INT32 Width) { SetLimits(TRUE, FALSE); }

VOID CScrollPanel::OnHeightChanged(INT32 Height) { SetLimits(FALSE, TRUE); }

VOID CScrollPanel::OnContentResized() { UpdateRange(); }

VOID CScrollPanel::OnContentMoved() { UpdateThumb(); }

VOID CScrollPanel::OnOwnYChanged() {
  if (mView != nullptr) CCompositor::GetInstance()->RequestLayout(mView);
}

BOOLEAN CScrollPanel::GetThumb(INT32 *Top, INT32 *Length) const {
  if (mMode != SCROLL_PANEL_ONE_AXIS || mContent == nullptr || mView == nullptr) return FALSE;
  INT64 content = mContent->GetHeight(), panel = mView->GetHeight();
  if (content <= panel || panel <= 0) return FALSE;
  INT64 length = panel - (content - panel) * panel / content;
  if (length == 0) length = SCROLL_THUMB_MIN_LENGTH;
  INT64 top = -((INT64)mContent->GetY() * panel / content);
  if (top + length > panel) top = panel - length;
  *Top = (INT32)top;
  *Length = (INT32)length;
  return TRUE;
}

VOID CScrollPanel::UpdateThumb() {
  if (mThumbView == nullptr || mView == nullptr) return;
  INT32 top, length;
  if (!GetThumb(&top, &length)) {
    if (mThumbView->IsVisible()) mThumbView->SetVisible(0);
    return;
  }
  // Sizes are set only when they change: a size setter drops the view's surface.
  if (mThumbView->GetWidth() != SCROLL_BAR_WIDTH) mThumbView->SetWidth(SCROLL_BAR_WIDTH);
  if (mThumbView->GetHeight() != length) mThumbView->SetHeight(length);
  INT32 x = mView->GetWidth() - SCROLL_BAR_RIGHT_INSET;
  if (mThumbView->GetX() != x) mThumbView->SetX(x);
  if (mThumbView->GetY() != top) mThumbView->SetY(top);
  // Above the content, which is appended after the thumb.
  if (mView->GetLastChild() != mThumbView) mView->MoveChildToFront(mThumbView);
  if (!mThumbView->IsVisible()) mThumbView->SetVisible(1);
}

VOID CScrollPanel::OnPress(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  if (mView == nullptr) return;
  // The press may have risen from a row: the pointer's own position says where it fell.
  CApplication *app = CApplication::GetInstance();
  INT32 x = (INT32)app->mPointerX - mView->GetAbsoluteX(), y = (INT32)app->mPointerY - mView->GetAbsoluteY();
  INT32 top, length, barLeft = mView->GetWidth() - SCROLL_BAR_RIGHT_INSET;
  // The hit zone is the bar as drawn.
  BOOLEAN onThumb = GetThumb(&top, &length) && x >= barLeft && x < barLeft + SCROLL_BAR_WIDTH && y >= top &&
                    y < top + length;
  mScroller.mTracker.mInverted = onThumb ? 1 : 0;
  mScroller.Start();
}

VOID CScrollPanel::OnRelease(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  // A thumb drag ends where it was let go: a glide would run the content against the pointer.
  if (mScroller.mTracker.mInverted) {
    mScroller.mTracker.OnRelease();
    mScroller.mTracker.mInverted = 0;
  } else {
    mScroller.Flick();
  }
  CWidget::OnRelease(X, Y, Flags, Target);
}

VOID CScrollPanel::OnNotify(UINT32 Code) {
  switch (Code) {
    case NOTIFY_LAYOUT_CHANGED:
    case NOTIFY_LEFT:
    case NOTIFY_RIGHT:
    case NOTIFY_UP:
    case NOTIFY_DOWN:
    case NOTIFY_SCROLL_INTO_VIEW:
    case NOTIFY_NEXT:
    case NOTIFY_PAGE_UP:
    case NOTIFY_PAGE_DOWN:
    case NOTIFY_HOME:
    case NOTIFY_END:
    case NOTIFY_FOCUS_GAINED:
    case NOTIFY_FOCUS_LOST:
      if (mView != nullptr) mView->SendNotificationUp(Code);
      return;
    default: return;
  }
}
