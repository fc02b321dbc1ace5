// The image services of the emulated firmware (UEFI 2.x LoadImage, StartImage, Exit,
// UnloadImage), set as the core's image hooks. An image is a file on a Simple File System (an
// emulated disk), the PE32 section of a firmware-volume file, or a caller's buffer; no code
// runs: starting an image records the launch and either answers the status the scenario set
// for it or ends the run as a boot (emu::RunEnded::kBooted).
//
// LoadImage:
// - ImageHandle null, or a parent that is not an image handle: EFI_INVALID_PARAMETER; neither a
//   buffer nor a device path: EFI_NOT_FOUND; a malformed device path: EFI_INVALID_PARAMETER.
// - From a device path: the longest prefix that leads to a Simple File System handle, followed
//   only by file-path nodes, names the file; else a prefix leading to a Firmware Volume 2
//   handle followed by a firmware-file node names the file whose PE32 section is the image.
//   Anything else (short-form hard-drive paths, network paths, a file system with no file
//   named) is EFI_NOT_FOUND; the boot manager expands paths before it loads them.
// - Data not starting with "MZ", or without a PE signature behind e_lfanew: EFI_LOAD_ERROR; a
//   PE image for a machine other than x64: EFI_UNSUPPORTED.
// - A load result set for the path: EFI_SECURITY_VIOLATION and EFI_ACCESS_DENIED come back
//   with an image handle (as UEFI allows: the image may be unloaded, not started); any other
//   error comes back without one.
// - The handle gets Loaded Image (DeviceHandle, FilePath = the part of the path after the
//   device, LoadOptions empty) and Loaded Image Device Path (the whole path).
// StartImage: trace "boot: start <path>"; an image loaded with a security failure answers
// EFI_SECURITY_VIOLATION, an image already started EFI_INVALID_PARAMETER. The result is the one
// set for the path, else the default result, else the run ends: EndRun(kBooted, 0,
// "booted <path>"). An application that returns is unloaded, as is a driver returning an error.
// Exit on an image that was loaded but not started unloads it; UnloadImage unloads an image
// that was not started (EFI_UNSUPPORTED for a started driver, which has no unload function).
//
// <path> is the device path's text: "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,
// ...)/\EFI\BOOT\BOOTX64.EFI", "Fv(...)/FvFile(C57AD6B7-0515-40A8-9D21-551652854E37)", or
// "MemoryImage" for a buffer without a path. A result set for a key applies to every image whose
// path text ends with the key, compared without regard to case ("\EFI\BOOT\BOOTX64.EFI" matches
// that file on every disk).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace emu::storage {

// Sets the core's image hooks to these services and forgets earlier images and results.
void InstallImageServices();
// Unloads every image (their handles go) and restores empty hooks.
void UninstallImageServices();

// What StartImage answers for an image whose path text ends with `path`.
void SetBootResult(const std::string &path, EFI_STATUS status);
// What StartImage answers for every other image; std::nullopt: the image boots.
void SetDefaultBootResult(std::optional<EFI_STATUS> status);
// What LoadImage answers for `path` once the image was read (see above).
void SetLoadResult(const std::string &path, EFI_STATUS status);
// Drops the load results set for exactly that key.
void ClearLoadResult(const std::string &path);
void ClearImageResults();

// Every StartImage of an image that could start, in order: its path text, the TPL of the
// caller and the load options its Loaded Image protocol held at that moment.
struct StartedImage {
  std::string path;
  EFI_TPL tpl;
  std::vector<uint8_t> loadOptions;
};
const std::vector<StartedImage> &StartedImages();

// Images loaded and not unloaded.
size_t LiveImageCount();
// The path text of the image on `imageHandle`; empty for an unknown handle.
std::string ImagePathText(EFI_HANDLE imageHandle);

// The text of a device path (at most maxSize bytes read); "<bad path>" when it is malformed.
std::string DevicePathText(const EFI_DEVICE_PATH_PROTOCOL *path, size_t maxSize = 65536);

// A minimal PE32+ image (MZ header, PE signature, COFF header, optional header): what the image
// loader accepts. subsystem 10: application, 11: boot-service driver.
std::vector<uint8_t> MakeFakePeImage(uint16_t machine = 0x8664, uint16_t subsystem = 10);

}  // namespace emu::storage
