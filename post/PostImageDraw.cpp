// Drawing POST images: the placement table, the blit with its clipping and the record of the
// drawn region, and DrawPostImage with the fit into 40 % of the screen.
#include "post/PostImages.h"

#include "engine/Globals.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "post/ConsoleStartup.h"
#include "post/ImageDecoders.h"
#include "post/PostServices.h"

UINT8 gPostDrawCounter;
POST_DRAWN_REGION gPostDrawnRegion;
UINT8 gPostFitSwitch = 1;
UINT64 gLastScreenWidth;
UINT64 gLastScreenHeight;
POST_PARTIAL_REDRAW gPostPartialRedraw;

// Repeats the initialisers above, so a changed start value has to be changed in both places.
VOID ResetPostImagesState() {
  gPostDrawCounter = 0;
  gPostDrawnRegion = {};
  gPostFitSwitch = 1;
  gLastScreenWidth = gLastScreenHeight = 0;
  gPostPartialRedraw = {};
}

namespace {

BOOLEAN ScreenSize(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop, INT64 *Width, INT64 *Height) {
  if (Gop == nullptr || Gop->Mode == nullptr || Gop->Mode->Info == nullptr) return FALSE;
  *Width = Gop->Mode->Info->HorizontalResolution;
  *Height = Gop->Mode->Info->VerticalResolution;
  return TRUE;
}

VOID RecordDrawnRectangle(UINT64 X, UINT64 Y, UINT64 Width, UINT64 Height) {
  if (gPostDrawCounter == 0) return;
  // The first rectangle replaces the region, because widening an all-zero one would hold Left and
  // Top at 0. With the counter at 1, 100 x 50 drawn at (10, 20) gives 10, 20, 110, 70.
  if (gPostDrawCounter == 1) gPostDrawnRegion = {X, Y, X + Width, Y + Height};
  else UpdateDrawnRegion(&X, &Y, &Width, &Height, 1);
  // Stops at 255, since a wrap to 0 would switch the recording off.
  if (gPostDrawCounter < 0xFF) ++gPostDrawCounter;
}

}  // namespace

VOID PostImagePlacement(UINT32 Placement, INT64 W, INT64 H, INT64 w, INT64 h, INT64 x, INT64 y, INT64 *Left,
                        INT64 *Top) {
  // W and H are the screen, w and h the image. A margin counts inward from the edge the image is
  // attached to; a centred axis ignores its margin.
  INT64 left = x, top = y;
  switch (Placement) {
    case POST_PLACE_LEFT_TOP: break;
    case POST_PLACE_CENTER_TOP: left = (W - w) / 2; break;
    case POST_PLACE_RIGHT_TOP: left = W - w - x; break;
    case POST_PLACE_RIGHT_MIDDLE: left = W - w - x, top = (H - h) / 2; break;
    case POST_PLACE_RIGHT_BOTTOM: left = W - w - x, top = H - h - y; break;
    case POST_PLACE_CENTER_BOTTOM: left = (W - w) / 2, top = H - h - y; break;
    case POST_PLACE_LEFT_BOTTOM: top = H - h - y; break;
    case POST_PLACE_LEFT_MIDDLE: top = (H - h) / 2; break;
    case POST_PLACE_CENTER:
      // A small image has its centre at 38.2 % of the height, a larger one sits in the middle.
      left = (W - w) / 2;
      // On 1024 x 768 the limits are 409 and 307: a 200 x 100 image gets top 293 - 50 = 243, a 600
      // x 100 one gets (768 - 100) / 2 = 334.
      top = w <= W * 40 / 100 && h <= H * 40 / 100 ? H * 382 / 1000 - h / 2 : (H - h) / 2;
      break;
    default: break;  // custom: at the margins
  }
  *Left = left;
  *Top = top;
}

VOID UpdateDrawnRegion(UINT64 *X, UINT64 *Y, UINT64 *Width, UINT64 *Height, UINT8 Add) {
  if (X == nullptr || Y == nullptr || Width == nullptr || Height == nullptr) return;
  POST_DRAWN_REGION &r = gPostDrawnRegion;
  if (!Add) {
    *X = r.Left;
    *Y = r.Top;
    *Width = r.Right > r.Left ? r.Right - r.Left : 0;
    *Height = r.Bottom > r.Top ? r.Bottom - r.Top : 0;
    return;
  }
  if (*X < r.Left) r.Left = *X;
  if (*Y < r.Top) r.Top = *Y;
  if (*X + *Width > r.Right) r.Right = *X + *Width;
  if (*Y + *Height > r.Bottom) r.Bottom = *Y + *Height;
}

VOID BltImageAtPlacement(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels, UINT32 Placement, UINT64 Width, UINT64 Height,
                         UINT64 MarginX, UINT64 MarginY, UINT64 RowLength) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gGraphicsOutput;
  INT64 screenW = 0, screenH = 0;
  if (Pixels == nullptr || !ScreenSize(gop, &screenW, &screenH)) return;
  INT64 left = 0, top = 0;
  PostImagePlacement(Placement, screenW, screenH, (INT64)Width, (INT64)Height, (INT64)MarginX, (INT64)MarginY, &left,
                     &top);
  INT64 sourceX = 0, sourceY = 0, width = (INT64)Width, height = (INT64)Height;
  const POST_PARTIAL_REDRAW &part = gPostPartialRedraw;
  if (part.Enabled) {
    // Only the rectangle of the image, kept inside the image.
    if (Placement == POST_PLACE_LEFT_TOP) left = part.X, top = part.Y;
    else if (Placement == POST_PLACE_CENTER) left += part.X, top += part.Y;
    // An offset beyond the image leaves a width or height of 0, which the check before the blit
    // drops.
    sourceX = part.X < width ? part.X : width;
    sourceY = part.Y < height ? part.Y : height;
    width = part.Width < width - sourceX ? part.Width : width - sourceX;
    height = part.Height < height - sourceY ? part.Height : height - sourceY;
  }
  // Cut at the left and top first, moving the source along, then at the right and bottom. A
  // 1200-pixel-wide image centred on 1024 has left = -88: source column 88, width 1112, then
  // trimmed to 1024.
  if (left < 0) sourceX -= left, width += left, left = 0;
  if (top < 0) sourceY -= top, height += top, top = 0;
  if (left + width > screenW) width = screenW - left;
  if (top + height > screenH) height = screenH - top;
  if (width <= 0 || height <= 0) return;
  // The row length stays that of the whole source row, not the clipped width; otherwise each row
  // would start at the wrong pixel.
  if (EFI_ERROR(gop->Blt(gop, Pixels, EfiBltBufferToVideo, (UINTN)sourceX, (UINTN)sourceY, (UINTN)left, (UINTN)top,
                         (UINTN)width, (UINTN)height, (UINTN)RowLength * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL))))
    return;
  RecordDrawnRectangle((UINT64)left, (UINT64)top, (UINT64)width, (UINT64)height);
}

EFI_STATUS DrawPostImage(CONST VOID *Image, UINTN ImageSize, UINT32 Placement, UINT64 MarginX, UINT64 MarginY,
                         UINT8 MayChangeMode, UINT64 *Width, UINT64 *Height) {
  // Zeroed before the first check, so a failure reports 0 x 0.
  if (Width != nullptr) *Width = 0;
  if (Height != nullptr) *Height = 0;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gGraphicsOutput;
  INT64 screenW = 0, screenH = 0;
  if (!ScreenSize(gop, &screenW, &screenH)) return EFI_UNSUPPORTED;
  if (Image == nullptr || ImageSize < 2) return EFI_UNSUPPORTED;

  CONST UINT8 *bytes = (CONST UINT8 *)Image;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels = nullptr;
  UINTN width = 0, height = 0, rowLength = 0;
  EFI_STATUS status = EFI_UNSUPPORTED;
  if (bytes[0] == 'B' && bytes[1] == 'M') {
    UINTN size = 0;
    status = DecodeBmp(Image, ImageSize, &pixels, &size, &height, &width);
  } else if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
    UINT32 size = 0;
    status = DecodeJpeg(Image, ImageSize, &pixels, &size, &height, &width, &rowLength);
  }
  if (EFI_ERROR(status)) return status;

  auto larger = [&] { return (INT64)width > screenW || (INT64)height > screenH; };
  // The mode changes only with the fit switch off. Setting it may alter the resolution, so the
  // screen size is read again before it is used below.
  if (MayChangeMode && larger() && !gPostFitSwitch) {
    UINT64 wantedW = width, wantedH = height;
    SetNearestGraphicsMode(&wantedW, &wantedH);
    ScreenSize(gop, &screenW, &screenH);
  }
  // RestorePostGraphicsMode compares the current mode with this size, so it is stored after a mode
  // change, and even when the image is then not drawn.
  gLastScreenWidth = (UINT64)screenW;
  gLastScreenHeight = (UINT64)screenH;

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *drawn = pixels, *scaled = nullptr;
  UINT64 drawnW = width, drawnH = height, marginY = MarginY;
  BOOLEAN draw = TRUE;
  if (gPostDrawCounter != 0 && gPostFitSwitch) {
    // Into a box of 40 % of the screen, keeping the proportions; smaller images grow too.
    const UINT64 w = width, h = height, W = (UINT64)screenW, H = (UINT64)screenH;
    const UINT64 boxW = W * 4 / 10, boxH = H * 4 / 10;
    // Cross-multiplying compares the proportions without a division. On 1920 x 1080 the box is 768
    // x 432; for an 800 x 600 image 345,600 is below 460,800, so the height decides: 432 high and
    // 576 wide.
    UINT64 fitW, fitH;
    if (boxH * w >= boxW * h) fitW = boxW, fitH = h * W * 4 / 10 / w;
    else fitH = boxH, fitW = w * H * 4 / 10 / h;
    // A very thin image can round to 0 on one side. Then, and when the allocation fails, the
    // unscaled image is drawn and the blit clips it.
    if (fitW != 0 && fitH != 0)
      scaled = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)AllocateZeroPool(fitW * fitH * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
    if (scaled != nullptr) {
      ScaleImageBilinear(pixels, width, height, scaled, fitW, fitH);
      drawn = scaled, drawnW = fitW, drawnH = fitH;
    }
    if (Placement == POST_PLACE_CENTER_TOP) {
      // This placement takes the margin as the top edge, so the margin is replaced to bring the
      // centre to 38.2 %: a height of 432 on 1080 gives 412 - 216 = 196.
      const INT64 top = (INT64)(H * 382 / 1000) - (INT64)(drawnH / 2);
      marginY = top > 0 ? (UINT64)top : 0;
    }
  } else if (larger()) {
    draw = FALSE;
  }
  if (draw) BltImageAtPlacement(drawn, Placement, drawnW, drawnH, MarginX, marginY, drawnW);
  if (scaled != nullptr) FreePool(scaled);
  FreePool(pixels);
  if (Width != nullptr) *Width = width;
  if (Height != nullptr) *Height = height;
  return EFI_SUCCESS;
}

VOID AdvanceProgressBar() {
  PROGRESS_BAR_RECORD *bar = ProgressBarRecord();
  if (bar == nullptr) return;
  // The position advances even while the bar is inactive, so steps taken before it becomes active
  // count. A position equal to the width is still drawn, one beyond it is not.
  bar->Position += bar->StepWidth;
  if (bar->Active && bar->Position <= bar->Width) DrawProgressBar();
}
