/*
 * Fills a device-file record for file systems, firmware volumes, block devices and load-file
 * devices. Each opener fetches the protocols it needs from the handle, sets the kind and stores
 * the sizes that later bound reads and seeks. Files from firmware volumes and load-file devices
 * are loaded into pool memory here, while file-system files, block ranges and whole volumes are
 * read on demand. Handles and buffers go into the record as soon as they are obtained, so an
 * opener can return an error midway and leave the release to the caller's Free.
 */
#include "gui/DeviceFileOpeners.h"

#include "platform/Library/BaseMemory.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/PiFirmwareFile.h"
#include "platform/Protocol/DiskIo.h"
#include "platform/Protocol/FirmwareVolumeBlock.h"
#include "platform/Protocol/SimpleFileSystem.h"

// Longest device path a load-file device may have.
#define LOAD_FILE_DEVICE_PATH_MAX 4096u

// Reports a successful lookup that yields a null interface as EFI_UNSUPPORTED, so callers need to
// check only the status before using the pointer.
static EFI_STATUS Protocol(EFI_HANDLE Handle, EFI_GUID *Guid, VOID **Interface) {
  *Interface = nullptr;
  EFI_STATUS status = gGuiBootServices->HandleProtocol(Handle, Guid, Interface);
  return !EFI_ERROR(status) && *Interface == nullptr ? EFI_UNSUPPORTED : status;
}

EFI_STATUS OpenFileSystemFile(CDeviceFile *File, EFI_HANDLE Handle, CONST CHAR8 *Path, UINTN PathLength, UINT64 Mode) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fileSystem;
  EFI_STATUS status = Protocol(Handle, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&fileSystem);
  if (EFI_ERROR(status)) return status;
  // Holds up to DEVICE_NAME_MAX_LENGTH + 1 characters and the terminator; the copy below does not
  // check this, so PathLength must stay within it.
  CHAR16 path[DEVICE_NAME_MAX_LENGTH + 2];
  // An empty path opens the root directory itself.
  if (PathLength == 0) {
    path[0] = u'\\', path[1] = 0;
  } else {
    for (UINTN i = 0; i < PathLength; ++i) path[i] = (CHAR16)(UINT8)Path[i];
    path[PathLength] = 0;
  }
  EFI_FILE_PROTOCOL *root = nullptr;
  status = fileSystem->OpenVolume(fileSystem, &root);
  if (EFI_ERROR(status) || root == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  EFI_FILE_PROTOCOL *file = nullptr;
  status = root->Open(root, &file, path, Mode, 0);
  // The root is needed only to open the file, so it is closed before the result is checked and
  // does not leak on failure.
  root->Close(root);
  if (EFI_ERROR(status) || file == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  File->mFile = file;  // closed with the record from here on
  File->mKind = DEVICE_FILE_KIND_FILE_SYSTEM;
  File->mHandle = Handle;
  EFI_BLOCK_IO_PROTOCOL *blockIo;
  // Block I/O is optional here: without it mMedia stays zeroed and the open goes on.
  if (!EFI_ERROR(Protocol(Handle, &gEfiBlockIoProtocolGuid, (VOID **)&blockIo)) && blockIo->Media != nullptr)
    File->mMedia = *blockIo->Media;
  UINTN size = 0;
  // Asking with size 0 is meant to fail with EFI_BUFFER_TOO_SMALL and deliver the needed size.
  // Other answers, or a size too small for the structure or above 64 KiB, are treated as a device
  // error.
  if (file->GetInfo(file, &gEfiFileInfoGuid, &size, nullptr) != EFI_BUFFER_TOO_SMALL || size < SIZE_OF_EFI_FILE_INFO ||
      size > 0x10000)
    return EFI_DEVICE_ERROR;
  EFI_FILE_INFO *info = (EFI_FILE_INFO *)GuiAllocateZeroPool(size);
  if (info == nullptr) return EFI_OUT_OF_RESOURCES;
  status = file->GetInfo(file, &gEfiFileInfoGuid, &size, info);
  if (!EFI_ERROR(status)) File->mSize = File->mOpenSize = info->FileSize;
  GuiFreePool(info);
  return status;
}

// The file's user-interface section equals Text ignoring ASCII letter case.
static BOOLEAN UiNameMatches(EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume, CONST EFI_GUID *File, CONST CHAR8 *Text,
                             UINTN Length) {
  // A null buffer makes ReadSection allocate one from the pool, which this function has to free.
  VOID *buffer = nullptr;
  UINTN size = 0;
  UINT32 authentication = 0;
  if (EFI_ERROR(Volume->ReadSection(Volume, File, EFI_SECTION_USER_INTERFACE, 0, &buffer, &size, &authentication)))
    return FALSE;
  CONST CHAR16 *name = (CONST CHAR16 *)buffer;
  UINTN units = size / sizeof(CHAR16);
  // The section may hold its terminator or end right after the text. "setup" matches a stored
  // "Setup" of 5 or 6 units, but not "Setup2", whose unit 5 is not zero.
  BOOLEAN equal = buffer != nullptr && units >= Length;
  for (UINTN i = 0; equal && i < Length; ++i) {
    CHAR16 a = name[i], b = (CHAR16)(UINT8)Text[i];
    if (a >= u'A' && a <= u'Z') a = (CHAR16)(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = (CHAR16)(b - u'A' + u'a');
    equal = a == b;
  }
  // The name ends where the text does.
  if (equal && units > Length && name[Length] != 0) equal = FALSE;
  GuiFreePool(buffer);
  return equal;
}

// The volume's mapped base and its size: the blocks of the block map from LBA 0 on.
static EFI_STATUS MeasureVolume(CDeviceFile *File, EFI_HANDLE Handle) {
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *block;
  EFI_STATUS status = Protocol(Handle, &gEfiFirmwareVolumeBlock2ProtocolGuid, (VOID **)&block);
  if (EFI_ERROR(status)) return status;
  EFI_PHYSICAL_ADDRESS base = 0;
  status = block->GetPhysicalAddress(block, &base);
  if (EFI_ERROR(status) || base == 0) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  UINT64 size = 0;
  // GetBlockSize also tells how many blocks of the same size follow from lba, so each turn skips a
  // whole run. Runs of 16 blocks of 4096 and 2 of 65536 give 65536 + 131072 = 196608 bytes. The
  // first LBA past the end fails and ends the loop.
  for (EFI_LBA lba = 0;;) {
    UINTN blockSize = 0, blocks = 0;
    if (EFI_ERROR(block->GetBlockSize(block, lba, &blockSize, &blocks)) || blockSize == 0 || blocks == 0) break;
    if ((UINT64)blockSize * blocks > ~0ull - size) return EFI_VOLUME_CORRUPTED;
    size += (UINT64)blockSize * blocks;
    lba += blocks;
  }
  if (size == 0) return EFI_NOT_FOUND;
  File->mVolumeBase = base;
  File->mVolumeSize = size;
  return EFI_SUCCESS;
}

EFI_STATUS OpenFirmwareVolumeFile(CDeviceFile *File, EFI_HANDLE Handle, CONST DEVICE_NAME *Name,
                                  UINT8 DefaultSectionType) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *volume;
  EFI_STATUS status = Protocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&volume);
  if (EFI_ERROR(status)) return status;
  File->mKind = DEVICE_FILE_KIND_FIRMWARE_VOLUME;
  File->mHandle = Handle;
  File->mVolume = volume;
  // Without a file part the whole volume is opened; mData stays null, which tells Read to copy
  // from the mapped base.
  if (Name->FileLength == 0) {
    status = MeasureVolume(File, Handle);
    if (!EFI_ERROR(status)) File->mSize = File->mOpenSize = File->mVolumeSize;
    return status;
  }
  // The first file whose GUID begins with the text or whose UI name is the text.
  if (volume->KeySize == 0 || volume->KeySize > 256) return EFI_UNSUPPORTED;
  // A zeroed key starts the enumeration at the first file; GetNextFile then updates it to continue
  // from there.
  VOID *key = GuiAllocateZeroPool(volume->KeySize);
  if (key == nullptr) return EFI_OUT_OF_RESOURCES;
  BOOLEAN found = FALSE;
  // The turn limit ends the search even if a driver never reports the end of its files.
  for (UINTN guard = 0; !found && guard < 0x10000; ++guard) {
    // The type is both filter and result, so it must be reset to "all" on each turn or the next
    // call would look only for files of the last type found.
    EFI_FV_FILETYPE type = EFI_FV_FILETYPE_ALL;
    EFI_FV_FILE_ATTRIBUTES attributes = 0;
    UINTN size = 0;
    if (EFI_ERROR(volume->GetNextFile(volume, key, &type, &File->mFileName, &attributes, &size))) break;
    found = DeviceNameMatchesGuid(Name->File, Name->FileLength, &File->mFileName) ||
            UiNameMatches(volume, &File->mFileName, Name->File, Name->FileLength);
  }
  GuiFreePool(key);
  if (!found) return EFI_NOT_FOUND;
  File->mSectionType = Name->HasSectionType ? Name->SectionType : DefaultSectionType;
  VOID *data = nullptr;
  UINTN size = 0;
  UINT32 authentication = 0;
  // Section type 0 selects the whole file; another value selects the first section of that type.
  if (File->mSectionType == 0) {
    EFI_FV_FILETYPE type = 0;
    EFI_FV_FILE_ATTRIBUTES attributes = 0;
    status = volume->ReadFile(volume, &File->mFileName, &data, &size, &type, &attributes, &authentication);
  } else {
    status = volume->ReadSection(volume, &File->mFileName, File->mSectionType, 0, &data, &size, &authentication);
  }
  if (EFI_ERROR(status) || data == nullptr) {
    GuiFreePool(data);
    return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  }
  File->mData = (UINT8 *)data;
  File->mLoaded = 1;
  File->mSize = File->mOpenSize = size;
  return EFI_SUCCESS;
}

EFI_STATUS OpenBlockRange(CDeviceFile *File, EFI_HANDLE Handle, UINT64 Start, UINT64 Length) {
  EFI_BLOCK_IO_PROTOCOL *blockIo;
  EFI_DISK_IO_PROTOCOL *diskIo;
  EFI_STATUS status = Protocol(Handle, &gEfiBlockIoProtocolGuid, (VOID **)&blockIo);
  if (!EFI_ERROR(status)) status = Protocol(Handle, &gEfiDiskIoProtocolGuid, (VOID **)&diskIo);
  if (EFI_ERROR(status)) return status;
  if (blockIo->Media == nullptr || !blockIo->Media->MediaPresent) return EFI_NO_MEDIA;
  File->mMedia = *blockIo->Media;
  // A LastBlock of all ones wraps to 0 here and is refused below, as is a block count whose size
  // in bytes would not fit in 64 bits.
  UINT64 blocks = File->mMedia.LastBlock + 1;
  if (blocks == 0 || File->mMedia.BlockSize == 0 || blocks > ~0ull / File->mMedia.BlockSize) return EFI_BAD_BUFFER_SIZE;
  UINT64 mediaSize = blocks * File->mMedia.BlockSize;
  // Comparing Length with what remains avoids an overflowing sum. On 1000 blocks of 512 bytes
  // (512000), start 510000 allows up to 2000 bytes; length 0 takes all 2000.
  if (Start > mediaSize || Length > mediaSize - Start) return EFI_INVALID_PARAMETER;
  File->mKind = DEVICE_FILE_KIND_BLOCK;
  File->mHandle = Handle;
  File->mStart = Start;
  File->mSize = File->mOpenSize = Length != 0 ? Length : mediaSize - Start;
  return EFI_SUCCESS;
}

// The whole file is loaded once, so that stream reads at any position are served from memory
// (the device itself always hands out the file from its start).
EFI_STATUS OpenLoadFile(CDeviceFile *File, EFI_HANDLE Handle) {
  EFI_LOAD_FILE_PROTOCOL *loadFile;
  EFI_DEVICE_PATH_PROTOCOL *path;
  EFI_STATUS status = Protocol(Handle, &gEfiLoadFileProtocolGuid, (VOID **)&loadFile);
  if (!EFI_ERROR(status)) status = Protocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&path);
  if (EFI_ERROR(status)) return status;
  UINTN pathSize = GetDevicePathSize(path, LOAD_FILE_DEVICE_PATH_MAX);
  if (pathSize == 0) return EFI_INVALID_PARAMETER;
  File->mKind = DEVICE_FILE_KIND_LOAD_FILE;
  File->mHandle = Handle;
  File->mLoadFile = loadFile;
  File->mDevicePath = (EFI_DEVICE_PATH_PROTOCOL *)GuiAllocateZeroPool(pathSize);
  if (File->mDevicePath == nullptr) return EFI_OUT_OF_RESOURCES;
  CopyMem(File->mDevicePath, path, pathSize);
  UINTN size = 0;
  // The call without a buffer only asks for the size, so EFI_BUFFER_TOO_SMALL is the one useful
  // answer; plain success is turned into EFI_NOT_FOUND.
  status = loadFile->LoadFile(loadFile, File->mDevicePath, FALSE, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  File->mData = (UINT8 *)GuiAllocateZeroPool(size);
  if (File->mData == nullptr) return EFI_OUT_OF_RESOURCES;
  UINTN loaded = size;
  status = loadFile->LoadFile(loadFile, File->mDevicePath, FALSE, &loaded, File->mData);
  if (EFI_ERROR(status)) return status;
  // The second call may deliver less than announced, and the size is then what really arrived; a
  // count above the allocation is refused.
  if (loaded > size) return EFI_DEVICE_ERROR;
  File->mLoaded = 1;
  File->mSize = File->mOpenSize = loaded;
  return EFI_SUCCESS;
}
