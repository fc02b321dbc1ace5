#include "gui/Compositor.h"

#include <math.h>

#include "gui/ScreenBuffer.h"
#include "gui/Singleton.h"
#include "gui/View.h"

CCompositor *CCompositor::GetInstance() { return GuiSingleton<CCompositor>(); }

CCompositor::CCompositor() { AddViewObserver(this); }

EFI_STATUS CCompositor::Configure(CView *Root) {
  if (Root == nullptr) return EFI_INVALID_PARAMETER;
  CBitmap *bitmap = CBitmap::Create(Root->GetWidth(), Root->GetHeight(), FALSE);
  if (bitmap == nullptr) return EFI_OUT_OF_RESOURCES;
  if (!mCanvas.Bind(bitmap)) {
    bitmap->Release();
    return EFI_OUT_OF_RESOURCES;
  }
  if (mBitmap != nullptr) mBitmap->Release();
  mBitmap = bitmap;  // the creation's reference; the canvas holds its own
  mBitmap->EraseColor(COMPOSITOR_CLEAR_COLOR);
  mRootView = Root;
  mScreenRect = Root->GetBounds();
  mDirtyCount = 0;
  CApplication *app = CApplication::GetInstance();
  if (mLayoutCallbackIndex < 0) mLayoutCallbackIndex = app->AddCallback(this, CALLBACK_LAYOUT, 0);
  if (mPaintCallbackIndex < 0) mPaintCallbackIndex = app->AddCallback(this, CALLBACK_PAINT, 1);
  return EFI_SUCCESS;
}

VOID CCompositor::RequestLayout(CView *View) {
  if (View != nullptr) View->OnLayoutRequested();
  if (!mLayoutPending) {
    CApplication::GetInstance()->mLayoutRequest = 1;
    mLayoutPending = 1;
  }
}

static INT32 TruncateNearInteger(float Value) {
  float nearest = roundf(Value);
  return fabsf(Value - nearest) < 1e-3f ? (INT32)nearest : (INT32)Value;
}

CRect GetViewDirtyArea(const CView *View) {
  CRect r = View->GetBounds();
  if (View->GetOutline()) {
    float w = (float)View->GetOutlineWidth();
    r = {r.Left - w, r.Top - w, r.Right + w, r.Bottom + w};
  }
  if (View->GetRotation() != 0) {
    CMatrix rotation;
    rotation.SetRotate(View->GetRotation(), (double)View->GetAbsoluteX() + View->GetPivotX(),
                       (double)View->GetAbsoluteY() + View->GetPivotY());
    CRect box = rotation.MapRect(r);
    // Whole pixels (truncated toward zero, after rounding away the matrix's noise) and one more
    // around them.
    INT32 l = TruncateNearInteger(box.Left), t = TruncateNearInteger(box.Top);
    INT32 rr = TruncateNearInteger(box.Right), b = TruncateNearInteger(box.Bottom);
    r = r.Union({(float)(l - 1), (float)(t - 1), (float)(rr + 1), (float)(b + 1)});
  }
  return r;
}

VOID CCompositor::Invalidate(CView *View) {
  if (mRootView == nullptr || View == nullptr) return;
  InvalidateRect(GetViewDirtyArea(View));
}

VOID CCompositor::InvalidateRect(const CRect &Rect) {
  if (mRootView == nullptr || !Rect.Overlaps(mScreenRect)) return;
  CRect r = Rect.Intersection(mScreenRect);
  INT32 merged = -1;
  for (INT32 i = 0; i < mDirtyCount && merged < 0; ++i)
    if (mDirty[i].Overlaps(r)) merged = i;
  if (merged >= 0) {
    // The grown rectangle absorbs every other one it now overlaps, until none does, so that no
    // screen area is composed twice (translucent views would come out darker or brighter).
    CRect grown = mDirty[merged].Union(r).Intersection(mScreenRect);
    for (BOOLEAN absorbed = TRUE; absorbed;) {
      absorbed = FALSE;
      for (INT32 j = 0; j < mDirtyCount; ++j) {
        if (j == merged || !mDirty[j].Overlaps(grown)) continue;
        grown = grown.Union(mDirty[j]).Intersection(mScreenRect);
        mDirty[j] = {0, 0, 0, 0};
        absorbed = TRUE;
      }
    }
    mDirty[merged] = grown;
  } else if (mDirtyCount == COMPOSITOR_DIRTY_RECTS) {
    mDirty[0] = mScreenRect;
    mDirtyCount = 1;
  } else {
    mDirty[mDirtyCount++] = r;
  }
  if (!mPaintPending) {
    CApplication::GetInstance()->mPaintRequest = 1;
    mPaintPending = 1;
  }
}

// Whether a shown view below blurs what lies behind it.
static BOOLEAN HasBlurBehind(CView *View) {
  if (!View->IsVisible()) return FALSE;
  if (View->GetBlurBehind()) return TRUE;
  for (CView *child = View->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
    if (HasBlurBehind(child)) return TRUE;
  return FALSE;
}

VOID CCompositor::OnCallback(UINT32 Type, UINT32 Parameter) {
  if (Type == CALLBACK_LAYOUT) {
    if (mRootView != nullptr) mRootView->Render();
    mLayoutPending = 0;
    return;
  }
  if (Type != CALLBACK_PAINT) return;
  if (mRootView != nullptr && mCanvas.IsBound() && mDirtyCount > 0) {
    // A view that blurs its background blurs the whole composed screen, which must then be new
    // everywhere: compose it all.
    if (HasBlurBehind(mRootView)) {
      mDirty[0] = mScreenRect;
      mDirtyCount = 1;
    }
    // Composing draws over what is there: start each dirty area from a clean screen.
    for (INT32 i = 0; i < mDirtyCount; ++i) mBitmap->EraseRect(mDirty[i], COMPOSITOR_CLEAR_COLOR);
    mRootView->Composite(&mCanvas, mDirtyCount, mDirty, mScreenRect, 0, 0);
    CScreenBuffer::GetInstance()->BlitRects(mDirtyCount, mDirty, mBitmap->Pixels(), mBitmap->RowBytes());
  }
  mDirtyCount = 0;
  mPaintPending = 0;
}

VOID CCompositor::OnViewDestroyed(CView *View) {
  if (mRootView == View) {
    mRootView = nullptr;
    mDirtyCount = 0;
  }
  if (mCursorView == View) mCursorView = nullptr;
  if (mTooltipView == View) mTooltipView = nullptr;
  if (mPageView == View) mPageView = nullptr;
}
