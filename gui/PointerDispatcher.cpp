/*
 * Routes pointer events to views through a hit test from the root. A press captures the view it
 * hits, moves then go to that view as drags, and a left release ends the capture and may add a
 * click. Handlers can destroy views at any point, so the dispatcher observes view destruction and
 * clears its own pointers, and code that goes on after a handler reads those pointers again.
 */
#include "gui/PointerDispatcher.h"

#include "gui/Singleton.h"
#include "gui/View.h"

CPointerDispatcher *CPointerDispatcher::GetInstance() { return GuiSingleton<CPointerDispatcher>(); }

CPointerDispatcher::CPointerDispatcher() {
  CApplication *app = CApplication::GetInstance();
  mListenerIndex = app->AddPointerListener(this);
  mFocusChain = &mChain;
  mChain.mListenerIndex = app->AddKeyListener(&mChain);
  AddViewObserver(this);
}

// Each view pointer kept in a member is cleared here; a new one needs the same, or it would dangle
// once its view is freed.
VOID CPointerDispatcher::OnViewDestroyed(CView *View) {
  if (mCapturedView == View) mCapturedView = nullptr;
  if (mHoveredView == View) mHoveredView = nullptr;
  if (mRootView == View) mRootView = nullptr;
  if (mWatchedPressed == View) mWatchedPressed = nullptr;
  if (mWatchedUnder == View) mWatchedUnder = nullptr;
}

// The low eight bits of Flags give way to the hit-test selector and the higher bits pass through.
// Callers check the root view first.
CView *CPointerDispatcher::HitTest(UINT32 X, UINT32 Y, UINT32 Flags) {
  return mRootView->HitTest((INT32)X, (INT32)Y, (Flags & ~0xFFu) | HIT_TEST_POINTER_TARGETS);
}

// Coordinates relative to the view.
static UINT32 RelativeX(UINT32 X, const CView *View) { return X - (UINT32)View->GetAbsoluteX(); }
// The subtraction is unsigned, so a point above the view wraps: 10 against a view at 30 gives
// 0xFFFFFFEC, which is -20 when read as INT32.
static UINT32 RelativeY(UINT32 Y, const CView *View) { return Y - (UINT32)View->GetAbsoluteY(); }

VOID CPointerDispatcher::OnMove(UINT32 X, UINT32 Y, UINT32 Flags) {
  if (mRootView != nullptr) {
    CView *under = HitTest(X, Y, Flags);
    if (mHoveredView != nullptr && mHoveredView != under) {
      CView *left = mHoveredView;
      // The hover is cleared and the new view watched before the leave handler runs. If the
      // handler frees that view, the watch comes back null and no event goes to it.
      mHoveredView = nullptr;
      mWatchedUnder = under;
      left->OnHoverLeave(RelativeX(X, left), RelativeY(Y, left), Flags, left);
      under = mWatchedUnder;
      mWatchedUnder = nullptr;
    }
    // A captured view takes all moves, even outside its bounds, and no view gets a hover enter
    // meanwhile.
    if (mCapturedView != nullptr) {
      mCapturedView->OnDrag(RelativeX(X, mCapturedView), RelativeY(Y, mCapturedView), Flags, under);
    } else if (under != nullptr) {
      // Sent on every move over the view; the controls' hover flags keep it to one change.
      mHoveredView = under;
      under->OnHoverEnter(RelativeX(X, under), RelativeY(Y, under), Flags, under);
    }
  }
  // A move between press and release makes the release no click.
  mPressX = mPressY = POINTER_NO_PRESS;
}

CView *CPointerDispatcher::Capture(UINT32 X, UINT32 Y, UINT32 Flags) {
  CView *under = mRootView != nullptr ? HitTest(X, Y, Flags) : nullptr;
  // A press that hits no view leaves an earlier capture in place.
  if (under != nullptr) mCapturedView = under;
  return under;
}

VOID CPointerDispatcher::OnLeftPress(UINT32 X, UINT32 Y, UINT32 Flags) {
  CView *under = Capture(X, Y, Flags);
  if (under == nullptr) return;
  mPressX = (INT32)X, mPressY = (INT32)Y;
  under->OnPress(RelativeX(X, under), RelativeY(Y, under), Flags, under);
}

VOID CPointerDispatcher::OnLeftRelease(UINT32 X, UINT32 Y, UINT32 Flags) {
  CView *pressed = mRootView != nullptr ? mCapturedView : nullptr;
  // Copied and cleared up front, so a press position serves one release at most, whichever way
  // this function returns.
  INT32 pressX = mPressX, pressY = mPressY;
  mPressX = mPressY = POINTER_NO_PRESS;
  if (pressed == nullptr) return;
  CView *under = HitTest(X, Y, Flags);
  CView *focused = mChain.GetFocusedView();
  mCapturedView = nullptr;
  // The handlers may free views; the watches are cleared as they go.
  mWatchedPressed = pressed, mWatchedUnder = under;
  // The order is fixed: the focused view hears of a release elsewhere, the pressed view gets its
  // release, focus moves, and the click comes last.
  if (focused != nullptr && focused != pressed) {
    // Outside the root the coordinates are relative to the focused view itself.
    const CView *origin = under != nullptr ? under : focused;
    focused->OnReleaseOutside(RelativeX(X, origin), RelativeY(Y, origin), Flags, under);
  }
  if (mWatchedPressed != nullptr)
    pressed->OnRelease(RelativeX(X, pressed), RelativeY(Y, pressed), Flags, mWatchedUnder);
  // A press at (100, 100) released at (120, 95) is a click; at (121, 95) it is not.
  INT32 dx = (INT32)X - pressX, dy = (INT32)Y - pressY;
  BOOLEAN click = pressX != POINTER_NO_PRESS && dx <= POINTER_CLICK_DISTANCE && dx >= -POINTER_CLICK_DISTANCE &&
                  dy <= POINTER_CLICK_DISTANCE && dy >= -POINTER_CLICK_DISTANCE;
  if (click && mWatchedPressed != nullptr) {
    if (focused != nullptr && focused != pressed) mChain.SetFocus(pressed);
    // Tested again because the focus change may have freed the pressed view.
    if (mWatchedPressed != nullptr)
      pressed->OnClick(RelativeX(X, pressed), RelativeY(Y, pressed), Flags, mWatchedUnder);
  }
  mWatchedPressed = mWatchedUnder = nullptr;
}

VOID CPointerDispatcher::OnRightPress(UINT32 X, UINT32 Y, UINT32 Flags) {
  // Captures as a left press does but records no press position, so a right press alone cannot
  // lead to a click.
  CView *under = Capture(X, Y, Flags);
  if (under != nullptr) under->OnRightPress(RelativeX(X, under), RelativeY(Y, under), Flags, under);
}

VOID CPointerDispatcher::OnRightRelease(UINT32 X, UINT32 Y, UINT32 Flags) {
  CView *under = Capture(X, Y, Flags);
  if (under != nullptr) under->OnRightRelease(RelativeX(X, under), RelativeY(Y, under), Flags, under);
}

VOID CPointerDispatcher::OnThirdButton(UINT32 X, UINT32 Y, UINT32 Flags) {
  if (mRootView == nullptr) return;
  // Uses the hit test directly, so the capture stays as it was.
  CView *under = HitTest(X, Y, Flags);
  if (under != nullptr) under->OnThirdButton(RelativeX(X, under), RelativeY(Y, under), Flags, under);
}

VOID CPointerDispatcher::Reset() { mHoveredView = nullptr; }
