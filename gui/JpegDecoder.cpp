/*
 * Turns a JPEG stream into an opaque 32-bit bitmap in two stages: the scan is decoded at full size
 * into a padded RGB buffer, then every n-th pixel of every n-th row is kept, n being the sample
 * size. The markers are parsed once to size that buffer and again in DecodeJpegToRgb, which can
 * therefore be called on its own. The tables must be installed before the scan is decoded.
 */
#include "gui/JpegDecoder.h"

#include "platform/Library/Jpeg.h"

static JPEG_DECODER mJpegDecoder;

// What the frame says, once the image passed every check of the toolkit's decoder.
static BOOLEAN ParseForToolkit(CONST UINT8 *Data, UINTN Size, JPEG_IMAGE_INFO *Info) {
  UINTN side = 0;
  // The parse comes first because it fills Info for the tests after it. The side limits also bound
  // the buffer that OnDecode allocates.
  return !EFI_ERROR(ParseJpegMarkers(Data, Size, Info)) && Info->Jfif && Info->RestartInterval == 0 &&
         JpegSamplingSupported(Info, &side) && Info->Width <= IMAGE_MAX_SIDE && Info->Height <= IMAGE_MAX_SIDE;
}

BOOLEAN DecodeJpegToRgb(CONST UINT8 *Data, UINTN Size, UINT8 *Rgb, UINTN PaddedWidth, UINTN PaddedHeight,
                        UINT16 *Width, UINT16 *Height) {
  JPEG_IMAGE_INFO info;
  if (Data == nullptr || Rgb == nullptr || !ParseForToolkit(Data, Size, &info)) return FALSE;
  if (PaddedWidth < info.Width || PaddedHeight < info.Height) return FALSE;
  InstallJpegTables(&mJpegDecoder, &info);
  if (EFI_ERROR(DecodeJpegScan(&mJpegDecoder, Data, Size, &info, Rgb, JpegOutputRgb24, PaddedWidth, PaddedHeight)))
    return FALSE;
  *Width = info.Width;
  *Height = info.Height;
  return TRUE;
}

// 17 becomes 32, while 16 stays 16.
static UINTN RoundUp16(UINTN Value) { return (Value + 15) & ~(UINTN)15; }

// The scaled row sampler: output pixel (x, y) takes the RGB pixel at (x, y) x the sample size.
static VOID SampleRgbRows(CONST UINT8 *Rgb, UINTN RowBytes, INT32 SampleSize, CBitmap *Bitmap) {
  UINT32 *pixels = Bitmap->Pixels();
  for (INT32 y = 0; y < Bitmap->Height(); ++y) {
    // Sampling stays inside the frame, clear of the padding: a width of 101 at sample size 4 gives
    // 25 columns, the last read from column 96.
    CONST UINT8 *row = Rgb + (UINTN)y * (UINTN)SampleSize * RowBytes;
    UINT32 *out = pixels + (UINTN)y * (UINTN)Bitmap->Width();
    for (INT32 x = 0; x < Bitmap->Width(); ++x) {
      CONST UINT8 *p = row + (UINTN)x * (UINTN)SampleSize * 3;
      out[x] = 0xFF000000u | (UINT32)p[0] << 16 | (UINT32)p[1] << 8 | p[2];
    }
  }
  Bitmap->PixelsChanged();
}

CBitmap *CJpegDecoder::OnDecode(CStream *Stream) {
  UINTN size = 0;
  UINT8 *data = ReadWholeStream(Stream, IMAGE_MAX_FILE_BYTES, &size);
  if (data == nullptr) return nullptr;
  CBitmap *bitmap = nullptr;
  UINT8 *rgb = nullptr;
  JPEG_IMAGE_INFO info;
  if (ParseForToolkit(data, size, &info)) {
    UINTN paddedWidth = RoundUp16(info.Width), paddedHeight = RoundUp16(info.Height);
    rgb = (UINT8 *)GuiAllocateZeroPool(paddedWidth * paddedHeight * 3);
    UINT16 width = 0, height = 0;
    INT32 sample = mSampleSize > 0 ? mSampleSize : 1;
    if (rgb != nullptr && DecodeJpegToRgb(data, size, rgb, paddedWidth, paddedHeight, &width, &height)) {
      // Division can give 0, as for 3 pixels at sample size 8, so each side is kept at 1 or more.
      INT32 outWidth = width / sample > 0 ? width / sample : 1, outHeight = height / sample > 0 ? height / sample : 1;
      bitmap = CBitmap::Create(outWidth, outHeight, TRUE);
      if (bitmap != nullptr) SampleRgbRows(rgb, paddedWidth * 3, sample, bitmap);
    }
  }
  // rgb is still null when the image was refused before the allocation.
  GuiFreePool(rgb);
  GuiFreePool(data);
  return bitmap;
}

CImageDecoder *NewJpegDecoder() { return new CJpegDecoder(); }
