/*
 * Finds a section of the running image's own firmware file, going from the image handle to its
 * loaded-image protocol and on to the firmware volume on its device. GetOwnFileGuid takes the
 * file's GUID from the image's file path. ReadImageFileSection then tries that file's freeform
 * sections in order until one starts with the wanted GUID.
 */
#include "platform/Library/ImageFileSection.h"

#include <string.h>

#include "platform/Library/Guid.h"
#include "platform/PiFirmwareFile.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/LoadedImage.h"

// The driver's file is named by a firmware-file device-path node (media, sub-type 6, 20 bytes).
static BOOLEAN GetOwnFileGuid(const EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_GUID *FileGuid) {
  if (FilePath == nullptr) return FALSE;
  // Low byte first: bytes 0x14, 0x00 give 20.
  UINT16 length = (UINT16)(FilePath->Length[0] | (FilePath->Length[1] << 8));
  if (FilePath->Type != MEDIA_DEVICE_PATH || FilePath->SubType != MEDIA_PIWG_FW_FILE_DP ||
      length != sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH))
    return FALSE;
  memcpy(FileGuid, (const UINT8 *)FilePath + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof(EFI_GUID));
  return TRUE;
}

EFI_STATUS ReadImageFileSection(IN EFI_BOOT_SERVICES *BootServices, IN EFI_HANDLE ImageHandle,
                                IN CONST EFI_GUID *SubtypeGuid, OUT VOID **Section, OUT UINTN *SectionSize) {
  if (BootServices == nullptr || SubtypeGuid == nullptr || Section == nullptr || SectionSize == nullptr)
    return EFI_INVALID_PARAMETER;
  EFI_LOADED_IMAGE_PROTOCOL *loadedImage = nullptr;
  EFI_STATUS status = BootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&loadedImage);
  // Success with a null interface becomes EFI_NOT_FOUND, so the caller never gets success without
  // a section.
  if (EFI_ERROR(status) || loadedImage == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *volume = nullptr;
  status = BootServices->HandleProtocol(loadedImage->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&volume);
  if (EFI_ERROR(status) || volume == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  EFI_GUID fileGuid;
  if (!GetOwnFileGuid(loadedImage->FilePath, &fileGuid)) return EFI_NOT_FOUND;

  for (UINTN instance = 0;; ++instance) {
    // Null on each pass makes ReadSection allocate a new buffer instead of writing into the one
    // just freed.
    VOID *buffer = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    status = volume->ReadSection(volume, &fileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, instance, &buffer, &size,
                                 &authentication);
    // The only way out without a match: running past the last section ends the search with
    // ReadSection's own error.
    if (EFI_ERROR(status)) return status;
    // The size check keeps CompareGuid from reading past a short section.
    if (buffer != nullptr && size >= sizeof(EFI_GUID) && CompareGuid((const EFI_GUID *)buffer, SubtypeGuid)) {
      *Section = buffer;
      *SectionSize = size;
      return EFI_SUCCESS;
    }
    if (buffer != nullptr) BootServices->FreePool(buffer);
  }
}
