// Disk Info protocol (PI specification): the controller's view of one attached drive. This
// system reads the ATA IDENTIFY data (the drive's model name) and the IDE channel.
#pragma once

#include "platform/UefiTables.h"

inline EFI_GUID gEfiDiskInfoProtocolGuid = {0xd432a67f, 0x14dc, 0x484b, {0xb3, 0xbb, 0x3f, 0x02, 0x91, 0x84, 0x93, 0x27}};
// Values of the Interface field.
inline EFI_GUID gEfiDiskInfoIdeInterfaceGuid = {0x5e948fe3, 0x26d3, 0x42b5, {0xaf, 0x17, 0x61, 0x02, 0x87, 0x18, 0x8d, 0xec}};
inline EFI_GUID gEfiDiskInfoAhciInterfaceGuid = {0x9e498932, 0x4abc, 0x45af, {0xa3, 0x4d, 0x02, 0x47, 0x78, 0x7b, 0xe7, 0xc6}};
inline EFI_GUID gEfiDiskInfoScsiInterfaceGuid = {0x08f74baa, 0xea36, 0x41d9, {0x95, 0x21, 0x21, 0xa7, 0x0f, 0x87, 0x80, 0xbc}};
inline EFI_GUID gEfiDiskInfoUsbInterfaceGuid = {0xcb871572, 0xc11a, 0x47b5, {0xb4, 0x92, 0x67, 0x5e, 0xaf, 0xa7, 0x77, 0x27}};
inline EFI_GUID gEfiDiskInfoNvmeInterfaceGuid = {0x3ab14680, 0x5d3f, 0x4a4d, {0xbc, 0xdc, 0xcc, 0x38, 0x00, 0x18, 0xc7, 0xf7}};

// ATA IDENTIFY DEVICE data: 256 words; the model number is words 27-46, two characters per
// word with the first one in the high byte, padded with blanks.
#define ATA_IDENTIFY_DATA_SIZE 512
#define ATA_IDENTIFY_MODEL_OFFSET 54
#define ATA_IDENTIFY_MODEL_LENGTH 40

struct EFI_DISK_INFO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_INQUIRY)(IN EFI_DISK_INFO_PROTOCOL *This, IN OUT VOID *InquiryData,
                                                  IN OUT UINT32 *InquiryDataSize);
// EFI_BUFFER_TOO_SMALL with the size needed in *IdentifyDataSize.
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_IDENTIFY)(IN EFI_DISK_INFO_PROTOCOL *This, IN OUT VOID *IdentifyData,
                                                   IN OUT UINT32 *IdentifyDataSize);
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_SENSE_DATA)(IN EFI_DISK_INFO_PROTOCOL *This, IN OUT VOID *SenseData,
                                                     IN OUT UINT32 *SenseDataSize, OUT UINT8 *SenseDataNumber);
// EFI_UNSUPPORTED when the drive is not on an IDE channel.
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_WHICH_IDE)(IN EFI_DISK_INFO_PROTOCOL *This, OUT UINT32 *IdeChannel,
                                                    OUT UINT32 *IdeDevice);

struct EFI_DISK_INFO_PROTOCOL {
  EFI_GUID Interface;
  EFI_DISK_INFO_INQUIRY Inquiry;
  EFI_DISK_INFO_IDENTIFY Identify;
  EFI_DISK_INFO_SENSE_DATA SenseData;
  EFI_DISK_INFO_WHICH_IDE WhichIde;
};
