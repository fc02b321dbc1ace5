// The compositor: views report the screen areas they occupy before and after a change, and ask
// for a render pass; the compositor keeps the changed areas as at most 40 dirty rectangles and
// raises the application's layout and paint requests. Its layout pass re-renders the dirty caches
// of the tree; its paint pass composes the dirty rectangles into one screen-sized bitmap and copies
// exactly those rectangles to the screen.
#pragma once

#include "gui/Application.h"
#include "gui/Graphics.h"
#include "gui/ViewObservers.h"

class CView;

#define COMPOSITOR_DIRTY_RECTS 40
// What the dirty areas are cleared to before they are composed.
#define COMPOSITOR_CLEAR_COLOR 0xFF000000u

class CCompositor : public CGuiObject, public CCallbackClient, public CViewObserver {
 public:
  static CCompositor *GetInstance();
  CCompositor();

  // The front end's set-up: the root view, the screen rectangle (the root's bounds), the screen
  // bitmap of the root's size with its canvas, and the layout (type 1, parameter 0) and paint
  // (type 2, parameter 1) callbacks.
  EFI_STATUS Configure(CView *Root);
  // The view's OnLayoutRequested, then the application's layout request (once until served).
  VOID RequestLayout(CView *View);
  // Records the view's screen area as dirty and raises the paint request.
  VOID Invalidate(CView *View);
  // Records a screen rectangle as dirty (clipped to the screen; ignored when outside it).
  VOID InvalidateRect(const CRect &Rect);
  // Type 1: the layout pass; type 2: the paint pass.
  VOID OnCallback(UINT32 Type, UINT32 Parameter) override;
  VOID OnViewDestroyed(CView *View) override;

  UINT8 mPaintPending = 0;
  UINT8 mLayoutPending = 0;
  INT32 mLayoutCallbackIndex = -1, mPaintCallbackIndex = -1;
  CView *mRootView = nullptr;
  CView *mCursorView = nullptr;
  CView *mTooltipView = nullptr;
  CView *mPageView = nullptr;
  CBitmap *mBitmap = nullptr;
  CCanvas mCanvas;
  INT32 mDirtyCount = 0;
  CRect mDirty[COMPOSITOR_DIRTY_RECTS] = {};
  CRect mScreenRect = {};
};

// The screen area a view's change touches: its bounds widened by the outline width, joined for a
// rotated view with the rotated box and one pixel around it.
CRect GetViewDirtyArea(const CView *View);
