// The emulated board's Compatibility Support Module: the Legacy BIOS protocol with a BBS table
// of the board's legacy boot devices, and the onboard network controller behind one of them.
//
// BBS table (kBbsEntryCount entries of 69 bytes, writable in place as the CSM's is):
//   0  hard disk  SATA controller 00:17.0, the disk on SATA port 0
//   1  hard disk  USB controller 00:14.0, the stick on USB port 0 (USB sticks boot as disks)
//   2  network    onboard LAN 02:00.0
//   3-5           empty slots (priority BBS_IGNORE_ENTRY)
// Used entries start unprioritized (0xFFFE), enabled with bootable media; their IBV1/IBV2
// words hold the device's handle (low and high 32 bits; 0 when the disk is not attached). No
// entry has a description string (segment:offset 0:0), so names come from device paths.
// HddInfo has one record: the SATA controller with the port-0 disk's IDENTIFY data.
//
// GetBbsInfo returns the tables; LegacyBoot takes a BBS device path, records the launch
// ("boot: legacy ...", with the BBS entry of the lowest priority below 0xFFFC of that device
// type) and ends the run as a boot unless SetLegacyBootResult gave a status to return.
// Int86 and FarCall86 answer TRUE (carry set); every other member EFI_UNSUPPORTED.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Protocol/LegacyBios.h"

namespace emu::board {

inline constexpr uint16_t kBbsLegacyHardDisk = 0;
inline constexpr uint16_t kBbsUsbStick = 1;
inline constexpr uint16_t kBbsNetwork = 2;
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

// What LegacyBoot answers; std::nullopt (the default): the run ends as a boot.
void SetLegacyBootResult(std::optional<EFI_STATUS> status);

}  // namespace emu::board
