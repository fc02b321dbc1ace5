// The emulated board's storage and network driver with the UEFI Driver Health protocol and
// Component Name 2 (en-US, fr-FR). Its controllers, in this order:
//   kSystemDisk      the system disk's partition (SATA port 0): healthy, or repair required
//                    when the machine asks for it; until the repair the disk's OS loader
//                    "\EFI\Microsoft\Boot\bootmgfw.efi" cannot be loaded
//   kRaidVolume      a RAID volume with one member disk as its child: repair required; the
//                    repair takes five steps of 400 ms with progress notifications
//   kNetworkAdapter  configuration required, with a configuration form set of its own
//   kSerialPort      failed
// Each status that needs attention comes with a message in the driver's string package. The
// driver opens a protocol of every controller by driver (and the RAID volume's as the member's
// child controller), so the handle database tells which driver manages them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Protocol/DriverHealth.h"

namespace emu::board {

enum HealthControllerId { kSystemDisk, kRaidVolume, kNetworkAdapter, kSerialPort, kHealthControllerCount };

inline constexpr EFI_GUID kNetworkConfigFormSetGuid = {0x2d6e43a1, 0x9c7b, 0x4f18, {0xa3, 0x55, 0x1e, 0x80, 0xc4, 0x6b, 0x27, 0x9d}};
inline constexpr const char *kSystemDiskLoaderKey = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
inline constexpr unsigned kRepairSteps = 5;
inline constexpr uint64_t kRepairStepNs = 400'000'000;

struct DriverHealthOptions {
  bool systemDiskNeedsRepair = false;
  // The network adapter's configuration form set goes into the HII database (with the board's
  // own form sets); without it the adapter names no form.
  bool publishForms = true;
};

// Needs the disks (the system disk's partition) and the HII database in place.
void InstallDriverHealth(const DriverHealthOptions &options = {});
void UninstallDriverHealth();

EFI_HANDLE DriverHealthDriverHandle();
EFI_HANDLE HealthControllerHandle(HealthControllerId id);
EFI_HANDLE RaidMemberHandle();
EFI_HII_HANDLE NetworkConfigHiiHandle();
EFI_DRIVER_HEALTH_STATUS HealthStatus(HealthControllerId id);
void SetHealthStatus(HealthControllerId id, EFI_DRIVER_HEALTH_STATUS status);
// Repairs carried out, and the progress values (value, limit) notified, in order.
unsigned RepairCount();
const std::vector<std::pair<uint64_t, uint64_t>> &RepairProgress();

}  // namespace emu::board
