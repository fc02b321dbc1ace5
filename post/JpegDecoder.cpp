// The POST screen's JPEG decoder over the shared JPEG core: one static decoder state, a padded
// and zero-filled pixel buffer, and the rows compacted to the image's width.
#include "engine/Globals.h"
#include "platform/Library/BaseMemory.h"
#include "platform/Library/Jpeg.h"
#include "post/ImageDecoders.h"

namespace {

// One image at a time: the state is shared by every decode.
JPEG_DECODER gJpegDecoder;

UINTN RoundUp16(UINTN Value) { return (Value + 15) & ~(UINTN)15; }

// The decoder writes every pixel of its units; the padded buffer's other pixels read as zero.
VOID ZeroBeyondUnits(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels, UINTN PaddedWidth, UINTN PaddedHeight,
                     CONST JPEG_IMAGE_INFO *Info, UINTN UnitSide) {
  UINTN coveredWidth = (Info->Width + UnitSide - 1) / UnitSide * UnitSide;
  UINTN coveredHeight = (Info->Height + UnitSide - 1) / UnitSide * UnitSide;
  if (coveredWidth > PaddedWidth) coveredWidth = PaddedWidth;
  if (coveredHeight > PaddedHeight) coveredHeight = PaddedHeight;
  if (coveredWidth < PaddedWidth)
    for (UINTN row = 0; row < coveredHeight; ++row)
      ZeroMem(Pixels + row * PaddedWidth + coveredWidth, (PaddedWidth - coveredWidth) * sizeof *Pixels);
  ZeroMem(Pixels + coveredHeight * PaddedWidth, (PaddedHeight - coveredHeight) * PaddedWidth * sizeof *Pixels);
}

}  // namespace

EFI_STATUS DecodeJpeg(CONST VOID *Image, UINTN ImageSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Buffer, UINT32 *BufferSize,
                      UINTN *Height, UINTN *Width, UINTN *RowLength) {
  if (Image == nullptr || Buffer == nullptr || BufferSize == nullptr || Height == nullptr || Width == nullptr ||
      RowLength == nullptr)
    return EFI_INVALID_PARAMETER;
  CONST UINT8 *bytes = (CONST UINT8 *)Image;
  JPEG_IMAGE_INFO info;
  UINTN side = 0;
  if (EFI_ERROR(ParseJpegMarkers(bytes, ImageSize, &info)) || !JpegSamplingSupported(&info, &side))
    return EFI_UNSUPPORTED;
  const UINTN width = info.Width, height = info.Height;
  const UINTN paddedWidth = RoundUp16(width), paddedHeight = RoundUp16(height);
  if ((UINT64)paddedWidth * paddedHeight >= POST_IMAGE_MAX_PIXELS) return EFI_UNSUPPORTED;
  const UINT32 paddedSize = (UINT32)(paddedWidth * paddedHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));

  const BOOLEAN allocated = *Buffer == nullptr;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels = *Buffer;
  if (allocated) {
    // Not zero-filled by the pool: the decode writes every pixel but those zeroed below.
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, paddedSize, (VOID **)&pixels))) return EFI_OUT_OF_RESOURCES;
  } else if (*BufferSize < paddedSize) {
    *BufferSize = paddedSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  ZeroBeyondUnits(pixels, paddedWidth, paddedHeight, &info, side);

  InstallJpegTables(&gJpegDecoder, &info);
  EFI_STATUS status =
      DecodeJpegScan(&gJpegDecoder, bytes, ImageSize, &info, pixels, JpegOutputBgrx32, paddedWidth, paddedHeight);
  if (EFI_ERROR(status)) {
    if (allocated) FreePool(pixels);
    return EFI_UNSUPPORTED;
  }

  UINT32 size = paddedSize;
  if (width != paddedWidth) {
    size = (UINT32)(width * height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *compact = pixels;
    if (allocated) {
      compact = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)AllocateZeroPool(size);
      if (compact == nullptr) {
        FreePool(pixels);
        return EFI_OUT_OF_RESOURCES;
      }
    }
    // Row r moves from r x padded width to r x width: never ahead of a row not yet moved.
    for (UINTN row = 0; row < height; ++row)
      CopyMem(compact + row * width, pixels + row * paddedWidth, width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
    if (allocated) FreePool(pixels);
    pixels = compact;
  }
  *Buffer = pixels;
  *BufferSize = size;
  *Height = height;
  *Width = width;
  *RowLength = width;
  return EFI_SUCCESS;
}
