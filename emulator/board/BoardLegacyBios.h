// The emulated board's Compatibility Support Module: the Legacy BIOS protocol with a BBS table
// of the board's legacy boot devices, the onboard network controller and the DVD drive behind
// two of them, and the platform's upkeep of "LegacyDevOrder".
//
// BBS table (kBbsEntryCount entries of 69 bytes, writable in place as the CSM's is), one fixed
// slot per device so that the indices stay when a device is away:
//   0  hard disk  SATA controller 00:17.0, the disk on SATA port 0   "P0: Emulated SATA SSD 500GB"
//   1  hard disk  USB controller 00:14.0, the stick on USB port 0    "USB Flash Disk 1.00"
//   2  CD/DVD     the DVD drive on SATA port 1 (no media; no description: named from its path)
//   3  network    onboard LAN 02:00.0 (no description: named from its MAC address)
//   4-5           empty slots (priority BBS_IGNORE_ENTRY)
// A slot whose device is absent (no disk attached there) is an empty slot too. Used entries
// start unprioritized (0xFFFE), enabled with bootable media; their IBV1/IBV2 words hold the
// device's handle (low and high 32 bits). The description strings sit in legacy memory at
// segment 0xE000 (the emulator maps 0xE0000-0xEFFFF of its own address space for them); when
// that mapping cannot be made, no entry has a description. HddInfo has one record: the SATA
// controller with the port-0 disk's IDENTIFY data.
//
// "LegacyDevOrder" is kept as the platform's boot manager keeps it: at every start its groups
// lose the devices that are absent (a group left empty goes), and present devices that no
// group lists are added to the group of their kind (type, and for hard disks USB or not), or to
// a new group at the end. A value whose groups do not fit it is left as it is.
//
// GetBbsInfo returns the tables; LegacyBoot takes a BBS device path, records the launch
// ("boot: legacy ...", with the BBS entry of the lowest priority below 0xFFFC of that device
// type) and ends the run as a boot unless SetLegacyBootResult gave a status to return.
// Int86 and FarCall86 answer TRUE (carry set); every other member EFI_UNSUPPORTED.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Protocol/LegacyBios.h"

namespace emu::board {

inline constexpr uint16_t kBbsLegacyHardDisk = 0;
inline constexpr uint16_t kBbsUsbStick = 1;
inline constexpr uint16_t kBbsDvdDrive = 2;
inline constexpr uint16_t kBbsNetwork = 3;
inline constexpr uint16_t kBbsEntryCount = 6;

// The onboard LAN's device path: PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/MAC(...), end node
// included; and its MAC address.
std::vector<uint8_t> NetworkDevicePath();
inline constexpr uint8_t kBoardMac[6] = {0x00, 0x1B, 0x21, 0x5A, 0x3C, 0x7E};

// Installs the protocol and the network controller's handle; the disk handles are looked up
// among the attached disks (SATA port 0, USB port 0). A second call starts afresh.
void InstallLegacyBios();
void UninstallLegacyBios();

EFI_LEGACY_BIOS_PROTOCOL *LegacyBios();  // null when not installed
BBS_TABLE *BbsTable();
EFI_HANDLE NetworkControllerHandle();
EFI_HANDLE DvdDriveHandle();
// The DVD drive's device path: PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x1,0xFFFF,0x0), end included.
std::vector<uint8_t> DvdDriveDevicePath();
// The description string of a BBS entry as the driver finds it in legacy memory ("" when the
// entry has none).
std::string BbsDescription(uint16_t index);

// What LegacyBoot answers; std::nullopt (the default): the run ends as a boot.
void SetLegacyBootResult(std::optional<EFI_STATUS> status);

}  // namespace emu::board
