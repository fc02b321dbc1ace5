// Bitmaps, paint effects and matrices of the graphics adapter.
#include <cairo.h>
#include <math.h>
#include <string.h>

#include "gui/Graphics.h"

// Builds the reference-counted objects that drawing works with: paint effects and bitmaps, next to
// the affine matrix that maps points and boxes. A new effect or bitmap starts with one reference,
// which belongs to the caller of Create; a paint setter takes that reference over and the paint's
// destructor gives it back. A bitmap pairs pool memory with a Cairo surface over the same bytes,
// so direct pixel access has to be framed: Pixels() before touching them, PixelsChanged() after
// writing.
VOID CMatrix::SetRotate(double Degrees, double PivotX, double PivotY) {
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, PivotX, PivotY);
  cairo_matrix_rotate(&m, Degrees * M_PI / 180.0);
  cairo_matrix_translate(&m, -PivotX, -PivotY);
  mXX = m.xx, mYX = m.yx, mXY = m.xy, mYY = m.yy, mX0 = m.x0, mY0 = m.y0;
}

VOID CMatrix::MapPoint(double *X, double *Y) const {
  // Both results need both original coordinates, so they are copied before *X is overwritten.
  double x = *X, y = *Y;
  *X = mXX * x + mXY * y + mX0;
  *Y = mYX * x + mYY * y + mY0;
}

// Maps all four corners, since after a rotation any of them can be the extreme one. A quarter turn
// about the origin takes {0, 0, 10, 4} to {-4, 0, 0, 10}.
CRect CMatrix::MapRect(const CRect &Rect) const {
  double xs[4] = {Rect.Left, Rect.Right, Rect.Right, Rect.Left};
  double ys[4] = {Rect.Top, Rect.Top, Rect.Bottom, Rect.Bottom};
  double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    MapPoint(&xs[i], &ys[i]);
    l = fmin(l, xs[i]), r = fmax(r, xs[i]), t = fmin(t, ys[i]), b = fmax(b, ys[i]);
  }
  return {(float)l, (float)t, (float)r, (float)b};
}

VOID CPaintEffect::Release() {
  if (--mReferences <= 0) delete this;
}

CRadialShader *CRadialShader::Create(float CenterX, float CenterY, float Radius, UINT32 InnerColor,
                                     UINT32 OuterColor) {
  CRadialShader *shader = new CRadialShader();
  if (shader == nullptr) return nullptr;
  shader->mCenterX = CenterX, shader->mCenterY = CenterY, shader->mRadius = Radius;
  shader->mInnerColor = InnerColor, shader->mOuterColor = OuterColor;
  return shader;
}

CBlurMaskFilter *CBlurMaskFilter::Create(float Sigma, BLUR_STYLE Style) {
  CBlurMaskFilter *filter = new CBlurMaskFilter();
  if (filter != nullptr) filter->mSigma = Sigma, filter->mStyle = Style;
  return filter;
}

// The usual conversion: a radius is about 1.73 sigma, plus half a pixel.
float BlurSigmaForRadius(float Radius) { return Radius > 0 ? 0.57735f * Radius + 0.5f : 0; }

CColorMatrixFilter *CColorMatrixFilter::Create(const float Matrix[20]) {
  CColorMatrixFilter *filter = new CColorMatrixFilter();
  if (filter != nullptr)
    for (int i = 0; i < 20; ++i) filter->mMatrix[i] = Matrix[i];
  return filter;
}

template <typename T>
static VOID ReplaceEffect(T **Slot, T *Effect) {
  // The old effect loses the paint's reference; the new one gets no AddRef because the caller's
  // reference moves into the slot.
  if (*Slot != nullptr) (*Slot)->Release();
  *Slot = Effect;
}

CPaint::~CPaint() {
  ReplaceEffect(&mShader, (CRadialShader *)nullptr);
  ReplaceEffect(&mMaskFilter, (CBlurMaskFilter *)nullptr);
  ReplaceEffect(&mColorFilter, (CColorMatrixFilter *)nullptr);
}

VOID CPaint::SetShader(CRadialShader *Shader) { ReplaceEffect(&mShader, Shader); }
VOID CPaint::SetMaskFilter(CBlurMaskFilter *Filter) { ReplaceEffect(&mMaskFilter, Filter); }
VOID CPaint::SetColorFilter(CColorMatrixFilter *Filter) { ReplaceEffect(&mColorFilter, Filter); }

CBitmap *CBitmap::Create(INT32 Width, INT32 Height, BOOLEAN Opaque) {
  if (Width <= 0 || Height <= 0 || Width > 32767 || Height > 32767) return nullptr;
  CBitmap *bitmap = new CBitmap();
  if (bitmap == nullptr) return nullptr;
  bitmap->mWidth = Width, bitmap->mHeight = Height, bitmap->mOpaque = Opaque;
  // Zeroed memory makes a new ARGB bitmap fully transparent.
  bitmap->mPixels = (UINT32 *)GuiAllocateZeroPool((UINTN)bitmap->ByteSize());
  if (bitmap->mPixels == nullptr) {
    delete bitmap;
    return nullptr;
  }
  // An opaque bitmap is a 24-bit one in 32-bit pixels: drawing it is a plain copy.
  bitmap->mSurface = cairo_image_surface_create_for_data((unsigned char *)bitmap->mPixels,
                                                         Opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, Width,
                                                         Height, Width * 4);
  // Cairo reports failure through the surface's status, not a null pointer; the destructor then
  // cleans up surface and pixels.
  if (cairo_surface_status(bitmap->mSurface) != CAIRO_STATUS_SUCCESS) {
    delete bitmap;
    return nullptr;
  }
  return bitmap;
}

CBitmap::~CBitmap() {
  // The surface points into mPixels, so it goes before the memory does.
  if (mSurface != nullptr) cairo_surface_destroy(mSurface);
  GuiFreePool(mPixels);
}

VOID CBitmap::Release() {
  if (--mReferences <= 0) delete this;
}

UINT32 *CBitmap::Pixels() {
  // Cairo may still hold pending drawing for the surface; the flush brings the memory up to date.
  cairo_surface_flush(mSurface);
  return mPixels;
}

VOID CBitmap::PixelsChanged() { cairo_surface_mark_dirty(mSurface); }

VOID CBitmap::EraseColor(UINT32 Argb) { EraseRect({0, 0, (float)mWidth, (float)mHeight}, Argb); }

// Rounds outwards and clamps to the bitmap: a rectangle from 1.2 to 3.5 across erases columns 1, 2
// and 3. Nothing is written when no pixel is left.
VOID CBitmap::EraseRect(const CRect &Rect, UINT32 Argb) {
  // Whole pixels touched by the rectangle.
  INT32 left = (INT32)fmax(0.0, floor(Rect.Left)), top = (INT32)fmax(0.0, floor(Rect.Top));
  INT32 right = (INT32)fmin((double)mWidth, ceil(Rect.Right)), bottom = (INT32)fmin((double)mHeight, ceil(Rect.Bottom));
  if (right <= left || bottom <= top) return;
  UINT32 *pixels = Pixels();
  for (INT32 y = top; y < bottom; ++y) {
    UINT32 *row = pixels + (UINTN)y * (UINTN)mWidth;
    if (Argb == 0) {
      memset(row + left, 0, (UINTN)(right - left) * 4);
    } else {
      for (INT32 x = left; x < right; ++x) row[x] = Argb;
    }
  }
  // Only the erased part has to be announced to Cairo.
  cairo_surface_mark_dirty_rectangle(mSurface, left, top, right - left, bottom - top);
}
