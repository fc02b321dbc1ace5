/*
 * Moves 32-bit pixels between the screen and memory through Graphics Output's Blt. Capture and
 * Restore are a pair around one saved copy, whose size is kept with it. BlitRects takes a buffer
 * laid out like the screen, so source and destination coordinates are the same.
 */
#include "gui/ScreenBuffer.h"

#include <math.h>

#include "gui/Singleton.h"

CScreenBuffer *CScreenBuffer::GetInstance() { return GuiSingleton<CScreenBuffer>(); }

VOID CScreenBuffer::Capture() {
  // The old copy goes before the checks, so a capture that gives up early leaves Restore nothing
  // to draw, not an outdated screen.
  GuiFreePool(mSavedScreen);
  mSavedScreen = nullptr;
  mSavedWidth = mSavedHeight = 0;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = mGraphicsOutput;
  if (gop == nullptr || gop->Mode == nullptr || gop->Mode->Info == nullptr) return;
  UINT32 width = gop->Mode->Info->HorizontalResolution, height = gop->Mode->Info->VerticalResolution;
  if (width == 0 || height == 0) return;
  mSavedScreen = (UINT32 *)GuiAllocateZeroPool((UINTN)width * height * 4);
  if (mSavedScreen == nullptr) return;
  mSavedWidth = width, mSavedHeight = height;
  gop->Blt(gop, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)mSavedScreen, EfiBltVideoToBltBuffer, 0, 0, 0, 0, width, height,
           (UINTN)width * 4);
}

VOID CScreenBuffer::Restore() {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = mGraphicsOutput;
  if (mSavedScreen == nullptr || gop == nullptr || gop->Mode == nullptr || gop->Mode->Info == nullptr) return;
  // A launched boot option may have changed the mode: the copy then no longer fits the screen.
  if (gop->Mode->Info->HorizontalResolution != mSavedWidth || gop->Mode->Info->VerticalResolution != mSavedHeight)
    return;
  gop->Blt(gop, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)mSavedScreen, EfiBltBufferToVideo, 0, 0, 0, 0, mSavedWidth,
           mSavedHeight, (UINTN)mSavedWidth * 4);
}

VOID CScreenBuffer::BlitRects(INT32 Count, const CRect *Rectangles, UINT32 *Pixels, UINTN Delta) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = mGraphicsOutput;
  if (gop == nullptr || Pixels == nullptr || Rectangles == nullptr) return;
  for (INT32 i = 0; i < Count; ++i) {
    const CRect &r = Rectangles[i];
    // Edges round outwards: Left 10.4 and Right 20.2 become 10 and 21, so 11 columns are copied.
    double left = fmax(0.0, floor(r.Left)), top = fmax(0.0, floor(r.Top));
    double right = fmin((double)mScreenWidth, ceil(r.Right)), bottom = fmin((double)mScreenHeight, ceil(r.Bottom));
    // This also skips rectangles wholly off the screen. At a width of 800, Left 900 leaves right
    // at 800, and the unsigned subtraction below would wrap.
    if (!(right > left && bottom > top)) continue;
    UINTN x = (UINTN)left, y = (UINTN)top;
    gop->Blt(gop, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Pixels, EfiBltBufferToVideo, x, y, x, y, (UINTN)right - x,
             (UINTN)bottom - y, Delta);
  }
}
