// CFile: the file handle of the toolkit's streams and of the front end's resource loader. It
// reads a built-in file (by its exact name) or a device file named by a "file://" URL. Files are
// read-only; nothing is ever written.
//
// A URL's path is looked for on the file system the driver was loaded from, then on a file
// system the path names itself ("fs2:\logo.bmp"), then on every other file system, and last on
// the firmware volumes (a file whose UI name is the path, its raw section). Removable media are
// never searched: a resource is never taken from a stick someone plugged in.
#pragma once

#include "gui/DeviceFile.h"

#define FILE_KIND_BUILT_IN 0
#define FILE_KIND_DEVICE 1

// Origins of Seek.
#define FILE_SEEK_START 0
#define FILE_SEEK_CURRENT 1
#define FILE_SEEK_END 2

// Longest path after "file://": the device name made from it stays within 511 characters.
#define FILE_URL_MAX_PATH 506u

class CFile : public CGuiObject {
 public:
  // Null when nothing of that name opens. Flags are the open mode (1 read).
  static CFile *Open(CONST CHAR8 *Name, UINT64 Flags);
  static CFile *OpenRead(CONST CHAR8 *Name) { return Open(Name, 1); }

  // N when all N bytes were read, else 0 (nothing is read partially; the position stays).
  UINT32 Read(VOID *Buffer, UINT32 N);
  // Built-in files: EFI_INVALID_PARAMETER for a position beyond the size or an unknown origin,
  // EFI_UNSUPPORTED for a non-zero offset from the end. Device files answer as
  // CDeviceFile::SetPosition.
  EFI_STATUS Seek(UINT32 Offset, UINT32 Origin);
  // Closes the device file and frees the handle.
  VOID Close();
  UINT32 GetSize() const { return mSize; }
  UINT32 GetPosition() const;

  CONST UINT8 *mData = nullptr;
  UINT32 mPosition = 0;
  UINT16 mMode = 0;
  UINT32 mSize = 0;
  UINT32 mKind = FILE_KIND_BUILT_IN;
  CDeviceFile *mDeviceFile = nullptr;

 private:
  CFile() {}
  static CDeviceFile *OpenUrl(CONST CHAR8 *Path, UINTN PathLength, UINT64 Flags);
};
