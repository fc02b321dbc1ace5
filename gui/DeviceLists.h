// The devices that device names count: the handles carrying Block I/O, Firmware Volume 2, Load
// File and Simple File System, each list in the firmware's handle order. A name's index is an
// index into one of them, so they are rebuilt before a name is resolved.
#pragma once

#include "platform/Protocol/File.h"
#include "platform/Uefi.h"

typedef struct {
  EFI_HANDLE *Handles;  // from LocateHandleBuffer
  UINTN Count;
} DEVICE_HANDLE_LIST;

typedef struct {
  DEVICE_HANDLE_LIST BlockIo;
  DEVICE_HANDLE_LIST FirmwareVolumes;
  DEVICE_HANDLE_LIST LoadFile;
  DEVICE_HANDLE_LIST FileSystems;
  // Per file system: its EFI_FILE_SYSTEM_INFO, read when a label is first asked for.
  EFI_FILE_SYSTEM_INFO **FileSystemInfo;
  UINT8 *FileSystemInfoRead;
} DEVICE_LISTS;

extern DEVICE_LISTS gDeviceLists;

// Frees the previous lists and locates the handles again.
VOID RefreshDeviceLists();
// The volume label of file system Index, or null (no such volume, or its info unreadable).
CONST CHAR16 *GetFileSystemLabel(UINTN Index);
// The index of Handle in the file-system list, or -1.
INTN FindFileSystemIndex(EFI_HANDLE Handle);
// A file system whose medium stays in the machine: its Block I/O reports a medium that is not
// removable. Resources are taken only from such volumes and from the firmware volumes.
BOOLEAN IsFixedFileSystem(UINTN Index);
