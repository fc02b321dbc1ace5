// The drive size appended to the descriptions of boot options on a disk.
#include <string.h>

#include "engine/Globals.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Protocol/BlockIo.h"
#include "post/BootOptions.h"
#include "textui/TextDraw.h"

#define BBS_SUBTYPE_DRIVE 9

CHAR16 *GetDriveSizeSuffix(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN Size) {
  if (GetDevicePathSize(DevicePath, Size) == 0) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *remaining = (EFI_DEVICE_PATH_PROTOCOL *)DevicePath;
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &remaining, &handle))) return nullptr;
  handle = GetWholeDiskHandle(handle);
  EFI_BLOCK_IO_PROTOCOL *blockIo = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, &gEfiBlockIoProtocolGuid, (VOID **)&blockIo)) || blockIo == nullptr ||
      blockIo->Media == nullptr)
    return nullptr;
  const EFI_BLOCK_IO_MEDIA *media = blockIo->Media;
  if (!media->MediaPresent || media->BlockSize == 0xFFFF || media->BlockSize == 0) return nullptr;
  const UINT64 megabytes = (UINT64)media->BlockSize * (media->LastBlock + 1) >> 20;
  CHAR16 *text = (CHAR16 *)AllocateZeroPool(32 * sizeof(CHAR16));
  if (text == nullptr) return nullptr;
  UINTN at = 0;
  text[at++] = u' ';
  text[at++] = u'(';
  at += WriteDecimal(megabytes, text + at);
  text[at++] = u'M';
  text[at++] = u'B';
  text[at++] = u')';
  text[at++] = u' ';
  text[at] = 0;
  return text;
}

CHAR16 *GetDevicePathSuffix(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN Size) {
  DEVICE_PATH_WALK walk;
  DevicePathWalkInit(&walk, DevicePath, Size);
  while (const EFI_DEVICE_PATH_PROTOCOL *node = DevicePathWalkNext(&walk)) {
    const BOOLEAN drive = (node->Type == MESSAGING_DEVICE_PATH &&
                           (node->SubType == MSG_ATAPI_DP || node->SubType == MSG_USB_DP ||
                            node->SubType == MSG_SATA_DP || node->SubType == MSG_NVME_NAMESPACE_DP)) ||
                          (node->Type == BBS_DEVICE_PATH && node->SubType == BBS_SUBTYPE_DRIVE);
    if (!drive) continue;
    CHAR16 *suffix = GetDriveSizeSuffix(DevicePath, Size);
    if (suffix != nullptr && suffix[0] == 0) {
      FreePool(suffix);
      suffix = nullptr;
    }
    return suffix;
  }
  return nullptr;
}
