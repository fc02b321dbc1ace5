// Component Name 2 protocol (UEFI 2.x): driver and controller names in RFC 4646 languages.
#pragma once

#include "platform/UefiTypes.h"

// Offers driver and controller names through the same three-member layout as the older Component
// Name protocol, found under a different GUID. Only the language strings differ: English is "en"
// here and "eng" there, so a code taken from one protocol does not fit the other.
inline EFI_GUID gEfiComponentName2ProtocolGuid = {0x6a7a5cff, 0xe8d9, 0x4f70, {0xba, 0xda, 0x75, 0xab, 0x30, 0x25, 0xce, 0x14}};

struct EFI_COMPONENT_NAME2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_DRIVER_NAME)(IN EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                IN CHAR8 *Language, OUT CHAR16 **DriverName);
typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME)(IN EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                    IN EFI_HANDLE ControllerHandle,
                                                                    IN EFI_HANDLE ChildHandle OPTIONAL,
                                                                    IN CHAR8 *Language,
                                                                    OUT CHAR16 **ControllerName);

struct EFI_COMPONENT_NAME2_PROTOCOL {
  EFI_COMPONENT_NAME2_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME GetControllerName;
  // Codes vary in length, so a reader splits at the semicolons: "en;fr-FR" holds two.
  CHAR8 *SupportedLanguages;  // semicolon-separated RFC 4646 codes
};
