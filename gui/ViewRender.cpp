// CView: the rendering cache (layout pass) and composition onto the screen (paint pass).
#include "gui/Compositor.h"
#include "gui/Surface.h"
#include "gui/View.h"
#include "gui/Widget.h"

VOID CView::DestroyCacheSurface() {
  if (mCacheSurface == nullptr) return;
  delete mCacheSurface;  // its bytes come off the surface count
  mCacheSurface = nullptr;
}

VOID CView::ReleaseCaches() {
  if (mCacheSurface != nullptr) {
    mDirty = 1;
    DestroyCacheSurface();
  }
  if (mChildCache != nullptr) {
    mChildCache->Release();
    mChildCache = nullptr;
    mChildCacheValid = 0;
  }
  for (CView *child = mFirstChild; child != nullptr; child = child->mNextSibling) child->ReleaseCaches();
}

BOOLEAN CView::IsCulled() {
  if (mVisible) {
    CView *root = CCompositor::GetInstance()->mRootView;
    if (root == nullptr) return FALSE;
    INT64 x = mAbsoluteX, y = mAbsoluteY;
    BOOLEAN off = (x < 0 && x + mWidth < 0) || x > root->mWidth || (y < 0 && y + mHeight < 0) || y > root->mHeight;
    if (!off) return FALSE;
  }
  ReleaseCaches();
  return TRUE;
}

UINT32 *CView::GetCachePixels() {
  mHasContent = 1;
  if (mCacheSurface == nullptr) mCacheSurface = CSurface::Create(mWidth, mHeight, mOpaque);
  return mCacheSurface != nullptr ? mCacheSurface->GetBitmap()->Pixels() : nullptr;
}

VOID CView::Render() {
  if (IsCulled()) return;
  // A view without area has nothing to draw; one whose surface cannot be made stays dirty and
  // undrawn until a later pass succeeds.
  if (mDirty && mHasContent && mWidth > 0 && mHeight > 0) {
    if (mCacheSurface == nullptr) mCacheSurface = CSurface::Create(mWidth, mHeight, mOpaque);
    if (mCacheSurface != nullptr) {
      CCanvas *canvas = mCacheSurface;
      if (!mKeepCache) canvas->GetBitmap()->EraseColor(0);
      canvas->Save();
      if (mScale != 1.0f) canvas->Scale(mScale, mScale);
      if (mBackgroundColor != 0) canvas->DrawPaint(CPaint(mBackgroundColor));
      if (mShowImage && mImage != nullptr)
        canvas->DrawBitmapRect(mImage, {0, 0, (float)mImageWidth, (float)mImageHeight},
                               {0, 0, (float)mWidth, (float)mHeight}, nullptr);
      if (mDelegate != nullptr) mDelegate->Draw(canvas);
      canvas->Restore();
      Invalidate();
      mDirty = 0;
      InvalidateAncestorCaches(this);
    }
  }
  for (CView *child = mFirstChild; child != nullptr; child = child->mNextSibling) child->Render();
}

// Draws a bitmap of the view's size at the view's place (in the canvas's user space, which may be
// rotated), once per dirty rectangle, clipped in device space to the rectangle and to the view's
// device box.
VOID CView::CompositeCachedBitmap(CCanvas *Canvas, CBitmap *Bitmap, INT32 Count, const CRect *Rectangles,
                                  const CRect &Box, INT32 OffsetX, INT32 OffsetY, BOOLEAN UseColorMatrix) {
  UINT8 alpha = GetEffectiveAlpha();
  CPaint paint((UINT32)alpha << 24);
  BOOLEAN withPaint = alpha < 255 || UseColorMatrix;
  if (UseColorMatrix) paint.SetColorFilter(CColorMatrixFilter::Create(mColorMatrix));
  CRect source = {0, 0, (float)Bitmap->Width(), (float)Bitmap->Height()};
  CRect place = {(float)(mAbsoluteX - OffsetX), (float)(mAbsoluteY - OffsetY), 0, 0};
  place.Right = place.Left + (float)mWidth, place.Bottom = place.Top + (float)mHeight;
  for (INT32 i = 0; i < Count; ++i) {
    CRect r = Rectangles[i].Offset((float)-OffsetX, (float)-OffsetY);
    if (!(r.Width() > 0) || !r.Overlaps(Box)) continue;
    Canvas->Save();
    Canvas->ClipDeviceRect(r.Intersection(Box));
    Canvas->DrawBitmapRect(Bitmap, source, place, withPaint ? &paint : nullptr);
    Canvas->Restore();
  }
}

VOID CView::Composite(CCanvas *Canvas, INT32 Count, CRect *Rectangles, const CRect &Clip, INT32 OffsetX,
                      INT32 OffsetY) {
  if (!mVisible || Canvas == nullptr) return;
  if (mBlurBehind && Canvas->GetBitmap() != nullptr) {
    CBitmap *composed = Canvas->GetBitmap();
    BoxBlur(composed, 10, composed->Width(), composed->Height());
    CView *root = CCompositor::GetInstance()->mRootView;
    if (root != nullptr && Count > 0) {
      Rectangles[0] = root->GetBounds();
      Count = 1;
    }
  }
  // The canvas's device is the screen shifted by the offset; the view's place in user space is
  // its screen position shifted the same way.
  CRect place = {(float)(mAbsoluteX - OffsetX), (float)(mAbsoluteY - OffsetY), 0, 0};
  place.Right = place.Left + (float)mWidth, place.Bottom = place.Top + (float)mHeight;
  CRect clip = Clip.Offset((float)-OffsetX, (float)-OffsetY);
  Canvas->Save();
  if (mRotation != 0)
    Canvas->Rotate((float)mRotation, place.Left + (float)mPivotX, place.Top + (float)mPivotY);
  CRect box = Canvas->MapRectToDevice(place).Intersection(clip);
  if (!box.Overlaps(clip)) {
    Canvas->Restore();
    return;
  }
  if (mClipChildren) Canvas->ClipRect(place);
  if (mChildCacheFlag) {
    if (!mChildCacheValid || mChildCache == nullptr) {
      if (mChildCache != nullptr) mChildCache->Release();
      mChildCache = CBitmap::Create(mWidth, mHeight, FALSE);
      CCanvas cache;
      if (mChildCache != nullptr && cache.Bind(mChildCache)) {
        if (mCacheSurface != nullptr) cache.DrawBitmap(mCacheSurface->GetBitmap(), 0, 0, nullptr);
        CRect bounds = GetBounds();
        for (CView *child = mFirstChild; child != nullptr; child = child->mNextSibling) {
          CRect only[1] = {bounds};
          child->Composite(&cache, 1, only, bounds, mAbsoluteX, mAbsoluteY);
        }
        mChildCacheValid = 1;
      }
    }
    if (mChildCache != nullptr && mChildCacheValid)
      CompositeCachedBitmap(Canvas, mChildCache, Count, Rectangles, box, OffsetX, OffsetY, FALSE);
  } else {
    if (mCacheSurface != nullptr)
      CompositeCachedBitmap(Canvas, mCacheSurface->GetBitmap(), Count, Rectangles, box, OffsetX, OffsetY,
                            mColorMatrixFlag);
    // Children of an unrotated clipping view cannot show outside it: spare them the work there.
    CRect childClip = Clip;
    if (mClipChildren && !Canvas->HasTransform()) childClip = Clip.Intersection(GetBounds());
    for (CView *child = mFirstChild; child != nullptr; child = child->mNextSibling)
      child->Composite(Canvas, Count, Rectangles, childClip, OffsetX, OffsetY);
  }
  Canvas->Restore();
}
