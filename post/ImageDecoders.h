// The POST screen's decoders: uncompressed BMP and baseline JPEG into buffers of 32-bit pixels
// in the Graphics Output Blt layout (blue, green, red, reserved), rows top to bottom without
// padding. Images are outside input: every size and offset is checked against the image's
// bytes, and a malformed image is refused, never read past its end.
#pragma once

#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Uefi.h"

// width x height must stay below 2^30 pixels.
#define POST_IMAGE_MAX_PIXELS (1ull << 30)

// *Buffer null: a zero-filled buffer is allocated (the caller frees it) and its size reported
// in *BufferSize. Else the caller's buffer of *BufferSize bytes is used; when it is smaller than
// width x height x 4, EFI_BUFFER_TOO_SMALL with the size needed. Byte 3 of a pixel is not
// written. EFI_UNSUPPORTED for anything but "BM" with compression 0 and 1, 4, 8, 24 or 32 bits a
// pixel, a side of 0, 2^30 pixels or more, or a file shorter than its headers and rows; an index
// beyond the colour table gives black.
EFI_STATUS DecodeBmp(CONST VOID *Image, UINTN ImageSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Buffer, UINTN *BufferSize,
                     UINTN *Height, UINTN *Width);

// Baseline JPEG (three components, 4:4:4 or 4:2:0). The image is decoded into a zero-filled
// buffer of both sides rounded up to 16; for a width that is not a multiple of 16 the rows are
// then compacted to width pixels (into a new buffer when the decoder allocated, in place in the
// caller's). *RowLength is the width. *Buffer and *BufferSize as for DecodeBmp, the size needed
// being the padded one. EFI_UNSUPPORTED for other coding processes, samplings or malformed data
// (see ParseJpegMarkers). The decoder is not re-entrant.
EFI_STATUS DecodeJpeg(CONST VOID *Image, UINTN ImageSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Buffer, UINT32 *BufferSize,
                      UINTN *Height, UINTN *Width, UINTN *RowLength);
