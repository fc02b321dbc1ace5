// The PCI storage controllers behind the emulated disks, and the storage driver that runs them:
//   SATA (AHCI)  PciRoot(0x0)/Pci(0x17,0x0)        id 0x29228086
//   USB (xHCI)   PciRoot(0x0)/Pci(0x14,0x0)        id 0x000D1B36
//   NVMe         PciRoot(0x0)/Pci(0x1D,0x0)/Pci(0x0,0x0)  id 0x00101B36
// Each controller handle carries its device path and a PCI I/O protocol over a 256-byte
// configuration space (vendor and device id at 0, class code at 9) with its location. The
// storage driver (a handle with Component Name 2, "en-US" and "en") opens each controller's PCI
// I/O by driver and, for every disk on it, by child controller; it names a controller
// ("... Controller") and each of its disks (the disk's model). Every disk handle gets a Disk
// Info protocol: AHCI (WhichIde: the SATA port, device 0; Identify: ATA IDENTIFY data), NVMe
// (Identify: the controller data; WhichIde unsupported) or USB (Inquiry: SCSI inquiry data).
//
// A test may put a bus's controller elsewhere before the bus's first disk attaches (another
// PCI device and function, behind a bridge, with other ids); the disks' device paths follow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace emu::storage {

enum class DiskBus;

struct ControllerSpec {
  int bridgeDevice = -1;     // a PCI bridge at PciRoot/Pci(bridgeDevice, bridgeFunction) first
  uint8_t bridgeFunction = 0;
  uint8_t device = 0;        // the controller's PCI device and function
  uint8_t function = 0;
  uint32_t id = 0;           // device id << 16 | vendor id
  uint32_t classCode = 0;    // base class << 16 | subclass << 8 | programming interface
  std::u16string name;
};

ControllerSpec DefaultController(DiskBus bus);
// Takes effect for the disks attached afterwards (the controller is installed with the bus's
// first disk); ResetControllers goes back to the defaults.
void SetController(DiskBus bus, const ControllerSpec &spec);
void ResetControllers();
const ControllerSpec &Controller(DiskBus bus);
// PciRoot(0x0)[/Pci(bridge)]/Pci(device,function), without the end node.
std::vector<uint8_t> ControllerPathNodes(DiskBus bus);
// The bus's controller handle (installed on demand).
EFI_HANDLE ControllerHandle(DiskBus bus);

// Puts the disk under its bus's controller: Disk Info on the disk, the driver's open by child
// controller. Model: what the driver names the disk.
void AttachDiskToController(EFI_HANDLE disk, DiskBus bus, unsigned port, const std::u16string &model,
                            uint64_t blocks);
void DetachDiskFromController(EFI_HANDLE disk);
// Takes the controller's Disk Info off the disk, for a drive driver that installs its own.
void ReleaseControllerDiskInfo(EFI_HANDLE disk);
// Uninstalls the controllers and the storage driver (the disks are gone).
void UninstallControllers();

}  // namespace emu::storage
