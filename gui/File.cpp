#include "gui/File.h"

#include <string.h>

#include "platform/PiFirmwareFile.h"
#include "platform/Protocol/LoadedImage.h"
#include "gui/BuiltInFiles.h"
#include "gui/DeviceLists.h"
#include "gui/DeviceName.h"

// The section type that a firmware-volume name without one reads.
#define FILE_DEFAULT_SECTION_TYPE 3

// The name may be shorter than the scheme: a terminator matches no expected character, so the
// comparison stops there and reads no further. Setting bit 0x20 makes the letters match in either
// case.
static BOOLEAN IsUrl(CONST CHAR8 *Name) {
  static const CHAR8 scheme[] = "file";
  for (UINTN i = 0; i < 4; ++i)
    if ((Name[i] | 0x20) != scheme[i]) return FALSE;
  return Name[4] == ':' && Name[5] == '/' && Name[6] == '/';
}

// Prefix + decimal index + ":\" + path into Buffer (at least DEVICE_NAME_MAX_LENGTH + 1).
static VOID MakeDeviceName(CHAR8 *Buffer, CONST CHAR8 *Prefix, UINTN Index, CONST CHAR8 *Path, UINTN PathLength,
                           CONST CHAR8 *Suffix) {
  UINTN n = 0;
  for (; *Prefix != 0; ++Prefix) Buffer[n++] = *Prefix;
  CHAR8 digits[20];
  UINTN count = 0;
  // The digits come out lowest first and are copied backwards. The do loop lets index 0 still give
  // one digit.
  do {
    digits[count++] = (CHAR8)('0' + Index % 10);
    Index /= 10;
  } while (Index != 0);
  while (count > 0) Buffer[n++] = digits[--count];
  Buffer[n++] = ':';
  Buffer[n++] = '\\';
  // n stops at 511 at most, which leaves the last element of the buffer for the terminator.
  for (UINTN i = 0; i < PathLength && n < DEVICE_NAME_MAX_LENGTH; ++i) Buffer[n++] = Path[i];
  for (; *Suffix != 0 && n < DEVICE_NAME_MAX_LENGTH; ++Suffix) Buffer[n++] = *Suffix;
  Buffer[n] = 0;
}

// The index of a path of the form fs<digits>:\<at least one character>, or -1.
static INTN FileSystemNamedByPath(CONST CHAR8 *Path, UINTN Length) {
  if (Length < 5 || (Path[0] | 0x20) != 'f' || (Path[1] | 0x20) != 's') return -1;
  UINTN i = 2;
  UINT64 index = 0;
  for (; i < Length && Path[i] >= '0' && Path[i] <= '9' && index <= 0xFFFF; ++i) index = index * 10 + (Path[i] - '0');
  // "fs2:\a" leaves i at 3 with a character after the backslash and gives 2; "fs2:\" and "fs:\a"
  // give -1. An index that grew past 0xFFFF stops the loop, so a further digit fails the ':' test
  // here.
  if (i == 2 || i + 2 >= Length || Path[i] != ':' || Path[i + 1] != '\\') return -1;
  return (INTN)index;
}

CDeviceFile *CFile::OpenUrl(CONST CHAR8 *Path, UINTN PathLength, UINT64 Flags) {
  // Must come first: the indexes found and the counts looped over below refer to the lists as
  // rebuilt here.
  RefreshDeviceLists();
  UINT64 mode = Flags & 3;
  CHAR8 name[DEVICE_NAME_MAX_LENGTH + 1];
  // The file system the driver was loaded from, when it was loaded from one.
  INTN own = -1;
  EFI_LOADED_IMAGE_PROTOCOL *loadedImage = nullptr;
  if (gGuiImageHandle != nullptr &&
      !EFI_ERROR(gGuiBootServices->HandleProtocol(gGuiImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&loadedImage)) &&
      loadedImage != nullptr)
    own = FindFileSystemIndex(loadedImage->DeviceHandle);
  CDeviceFile *file = nullptr;
  // The driver's own volume is tried without the fixed-medium test.
  if (own >= 0) {
    MakeDeviceName(name, "fs", (UINTN)own, Path, PathLength, "");
    file = CDeviceFile::OpenWithCurrentLists(name, mode, FILE_DEFAULT_SECTION_TYPE, 0);
  }
  INTN named = FileSystemNamedByPath(Path, PathLength);
  // The path already is a device name and is used as it stands. The own volume is accepted here
  // too, even when it is not fixed.
  if (file == nullptr && named >= 0 && (named == own || IsFixedFileSystem((UINTN)named))) {
    memcpy(name, Path, PathLength);
    name[PathLength] = 0;
    file = CDeviceFile::OpenWithCurrentLists(name, mode, FILE_DEFAULT_SECTION_TYPE, 0);
  }
  for (UINTN i = 0; file == nullptr && i < gDeviceLists.FileSystems.Count; ++i) {
    // The own volume was tried above and is not opened twice.
    if ((INTN)i == own || !IsFixedFileSystem(i)) continue;
    MakeDeviceName(name, "fs", i, Path, PathLength, "");
    file = CDeviceFile::OpenWithCurrentLists(name, mode, FILE_DEFAULT_SECTION_TYPE, 0);
  }
  // The firmware volumes: the file whose UI name is the path.
  for (UINTN i = 0; file == nullptr && i < gDeviceLists.FirmwareVolumes.Count; ++i) {
    // The suffix is read as hexadecimal, so ":19" is 0x19, the raw section type. The backslash
    // that MakeDeviceName puts after the colon is skipped by the firmware-volume grammar.
    MakeDeviceName(name, "fv", i, Path, PathLength, ":19");
    file = CDeviceFile::OpenWithCurrentLists(name, mode, EFI_SECTION_RAW, 0);
  }
  return file;
}

CFile *CFile::Open(CONST CHAR8 *Name, UINT64 Flags) {
  if (Name == nullptr) return nullptr;
  CONST UINT8 *data = nullptr;
  UINT32 size = 0;
  CDeviceFile *device = nullptr;
  if (IsUrl(Name)) {
    CONST CHAR8 *path = Name + 7;
    // Counting ends one past the limit, so an overlong path is recognized without reading all of
    // it.
    UINTN length = 0;
    while (length <= FILE_URL_MAX_PATH && path[length] != 0) ++length;
    if (length == 0 || length > FILE_URL_MAX_PATH) return nullptr;
    device = OpenUrl(path, length, Flags);
    if (device == nullptr) return nullptr;
    UINT64 deviceSize = CDeviceFile::GetSize(device);
    // Positions and sizes of a CFile are 32 bits wide.
    if (deviceSize > 0xFFFFFFFFull) {
      CDeviceFile::Close(device);
      return nullptr;
    }
    size = (UINT32)deviceSize;
  } else if (!GetBuiltInFile(Name, &data, &size)) {
    return nullptr;
  }
  CFile *file = new CFile();
  if (file == nullptr) {
    // No handle owns the device file yet, so it has to be closed here.
    if (device != nullptr) CDeviceFile::Close(device);
    return nullptr;
  }
  file->mData = data;
  file->mMode = (UINT16)Flags;
  file->mSize = size;
  file->mKind = device != nullptr ? FILE_KIND_DEVICE : FILE_KIND_BUILT_IN;
  file->mDeviceFile = device;
  return file;
}

UINT32 CFile::GetPosition() const {
  return mKind == FILE_KIND_DEVICE ? (UINT32)CDeviceFile::GetPosition(mDeviceFile) : mPosition;
}

UINT32 CFile::Read(VOID *Buffer, UINT32 N) {
  if (Buffer == nullptr && N != 0) return 0;
  if (mKind == FILE_KIND_BUILT_IN) {
    // Seek keeps mPosition within mSize, so the subtraction cannot wrap, while mPosition + N
    // could. With size 100 and position 90, 10 bytes are read and 11 give 0.
    if (N > mSize - mPosition) return 0;
    memcpy(Buffer, mData + mPosition, N);
    mPosition += N;
    return N;
  }
  // Remembered because the device read may advance the position before it fails or falls short.
  UINT64 start = CDeviceFile::GetPosition(mDeviceFile);
  UINT64 length = N;
  EFI_STATUS status = CDeviceFile::Read(mDeviceFile, Buffer, &length);
  if (!EFI_ERROR(status) && length == N) return N;
  // A short read reads nothing.
  CDeviceFile::SetPosition(mDeviceFile, start, DEVICE_FILE_FROM_START);
  return 0;
}

EFI_STATUS CFile::Seek(UINT32 Offset, UINT32 Origin) {
  if (mKind == FILE_KIND_DEVICE) return CDeviceFile::SetPosition(mDeviceFile, Offset, Origin);
  switch (Origin) {
    case FILE_SEEK_START:
      if (Offset > mSize) return EFI_INVALID_PARAMETER;
      mPosition = Offset;
      return EFI_SUCCESS;
    case FILE_SEEK_CURRENT:
      // Offset is unsigned, so this origin only moves forward. Comparing with the remaining bytes
      // avoids overflow in the sum.
      if (Offset > mSize - mPosition) return EFI_INVALID_PARAMETER;
      mPosition += Offset;
      return EFI_SUCCESS;
    case FILE_SEEK_END:
      if (Offset != 0) return EFI_UNSUPPORTED;
      mPosition = mSize;
      return EFI_SUCCESS;
    default:
      return EFI_INVALID_PARAMETER;
  }
}

VOID CFile::Close() {
  if (mKind == FILE_KIND_DEVICE && mDeviceFile != nullptr) CDeviceFile::Close(mDeviceFile);
  // The handle is gone after this; the caller must not use the pointer again.
  delete this;
}
