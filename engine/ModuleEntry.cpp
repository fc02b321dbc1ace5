// The module entry: constructor, driver entry, and the destructor when the entry failed.
#include "engine/ModuleEntry.h"

extern "C" EFI_STATUS EFIAPI SetupModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  InitializeModuleServices(ImageHandle, SystemTable);
  EFI_STATUS status = SetupDriverEntry(ImageHandle, SystemTable);
  if (EFI_ERROR(status)) ReleaseModuleServices(ImageHandle, SystemTable);
  return status;
}
