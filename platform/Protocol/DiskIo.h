// Disk I/O protocol (UEFI 2.x, "Disk I/O Protocol"): byte-granular access over Block I/O.
#pragma once

#include "platform/UefiTypes.h"

// Reads and writes a disk at any byte offset and length, sparing the caller the block alignment
// that Block I/O demands. MediaId has to be the current one from the Block I/O media record, so
// that a swapped medium is noticed.
inline EFI_GUID gEfiDiskIoProtocolGuid = {0xce345171, 0xba0b, 0x11d2, {0x8e, 0x4f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

#define EFI_DISK_IO_PROTOCOL_REVISION 0x00010000

struct EFI_DISK_IO_PROTOCOL;

// Offset counts bytes: block 3 of a medium with 2048-byte blocks starts at 6144.
typedef EFI_STATUS(EFIAPI *EFI_DISK_READ)(IN EFI_DISK_IO_PROTOCOL *This, IN UINT32 MediaId, IN UINT64 Offset,
                                          IN UINTN BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_DISK_WRITE)(IN EFI_DISK_IO_PROTOCOL *This, IN UINT32 MediaId, IN UINT64 Offset,
                                           IN UINTN BufferSize, IN VOID *Buffer);

struct EFI_DISK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_DISK_READ ReadDisk;
  EFI_DISK_WRITE WriteDisk;
};
