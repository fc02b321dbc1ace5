// Names of devices from their device paths (legacy devices of the BBS table) and of the drives
// behind hard-drive boot options (SATA port and model), shown in the boot lists of setup and
// POST. The names live in memory only: no Boot#### variable is ever written with them.
#pragma once

#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/LegacyBios.h"
#include "platform/Uefi.h"
#include "post/BootOptions.h"

// A name holds at most this many characters with its terminator.
#define DEVICE_NAME_CHARS 51
#define DRIVE_MODEL_CHARS 100
// GetSataPort's answer when the drive has no port number.
#define SATA_PORT_NONE 255

// The name of the last messaging node of the handle's device path that has a name format
// (new pool string), or null. For an ATAPI node the IDENTIFY data of the BBS index in Hdd
// (HddCount records) tells a SATA drive from the IDE channel names.
CHAR16 *GetDeviceNameFromPath(EFI_HANDLE Handle, UINTN BbsIndex, CONST HDD_INFO *Hdd, UINTN HddCount);

// GetWholeDiskHandle is declared with the boot options (post/BootOptions.h).
// The model of the disk as its controller's driver names it (or the nearest parent device's
// driver), trailing blanks cut, into Text (DRIVE_MODEL_CHARS characters). Its length, 0 when
// none is found.
UINTN GetDriveModelText(EFI_HANDLE Disk, CHAR16 *Text);
// The board's SATA port number of the disk (from its Disk Info channel and the controller's PCI
// ids), SATA_PORT_NONE when it has none.
UINT16 GetSataPort(EFI_HANDLE Disk);
// The shown name of a hard-drive boot option: with the SATA port and model, or with "(Drive
// not present)" when its partition has no file system (new pool string); null when the path
// does not lead to a partition of a disk.
CHAR16 *RenameDriveBootOption(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, CONST CHAR16 *Description);
// RenameDriveBootOptions, the HOOK_BEFORE_SETUP handler that renames every boot option whose
// path begins with a hard-drive node, is declared with the board's hooks (post/BoardHooks.h).
