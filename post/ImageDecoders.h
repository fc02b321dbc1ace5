// The POST screen's own image decoders: uncompressed BMP and baseline JPEG, both giving pixel
// buffers in the Graphics Output Blt layout (rows top to bottom, no padding).
#pragma once

#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Uefi.h"

// Decodes a BMP file of ImageSize bytes. With *Pixels null a buffer is allocated (the caller
// frees it) and its size stored in *BufferSize; a given buffer smaller than needed gives
// EFI_BUFFER_TOO_SMALL with the size needed. EFI_UNSUPPORTED for what the decoder cannot read.
EFI_STATUS DecodeBmp(CONST VOID *Image, UINTN ImageSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Pixels, UINTN *BufferSize,
                     UINTN *Height, UINTN *Width);
