// Reading the compiled setup data from a freeform sub-type GUID section of the driver's own
// firmware file, and mapping it into the engine's tables.
#include <string.h>

#include "engine/Globals.h"
#include "engine/ModuleEntry.h"
#include "engine/SetupData.h"
#include "platform/PiFirmwareFile.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/LoadedImage.h"

// The driver's file is named by a firmware-file device-path node (media, sub-type 6, 20 bytes).
static BOOLEAN GetOwnFileGuid(const EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_GUID *FileGuid) {
  if (FilePath == nullptr) return FALSE;
  UINT16 length = (UINT16)(FilePath->Length[0] | (FilePath->Length[1] << 8));
  if (FilePath->Type != MEDIA_DEVICE_PATH || FilePath->SubType != MEDIA_PIWG_FW_FILE_DP ||
      length != sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH))
    return FALSE;
  memcpy(FileGuid, (const UINT8 *)FilePath + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof(EFI_GUID));
  return TRUE;
}

EFI_STATUS ReadSetupDataSection(EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *loadedImage = nullptr;
  EFI_STATUS status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&loadedImage);
  if (EFI_ERROR(status)) return status;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *volume = nullptr;
  status = gBS->HandleProtocol(loadedImage->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&volume);
  if (EFI_ERROR(status)) return status;
  EFI_GUID fileGuid;
  if (!GetOwnFileGuid(loadedImage->FilePath, &fileGuid)) return EFI_NOT_FOUND;

  for (UINTN instance = 0;; ++instance) {
    VOID *buffer = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    status = volume->ReadSection(volume, &fileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, instance, &buffer, &size,
                                 &authentication);
    if (EFI_ERROR(status)) return status;
    if (buffer != nullptr && size >= sizeof(EFI_GUID) && EngineGuidEqual((const EFI_GUID *)buffer, &gSetupDataSectionGuid)) {
      gSetupDataSection = buffer;
      gSetupDataSectionSize = size;
      gSetupData = (UINT8 *)buffer + sizeof(EFI_GUID);
      gSetupDataSize = size - sizeof(EFI_GUID);
      return EFI_SUCCESS;
    }
    FreePool(buffer);
  }
}

EFI_STATUS MapSetupData() {
  if (gSetupData == nullptr) return EFI_NOT_FOUND;
  EFI_STATUS status = ValidateSetupData(gSetupData, gSetupDataSize);
  if (EFI_ERROR(status)) return status;
  gProgressBarState = AllocateZeroPool(PROGRESS_BAR_STATE_SIZE);
  if (gProgressBarState == nullptr) return EFI_OUT_OF_RESOURCES;
  BindCompiledSetupData(gSetupData, gSetupDataSize);
  return EFI_SUCCESS;
}

VOID ReleaseSetupDataSection() {
  ResetSetupDataTables();
  FreePoolAndClear(&gSetupDataSection);
  gSetupDataSectionSize = 0;
}
