// Emulated disks: a host folder or an image file per disk, fixed (on SATA or NVMe) or removable
// (on USB). Each disk sits under its bus's PCI controller (emulator/storage/Controllers.h),
// which gives it a Disk Info protocol and names its model. Each disk gets a whole-disk handle (device path, Block I/O, Disk I/O); a folder disk
// also gets one partition handle below it (device path ending in a hard-drive node, Block I/O
// with LogicalPartition set, Disk I/O, Simple File System over the folder), and an image file
// gets a partition handle for every GPT or MBR partition it holds (no file system).
//
// Device paths:
//   fixed, SATA port p:       PciRoot(0x0)/Pci(0x17,0x0)/Sata(p,0xFFFF,0x0)
//   fixed, NVMe port p:       PciRoot(0x0)/Pci(0x1D,0x0)/Pci(0x0,0x0)/NVMe(p+1,0)
//   removable, USB port p:    PciRoot(0x0)/Pci(0x14,0x0)/USB(p,0x0)
// (the controllers' part as Controllers.h places them).
//   folder disk partition:    <disk>/HD(1,GPT,<signature>,0x800,...) on SATA,
//                             <disk>/HD(1,MBR,<signature>,0x800,...) on USB
// Signatures are fixed per bus and port (PartitionNode), so a boot option written for a port
// finds the same partition on every run.
//
// A folder disk presents a synthetic block device of kFixedDiskBlocks or kUsbDiskBlocks
// 512-byte blocks: a protective MBR and GPT (SATA) or an MBR (USB) describing the one
// partition, zeros elsewhere; block writes are kept in memory for the run. An image file
// presents its own bytes as 512-byte blocks (a partial last block reads as zeros past the end
// of the file); writes go to the file unless it is read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace emu::storage {

enum class DiskBus { kSata, kUsb, kNvme };

inline constexpr uint32_t kDiskBlockSize = 512;
inline constexpr uint64_t kFixedDiskBlocks = 976773168;  // a 500 GB disk
inline constexpr uint64_t kUsbDiskBlocks = 30031872;     // a 16 GB stick
inline constexpr uint64_t kFolderPartitionStart = 2048;

struct DiskSpec {
  std::string folder;      // a folder disk, or
  std::string imageFile;   // an image file disk
  bool removable = false;  // USB instead of SATA
  bool nvme = false;       // NVMe instead of SATA (a fixed disk)
  bool readOnly = false;
  std::u16string volumeLabel;  // folder disks: the file system's label
  // Removable disks are USB sticks with a USB I/O protocol: the serial number they report
  // (none given: DefaultUsbSerial of the port; empty: no serial string).
  std::optional<std::u16string> usbSerial;
  int port = -1;           // a free port of the bus; -1: the next free one
  std::u16string model;    // what the storage driver names it; empty: the bus's default
};

struct DiskInfo {
  EFI_HANDLE diskHandle = nullptr;
  EFI_HANDLE fileSystemHandle = nullptr;     // folder disks only
  std::vector<EFI_HANDLE> partitionHandles;  // every partition child
  DiskBus bus = DiskBus::kSata;
  unsigned port = 0;
  std::string hostPath;
  std::vector<uint8_t> devicePath;           // of the whole disk, end node included
};

// The model a disk of the bus is named by default.
std::u16string DefaultDiskModel(DiskBus bus);
// Attaches a disk on the next free port of its bus (or the port asked for); nullptr (and a trace line) when the folder
// or the file cannot be used. Returns the whole-disk handle.
EFI_HANDLE AttachDisk(const DiskSpec &spec);
// Uninstalls the disk's handles (open files of a folder disk are closed). False for a handle
// that is not a whole-disk handle of ours.
bool DetachDisk(EFI_HANDLE diskHandle);
void DetachAllDisks();
std::vector<DiskInfo> ListDisks();
const DiskInfo *FindDisk(EFI_HANDLE diskHandle);

// Media changes of a removable disk: absent media answers EFI_NO_MEDIA; every change bumps the
// media id. False for an unknown or fixed disk.
bool SetMediaPresent(EFI_HANDLE diskHandle, bool present);

// Media access of a disk locked by its security feature set fails (Block I/O, Disk I/O, the
// folder's file system) until it is unlocked. False for an unknown disk.
bool SetDiskSecurityLocked(EFI_HANDLE diskHandle, bool locked);

// Device-path builders (each result ends with the end node unless noted).
std::vector<uint8_t> DiskDevicePath(DiskBus bus, unsigned port);
// The hard-drive node (42 bytes, no end node) of a folder disk's partition on that port.
std::vector<uint8_t> PartitionNode(DiskBus bus, unsigned port);
// A file-path media node (no end node) holding `path` ("\EFI\BOOT\BOOTX64.EFI").
std::vector<uint8_t> FilePathNode(const std::u16string &path);
// Appends `node` (no end node) to `path` (with its end node).
std::vector<uint8_t> AppendNode(const std::vector<uint8_t> &path, const std::vector<uint8_t> &node);

}  // namespace emu::storage
