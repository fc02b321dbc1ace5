// Component Name protocol (EFI 1.1 form, ISO 639-2 three-letter languages); superseded by
// Component Name 2 but still published by older drivers.
#pragma once

#include "platform/UefiTypes.h"

// Gives drivers a way to report readable names for themselves and for the controllers they manage.
// A caller looks the instance up by this GUID, takes one code from SupportedLanguages and passes
// it, with the instance as This, to either function; the name comes back through a CHAR16 pointer.
inline EFI_GUID gEfiComponentNameProtocolGuid = {0x107a772c, 0xd5e1, 0x11d4, {0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

struct EFI_COMPONENT_NAME_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME_GET_DRIVER_NAME)(IN EFI_COMPONENT_NAME_PROTOCOL *This,
                                                               IN CHAR8 *Language, OUT CHAR16 **DriverName);
// ChildHandle null asks for the name of the controller itself, otherwise for that of the child.
typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME_GET_CONTROLLER_NAME)(IN EFI_COMPONENT_NAME_PROTOCOL *This,
                                                                   IN EFI_HANDLE ControllerHandle,
                                                                   IN EFI_HANDLE ChildHandle OPTIONAL,
                                                                   IN CHAR8 *Language,
                                                                   OUT CHAR16 **ControllerName);

struct EFI_COMPONENT_NAME_PROTOCOL {
  EFI_COMPONENT_NAME_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME_GET_CONTROLLER_NAME GetControllerName;
  CHAR8 *SupportedLanguages;  // concatenated three-letter codes
};
