// File protocol, revision 1, and the file and file-system information records (UEFI 2.x,
// "File Protocols").
#pragma once

#include "platform/UefiTypes.h"

// Gives access to files and directories through handles that are themselves protocol instances.
// Open on a directory handle yields a new handle for the name, relative to that directory, and
// each handle obtained this way ends with Close or Delete. The GUIDs here select which record
// GetInfo and SetInfo exchange; those records end in a name of variable length, so their buffers
// are sized at run time.
inline EFI_GUID gEfiFileInfoGuid = {0x09576e92, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
inline EFI_GUID gEfiFileSystemInfoGuid = {0x09576e93, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
inline EFI_GUID gEfiFileSystemVolumeLabelInfoIdGuid = {0xdb47d7d3, 0xfe81, 0x11d3, {0x9a, 0x35, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

#define EFI_FILE_PROTOCOL_REVISION 0x00010000
#define EFI_FILE_PROTOCOL_REVISION2 0x00020000

#define EFI_FILE_MODE_READ 0x0000000000000001ull
#define EFI_FILE_MODE_WRITE 0x0000000000000002ull
// Valid only together with both read and write; the accepted modes are read, read with write, and
// all three.
#define EFI_FILE_MODE_CREATE 0x8000000000000000ull

#define EFI_FILE_READ_ONLY 0x0000000000000001ull
#define EFI_FILE_HIDDEN 0x0000000000000002ull
#define EFI_FILE_SYSTEM 0x0000000000000004ull
#define EFI_FILE_RESERVED 0x0000000000000008ull
#define EFI_FILE_DIRECTORY 0x0000000000000010ull
#define EFI_FILE_ARCHIVE 0x0000000000000020ull
// The sum of the attributes above without the reserved bit 0x08: 0x01 + 0x02 + 0x04 + 0x10 + 0x20
// = 0x37.
#define EFI_FILE_VALID_ATTR 0x0000000000000037ull

// Size counts the whole record with its NUL-terminated name.
typedef struct {
  UINT64 Size;
  UINT64 FileSize;
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
  CHAR16 FileName[1];
} EFI_FILE_INFO;
// Size up to the name, 80 bytes; sizeof would also count the one-element array and tail padding.
// For "a.txt" the record takes 80 + 6 * 2 = 92 bytes.
#define SIZE_OF_EFI_FILE_INFO offsetof(EFI_FILE_INFO, FileName)

typedef struct {
  UINT64 Size;
  // Not packed: 7 padding bytes follow, which puts VolumeSize at offset 16.
  BOOLEAN ReadOnly;
  UINT64 VolumeSize;
  UINT64 FreeSpace;
  UINT32 BlockSize;
  CHAR16 VolumeLabel[1];
} EFI_FILE_SYSTEM_INFO;
#define SIZE_OF_EFI_FILE_SYSTEM_INFO offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel)

typedef struct {
  CHAR16 VolumeLabel[1];
} EFI_FILE_SYSTEM_VOLUME_LABEL;

struct EFI_FILE_PROTOCOL;
typedef struct EFI_FILE_PROTOCOL *EFI_FILE_HANDLE;

typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN)(IN EFI_FILE_PROTOCOL *This, OUT EFI_FILE_PROTOCOL **NewHandle,
                                          IN CHAR16 *FileName, IN UINT64 OpenMode, IN UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FILE_CLOSE)(IN EFI_FILE_PROTOCOL *This);
// Closes the handle even when the file could not be deleted, so This must not be used afterwards.
typedef EFI_STATUS(EFIAPI *EFI_FILE_DELETE)(IN EFI_FILE_PROTOCOL *This);
// On a directory each call returns one EFI_FILE_INFO entry, and a BufferSize of 0 marks the end.
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ)(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_WRITE)(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_POSITION)(IN EFI_FILE_PROTOCOL *This, OUT UINT64 *Position);
// All bits set moves to the end of the file; a directory accepts only 0, which restarts the
// listing.
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_POSITION)(IN EFI_FILE_PROTOCOL *This, IN UINT64 Position);
// A buffer that is too small gives EFI_BUFFER_TOO_SMALL and the needed size in BufferSize, so
// callers usually call twice.
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_INFO)(IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType,
                                              IN OUT UINTN *BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_INFO)(IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType,
                                              IN UINTN BufferSize, IN VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_FLUSH)(IN EFI_FILE_PROTOCOL *This);

struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  EFI_FILE_OPEN Open;
  EFI_FILE_CLOSE Close;
  EFI_FILE_DELETE Delete;
  EFI_FILE_READ Read;
  EFI_FILE_WRITE Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  EFI_FILE_GET_INFO GetInfo;
  EFI_FILE_SET_INFO SetInfo;
  EFI_FILE_FLUSH Flush;
};

static_assert(SIZE_OF_EFI_FILE_INFO == 80);
static_assert(SIZE_OF_EFI_FILE_SYSTEM_INFO == 36);
