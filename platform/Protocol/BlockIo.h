// Block I/O protocol (UEFI 2.x, "Block I/O Protocol").
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gEfiBlockIoProtocolGuid = {0x964e5b21, 0x6459, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

#define EFI_BLOCK_IO_PROTOCOL_REVISION 0x00010000
#define EFI_BLOCK_IO_PROTOCOL_REVISION2 0x00020001
// Equals 0x0002001f, which is above revision 2's 0x00020001, so a greater-or-equal test on
// Revision orders them correctly.
#define EFI_BLOCK_IO_PROTOCOL_REVISION3 ((2 << 16) | 31)

typedef struct {
  // Pass the current value to each read or write; after a media change the old one yields
  // EFI_MEDIA_CHANGED.
  UINT32 MediaId;
  BOOLEAN RemovableMedia;
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition;
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  UINT32 BlockSize;
  // Buffer alignment in bytes, a power of two; 0 and 1 both mean no requirement.
  UINT32 IoAlign;
  // An address, not a count: 2047 with 512-byte blocks means 2048 blocks, or 1 MiB.
  EFI_LBA LastBlock;
  EFI_LBA LowestAlignedLba;                 // revision 2
  UINT32 LogicalBlocksPerPhysicalBlock;     // revision 2
  UINT32 OptimalTransferLengthGranularity;  // revision 3
} EFI_BLOCK_IO_MEDIA;

struct EFI_BLOCK_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_BLOCK_RESET)(IN EFI_BLOCK_IO_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
// BufferSize is in bytes and must be a multiple of the media's BlockSize.
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_READ)(IN EFI_BLOCK_IO_PROTOCOL *This, IN UINT32 MediaId, IN EFI_LBA Lba,
                                           IN UINTN BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_WRITE)(IN EFI_BLOCK_IO_PROTOCOL *This, IN UINT32 MediaId, IN EFI_LBA Lba,
                                            IN UINTN BufferSize, IN VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_FLUSH)(IN EFI_BLOCK_IO_PROTOCOL *This);

struct EFI_BLOCK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_BLOCK_IO_MEDIA *Media;
  EFI_BLOCK_RESET Reset;
  EFI_BLOCK_READ ReadBlocks;
  EFI_BLOCK_WRITE WriteBlocks;
  EFI_BLOCK_FLUSH FlushBlocks;
};
