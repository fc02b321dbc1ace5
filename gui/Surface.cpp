/*
 * Creates off-screen canvases and keeps a running total of their bytes, which a surface joins once
 * it is complete and leaves in its destructor. The blur works on a bitmap by itself: it splits the
 * colours into planes, averages along rows and then columns, and packs the result back.
 */
#include "gui/Surface.h"

UINT64 gSurfaceBytes;

CSurface *CSurface::Create(INT32 Width, INT32 Height, BOOLEAN Opaque) {
  CBitmap *bitmap = CBitmap::Create(Width, Height, Opaque);
  if (bitmap == nullptr) return nullptr;
  CSurface *surface = new CSurface();
  if (surface == nullptr || !surface->Bind(bitmap)) {
    // mBytes is still 0 here, so the destructor takes nothing off the total.
    delete surface;
    bitmap->Release();
    return nullptr;
  }
  bitmap->Release();  // the canvas holds it
  surface->mWidth = Width, surface->mHeight = Height;
  surface->mBytes = bitmap->ByteSize();
  gSurfaceBytes += surface->mBytes;
  return surface;
}

CSurface::~CSurface() { gSurfaceBytes -= mBytes; }

#define BLUR_RADIUS 10
#define BLUR_WINDOW (2 * BLUR_RADIUS + 1)

// One channel's running sum along a line of Count samples, Step apart, edges repeated; each output
// is the window's sum divided by 21.
static VOID BlurLine(const UINT8 *In, UINT8 *Out, INTN Step, INT32 Count, const UINT8 *Divide) {
  // The first window is centred on sample 0, which the repeated edge counts eleven times, for k
  // from -10 to 0.
  UINT32 sum = 0;
  for (INT32 k = -BLUR_RADIUS; k <= BLUR_RADIUS; ++k) sum += In[(k < 0 ? 0 : (k >= Count ? Count - 1 : k)) * Step];
  for (INT32 i = 0; i < Count; ++i) {
    Out[i * Step] = Divide[sum];
    // Going from i = 15 to 16 adds sample 26 and drops sample 5, so the sum keeps 21 samples.
    // Dropped samples lie behind the output position, so In and Out must be different buffers.
    INT32 add = i + BLUR_RADIUS + 1, drop = i - BLUR_RADIUS;
    sum += In[(add >= Count ? Count - 1 : add) * Step];
    sum -= In[(drop < 0 ? 0 : drop) * Step];
  }
}

VOID BoxBlur(CBitmap *Bitmap, INT32 Radius, INT32 Width, INT32 Height) {
  if (Bitmap == nullptr || Width <= 0 || Height <= 0 || Width > Bitmap->Width() || Height > Bitmap->Height()) return;
  static UINT8 divide[BLUR_WINDOW * 256];
  // The last entry is 5375 / 21 = 255 once the table is filled, so a zero there means it has not
  // been built yet.
  if (divide[BLUR_WINDOW * 256 - 1] == 0)
    for (UINT32 i = 0; i < BLUR_WINDOW * 256; ++i) divide[i] = (UINT8)(i / BLUR_WINDOW);
  UINTN count = (UINTN)Width * (UINTN)Height;
  UINTN stride = (UINTN)Bitmap->Width();
  // Per channel: the pixels split out, and the horizontal pass's result.
  UINT8 *split = (UINT8 *)GuiAllocateZeroPool(count * 3);
  UINT8 *planes = (UINT8 *)GuiAllocateZeroPool(count * 3);
  if (split == nullptr || planes == nullptr) {
    GuiFreePool(split);
    GuiFreePool(planes);
    return;
  }
  UINT32 *pixels = Bitmap->Pixels();
  for (INT32 y = 0; y < Height; ++y)
    for (INT32 x = 0; x < Width; ++x) {
      UINT32 p = pixels[(UINTN)y * stride + x];
      UINTN i = (UINTN)y * Width + x;
      split[i] = (UINT8)(p >> 16), split[count + i] = (UINT8)(p >> 8), split[2 * count + i] = (UINT8)p;
    }
  for (UINTN c = 0; c < 3; ++c)
    for (INT32 y = 0; y < Height; ++y)
      BlurLine(split + c * count + (UINTN)y * Width, planes + c * count + (UINTN)y * Width, 1, Width, divide);
  // The planes are packed without the bitmap's stride, so a step of Width goes down one column.
  // This pass writes its result back into split.
  for (UINTN c = 0; c < 3; ++c)
    for (INT32 x = 0; x < Width; ++x) BlurLine(planes + c * count + x, split + c * count + x, Width, Height, divide);
  for (INT32 y = 0; y < Height; ++y)
    for (INT32 x = 0; x < Width; ++x) {
      UINTN i = (UINTN)y * Width + x;
      pixels[(UINTN)y * stride + x] =
          0xFF000000u | (UINT32)split[i] << 16 | (UINT32)split[count + i] << 8 | split[2 * count + i];
    }
  Bitmap->PixelsChanged();
  GuiFreePool(split);
  GuiFreePool(planes);
}
