/*
 * Turns a device name or volume label into an open record and serves reads and seeks on it.
 * Opening parses the name, allocates a guarded record and passes it to the opener for its kind;
 * Read then branches on mKind, since file-system files and block ranges go back to the device
 * while the other kinds are copied from memory. mPosition stays at or below mSize, which the
 * unsigned subtractions in the bounds checks rely on. A record ends in Free, through Close or a
 * failed open.
 */
#include "gui/DeviceFile.h"

#include "platform/Library/BaseMemory.h"
#include "platform/Protocol/DiskIo.h"
#include "gui/DeviceFileOpeners.h"
#include "gui/DeviceLists.h"

// "AFMK" and "VZMD" in memory order.
#define DEVICE_FILE_HEAD_SIGNATURE 0x4B4D4641u
#define DEVICE_FILE_TAIL_SIGNATURE 0x444D5A56u

// Each signature takes 8 bytes so that the record stays aligned.
#define DEVICE_FILE_GUARD 8

static UINT32 *HeadOf(CDeviceFile *File) { return (UINT32 *)((UINT8 *)File - DEVICE_FILE_GUARD); }
static UINT32 *TailOf(CDeviceFile *File) { return (UINT32 *)((UINT8 *)File + sizeof(CDeviceFile)); }

// The block is 8 guard bytes, the record, then 8 more guard bytes, and callers get the address of
// the record. Free must therefore give the pool HeadOf(File), not the record's own address.
CDeviceFile *CDeviceFile::Allocate() {
  UINT8 *block = (UINT8 *)GuiAllocateZeroPool(sizeof(CDeviceFile) + 2 * DEVICE_FILE_GUARD);
  if (block == nullptr) return nullptr;
  CDeviceFile *file = new (block + DEVICE_FILE_GUARD) CDeviceFile();
  *HeadOf(file) = DEVICE_FILE_HEAD_SIGNATURE;
  *TailOf(file) = DEVICE_FILE_TAIL_SIGNATURE;
  return file;
}

BOOLEAN CDeviceFile::IsValid(CDeviceFile *File) {
  return File != nullptr && *HeadOf(File) == DEVICE_FILE_HEAD_SIGNATURE && *TailOf(File) == DEVICE_FILE_TAIL_SIGNATURE;
}

VOID CDeviceFile::Free(CDeviceFile *File) {
  // A memory record borrows the caller's range, so its mData must not reach the pool; the other
  // kinds hold pool data or null there.
  if (File->mKind != DEVICE_FILE_KIND_MEMORY) GuiFreePool(File->mData);
  GuiFreePool(File->mDevicePath);
  if (File->mFile != nullptr) File->mFile->Close(File->mFile);
  *HeadOf(File) = *TailOf(File) = 0;
  GuiFreePool(HeadOf(File));
}

// The label of file system Index equals Text[0, Length) whole, '_' matching ' '.
static BOOLEAN LabelMatches(UINTN Index, CONST CHAR8 *Text, UINTN Length) {
  CONST CHAR16 *label = GetFileSystemLabel(Index);
  if (label == nullptr || label[0] == 0) return FALSE;
  UINTN i = 0;
  for (; i < Length; ++i) {
    CHAR16 want = Text[i] == '_' ? u' ' : (CHAR16)(UINT8)Text[i];
    if (label[i] == 0 || label[i] != want) return FALSE;
  }
  // The label must end here too, so "DATA" does not match a volume labelled "DATA2".
  return label[i] == 0;
}

CDeviceFile *CDeviceFile::Open(CONST CHAR8 *Name, UINT64 Mode, UINT8 DefaultSectionType, UINT32 Flags) {
  RefreshDeviceLists();
  return OpenWithCurrentLists(Name, Mode, DefaultSectionType, Flags);
}

CDeviceFile *CDeviceFile::OpenWithCurrentLists(CONST CHAR8 *Name, UINT64 Mode, UINT8 DefaultSectionType,
                                              UINT32 Flags) {
  if (Name == nullptr || gGuiBootServices == nullptr) return nullptr;
  // Counting stops one past the maximum, which bounds the scan and still lets the parser tell an
  // overlong name from one of exactly the maximum length.
  UINTN length = 0;
  while (length <= DEVICE_NAME_MAX_LENGTH && Name[length] != 0) ++length;
  DEVICE_NAME name;
  EFI_STATUS parsed = ParseDeviceName(Name, length, &name);
  if (parsed == EFI_NOT_FOUND) {
    // Not a device name: the whole text before the ':' may be a volume label.
    UINTN colon = 0;
    while (Name[colon] != ':') ++colon;
    // The first file system wins when several share a label. For MY_DISK:\a.txt, 14 characters
    // long, a volume labelled "MY DISK" matches with colon at 7, and RestLength is 14 - 7 - 1 = 6.
    INTN found = -1;
    for (UINTN i = 0; i < gDeviceLists.FileSystems.Count && found < 0; ++i)
      if (LabelMatches(i, Name, colon)) found = (INTN)i;
    if (found < 0) return nullptr;
    name = {};
    name.Kind = DeviceKindFileSystem;
    name.Index = (UINT32)found;
    name.Rest = Name + colon + 1;
    name.RestLength = length - colon - 1;
  } else if (EFI_ERROR(parsed)) {
    return nullptr;
  }

  CDeviceFile *file = Allocate();
  if (file == nullptr) return nullptr;
  // Remains the result when the index lies past its list or a memory range is refused.
  EFI_STATUS status = EFI_NOT_FOUND;
  switch (name.Kind) {
    case DeviceKindFileSystem:
      if (name.Index < gDeviceLists.FileSystems.Count)
        status = OpenFileSystemFile(file, gDeviceLists.FileSystems.Handles[name.Index], name.Rest, name.RestLength,
                                    Mode);
      break;
    case DeviceKindFirmwareVolume:
      if (name.Index < gDeviceLists.FirmwareVolumes.Count)
        status = OpenFirmwareVolumeFile(file, gDeviceLists.FirmwareVolumes.Handles[name.Index], &name,
                                        DefaultSectionType);
      break;
    case DeviceKindBlock:
      if (name.Index < gDeviceLists.BlockIo.Count)
        status = OpenBlockRange(file, gDeviceLists.BlockIo.Handles[name.Index], name.Start, name.Length);
      break;
    case DeviceKindLoadFile:
      if (name.Index < gDeviceLists.LoadFile.Count)
        status = OpenLoadFile(file, gDeviceLists.LoadFile.Handles[name.Index]);
      break;
    case DeviceKindMemory:
      // Only a range that the caller owns and names in full.
      if ((Flags & DEVICE_FILE_ALLOW_MEMORY) != 0 && name.Start != 0 && name.Length != 0 &&
          name.Length <= ~0ull - name.Start) {
        // The range is used in place, not copied, so it has to outlive the record.
        file->mKind = DEVICE_FILE_KIND_MEMORY;
        file->mStart = name.Start;
        file->mData = (UINT8 *)(UINTN)name.Start;
        file->mSize = file->mOpenSize = name.Length;
        status = EFI_SUCCESS;
      }
      break;
  }
  // An opener may fail after storing a handle or buffer in the record; Free releases those with
  // it.
  if (EFI_ERROR(status)) {
    Free(file);
    return nullptr;
  }
  return file;
}

EFI_STATUS CDeviceFile::Read(CDeviceFile *File, VOID *Buffer, UINT64 *Length) {
  if (!IsValid(File) || Length == nullptr || (Buffer == nullptr && *Length != 0)) return EFI_INVALID_PARAMETER;
  UINT64 length = *Length;
  // A request is refused whole, not cut short: with size 100 and position 90, 10 bytes pass and 11
  // return EFI_END_OF_FILE with the position unchanged.
  if (length > File->mSize - File->mPosition) return EFI_END_OF_FILE;
  switch (File->mKind) {
    case DEVICE_FILE_KIND_FILE_SYSTEM: {
      UINTN count = (UINTN)length;
      EFI_STATUS status = File->mFile->Read(File->mFile, &count, Buffer);
      // Keeps mPosition within mSize even if the driver reports more than was asked for.
      if (count > length) count = (UINTN)length;
      File->mPosition += count;
      *Length = count;
      return status;
    }
    case DEVICE_FILE_KIND_BLOCK: {
      // The media id saved at open goes with each request, so the driver can refuse the read once
      // the medium has changed.
      EFI_DISK_IO_PROTOCOL *diskIo = nullptr;
      EFI_STATUS status = gGuiBootServices->HandleProtocol(File->mHandle, &gEfiDiskIoProtocolGuid, (VOID **)&diskIo);
      if (!EFI_ERROR(status))
        status = diskIo->ReadDisk(diskIo, File->mMedia.MediaId, File->mStart + File->mPosition, (UINTN)length, Buffer);
      if (!EFI_ERROR(status)) File->mPosition += length;
      return status;
    }
    case DEVICE_FILE_KIND_FIRMWARE_VOLUME:
      if (File->mData == nullptr) {
        CopyMem(Buffer, (CONST VOID *)(UINTN)(File->mVolumeBase + File->mPosition), (UINTN)length);
        break;
      }
      // A file or section: loaded at open.
      [[fallthrough]];
    default:
      CopyMem(Buffer, File->mData + File->mPosition, (UINTN)length);
      break;
  }
  File->mPosition += length;
  return EFI_SUCCESS;
}

EFI_STATUS CDeviceFile::SetPosition(CDeviceFile *File, UINT64 Offset, UINT32 Origin) {
  if (!IsValid(File)) return EFI_INVALID_PARAMETER;
  UINT64 position;
  switch (Origin) {
    case DEVICE_FILE_FROM_START:
      if (Offset > File->mSize) return EFI_NOT_FOUND;
      position = Offset;
      break;
    case DEVICE_FILE_FROM_CURRENT:
      // Offset is unsigned, so this origin only moves forward: at position 60 of 100, 40 reaches
      // the end and 41 is refused.
      if (Offset > File->mSize - File->mPosition) return EFI_NOT_FOUND;
      position = File->mPosition + Offset;
      break;
    case DEVICE_FILE_FROM_END:
      if (Offset != 0) return EFI_UNSUPPORTED;
      position = File->mSize;
      break;
    default:
      return EFI_NOT_FOUND;
  }
  // The firmware's own file position moves first; if that fails, mPosition keeps its old value and
  // the two stay in step.
  if (File->mKind == DEVICE_FILE_KIND_FILE_SYSTEM) {
    EFI_STATUS status = File->mFile->SetPosition(File->mFile, position);
    if (EFI_ERROR(status)) return status;
  }
  File->mPosition = position;
  return EFI_SUCCESS;
}

UINT64 CDeviceFile::GetSize(CDeviceFile *File) { return IsValid(File) ? File->mOpenSize : 0; }

UINT64 CDeviceFile::GetPosition(CDeviceFile *File) { return IsValid(File) ? File->mPosition : 0; }

EFI_STATUS CDeviceFile::Close(CDeviceFile *File) {
  if (!IsValid(File)) return EFI_INVALID_PARAMETER;
  Free(File);
  return EFI_SUCCESS;
}
