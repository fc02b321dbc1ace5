// Load File protocol (UEFI 2.x): a device that hands out one file, such as a network boot image.
#pragma once

#include "platform/Protocol/DevicePath.h"

inline EFI_GUID gEfiLoadFileProtocolGuid = {0x56ec3091, 0x954c, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

struct EFI_LOAD_FILE_PROTOCOL;

// Buffer NULL or *BufferSize too small: EFI_BUFFER_TOO_SMALL with the size in *BufferSize.
typedef EFI_STATUS(EFIAPI *EFI_LOAD_FILE)(IN EFI_LOAD_FILE_PROTOCOL *This, IN EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                          IN BOOLEAN BootPolicy, IN OUT UINTN *BufferSize, IN VOID *Buffer);

struct EFI_LOAD_FILE_PROTOCOL {
  EFI_LOAD_FILE LoadFile;
};
