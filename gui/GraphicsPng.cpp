// The graphics library's PNG decoder: libpng over a stream, with its memory from the pool and
// the image's sides checked before any pixel memory is taken. Rows come out premultiplied in
// the bitmap's 0xAARRGGBB pixels (opaque bitmaps for images without transparency).
#include <png.h>
#include <setjmp.h>
#include <string.h>

#include "gui/ImageDecoder.h"

static const UINT8 mPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

BOOLEAN StreamHasPngSignature(CStream *Stream) {
  UINT8 head[8];
  return Stream != nullptr && Stream->Read(head, sizeof head) == sizeof head &&
         memcmp(head, mPngSignature, sizeof head) == 0;
}

static png_voidp PngAllocate(png_structp, png_alloc_size_t Size) { return GuiAllocateZeroPool((UINTN)Size); }
static void PngFree(png_structp, png_voidp Pointer) { GuiFreePool(Pointer); }
static void PngError(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }
static void PngWarning(png_structp, png_const_charp) {}

static void PngRead(png_structp Png, png_bytep Data, size_t Length) {
  CStream *stream = (CStream *)png_get_io_ptr(Png);
  if (stream->Read(Data, Length) != Length) png_error(Png, "truncated");
}

class CPngDecoder : public CImageDecoder {
 public:
  UINT32 GetFormat() const override { return IMAGE_FORMAT_PNG; }

 protected:
  CBitmap *OnDecode(CStream *Stream) override;
};

// The decode proper: everything it allocates is reachable from the out pointers, so that a
// libpng error (a longjmp back here) leaves nothing behind once the caller frees them.
static BOOLEAN DecodePng(png_structp Png, png_infop Info, CBitmap **Bitmap, png_bytep **Rows) {
  if (setjmp(png_jmpbuf(Png)) != 0) return FALSE;
  png_set_user_limits(Png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
  png_set_chunk_malloc_max(Png, 8u << 20);
  png_read_info(Png, Info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(Png, Info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (width == 0 || height == 0 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) return FALSE;
  BOOLEAN alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(Png, Info, PNG_INFO_tRNS) != 0;
  // Whatever the file holds becomes 8-bit blue, green, red, alpha.
  png_set_expand(Png);
  png_set_strip_16(Png);
  png_set_gray_to_rgb(Png);
  png_set_bgr(Png);
  png_set_filler(Png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(Png);
  png_read_update_info(Png, Info);
  if (png_get_rowbytes(Png, Info) != (png_size_t)width * 4) return FALSE;
  *Bitmap = CBitmap::Create((INT32)width, (INT32)height, !alpha);
  *Rows = (png_bytep *)GuiAllocateZeroPool((UINTN)height * sizeof(png_bytep));
  if (*Bitmap == nullptr || *Rows == nullptr) return FALSE;
  UINT32 *pixels = (*Bitmap)->Pixels();
  for (png_uint_32 y = 0; y < height; ++y) (*Rows)[y] = (png_bytep)(pixels + (UINTN)y * width);
  png_read_image(Png, *Rows);
  png_read_end(Png, nullptr);
  return TRUE;
}

static VOID Premultiply(CBitmap *Bitmap) {
  UINT32 *pixels = Bitmap->Pixels();
  UINTN count = (UINTN)Bitmap->Width() * (UINTN)Bitmap->Height();
  for (UINTN i = 0; i < count; ++i) {
    UINT32 p = pixels[i], a = p >> 24;
    if (a == 0xFF) continue;
    UINT32 r = ((p >> 16 & 0xFF) * a + 127) / 255, g = ((p >> 8 & 0xFF) * a + 127) / 255, b = ((p & 0xFF) * a + 127) / 255;
    pixels[i] = a << 24 | r << 16 | g << 8 | b;
  }
}

CBitmap *CPngDecoder::OnDecode(CStream *Stream) {
  if (!StreamHasPngSignature(Stream)) return nullptr;
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning, nullptr, PngAllocate,
                                             PngFree);
  if (png == nullptr) return nullptr;
  png_infop info = png_create_info_struct(png);
  CBitmap *bitmap = nullptr;
  png_bytep *rows = nullptr;
  BOOLEAN decoded = FALSE;
  if (info != nullptr) {
    png_set_read_fn(png, Stream, PngRead);
    png_set_sig_bytes(png, sizeof mPngSignature);
    decoded = DecodePng(png, info, &bitmap, &rows);
  }
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  GuiFreePool(rows);
  if (!decoded) {
    if (bitmap != nullptr) bitmap->Release();
    return nullptr;
  }
  if (!bitmap->IsOpaque()) Premultiply(bitmap);
  bitmap->PixelsChanged();
  return bitmap;
}

CImageDecoder *NewPngDecoder() { return new CPngDecoder(); }
