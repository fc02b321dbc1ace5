// The Blt pixel of the Graphics Output protocol, shared with the HII font and image
// declarations (UEFI 2.x, "Graphics Output Protocol").
#pragma once

#include "platform/UefiTypes.h"

typedef struct {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
} EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

typedef union {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel;
  UINT32 Raw;  // 0x00RRGGBB on a little-endian machine
} EFI_GRAPHICS_OUTPUT_BLT_PIXEL_UNION;

static_assert(sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4);
