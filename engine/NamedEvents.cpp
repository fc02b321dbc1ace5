/*
 * Turns a GUID into a momentary signal through the protocol database.
 */
#include "engine/NamedEvents.h"

#include "engine/Globals.h"

EFI_STATUS SignalNamedEvent(CONST EFI_GUID *Guid) {
  if (Guid == nullptr || gBS == nullptr) return EFI_INVALID_PARAMETER;
  EFI_GUID guid = *Guid;   // the services take a non-const GUID
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = gBS->InstallProtocolInterface(&handle, &guid, EFI_NATIVE_INTERFACE, nullptr);
  if (EFI_ERROR(status)) return status;
  // Removing the handle's only interface also frees the handle, so repeated signals leave none
  // behind.
  gBS->UninstallProtocolInterface(handle, &guid, nullptr);
  return EFI_SUCCESS;
}
