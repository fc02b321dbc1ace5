// OEM Badging protocol of the Framework specifications: the platform's badge images for the
// POST screen, taken one instance after the other, each with a display attribute that places it
// (the POST screen's placement codes 0-9) and two coordinates.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gEfiOemBadgingProtocolGuid = {0x170e13c0, 0xbf1b, 0x4218, {0x87, 0x1d, 0x2a, 0xbd, 0xc6, 0xf8, 0x87, 0xbc}};

typedef enum {
  EfiBadgingFormatBMP,
  EfiBadgingFormatJPEG,
  EfiBadgingFormatTIFF,
  EfiBadgingFormatGIF,
  EfiBadgingFormatUnknown
} EFI_BADGING_FORMAT;

typedef enum {
  EfiBadgingDisplayAttributeLeftTop,
  EfiBadgingDisplayAttributeCenterTop,
  EfiBadgingDisplayAttributeRightTop,
  EfiBadgingDisplayAttributeCenterRight,
  EfiBadgingDisplayAttributeRightBottom,
  EfiBadgingDisplayAttributeCenterBottom,
  EfiBadgingDisplayAttributeLeftBottom,
  EfiBadgingDisplayAttributeCenterLeft,
  EfiBadgingDisplayAttributeCenter,
  EfiBadgingDisplayAttributeCustomized
} EFI_BADGING_DISPLAY_ATTRIBUTE;

struct EFI_OEM_BADGING_PROTOCOL;

// Instance in: the image wanted; out: the next one. ImageData is new pool that the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_BADGING_GET_IMAGE)(IN EFI_OEM_BADGING_PROTOCOL *This, IN OUT UINT32 *Instance,
                                                  OUT EFI_BADGING_FORMAT *Format, OUT UINT8 **ImageData,
                                                  OUT UINTN *ImageSize, OUT EFI_BADGING_DISPLAY_ATTRIBUTE *Attribute,
                                                  OUT UINTN *CoordinateX, OUT UINTN *CoordinateY);

struct EFI_OEM_BADGING_PROTOCOL {
  EFI_BADGING_GET_IMAGE GetImage;
};
