// Simple File System and File protocols (UEFI 2.x, "File Protocols", revision 1) over a host
// folder, behaving as a FAT volume would:
// - names are looked up without regard to case (ASCII letters), components are separated by
//   '\', a leading '\' starts at the root, "." stays and ".." goes up; ".." above the root is
//   refused with EFI_ACCESS_DENIED so nothing outside the folder is reachable; host symbolic
//   links are invisible; names holding '/', ':', '*', '?', '"', '<', '>', '|' or control
//   characters are EFI_INVALID_PARAMETER;
// - Open takes READ, READ|WRITE or READ|WRITE|CREATE (else EFI_INVALID_PARAMETER); CREATE makes
//   a file, or a directory when Attributes holds EFI_FILE_DIRECTORY; a missing parent is
//   EFI_NOT_FOUND; a read-only volume answers EFI_WRITE_PROTECTED to every write mode;
// - reading a directory returns one EFI_FILE_INFO per entry (sorted by name, no "." or ".."),
//   EFI_BUFFER_TOO_SMALL with the size needed when the entry does not fit, and 0 bytes at the
//   end; SetPosition(0) restarts it; GetPosition and other positions on a directory are
//   EFI_UNSUPPORTED;
// - reading a file from a position past its end is EFI_DEVICE_ERROR; SetPosition(~0) goes to
//   the end; writing past the end grows the file;
// - Write, SetInfo and Flush on a handle opened read-only are EFI_ACCESS_DENIED; Write on a
//   directory EFI_UNSUPPORTED;
// - Delete closes the handle and answers EFI_WARN_DELETE_FAILURE when nothing was deleted (the
//   root, a directory that is not empty, a read-only handle);
// - GetInfo/SetInfo know EFI_FILE_INFO (rename within the volume, resize, attributes without
//   the directory bit), EFI_FILE_SYSTEM_INFO and the volume label; other types are
//   EFI_UNSUPPORTED. The root's file name is empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Protocol/SimpleFileSystem.h"

namespace emu::storage {

struct FolderVolume;

struct FolderVolumeOptions {
  std::string root;
  bool readOnly = false;
  std::u16string label;
  uint64_t volumeBytes = 0;  // reported volume size
};

// nullptr when the root is not a directory.
std::unique_ptr<FolderVolume, void (*)(FolderVolume *)> CreateFolderVolume(const FolderVolumeOptions &options);
EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FolderVolumeProtocol(FolderVolume &volume);
// A volume on a drive locked by its security feature set cannot be opened.
void SetFolderVolumeLocked(FolderVolume &volume, bool locked);
// File handles still open on the volume (each OpenVolume and Open makes one).
size_t OpenFileCount(const FolderVolume &volume);

}  // namespace emu::storage
