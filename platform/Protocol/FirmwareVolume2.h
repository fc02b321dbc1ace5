// Firmware Volume 2 protocol (PI specification, volume 3).
#pragma once

#include "platform/UefiTables.h"
#include "platform/PiFirmwareFile.h"
#include "platform/PiFirmwareVolume.h"

// Declares the interface through which firmware code reads, writes and enumerates files stored in
// a firmware volume. A caller finds an instance by the GUID, then passes that instance back as
// This in calls through its function pointers. Enumeration feeds reading: GetNextFile yields a
// file's name GUID, which ReadFile or ReadSection then takes to fetch the contents. The walk's
// state lives in the caller's key buffer, so that buffer must persist between calls and have the
// size given by the instance.
inline EFI_GUID gEfiFirmwareVolume2ProtocolGuid = {0x220e73b6, 0x6bdb, 0x4413, {0x84, 0x05, 0xb9, 0x74, 0xb1, 0x08, 0x61, 0x9a}};

typedef UINT64 EFI_FV_ATTRIBUTES;

// Bits ending in CAP tell what a volume can be switched to, while those ending in STATUS report
// its present state. A value of 0x7 therefore means that reads can be disabled and enabled, and
// are enabled now.
#define EFI_FV2_READ_DISABLE_CAP 0x0000000000000001ull
#define EFI_FV2_READ_ENABLE_CAP 0x0000000000000002ull
#define EFI_FV2_READ_STATUS 0x0000000000000004ull
#define EFI_FV2_WRITE_DISABLE_CAP 0x0000000000000008ull
#define EFI_FV2_WRITE_ENABLE_CAP 0x0000000000000010ull
#define EFI_FV2_WRITE_STATUS 0x0000000000000020ull
#define EFI_FV2_LOCK_CAP 0x0000000000000040ull
#define EFI_FV2_LOCK_STATUS 0x0000000000000080ull
#define EFI_FV2_WRITE_POLICY_RELIABLE 0x0000000000000100ull
#define EFI_FV2_READ_LOCK_CAP 0x0000000000001000ull
#define EFI_FV2_READ_LOCK_STATUS 0x0000000000002000ull
#define EFI_FV2_WRITE_LOCK_CAP 0x0000000000004000ull
#define EFI_FV2_WRITE_LOCK_STATUS 0x0000000000008000ull
// This is a five-bit field, not a flag. Mask it and shift right by 16 to get a power-of-two
// exponent: 0x00030000 gives 3, meaning 8-byte alignment.
#define EFI_FV2_ALIGNMENT 0x00000000001f0000ull

typedef UINT32 EFI_FV_FILE_ATTRIBUTES;

// The exponent sits in the low bits here, so masking suffices without the shift that the volume
// attribute needs: 4 means 16-byte alignment.
#define EFI_FV_FILE_ATTRIB_ALIGNMENT 0x0000001fu
#define EFI_FV_FILE_ATTRIB_FIXED 0x00000100u
#define EFI_FV_FILE_ATTRIB_MEMORY_MAPPED 0x00000200u

typedef UINT32 EFI_FV_WRITE_POLICY;

#define EFI_FV_UNRELIABLE_WRITE 0x00000000u
#define EFI_FV_RELIABLE_WRITE 0x00000001u

typedef struct {
  EFI_GUID *NameGuid;
  EFI_FV_FILETYPE Type;
  EFI_FV_FILE_ATTRIBUTES FileAttributes;
  VOID *Buffer;
  // This size is 32 bits wide, whereas ReadFile reports a UINTN, so a size carried over from a
  // read must be checked before narrowing. Writing a single entry with size zero requests deletion
  // of the named file.
  UINT32 BufferSize;
} EFI_FV_WRITE_FILE_DATA;

struct EFI_FIRMWARE_VOLUME2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_FV_GET_ATTRIBUTES)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                  OUT EFI_FV_ATTRIBUTES *FvAttributes);
typedef EFI_STATUS(EFIAPI *EFI_FV_SET_ATTRIBUTES)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                  IN OUT EFI_FV_ATTRIBUTES *FvAttributes);
// *Buffer NULL: the callee allocates from pool and the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_FV_READ_FILE)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *NameGuid,
                                             IN OUT VOID **Buffer, IN OUT UINTN *BufferSize,
                                             OUT EFI_FV_FILETYPE *FoundType,
                                             OUT EFI_FV_FILE_ATTRIBUTES *FileAttributes,
                                             OUT UINT32 *AuthenticationStatus);
// SectionInstance counts from zero among sections of the requested type, so 1 selects the second
// match.
typedef EFI_STATUS(EFIAPI *EFI_FV_READ_SECTION)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                IN CONST EFI_GUID *NameGuid, IN EFI_SECTION_TYPE SectionType,
                                                IN UINTN SectionInstance, IN OUT VOID **Buffer,
                                                IN OUT UINTN *BufferSize, OUT UINT32 *AuthenticationStatus);
typedef EFI_STATUS(EFIAPI *EFI_FV_WRITE_FILE)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN UINT32 NumberOfFiles,
                                              IN EFI_FV_WRITE_POLICY WritePolicy,
                                              IN EFI_FV_WRITE_FILE_DATA *FileData);
// Key is an opaque cell of KeySize bytes, zero-filled to start the walk.
typedef EFI_STATUS(EFIAPI *EFI_FV_GET_NEXT_FILE)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN OUT VOID *Key,
                                                 IN OUT EFI_FV_FILETYPE *FileType, OUT EFI_GUID *NameGuid,
                                                 OUT EFI_FV_FILE_ATTRIBUTES *Attributes, OUT UINTN *Size);
typedef EFI_STATUS(EFIAPI *EFI_FV_GET_INFO)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                            IN CONST EFI_GUID *InformationType, IN OUT UINTN *BufferSize,
                                            OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FV_SET_INFO)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                            IN CONST EFI_GUID *InformationType, IN UINTN BufferSize,
                                            IN CONST VOID *Buffer);

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  EFI_FV_GET_ATTRIBUTES GetVolumeAttributes;
  EFI_FV_SET_ATTRIBUTES SetVolumeAttributes;
  EFI_FV_READ_FILE ReadFile;
  EFI_FV_READ_SECTION ReadSection;
  EFI_FV_WRITE_FILE WriteFile;
  EFI_FV_GET_NEXT_FILE GetNextFile;
  // Six 8-byte pointers put this field at offset 48. Its four bytes are followed by four of
  // padding, which brings ParentHandle to 56.
  UINT32 KeySize;
  EFI_HANDLE ParentHandle;
  EFI_FV_GET_INFO GetInfo;
  EFI_FV_SET_INFO SetInfo;
};

// These checks pin the layout shared with separately built firmware; reordering or inserting
// members would make callers jump through the wrong pointer.
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, KeySize) == 48);
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, ParentHandle) == 56);
static_assert(sizeof(EFI_FIRMWARE_VOLUME2_PROTOCOL) == 80);
