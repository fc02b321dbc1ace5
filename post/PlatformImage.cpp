// Boot flow 0x0B: the image the platform asks to show at POST, drawn where it says.
#include "engine/Globals.h"
#include "platform/Protocol/PlatformImage.h"
#include "post/ImageDecoders.h"
#include "post/PostFlowRun.h"
#include "post/PostServices.h"

// Placement code 9 is none of the table's eight: the image goes at the given x and y.
#define PLATFORM_IMAGE_PLACEMENT 9

EFI_STATUS BootFlowShowPlatformImage(BOOT_FLOW_ENTRY *Row) {
  PLATFORM_IMAGE_PROTOCOL *platform = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&gPlatformImageProtocolGuid, nullptr, (VOID **)&platform);
  if (EFI_ERROR(status)) return status;
  if (platform == nullptr || platform->GetImage == nullptr || platform->EndUse == nullptr) return EFI_UNSUPPORTED;
  UINT64 x = 0, y = 0;
  VOID *image = nullptr;
  UINTN size = 0;
  if (!EFI_ERROR(platform->GetImage(platform, &x, &y, &image, &size)) && image != nullptr && size >= 2 &&
      ((CONST UINT8 *)image)[0] == 'B' && ((CONST UINT8 *)image)[1] == 'M') {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels = nullptr;
    UINTN bufferSize = 0, height = 0, width = 0;
    if (!EFI_ERROR(DecodeBmp(image, size, &pixels, &bufferSize, &height, &width)) && pixels != nullptr)
      BltImageAtPlacement(pixels, PLATFORM_IMAGE_PLACEMENT, width, height, x, y, width);
    if (pixels != nullptr) FreePool(pixels);
  }
  return platform->EndUse(platform);
}
