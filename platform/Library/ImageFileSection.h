// The freeform sub-type GUID sections of a driver's own firmware file: the file that its Loaded
// Image protocol names (a firmware-file node in FilePath) on the volume it was loaded from.
// Drivers keep their data there: compiled setup data, fonts.
#pragma once

#include "platform/Uefi.h"

// The first section of sub-type SubtypeGuid: *Section (pool, the caller frees) starts with the
// 16-byte GUID, then the data; *SectionSize counts both. EFI_NOT_FOUND when the image has no
// firmware file or the file no such section.
EFI_STATUS ReadImageFileSection(IN EFI_BOOT_SERVICES *BootServices, IN EFI_HANDLE ImageHandle,
                                IN CONST EFI_GUID *SubtypeGuid, OUT VOID **Section, OUT UINTN *SectionSize);
