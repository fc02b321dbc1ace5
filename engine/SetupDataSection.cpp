// Reading the compiled setup data from a freeform sub-type GUID section of the driver's own
// firmware file, and mapping it into the engine's tables.
#include <string.h>

#include "engine/Globals.h"
#include "engine/ModuleEntry.h"
#include "engine/SetupData.h"
#include "platform/Library/ImageFileSection.h"

EFI_STATUS ReadSetupDataSection(EFI_HANDLE ImageHandle) {
  VOID *buffer = nullptr;
  UINTN size = 0;
  EFI_STATUS status = ReadImageFileSection(gBS, ImageHandle, &gSetupDataSectionGuid, &buffer, &size);
  if (EFI_ERROR(status)) return status;
  gSetupDataSection = buffer;
  gSetupDataSectionSize = size;
  gSetupData = (UINT8 *)buffer + sizeof(EFI_GUID);
  gSetupDataSize = size - sizeof(EFI_GUID);
  return EFI_SUCCESS;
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
