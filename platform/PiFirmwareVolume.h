// Firmware volume layout of the PI specification, volume 3 ("Firmware Storage Code
// Definitions"): the volume header, its block map and extended header, FVB attributes.
#pragma once

#include "platform/UefiTypes.h"

typedef UINT32 EFI_FVB_ATTRIBUTES_2;

#define EFI_FVB2_READ_DISABLED_CAP 0x00000001u
#define EFI_FVB2_READ_ENABLED_CAP 0x00000002u
#define EFI_FVB2_READ_STATUS 0x00000004u
#define EFI_FVB2_WRITE_DISABLED_CAP 0x00000008u
#define EFI_FVB2_WRITE_ENABLED_CAP 0x00000010u
#define EFI_FVB2_WRITE_STATUS 0x00000020u
#define EFI_FVB2_LOCK_CAP 0x00000040u
#define EFI_FVB2_LOCK_STATUS 0x00000080u
#define EFI_FVB2_STICKY_WRITE 0x00000200u
#define EFI_FVB2_MEMORY_MAPPED 0x00000400u
// When set, erased flash reads as ones, so the file state bytes in the volume are stored
// complemented.
#define EFI_FVB2_ERASE_POLARITY 0x00000800u
#define EFI_FVB2_READ_LOCK_CAP 0x00001000u
#define EFI_FVB2_READ_LOCK_STATUS 0x00002000u
#define EFI_FVB2_WRITE_LOCK_CAP 0x00004000u
#define EFI_FVB2_WRITE_LOCK_STATUS 0x00008000u
// Five bits, 16 to 20, hold the exponent: masking and shifting 0x000c0000 right by 16 gives 12,
// and 2^12 is 4096 bytes.
#define EFI_FVB2_ALIGNMENT 0x001f0000u
#define EFI_FVB2_WEAK_ALIGNMENT 0x80000000u
// Alignment 2^n is encoded as n << 16.
#define EFI_FVB2_ALIGNMENT_1 0x00000000u
#define EFI_FVB2_ALIGNMENT_8 0x00030000u
#define EFI_FVB2_ALIGNMENT_16 0x00040000u
#define EFI_FVB2_ALIGNMENT_4K 0x000c0000u
#define EFI_FVB2_ALIGNMENT_64K 0x00100000u

// '_FVH'
#define EFI_FVH_SIGNATURE 0x4856465fu
#define EFI_FVH_REVISION 0x02

inline EFI_GUID gEfiFirmwareFileSystem2Guid = {0x8c8ce578, 0x8a3d, 0x4f1c, {0x99, 0x35, 0x89, 0x61, 0x85, 0xc3, 0x2d, 0xd3}};
// Unlike file system 2, this format admits large files, whose header is 32 bytes rather than 24.
inline EFI_GUID gEfiFirmwareFileSystem3Guid = {0x5473c07a, 0x3dcb, 0x4dca, {0xbd, 0x6f, 0x1e, 0x96, 0x89, 0xe7, 0x34, 0x9a}};

#pragma pack(push, 1)

// One run of equal blocks: NumBlocks 16 with Length 0x1000 covers 0x10000 bytes. The runs together
// span the volume.
typedef struct {
  UINT32 NumBlocks;
  UINT32 Length;
} EFI_FV_BLOCK_MAP_ENTRY;

// The block map continues past BlockMap[0] and ends with an all-zero entry.
typedef struct {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  UINT64 FvLength;
  UINT32 Signature;
  EFI_FVB_ATTRIBUTES_2 Attributes;
  // Counts the whole block map with its terminator, so it exceeds sizeof this struct: one run
  // gives 56 + 2 * 8 = 72.
  UINT16 HeaderLength;
  UINT16 Checksum;  // the header's 16-bit words sum to 0
  // Measured from the start of the volume; 0 means there is no extended header.
  UINT16 ExtHeaderOffset;
  UINT8 Reserved[1];
  UINT8 Revision;
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1];
} EFI_FIRMWARE_VOLUME_HEADER;

typedef struct {
  EFI_GUID FvName;
  // Includes these 20 bytes and the entries after them, so it bounds a walk over the entries.
  UINT32 ExtHeaderSize;
} EFI_FIRMWARE_VOLUME_EXT_HEADER;

typedef struct {
  // Includes this 4-byte header; adding it to the entry's address reaches the next entry.
  UINT16 ExtEntrySize;
  UINT16 ExtEntryType;
} EFI_FIRMWARE_VOLUME_EXT_ENTRY;

#define EFI_FV_EXT_TYPE_OEM_TYPE 0x01
#define EFI_FV_EXT_TYPE_GUID_TYPE 0x02
#define EFI_FV_EXT_TYPE_USED_SIZE_TYPE 0x03

typedef struct {
  EFI_FIRMWARE_VOLUME_EXT_ENTRY Hdr;
  EFI_GUID FormatType;  // format-specific data follows
} EFI_FIRMWARE_VOLUME_EXT_ENTRY_GUID_TYPE;

typedef struct {
  EFI_FIRMWARE_VOLUME_EXT_ENTRY Hdr;
  UINT32 UsedSize;
} EFI_FIRMWARE_VOLUME_EXT_ENTRY_USED_SIZE_TYPE;

#pragma pack(pop)

static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8);
// Counts just the one declared map entry, 56 + 8, so a complete header is longer.
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 64);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 56);
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20);
