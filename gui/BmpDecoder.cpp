// The BMP decoder of the graphics library: the system's own BMP decoder (gui/FrontEndHooks.h)
// over the whole stream, its Blt pixels turned into an opaque bitmap.
#include "gui/FrontEndHooks.h"
#include "gui/ImageDecoder.h"

class CBmpDecoder : public CImageDecoder {
 public:
  UINT32 GetFormat() const override { return IMAGE_FORMAT_BMP; }

 protected:
  CBitmap *OnDecode(CStream *Stream) override;
};

CBitmap *CBmpDecoder::OnDecode(CStream *Stream) {
  // Tested before the stream is read, so without the hook nothing is consumed.
  if (gGuiDecodeBmp == nullptr) return nullptr;
  UINTN size = 0;
  UINT8 *data = ReadWholeStream(Stream, IMAGE_MAX_FILE_BYTES, &size);
  if (data == nullptr) return nullptr;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels = nullptr;
  UINTN bufferSize = 0, height = 0, width = 0;
  CBitmap *bitmap = nullptr;
  // The sides are limited before they are cast to INT32, and the reported buffer must cover
  // everything the loop reads: 10 by 5 pixels need 200 bytes.
  if (!EFI_ERROR(gGuiDecodeBmp(data, size, &pixels, &bufferSize, &height, &width)) && pixels != nullptr &&
      width > 0 && height > 0 && width <= IMAGE_MAX_SIDE && height <= IMAGE_MAX_SIDE &&
      bufferSize >= width * height * sizeof *pixels) {
    bitmap = CBitmap::Create((INT32)width, (INT32)height, TRUE);
    if (bitmap != nullptr) {
      UINT32 *out = bitmap->Pixels();
      CONST UINT32 *in = (CONST UINT32 *)pixels;
      // A Blt pixel read as a little-endian word is 0x00RRGGBB with a reserved top byte, which
      // full alpha replaces: 0x00123456 becomes 0xFF123456.
      for (UINTN i = 0; i < width * height; ++i) out[i] = 0xFF000000u | (in[i] & 0x00FFFFFFu);
      bitmap->PixelsChanged();
    }
  }
  // Reached after a failed decode as well, so the file bytes are freed on each path past the read.
  GuiFreePool(pixels);
  GuiFreePool(data);
  return bitmap;
}

CImageDecoder *NewBmpDecoder() { return new CBmpDecoder(); }
