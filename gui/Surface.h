// CSurface: the off-screen drawing target of a view, a canvas bound to its own 32-bit ARGB bitmap
// of the view's size; and BoxBlur, which softens a bitmap in place.
#pragma once

#include "gui/Graphics.h"

// Bytes held by all live surfaces.
extern UINT64 gSurfaceBytes;

class CSurface : public CCanvas {
 public:
  // A surface erased to transparent; null when a side is not positive or memory runs out.
  static CSurface *Create(INT32 Width, INT32 Height, BOOLEAN Opaque);
  // Takes its bytes off the count.
  ~CSurface() override;
  INT32 Width() const { return mWidth; }
  INT32 Height() const { return mHeight; }

 private:
  CSurface() {}
  INT32 mWidth = 0, mHeight = 0;
  UINT64 mBytes = 0;
};

// A 21-pixel box blur (radius 10 whatever Radius says) over the Width x Height pixels of the
// bitmap, horizontally then vertically, with edges repeated outwards; every pixel ends opaque.
// Nothing happens when the scratch memory cannot be had or the sizes do not fit the bitmap.
VOID BoxBlur(CBitmap *Bitmap, INT32 Radius, INT32 Width, INT32 Height);
