// The drive command protocol of another firmware driver, as far as the reset handler uses it:
// after 88 bytes the head of a singly linked list of drive records (each record's next link
// lies 920 bytes into it, its IDENTIFY data 35 bytes into it), and after 176 bytes a member
// that sends an ATA command block to one drive. The head and every link point at the next
// record's start; null ends the list.
#pragma once

#include "platform/Uefi.h"

inline EFI_GUID gDriveCommandProtocolGuid = {0xb2fa4764, 0x3b6e, 0x43d3, {0x91, 0xdf, 0x87, 0xd1, 0x5a, 0x3e, 0x56, 0x68}};

#define DRIVE_RECORD_IDENTIFY_OFFSET 35
#define DRIVE_RECORD_NEXT_OFFSET 920

// The 49-byte command block of the send member.
#pragma pack(push, 1)
typedef struct {
  UINT8 Reserved0[12];
  UINT8 Features;        // byte 12
  UINT8 Reserved1;
  UINT16 SectorCount;    // bytes 14-15
  UINT8 Reserved2[7];
  UINT8 Command;         // byte 23
  UINT8 Reserved3[25];
} ATA_COMMAND_BLOCK;
#pragma pack(pop)
static_assert(sizeof(ATA_COMMAND_BLOCK) == 49);

typedef EFI_STATUS(EFIAPI *DRIVE_COMMAND_SEND)(VOID *DriveRecord, ATA_COMMAND_BLOCK *Command);

typedef struct {
  UINT8 Reserved0[88];
  UINT8 *DriveList;               // offset 88: the first drive record, or null
  UINT8 Reserved1[80];
  DRIVE_COMMAND_SEND SendCommand; // offset 176
} DRIVE_COMMAND_PROTOCOL;
static_assert(__builtin_offsetof(DRIVE_COMMAND_PROTOCOL, DriveList) == 88);
static_assert(__builtin_offsetof(DRIVE_COMMAND_PROTOCOL, SendCommand) == 176);

// ATA SET FEATURES (0xEF), subcommand 0x90 "disable a Serial ATA feature", feature 6: software
// settings preservation.
#define ATA_COMMAND_SET_FEATURES 0xEF
#define ATA_FEATURE_DISABLE_SATA_FEATURE 0x90
#define ATA_SATA_FEATURE_SETTINGS_PRESERVATION 6
// Drives visited per protocol at most: the list belongs to another driver.
#define DRIVE_COMMAND_MAX_DRIVES 64
