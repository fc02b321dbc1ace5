// Platform image protocol of another firmware driver: one image the platform wants shown at
// POST (boot flow 0x0B), with its position. Member 1 hands it out, member 0 ends its use. The
// image belongs to the protocol; its size comes with it, so that a decoder never reads past it.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gPlatformImageProtocolGuid = {0x8fe545e5, 0xdca9, 0x4d52, {0xbf, 0xcd, 0x8f, 0x13, 0xe7, 0x17, 0x01, 0x5f}};

struct PLATFORM_IMAGE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *PLATFORM_IMAGE_END_USE)(IN PLATFORM_IMAGE_PROTOCOL *This);
// *X and *Y: the image's position in pixels; *Image and *ImageSize: its file bytes.
typedef EFI_STATUS(EFIAPI *PLATFORM_IMAGE_GET_IMAGE)(IN PLATFORM_IMAGE_PROTOCOL *This, OUT UINT64 *X, OUT UINT64 *Y,
                                                     OUT VOID **Image, OUT UINTN *ImageSize);

struct PLATFORM_IMAGE_PROTOCOL {
  PLATFORM_IMAGE_END_USE EndUse;      // member 0
  PLATFORM_IMAGE_GET_IMAGE GetImage;  // member 1
};
