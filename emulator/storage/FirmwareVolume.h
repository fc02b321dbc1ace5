// Firmware volumes of the emulated machine: an FFS image checked in full and published as the
// Firmware Volume 2 and Firmware Volume Block 2 protocols (PI specification, volume 3) with a
// firmware-volume device path.
//
// Protocol notes:
// - ReadFile and ReadSection allocate the output from the boot-services pool when *Buffer is
//   NULL (the caller frees it). With a caller's buffer that is too small, the buffer is filled
//   with the first *BufferSize bytes, *BufferSize is set to the size the whole output needs, and
//   EFI_WARN_BUFFER_TOO_SMALL is returned. A NULL Buffer only reports the size.
// - ReadSection returns the section without its common header, so a freeform sub-type GUID
//   section (0x18) begins with its GUID and a version section with its build number. Instances
//   are counted in stream order, walking into GUID-defined sections that need no processing and
//   into "not compressed" compression sections; the encapsulation sections count as sections of
//   their own type too. EFI_SECTION_ALL (0) matches every section.
// - GetNextFile's key is a UINTN (KeySize 8), zero to start; pad files are not listed.
// - The volume is read-only: WriteFile and SetInfo answer EFI_WRITE_PROTECTED, SetVolumeAttributes
//   and GetInfo EFI_UNSUPPORTED; the block protocol's Write and EraseBlocks EFI_ACCESS_DENIED.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace emu::storage {

// Checks the image (volume header, block map, checksums, every file and section header, sizes
// and alignment) and installs the protocols and the device path on a new handle. A malformed
// image is refused with a trace line and nullptr is returned.
EFI_HANDLE InstallFirmwareVolume(std::vector<uint8_t> image, const EFI_GUID &fvName);
// The same over an image that stays the caller's, read where it lies (e.g. built into the
// program): it must outlive the volume.
EFI_HANDLE InstallFirmwareVolume(std::span<const uint8_t> image, const EFI_GUID &fvName);
// Uninstalls every volume installed so far and frees them.
void UninstallAll();
// Uninstalls and frees the volume installed on the handle; false when there is none.
bool UninstallFirmwareVolume(EFI_HANDLE handle);

// The check of InstallFirmwareVolume alone: empty when the image is sound, else the reason.
std::string CheckFirmwareVolume(const std::vector<uint8_t> &image);

// Device paths of a PIWG firmware-volume node (type 4, sub-type 7) and of a PIWG firmware-file
// node (type 4, sub-type 6, length 20), each followed by the end node.
std::vector<uint8_t> FirmwareVolumeDevicePath(const EFI_GUID &fvName);
std::vector<uint8_t> FirmwareFileDevicePath(const EFI_GUID &file);

}  // namespace emu::storage
