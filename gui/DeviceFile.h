// CDeviceFile: a read-only file of the UEFI world opened by a device name (gui/DeviceName.h) or
// by a volume label: a file of a file system, a file, section or whole firmware volume, a byte
// range of a block device, the file of a load-file device, or (for the toolkit's own callers) a
// range of memory. The record sits between two signatures, "AFMK" before and "VZMD" after it;
// every operation checks both, so a damaged or foreign handle is refused.
#pragma once

#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/File.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/LoadFile.h"
#include "gui/GuiPlatform.h"

#define DEVICE_FILE_KIND_LOAD_FILE 0
#define DEVICE_FILE_KIND_MEMORY 1
#define DEVICE_FILE_KIND_FIRMWARE_VOLUME 2
#define DEVICE_FILE_KIND_FILE_SYSTEM 3
#define DEVICE_FILE_KIND_BLOCK 4

// Origins of SetPosition.
#define DEVICE_FILE_FROM_START 0
#define DEVICE_FILE_FROM_CURRENT 1
#define DEVICE_FILE_FROM_END 2

// Open's flags: memory ranges ("a<n>:<address>:<length>") open only with this one, for callers
// inside the toolkit that name a range they own.
#define DEVICE_FILE_ALLOW_MEMORY 0x1u

class CDeviceFile : public CGuiObject {
 public:
  // The device lists are rebuilt first. A name whose text before the first ':' is no device name
  // is taken as a volume label: it must equal a file system's whole label, an underscore in the
  // name standing for a space. Null on every failure (nothing allocated stays).
  static CDeviceFile *Open(CONST CHAR8 *Name, UINT64 Mode, UINT8 DefaultSectionType, UINT32 Flags = 0);
  // As Open over the device lists as they are (callers that open several names refresh once).
  static CDeviceFile *OpenWithCurrentLists(CONST CHAR8 *Name, UINT64 Mode, UINT8 DefaultSectionType, UINT32 Flags);
  // *Length bytes at the position; EFI_END_OF_FILE when they pass the end. A file-system file
  // reports in *Length what it read.
  static EFI_STATUS Read(CDeviceFile *File, VOID *Buffer, UINT64 *Length);
  // EFI_NOT_FOUND for a position beyond the size or an unknown origin; from the end only offset
  // 0 (else EFI_UNSUPPORTED).
  static EFI_STATUS SetPosition(CDeviceFile *File, UINT64 Offset, UINT32 Origin);
  // The readable length; 0 for a refused handle.
  static UINT64 GetSize(CDeviceFile *File);
  static UINT64 GetPosition(CDeviceFile *File);
  static EFI_STATUS Close(CDeviceFile *File);

  UINT32 mKind = 0;
  EFI_DEVICE_PATH_PROTOCOL *mDevicePath = nullptr;  // load-file devices: a copy of theirs
  EFI_HANDLE mHandle = nullptr;
  UINT64 mPosition = 0;
  UINT64 mSize = 0;
  UINT64 mStart = 0;        // memory address or first byte of a block range
  UINT64 mOpenSize = 0;
  UINT8 *mData = nullptr;   // loaded firmware-volume data or load-file contents (pool)
  EFI_FIRMWARE_VOLUME2_PROTOCOL *mVolume = nullptr;
  EFI_GUID mFileName = {};  // all zero for a whole volume
  UINT8 mSectionType = 0;
  UINT64 mVolumeBase = 0, mVolumeSize = 0;
  EFI_FILE_PROTOCOL *mFile = nullptr;
  EFI_BLOCK_IO_MEDIA mMedia = {};
  EFI_LOAD_FILE_PROTOCOL *mLoadFile = nullptr;
  UINT8 mLoaded = 0;

 private:
  static CDeviceFile *Allocate();
  static BOOLEAN IsValid(CDeviceFile *File);
  static VOID Free(CDeviceFile *File);
};
