// Firmware Volume Block 2 protocol (PI specification, volume 3).
#pragma once

#include "platform/UefiTables.h"
#include "platform/PiFirmwareVolume.h"

// Declares block-level access to the storage beneath a firmware volume, addressed by logical block
// number plus a byte offset. Callers query the block size first, because it bounds the offsets
// used for reading and writing and gives the unit of erasure. Both GUID variables hold the same
// value, so a lookup with either finds the same interface.
inline EFI_GUID gEfiFirmwareVolumeBlock2ProtocolGuid = {0x8f644fa9, 0xe850, 0x4db1, {0x9c, 0xe2, 0x0b, 0x44, 0x69, 0x8e, 0x8d, 0xa4}};
// The first revision shares the GUID.
inline EFI_GUID gEfiFirmwareVolumeBlockProtocolGuid = {0x8f644fa9, 0xe850, 0x4db1, {0x9c, 0xe2, 0x0b, 0x44, 0x69, 0x8e, 0x8d, 0xa4}};

#define EFI_LBA_LIST_TERMINATOR 0xffffffffffffffffull

struct EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL;
// The older type name is an alias of the same structure, so pointers of both types are
// interchangeable without a cast.
typedef struct EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_FVB_GET_ATTRIBUTES)(IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                                   OUT EFI_FVB_ATTRIBUTES_2 *Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FVB_SET_ATTRIBUTES)(IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                                   IN OUT EFI_FVB_ATTRIBUTES_2 *Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FVB_GET_PHYSICAL_ADDRESS)(IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                                         OUT EFI_PHYSICAL_ADDRESS *Address);
// NumberOfBlocks counts consecutive blocks of the same size starting at Lba. Adding it to Lba
// reaches the next run when block sizes vary.
typedef EFI_STATUS(EFIAPI *EFI_FVB_GET_BLOCK_SIZE)(IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, IN EFI_LBA Lba,
                                                   OUT UINTN *BlockSize, OUT UINTN *NumberOfBlocks);
// Offset is relative to the start of Lba. NumBytes is updated to the amount transferred, which can
// be shorter when the request crosses the block's end.
typedef EFI_STATUS(EFIAPI *EFI_FVB_READ)(IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, IN EFI_LBA Lba,
                                         IN UINTN Offset, IN OUT UINTN *NumBytes, OUT UINT8 *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FVB_WRITE)(IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, IN EFI_LBA Lba,
                                          IN UINTN Offset, IN OUT UINTN *NumBytes, IN UINT8 *Buffer);
// Variadic: pairs of (EFI_LBA start, UINTN count) ended by EFI_LBA_LIST_TERMINATOR.
typedef EFI_STATUS(EFIAPI *EFI_FVB_ERASE_BLOCKS)(IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, ...);

struct EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL {
  EFI_FVB_GET_ATTRIBUTES GetAttributes;
  EFI_FVB_SET_ATTRIBUTES SetAttributes;
  EFI_FVB_GET_PHYSICAL_ADDRESS GetPhysicalAddress;
  EFI_FVB_GET_BLOCK_SIZE GetBlockSize;
  EFI_FVB_READ Read;
  EFI_FVB_WRITE Write;
  // Variadic arguments get no conversion to the expected types, so counts must be passed as UINTN;
  // a plain int literal has the wrong width on 64-bit targets.
  EFI_FVB_ERASE_BLOCKS EraseBlocks;
  EFI_HANDLE ParentHandle;
};
