// The image-provider protocol of another firmware driver: the encoded images (PNG, BMP or JPEG
// files) of image packages, by package GUID and image id. The setup driver uses two of its
// members only: at byte offset 136 an image by id, at byte offset 152 an image of a numbered
// set. The provider keeps the data it hands out.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gImageProviderProtocolGuid = {0xDE97C321, 0x8C29, 0x4AA7, {0x85, 0x43, 0x18, 0xF4, 0xC3, 0x94, 0x9A, 0x18}};

// The setup driver's own image package.
inline EFI_GUID gSetupImagePackageGuid = {0xCC5840D2, 0xD8EA, 0x459E, {0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE}};

typedef EFI_STATUS(EFIAPI *IMAGE_PROVIDER_GET_IMAGE)(IN EFI_GUID *PackageGuid, IN UINT16 ImageId, OUT VOID **Data,
                                                     OUT UINTN *Size);
typedef EFI_STATUS(EFIAPI *IMAGE_PROVIDER_GET_SET_IMAGE)(IN EFI_GUID *PackageGuid, IN UINT16 ImageId, IN UINT32 Set,
                                                         IN UINT32 Index, OUT VOID **Data, OUT UINTN *Size);

typedef struct {
  VOID *Members0To16[17];  // not used by the setup driver
  IMAGE_PROVIDER_GET_IMAGE GetImage;  // byte offset 136
  VOID *Member18;
  IMAGE_PROVIDER_GET_SET_IMAGE GetSetImage;  // byte offset 152
} IMAGE_PROVIDER_PROTOCOL;

static_assert(__builtin_offsetof(IMAGE_PROVIDER_PROTOCOL, GetImage) == 136);
static_assert(__builtin_offsetof(IMAGE_PROVIDER_PROTOCOL, GetSetImage) == 152);

// The two id ranges of set 28 (index = id - first id of the range).
#define IMAGE_PROVIDER_SET 28
#define IMAGE_PROVIDER_SET_FIRST_A 2385
#define IMAGE_PROVIDER_SET_FIRST_B 2415
#define IMAGE_PROVIDER_SET_COUNT 30
