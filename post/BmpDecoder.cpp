// The POST screen's BMP decoder: uncompressed bitmaps with a 40-byte information header, rows
// bottom-up and padded to 4 bytes, 1, 4 and 8 bits through the colour table, 24 and 32 bits
// direct.
#include "post/ImageDecoders.h"

#include "engine/Globals.h"
#include "platform/Library/BaseMemory.h"

namespace {

// Turns a BMP file in memory into a top-down array of blt pixels. DecodeBmp checks the headers and
// proves that the pixel rows lie inside the file before the helpers, which do no bounds checks of
// their own, read them. For indexed formats it first builds a 256-entry colour table, then decodes
// row by row into a buffer that the caller supplies or receives.
constexpr UINTN kHeadersSize = 54;   // file header 14 + information header 40
constexpr UINTN kColourTableOffset = 54;

// Assembles little-endian values byte by byte, since the header fields are not aligned. The casts
// keep a top byte of 0x80 or more from shifting into a sign bit.
UINT32 ReadU32(CONST UINT8 *Bytes) { return (UINT32)Bytes[0] | (UINT32)Bytes[1] << 8 | (UINT32)Bytes[2] << 16 | (UINT32)Bytes[3] << 24; }
UINT16 ReadU16(CONST UINT8 *Bytes) { return (UINT16)(Bytes[0] | Bytes[1] << 8); }

BOOLEAN SupportedBitCount(UINT16 Bits) { return Bits == 1 || Bits == 4 || Bits == 8 || Bits == 24 || Bits == 32; }

VOID PutPixel(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel, UINT8 Blue, UINT8 Green, UINT8 Red) {
  Pixel->Blue = Blue;
  Pixel->Green = Green;
  Pixel->Red = Red;
}

// The colour table as far as the file holds it before the pixel data; missing entries are black.
VOID ReadColourTable(CONST UINT8 *Image, UINTN ImageSize, UINT32 PixelOffset, UINT16 Bits,
                     EFI_GRAPHICS_OUTPUT_BLT_PIXEL Table[256]) {
  ZeroMem(Table, 256 * sizeof Table[0]);
  // The table ends at the pixel data or at the end of the file, whichever comes first. A 4-bit
  // image with its pixels at offset 118 has (118 - 54) / 4 = 16 entries.
  const UINTN end = PixelOffset < ImageSize ? PixelOffset : ImageSize;
  if (end <= kColourTableOffset) return;
  UINTN entries = (end - kColourTableOffset) / 4;
  const UINTN wanted = (UINTN)1 << Bits;
  if (entries > wanted) entries = wanted;
  for (UINTN i = 0; i < entries; ++i) {
    CONST UINT8 *entry = Image + kColourTableOffset + 4 * i;
    PutPixel(&Table[i], entry[0], entry[1], entry[2]);
  }
}

// Leftmost pixels sit in the highest bits. At 1 bit, x = 10 reads bit 5 of byte 1; at 4 bits, an
// even x takes the high nibble. An index is at most 255, so it stays within the table.
VOID DecodeRow(CONST UINT8 *Source, UINT16 Bits, UINTN Width, CONST EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Table,
               EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Row) {
  for (UINTN x = 0; x < Width; ++x) {
    UINTN index = 0;
    switch (Bits) {
      case 1: index = (Source[x >> 3] >> (7 - (x & 7))) & 1; break;
      case 4: index = (Source[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F; break;
      case 8: index = Source[x]; break;
      case 24: PutPixel(&Row[x], Source[3 * x], Source[3 * x + 1], Source[3 * x + 2]); continue;
      default: PutPixel(&Row[x], Source[4 * x], Source[4 * x + 1], Source[4 * x + 2]); continue;
    }
    PutPixel(&Row[x], Table[index].Blue, Table[index].Green, Table[index].Red);
  }
}

}  // namespace

// A null *Buffer is allocated here and then belongs to the caller. A buffer that is too small
// yields EFI_BUFFER_TOO_SMALL with the needed size in *BufferSize. Height and Width are written
// only on success.
EFI_STATUS DecodeBmp(CONST VOID *Image, UINTN ImageSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Buffer, UINTN *BufferSize,
                     UINTN *Height, UINTN *Width) {
  if (Image == nullptr || Buffer == nullptr || BufferSize == nullptr || Height == nullptr || Width == nullptr)
    return EFI_INVALID_PARAMETER;
  CONST UINT8 *bytes = (CONST UINT8 *)Image;
  if (ImageSize < kHeadersSize || bytes[0] != 'B' || bytes[1] != 'M' || ReadU32(bytes + 30) != 0)
    return EFI_UNSUPPORTED;
  const UINT32 pixelOffset = ReadU32(bytes + 10);
  // Widened to 64 bits so that the product of two 32-bit sizes cannot overflow in the limit check
  // below.
  const UINT64 width = ReadU32(bytes + 18), height = ReadU32(bytes + 22);
  const UINT16 bits = ReadU16(bytes + 28);
  if (width == 0 || height == 0 || width * height >= POST_IMAGE_MAX_PIXELS || !SupportedBitCount(bits))
    return EFI_UNSUPPORTED;
  // Every row but the last needs its padding; the last needs only its pixels.
  const UINT64 stride = (width * bits + 31) / 32 * 4, lastRow = (width * bits + 7) / 8;
  // The offset is tested first so that the subtraction cannot wrap. At 5 pixels of 24 bits, stride
  // is 16 and lastRow is 15, so a file lacking just the final padding byte is accepted.
  if (pixelOffset > ImageSize || stride * (height - 1) + lastRow > ImageSize - pixelOffset) return EFI_UNSUPPORTED;

  const UINTN needed = (UINTN)(width * height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  if (*Buffer == nullptr) {
    *Buffer = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)AllocateZeroPool(needed);
    if (*Buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  } else if (*BufferSize < needed) {
    *BufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *BufferSize = needed;

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL table[256];
  // Left unfilled for 24 and 32 bits, where DecodeRow does not read it.
  if (bits <= 8) ReadColourTable(bytes, ImageSize, pixelOffset, bits, table);
  // File rows run bottom-up.
  for (UINT64 i = 0; i < height; ++i)
    DecodeRow(bytes + pixelOffset + i * stride, bits, (UINTN)width, table, *Buffer + (height - 1 - i) * width);
  *Height = (UINTN)height;
  *Width = (UINTN)width;
  return EFI_SUCCESS;
}
