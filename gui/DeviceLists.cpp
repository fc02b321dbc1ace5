/*
 * Keeps the handles of the block, firmware-volume, load-file and file-system devices in global
 * lists, whose positions serve as device numbers. A refresh rebuilds the lists and drops the
 * cached volume information, so indexes and label pointers obtained earlier must not be used after
 * it. Labels are read from a volume only when first asked for.
 */
#include "gui/DeviceLists.h"

#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/LoadFile.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "gui/GuiPlatform.h"

DEVICE_LISTS gDeviceLists;

static VOID FreeList(DEVICE_HANDLE_LIST *List) {
  GuiFreePool(List->Handles);
  List->Handles = nullptr;
  List->Count = 0;
}

// The old list is freed first, so a failed search leaves an empty list and not stale handles. The
// handle buffer comes from the pool and belongs to the list.
static VOID Locate(EFI_GUID *Protocol, DEVICE_HANDLE_LIST *List) {
  FreeList(List);
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (gGuiBootServices == nullptr ||
      EFI_ERROR(gGuiBootServices->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &count, &handles)))
    return;
  List->Handles = handles;
  List->Count = handles != nullptr ? count : 0;
}

static VOID FreeFileSystemInfo() {
  for (UINTN i = 0; gDeviceLists.FileSystemInfo != nullptr && i < gDeviceLists.FileSystems.Count; ++i)
    GuiFreePool(gDeviceLists.FileSystemInfo[i]);
  GuiFreePool(gDeviceLists.FileSystemInfo);
  GuiFreePool(gDeviceLists.FileSystemInfoRead);
  gDeviceLists.FileSystemInfo = nullptr;
  gDeviceLists.FileSystemInfoRead = nullptr;
}

VOID RefreshDeviceLists() {
  // Must come before the file systems are located again, because it uses the old count to free the
  // entries.
  FreeFileSystemInfo();
  Locate(&gEfiBlockIoProtocolGuid, &gDeviceLists.BlockIo);
  Locate(&gEfiFirmwareVolume2ProtocolGuid, &gDeviceLists.FirmwareVolumes);
  Locate(&gEfiLoadFileProtocolGuid, &gDeviceLists.LoadFile);
  Locate(&gEfiSimpleFileSystemProtocolGuid, &gDeviceLists.FileSystems);
  UINTN count = gDeviceLists.FileSystems.Count;
  if (count == 0) return;
  gDeviceLists.FileSystemInfo = (EFI_FILE_SYSTEM_INFO **)GuiAllocateZeroPool(count * sizeof(VOID *));
  gDeviceLists.FileSystemInfoRead = (UINT8 *)GuiAllocateZeroPool(count);
  // Both arrays exist or neither does, so GetFileSystemLabel needs to test only one of them.
  if (gDeviceLists.FileSystemInfo == nullptr || gDeviceLists.FileSystemInfoRead == nullptr) FreeFileSystemInfo();
}

// The volume's EFI_FILE_SYSTEM_INFO (pool) with a terminated label, or null.
static EFI_FILE_SYSTEM_INFO *ReadFileSystemInfo(EFI_HANDLE Handle) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fileSystem = nullptr;
  EFI_FILE_PROTOCOL *root = nullptr;
  if (EFI_ERROR(gGuiBootServices->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&fileSystem)) ||
      fileSystem == nullptr || EFI_ERROR(fileSystem->OpenVolume(fileSystem, &root)) || root == nullptr)
    return nullptr;
  UINTN size = 0;
  EFI_FILE_SYSTEM_INFO *info = nullptr;
  if (root->GetInfo(root, &gEfiFileSystemInfoGuid, &size, nullptr) == EFI_BUFFER_TOO_SMALL &&
      size >= SIZE_OF_EFI_FILE_SYSTEM_INFO && size < 0x10000) {
    // Room for a terminator that the volume may have left out.
    info = (EFI_FILE_SYSTEM_INFO *)GuiAllocateZeroPool(size + sizeof(CHAR16));
    // The size passed excludes the two extra bytes, so the volume's data cannot overwrite the
    // added terminator.
    if (info != nullptr && EFI_ERROR(root->GetInfo(root, &gEfiFileSystemInfoGuid, &size, info))) {
      GuiFreePool(info);
      info = nullptr;
    }
  }
  root->Close(root);
  return info;
}

CONST CHAR16 *GetFileSystemLabel(UINTN Index) {
  if (Index >= gDeviceLists.FileSystems.Count || gDeviceLists.FileSystemInfo == nullptr) return nullptr;
  if (!gDeviceLists.FileSystemInfoRead[Index]) {
    // Marked before the read, so a volume that fails is not tried again on each lookup; its label
    // stays null until the next refresh.
    gDeviceLists.FileSystemInfoRead[Index] = 1;
    gDeviceLists.FileSystemInfo[Index] = ReadFileSystemInfo(gDeviceLists.FileSystems.Handles[Index]);
  }
  EFI_FILE_SYSTEM_INFO *info = gDeviceLists.FileSystemInfo[Index];
  return info != nullptr ? info->VolumeLabel : nullptr;
}

// A null or unlisted handle gives -1.
INTN FindFileSystemIndex(EFI_HANDLE Handle) {
  for (UINTN i = 0; Handle != nullptr && i < gDeviceLists.FileSystems.Count; ++i)
    if (gDeviceLists.FileSystems.Handles[i] == Handle) return (INTN)i;
  return -1;
}

// A file system without block I/O or media data counts as not fixed.
BOOLEAN IsFixedFileSystem(UINTN Index) {
  if (Index >= gDeviceLists.FileSystems.Count) return FALSE;
  EFI_BLOCK_IO_PROTOCOL *blockIo = nullptr;
  if (EFI_ERROR(gGuiBootServices->HandleProtocol(gDeviceLists.FileSystems.Handles[Index], &gEfiBlockIoProtocolGuid,
                                                 (VOID **)&blockIo)) ||
      blockIo == nullptr || blockIo->Media == nullptr)
    return FALSE;
  return !blockIo->Media->RemovableMedia;
}
