// Captures of the POST screen: the drawn region as the 24-bit BMP that the boot-logo table
// points at, the whole screen around the drive-password prompts, and rectangle fills.
#include "engine/Globals.h"
#include "platform/Library/BaseMemory.h"
#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "post/BootLogo.h"
#include "post/ConsoleStartup.h"
#include "post/PostImages.h"
#include "textui/ScreenBuffer.h"

namespace {

VOID PutU16(UINT8 *At, UINT32 Value) {
  At[0] = (UINT8)Value;
  At[1] = (UINT8)(Value >> 8);
}
VOID PutU32(UINT8 *At, UINT32 Value) {
  PutU16(At, Value & 0xFFFF);
  PutU16(At + 2, Value >> 16);
}

// The capture's pixel buffer holds this many bytes of rows (at least one row).
constexpr UINT64 kCaptureStripBytes = 64 * 1024;

// Width pixels as blue, green, red bytes; eight pixels at a time as three 64-bit words (pixels
// and words are little-endian, blue first). Each word is stored whole: words assembled in memory
// and read back wider would wait on the stores.
VOID PackBgrRow(CONST EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels, UINT64 Width, UINT8 *Out) {
  UINT64 column = 0;
  for (; column + 8 <= Width; column += 8) {
    UINT64 p[8];
    for (UINT64 i = 0; i < 8; ++i) {
      UINT32 pixel;
      CopyMem(&pixel, Pixels + column + i, sizeof pixel);
      p[i] = pixel & 0xFFFFFF;
    }
    const UINT64 w0 = p[0] | p[1] << 24 | p[2] << 48;
    const UINT64 w1 = p[2] >> 16 | p[3] << 8 | p[4] << 32 | p[5] << 56;
    const UINT64 w2 = p[5] >> 8 | p[6] << 16 | p[7] << 40;
    CopyMem(Out + 3 * column, &w0, sizeof w0);
    CopyMem(Out + 3 * column + 8, &w1, sizeof w1);
    CopyMem(Out + 3 * column + 16, &w2, sizeof w2);
  }
  for (; column < Width; ++column) {
    Out[3 * column] = Pixels[column].Blue;
    Out[3 * column + 1] = Pixels[column].Green;
    Out[3 * column + 2] = Pixels[column].Red;
  }
}

BOOLEAN CurrentSize(UINT64 *Width, UINT64 *Height) { return !EFI_ERROR(GetGraphicsResolution(Width, Height)); }

}  // namespace

VOID *CaptureScreenToBmp() {
  UINT64 x = 0, y = 0, width = 0, height = 0;
  UpdateDrawnRegion(&x, &y, &width, &height, 0);
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gGraphicsOutput;
  if (gop == nullptr || width == 0 || height == 0) return nullptr;
  // The region comes through a buffer of a few rows at a time, each row written straight to its
  // place in the file: no copy of the whole region is made.
  UINT64 stripRows = kCaptureStripBytes / (width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  if (stripRows == 0) stripRows = 1;
  if (stripRows > height) stripRows = height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels =
      (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)AllocatePool(stripRows * width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  if (pixels == nullptr) return nullptr;
  const UINT64 rowSize = (width * 3 + 3) & ~(UINT64)3, imageSize = rowSize * height;
  const UINT64 fileSize = imageSize + BMP_HEADERS_SIZE;
  const UINT64 allocation = fileSize > POST_CAPTURE_MIN_ALLOCATION ? fileSize : POST_CAPTURE_MIN_ALLOCATION;
  // Zero-filled as a whole: every byte that is not written below is zeroed here.
  UINT8 *bmp = (UINT8 *)AllocatePool(allocation);
  if (bmp == nullptr) {
    FreePool(pixels);
    return nullptr;
  }
  ZeroMem(bmp, BMP_HEADERS_SIZE);
  ZeroMem(bmp + fileSize, allocation - fileSize);
  bmp[0] = 'B';
  bmp[1] = 'M';
  PutU32(bmp + 2, (UINT32)fileSize);
  PutU32(bmp + 10, BMP_HEADERS_SIZE);
  PutU32(bmp + 14, 40);
  PutU32(bmp + 18, (UINT32)width);
  PutU32(bmp + 22, (UINT32)height);  // positive: rows bottom-up
  PutU16(bmp + 26, 1);
  PutU16(bmp + 28, 24);
  PutU32(bmp + 34, (UINT32)imageSize);
  for (UINT64 done = 0; done < height; done += stripRows) {
    const UINT64 rows = height - done < stripRows ? height - done : stripRows;
    if (EFI_ERROR(gop->Blt(gop, pixels, EfiBltVideoToBltBuffer, (UINTN)x, (UINTN)(y + done), 0, 0, (UINTN)width,
                           (UINTN)rows, 0))) {
      FreePool(pixels);
      FreePool(bmp);
      return nullptr;
    }
    for (UINT64 row = 0; row < rows; ++row) {
      UINT8 *out = bmp + BMP_HEADERS_SIZE + (height - 1 - done - row) * rowSize;
      PackBgrRow(pixels + row * width, width, out);
      ZeroMem(out + 3 * width, rowSize - 3 * width);
    }
  }
  FreePool(pixels);
  return bmp;
}

EFI_GRAPHICS_OUTPUT_BLT_PIXEL *CaptureGraphicsScreen(UINT64 *Width, UINT64 *Height) {
  if (Width == nullptr || Height == nullptr) return nullptr;
  *Width = *Height = 0;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gGraphicsOutput;
  UINT64 width = 0, height = 0;
  if (!gQuietBoot || !CurrentSize(&width, &height)) return nullptr;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *screen =
      (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)AllocateZeroPool(width * height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  if (screen == nullptr) return nullptr;
  if (EFI_ERROR(gop->Blt(gop, screen, EfiBltVideoToBltBuffer, 0, 0, 0, 0, (UINTN)width, (UINTN)height, 0))) {
    FreePool(screen);
    return nullptr;
  }
  *Width = width;
  *Height = height;
  return screen;
}

VOID RestoreGraphicsScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer, UINT64 Width, UINT64 Height) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gGraphicsOutput;
  if (Buffer != nullptr) {
    EFI_CONSOLE_CONTROL_PROTOCOL *control = (EFI_CONSOLE_CONTROL_PROTOCOL *)gConsoleControl;
    if (control != nullptr && control->SetMode != nullptr) control->SetMode(control, EfiConsoleControlScreenGraphics);
    UINT64 screenW = 0, screenH = 0;
    if (CurrentSize(&screenW, &screenH) && (screenW != Width || screenH != Height)) {
      UINT64 wantedW = Width, wantedH = Height;
      SetNearestGraphicsMode(&wantedW, &wantedH);
      CurrentSize(&screenW, &screenH);
    }
    // A nearest mode smaller than the picture shows its top left part.
    const UINT64 width = Width < screenW ? Width : screenW, height = Height < screenH ? Height : screenH;
    if (gop != nullptr && width != 0 && height != 0)
      gop->Blt(gop, Buffer, EfiBltBufferToVideo, 0, 0, 0, 0, (UINTN)width, (UINTN)height,
               (UINTN)Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  }
  if (gST->ConOut != nullptr && (!gQuietBoot || gop == nullptr)) {
    // The next flush rewrites every row of the text screen.
    InvalidateScreenShadow();
    ClearGraphicsScreen();
    InvalidateBootGraphicsTable();
    DrawFirmwareLogo();
  }
  if (Buffer != nullptr) FreePool(Buffer);
}

VOID FillGraphicsRect(UINT64 X, UINT64 Y, UINT64 Width, UINT64 Height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Colour) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gGraphicsOutput;
  if (!gQuietBoot || gop == nullptr || Colour == nullptr) return;
  gop->Blt(gop, Colour, EfiBltVideoFill, 0, 0, (UINTN)X, (UINTN)Y, (UINTN)Width, (UINTN)Height, 0);
}
