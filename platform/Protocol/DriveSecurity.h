// Drive-security protocol of the firmware's drive driver: one instance per hard drive that
// supports a security feature set like ATA's (user and master passwords, locked and frozen
// states, a limited number of unlock attempts). The driver announces that its drives are
// ready by installing the ready protocol (no interface). This system only calls the members
// below; after the seven function slots come the driver's data.
#pragma once

#include "platform/UefiTables.h"

inline EFI_GUID gDriveSecurityProtocolGuid = {0xf4f63529, 0x281e, 0x4040, {0xa3, 0x13, 0xc1, 0xd6, 0x76, 0x63, 0x84, 0xbe}};
inline EFI_GUID gDriveSecurityReadyProtocolGuid = {0xad77ae29, 0x4c20, 0x4fdd, {0x85, 0x04, 0x81, 0x76, 0x61, 0x9b, 0x67, 0x6a}};
// Installed by this system (no interface): on every handle announced as ready, once handled,
// and on one handle of its own after every announcement (reinstalled on later ones).
inline EFI_GUID gDriveSecurityHandledProtocolGuid = {0x1fd29be6, 0x70d0, 0x42a4, {0xa6, 0xe7, 0xe5, 0xd1, 0x0e, 0x6a, 0xc3, 0x76}};
inline EFI_GUID gDriveSecurityDoneProtocolGuid = {0x6de538e4, 0xe391, 0x4881, {0x80, 0x6c, 0xc8, 0xf9, 0x66, 0xfb, 0xee, 0x35}};

// QueryStatus bits.
#define DRIVE_SECURITY_SUPPORTED 0x0001u
#define DRIVE_SECURITY_ENABLED 0x0002u
#define DRIVE_SECURITY_LOCKED 0x0004u
#define DRIVE_SECURITY_FROZEN 0x0008u
#define DRIVE_SECURITY_COUNT_EXPIRED 0x0010u   // too many refused unlocks since power-on

// QueryPasswordFlags bits.
#define DRIVE_PASSWORD_FLAG_MASTER_USABLE 0x00010000u   // the master password can unlock the drive
#define DRIVE_PASSWORD_FLAG_MASTER_CHANGED 0x00020000u  // a master password other than the factory one is set

// Which password a call is about.
#define DRIVE_PASSWORD_USER 0
#define DRIVE_PASSWORD_MASTER 1

// Password buffers: the characters as single bytes, letters upper-cased, zero-filled after
// the text; at most 32 characters and a terminating zero.
#define DRIVE_PASSWORD_MAX_CHARS 32
#define DRIVE_PASSWORD_BUFFER_SIZE 33

// Bus of the drive (the Kind field).
#define DRIVE_BUS_KIND_AHCI 0
#define DRIVE_BUS_KIND_IDE 1   // the drive sits on an IDE channel (Disk Info tells which)
#define DRIVE_BUS_KIND_RAID 2

struct DRIVE_SECURITY_PROTOCOL;

typedef EFI_STATUS(EFIAPI *DRIVE_SECURITY_QUERY_STATUS)(IN DRIVE_SECURITY_PROTOCOL *This, OUT UINT16 *Status);
typedef EFI_STATUS(EFIAPI *DRIVE_SECURITY_SET_PASSWORD)(IN DRIVE_SECURITY_PROTOCOL *This, IN UINT16 Control,
                                                        IN UINT8 *Password, IN UINT16 RevisionCode);
// Any failure means the password was refused.
typedef EFI_STATUS(EFIAPI *DRIVE_SECURITY_UNLOCK)(IN DRIVE_SECURITY_PROTOCOL *This, IN UINT16 Control,
                                                  IN UINT8 *Password);
typedef EFI_STATUS(EFIAPI *DRIVE_SECURITY_DISABLE_PASSWORD)(IN DRIVE_SECURITY_PROTOCOL *This, IN UINT16 Control,
                                                            IN UINT8 *Password);
// Freezes the drive's security state until its next power-on; succeeds only on a drive that
// is not locked. A frozen drive takes no further password command.
typedef EFI_STATUS(EFIAPI *DRIVE_SECURITY_FREEZE_LOCK)(IN DRIVE_SECURITY_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *DRIVE_SECURITY_QUERY_PASSWORD_FLAGS)(IN DRIVE_SECURITY_PROTOCOL *This, OUT UINT32 *Flags);

struct DRIVE_SECURITY_PROTOCOL {
  DRIVE_SECURITY_QUERY_STATUS QueryStatus;                // slot 0
  DRIVE_SECURITY_SET_PASSWORD SetPassword;                // slot 1
  DRIVE_SECURITY_UNLOCK UnlockWithPassword;               // slot 2
  DRIVE_SECURITY_DISABLE_PASSWORD DisablePassword;        // slot 3
  DRIVE_SECURITY_FREEZE_LOCK FreezeLock;                  // slot 4
  VOID *Reserved5;                                        // slot 5, not called
  DRIVE_SECURITY_QUERY_PASSWORD_FLAGS QueryPasswordFlags; // slot 6
  UINT32 Kind;                                            // DRIVE_BUS_KIND_*
  // Written by this system when it takes the drive on: where its count of secured drives and
  // the address of its list of them live, so that the driver can read them. The list holds no
  // password.
  UINT16 *SecuredDriveCount;
  VOID **SecuredDriveList;
};
static_assert(offsetof(DRIVE_SECURITY_PROTOCOL, QueryPasswordFlags) == 6 * sizeof(VOID *));
static_assert(offsetof(DRIVE_SECURITY_PROTOCOL, Kind) == 7 * sizeof(VOID *));
