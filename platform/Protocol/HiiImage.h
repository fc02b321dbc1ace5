// HII Image protocol (UEFI 2.x, "HII Image Protocol").
#pragma once

#include "platform/UefiTables.h"
#include "platform/HiiPackages.h"

// Declares storage and drawing of images held in HII package lists. NewImage returns an id that,
// together with the package list handle, names the image in later calls. Drawing accepts either
// image data already in memory or such an id.
inline EFI_GUID gEfiHiiImageProtocolGuid = {0x31a6406a, 0x6bdf, 0x4e46, {0xb2, 0xa2, 0xeb, 0xaa, 0x89, 0xc4, 0x09, 0x20}};

typedef UINT32 EFI_HII_DRAW_FLAGS;

#define EFI_HII_DRAW_FLAG_CLIP 0x00000001u
// This is a two-bit mask covering the three transparency choices below, not a choice itself. Flags
// of 0x21 masked with 0x30 give 0x20: forced opaque, with clipping also set.
#define EFI_HII_DRAW_FLAG_TRANSPARENT 0x00000030u
#define EFI_HII_DRAW_FLAG_DEFAULT 0x00000000u
#define EFI_HII_DRAW_FLAG_FORCE_TRANS 0x00000010u
#define EFI_HII_DRAW_FLAG_FORCE_OPAQUE 0x00000020u
// HiiFont.h defines the same macro. Both replacement texts must stay identical, or including both
// headers causes a redefinition conflict.
#define EFI_HII_DIRECT_TO_SCREEN 0x00000080u

struct EFI_HII_IMAGE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_IMAGE)(IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                                              OUT EFI_IMAGE_ID *ImageId, IN CONST EFI_IMAGE_INPUT *Image);
// The bitmap inside the returned Image is allocated for the caller, who frees it.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_IMAGE)(IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                                              IN EFI_IMAGE_ID ImageId, OUT EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_IMAGE)(IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                                              IN EFI_IMAGE_ID ImageId, IN CONST EFI_IMAGE_INPUT *Image);
// A NULL *Blt requests a newly allocated output image; otherwise BltX and BltY position the
// drawing in the existing target.
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE)(IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_DRAW_FLAGS Flags,
                                               IN CONST EFI_IMAGE_INPUT *Image, IN OUT EFI_IMAGE_OUTPUT **Blt,
                                               IN UINTN BltX, IN UINTN BltY);
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE_ID)(IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_DRAW_FLAGS Flags,
                                                  IN EFI_HII_HANDLE PackageList, IN EFI_IMAGE_ID ImageId,
                                                  IN OUT EFI_IMAGE_OUTPUT **Blt, IN UINTN BltX, IN UINTN BltY);

struct EFI_HII_IMAGE_PROTOCOL {
  EFI_HII_NEW_IMAGE NewImage;
  EFI_HII_GET_IMAGE GetImage;
  EFI_HII_SET_IMAGE SetImage;
  EFI_HII_DRAW_IMAGE DrawImage;
  EFI_HII_DRAW_IMAGE_ID DrawImageId;
};
