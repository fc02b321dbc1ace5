// How each kind of device is opened into a device-file record (used by CDeviceFile::Open). Each
// fills the record or answers an error, leaving what it allocated in the record for Close.
#pragma once

#include "gui/DeviceFile.h"
#include "gui/DeviceName.h"

EFI_STATUS OpenFileSystemFile(CDeviceFile *File, EFI_HANDLE Handle, CONST CHAR8 *Path, UINTN PathLength, UINT64 Mode);
EFI_STATUS OpenFirmwareVolumeFile(CDeviceFile *File, EFI_HANDLE Handle, CONST DEVICE_NAME *Name,
                                  UINT8 DefaultSectionType);
EFI_STATUS OpenBlockRange(CDeviceFile *File, EFI_HANDLE Handle, UINT64 Start, UINT64 Length);
EFI_STATUS OpenLoadFile(CDeviceFile *File, EFI_HANDLE Handle);
