// The pointer dispatcher: turns the application's pointer events into view events. It finds the
// view under the pointer, keeps the view that was pressed (captured) and the view under a hovering
// pointer, and sends presses, releases, clicks, drags and hover changes to them. A click is a left
// release within 20 pixels (in x and in y) of the left press with no move reported in between; a
// click on a view other than the focused one moves the keyboard focus there. The dispatcher owns
// the keyboard focus chain. There is one; it takes the first free pointer-listener entry.
#pragma once

#include "gui/Application.h"
#include "gui/FocusChain.h"
#include "gui/ViewObservers.h"

class CView;

#define POINTER_CLICK_DISTANCE 20
// Press position recorded by no press.
#define POINTER_NO_PRESS (-1)

class CPointerDispatcher : public CGuiObject, public CPointerListener, public CViewObserver {
 public:
  static CPointerDispatcher *GetInstance();
  CPointerDispatcher();

  // Positions in absolute screen pixels. Every hit test starts at the root view and finds only
  // views that accept the pointer; with no root view nothing is sent.
  VOID OnMove(UINT32 X, UINT32 Y, UINT32 Flags);
  VOID OnLeftPress(UINT32 X, UINT32 Y, UINT32 Flags);
  VOID OnLeftRelease(UINT32 X, UINT32 Y, UINT32 Flags);
  VOID OnRightPress(UINT32 X, UINT32 Y, UINT32 Flags);
  // The view under the pointer stays captured: later moves are drags to it until a left release.
  VOID OnRightRelease(UINT32 X, UINT32 Y, UINT32 Flags);
  VOID OnThirdButton(UINT32 X, UINT32 Y, UINT32 Flags);
  // Forgets the hovered view (no leave event).
  VOID Reset();

  VOID OnPointerMove(UINT32 X, UINT32 Y, UINT32 Flags) override { OnMove(X, Y, Flags); }
  VOID OnPointerLeftPress(UINT32 X, UINT32 Y, UINT32 Flags) override { OnLeftPress(X, Y, Flags); }
  VOID OnPointerLeftRelease(UINT32 X, UINT32 Y, UINT32 Flags) override { OnLeftRelease(X, Y, Flags); }
  VOID OnPointerRightPress(UINT32 X, UINT32 Y, UINT32 Flags) override { OnRightPress(X, Y, Flags); }
  VOID OnPointerRightRelease(UINT32 X, UINT32 Y, UINT32 Flags) override { OnRightRelease(X, Y, Flags); }
  VOID OnPointerThirdState(UINT32 X, UINT32 Y, UINT32 Flags) override { OnThirdButton(X, Y, Flags); }
  VOID OnPointerReset() override { Reset(); }
  VOID OnViewDestroyed(CView *View) override;

  CView *mRootView = nullptr;
  CView *mCapturedView = nullptr;
  INT32 mListenerIndex = -1;
  CView *mHoveredView = nullptr;
  INT32 mPressX = POINTER_NO_PRESS, mPressY = POINTER_NO_PRESS;
  CFocusChain *mFocusChain = nullptr;

 private:
  CView *HitTest(UINT32 X, UINT32 Y, UINT32 Flags);
  // The view under the pointer, now captured; none without a root or a view there.
  CView *Capture(UINT32 X, UINT32 Y, UINT32 Flags);
  CFocusChain mChain;
  // The views a release is being sent to, cleared when a handler frees them.
  CView *mWatchedPressed = nullptr, *mWatchedUnder = nullptr;
};
