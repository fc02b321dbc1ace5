/*
 * Attaches emulated disks backed by a host folder or an image file and exposes them as firmware
 * handles. AttachDisk picks bus and port, builds the block device, installs the whole-disk
 * protocols, registers the disk with its controller and then adds a handle per partition; a folder
 * disk also gets a file system on its first partition. A static State owns the disks, whose
 * volumes and paths back the installed interfaces, so a disk is uninstalled before it is erased.
 * The remaining functions look up attached disks by handle or change their lock and media state.
 */
#include "emulator/storage/Disks.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/storage/BlockIo.h"
#include "emulator/storage/Controllers.h"
#include "emulator/storage/SimpleFileSystem.h"
#include "emulator/storage/UsbDevices.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/SimpleFileSystem.h"

namespace emu::storage {

namespace {

// The emulated disk driver: agent of the Disk I/O opens that tie partitions to their disk.
constexpr EFI_GUID kDiskDriverGuid = {0x7D3E5A91, 0x0C2B, 0x4F6A, {0x8E, 0x14, 0x6B, 0x2D, 0x90, 0xA7, 0x3C, 0x51}};

// Can be moved while installed: the volume sits behind a pointer and a moved vector keeps its
// buffer, so the addresses given to the core do not change.
struct Partition {
  EFI_HANDLE handle = nullptr;
  std::unique_ptr<BlockVolume> volume;
  std::vector<uint8_t> path;
};

struct Disk {
  DiskInfo info;
  // Shared by the whole-disk volume and the partition volumes, so state set on the device concerns
  // them all.
  std::shared_ptr<BlockDevice> device;
  std::unique_ptr<BlockVolume> whole;
  std::vector<Partition> partitions;
  // The deleter is a function pointer, so assigning a volume brings its deleter along.
  std::unique_ptr<FolderVolume, void (*)(FolderVolume *)> fileSystem{nullptr, nullptr};
  // The first partition's handle on a folder disk, null on an image disk; UninstallDisk uses it to
  // tell which partition carries the file system.
  EFI_HANDLE fileSystemHandle = nullptr;
  bool removable = false;
};

struct State {
  // Held by pointer so that growing the vector does not move a Disk, whose path buffer and info
  // others point to.
  std::vector<std::unique_ptr<Disk>> disks;
  EFI_HANDLE driverHandle = nullptr;
};

State &S() {
  static State state;
  return state;
}

EFI_BOOT_SERVICES *Bs() { return core::BootServices(); }

EFI_HANDLE DriverHandle() {
  State &s = S();
  if (s.driverHandle && core::IsValidHandle(s.driverHandle)) return s.driverHandle;
  s.driverHandle = nullptr;
  EFI_GUID guid = kDiskDriverGuid;
  // The GUID is installed with a null interface: it is there to give the driver a handle that can
  // act as agent in OpenProtocol.
  Bs()->InstallProtocolInterface(&s.driverHandle, &guid, EFI_NATIVE_INTERFACE, nullptr);
  return s.driverHandle;
}

void AppendBytes(std::vector<uint8_t> &out, const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  out.insert(out.end(), b, b + n);
}

std::vector<uint8_t> EndNode() { return {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0}; }

// Built from bus, port and kind alone, so the same slot gets the same GUIDs on each attach. Kind 1
// is the partition's, used in both the GPT and the device path; kind 0 goes to the GPT beside it.
EFI_GUID SignatureGuid(DiskBus bus, unsigned port, uint8_t kind) {
  return {0x5AE0D1A0u + kind, 0x3C55, 0x4B8E, {0x9D, 0x27, 0x8A, 0x61, 0xC0, 0xF3, static_cast<uint8_t>(bus), static_cast<uint8_t>(port)}};
}

uint32_t MbrSignature(unsigned port) { return 0x5AE0D100u + port; }

uint64_t FolderDiskBlocks(DiskBus bus) { return bus == DiskBus::kUsb ? kUsbDiskBlocks : kFixedDiskBlocks; }

// The one partition of a folder disk: GPT on SATA (the last usable block is 34 from the end),
// MBR to the end of the stick on USB.
uint64_t FolderPartitionBlocks(DiskBus bus) {
  const uint64_t blocks = FolderDiskBlocks(bus);
  // Counts both ends. With 1000 blocks and a start at 40, the last usable GPT block is 966, giving
  // 966 - 40 + 1 = 927 blocks; the MBR case runs to block 999 and gives 960.
  return bus == DiskBus::kUsb ? blocks - kFolderPartitionStart : blocks - 34 - kFolderPartitionStart + 1;
}

std::vector<uint8_t> HardDriveNode(const FoundPartition &p) {
  HARDDRIVE_DEVICE_PATH hd{};
  hd.Header = {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, {sizeof hd, 0}};
  hd.PartitionNumber = p.number;
  hd.PartitionStart = p.start;
  hd.PartitionSize = p.blocks;
  std::memcpy(hd.Signature, p.signature, 16);
  hd.MBRType = p.mbrType;
  hd.SignatureType = p.signatureType;
  std::vector<uint8_t> out;
  AppendBytes(out, &hd, sizeof hd);
  return out;
}

// Describes the partition for both the on-disk table and the device path node, which must agree on
// start, size and signature for the path to match the disk.
FoundPartition FolderPartition(DiskBus bus, unsigned port) {
  FoundPartition p{1, kFolderPartitionStart, FolderPartitionBlocks(bus), 0, 0, {}};
  if (bus == DiskBus::kUsb) {
    p.mbrType = MBR_TYPE_PCAT;
    p.signatureType = SIGNATURE_TYPE_MBR;
    const uint32_t sig = MbrSignature(port);
    // An MBR signature fills 4 of the 16 bytes; the rest stay zero from the initializer.
    std::memcpy(p.signature, &sig, 4);
  } else {
    p.mbrType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    p.signatureType = SIGNATURE_TYPE_GUID;
    const EFI_GUID guid = SignatureGuid(bus, port, 1);
    std::memcpy(p.signature, &guid, 16);
  }
  return p;
}

bool PortUsed(DiskBus bus, unsigned port) {
  for (const auto &d : S().disks)
    if (d->info.bus == bus && d->info.port == port) return true;
  return false;
}

// Returns the lowest free port on the bus: with 0 and 2 taken it gives 1, so ports of detached
// disks are used again.
unsigned NextPort(DiskBus bus) {
  unsigned port = 0;
  for (bool used = true; used; ++port) {
    used = false;
    for (const auto &d : S().disks)
      if (d->info.bus == bus && d->info.port == port) used = true;
    if (!used) return port;
  }
  return port;
}

// The whole disk must be installed already, as its handle is the parent in the open below. On
// failure nothing is recorded and the volume is freed on return.
EFI_STATUS InstallPartition(Disk &disk, const FoundPartition &found) {
  Partition part;
  part.volume = CreateBlockVolume(disk.device, found.start, found.blocks, disk.removable, true);
  part.path = AppendNode(disk.info.devicePath, HardDriveNode(found));
  EFI_STATUS status = Bs()->InstallMultipleProtocolInterfaces(
      &part.handle, &gEfiDevicePathProtocolGuid, part.path.data(), &gEfiBlockIoProtocolGuid,
      &part.volume->blockIo.protocol, &gEfiDiskIoProtocolGuid, &part.volume->diskIo.protocol, nullptr);
  if (status != EFI_SUCCESS) return status;
  void *iface = nullptr;
  // Opens the parent disk's Disk I/O with the partition as child controller, which is how the
  // partition shows up as a child of the disk.
  Bs()->OpenProtocol(disk.info.diskHandle, &gEfiDiskIoProtocolGuid, &iface, DriverHandle(), part.handle,
                     EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  disk.info.partitionHandles.push_back(part.handle);
  disk.partitions.push_back(std::move(part));
  return EFI_SUCCESS;
}

// Takes off what AttachDisk installed, children before the disk. Memory is not freed here; the
// caller erases the Disk afterwards.
void UninstallDisk(Disk &disk) {
  EFI_BOOT_SERVICES *bs = Bs();
  if (!bs) return;
  // Done while the disk handle is still valid, because Disk Info and the controller's child open
  // are tied to it.
  DetachDiskFromController(disk.info.diskHandle);
  EFI_HANDLE agent = S().driverHandle;
  for (Partition &p : disk.partitions) {
    // A partition whose handle the core no longer knows has nothing left to take off.
    if (!core::IsValidHandle(p.handle)) continue;
    if (agent && core::IsValidHandle(agent)) {
      bs->CloseProtocol(disk.info.diskHandle, &gEfiDiskIoProtocolGuid, agent, p.handle);
      // This open exists just on the partition with the file system, where AttachDisk made it by
      // driver.
      bs->CloseProtocol(p.handle, &gEfiDiskIoProtocolGuid, agent, p.handle);
    }
    if (p.handle == disk.fileSystemHandle && disk.fileSystem)
      bs->UninstallProtocolInterface(p.handle, &gEfiSimpleFileSystemProtocolGuid, FolderVolumeProtocol(*disk.fileSystem));
    bs->UninstallMultipleProtocolInterfaces(p.handle, &gEfiDevicePathProtocolGuid, p.path.data(),
                                            &gEfiBlockIoProtocolGuid, &p.volume->blockIo.protocol,
                                            &gEfiDiskIoProtocolGuid, &p.volume->diskIo.protocol, nullptr);
  }
  if (core::IsValidHandle(disk.info.diskHandle)) {
    UninstallUsbIo(disk.info.diskHandle);
    if (agent && core::IsValidHandle(agent))
      bs->CloseProtocol(disk.info.diskHandle, &gEfiDiskIoProtocolGuid, agent, disk.info.diskHandle);
    bs->UninstallMultipleProtocolInterfaces(disk.info.diskHandle, &gEfiDevicePathProtocolGuid,
                                            disk.info.devicePath.data(), &gEfiBlockIoProtocolGuid,
                                            &disk.whole->blockIo.protocol, &gEfiDiskIoProtocolGuid,
                                            &disk.whole->diskIo.protocol, nullptr);
  }
}

}  // namespace

std::vector<uint8_t> DiskDevicePath(DiskBus bus, unsigned port) {
  // Starts from the controller's nodes, so a controller moved with SetController changes the
  // disk's path too.
  std::vector<uint8_t> path = ControllerPathNodes(bus);
  if (bus == DiskBus::kUsb) {
    USB_DEVICE_PATH usb{{MESSAGING_DEVICE_PATH, MSG_USB_DP, {sizeof usb, 0}}, static_cast<UINT8>(port), 0};
    AppendBytes(path, &usb, sizeof usb);
  } else if (bus == DiskBus::kNvme) {
    NVME_NAMESPACE_DEVICE_PATH nvme{};
    nvme.Header = {MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, {sizeof nvme, 0}};
    // Namespace ids count from 1, so port 0 is namespace 1.
    nvme.NamespaceId = port + 1;
    AppendBytes(path, &nvme, sizeof nvme);
  } else {
    // 0xFFFF in the multiplier field means the disk is attached directly to the port.
    SATA_DEVICE_PATH sata{{MESSAGING_DEVICE_PATH, MSG_SATA_DP, {sizeof sata, 0}}, static_cast<UINT16>(port), 0xFFFF, 0};
    AppendBytes(path, &sata, sizeof sata);
  }
  std::vector<uint8_t> end = EndNode();
  path.insert(path.end(), end.begin(), end.end());
  return path;
}

std::u16string DefaultDiskModel(DiskBus bus) {
  switch (bus) {
    case DiskBus::kUsb: return u"USB Flash Disk";
    case DiskBus::kNvme: return u"Emulated NVMe SSD 500GB";
    case DiskBus::kSata:
    default: return u"Emulated SATA SSD 500GB";
  }
}

// Matches the node AttachDisk gives the partition of a folder disk on the same bus and port,
// without a disk having to be attached.
std::vector<uint8_t> PartitionNode(DiskBus bus, unsigned port) { return HardDriveNode(FolderPartition(bus, port)); }

std::vector<uint8_t> FilePathNode(const std::u16string &path) {
  // The 4-byte header plus the text with its terminator, two bytes a character: a 4-character path
  // gives 4 + 5 * 2 = 14. The total has to fit the 16-bit length field.
  const size_t length = 4 + (path.size() + 1) * 2;
  std::vector<uint8_t> node = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<uint8_t>(length & 0xFF),
                               static_cast<uint8_t>(length >> 8)};
  AppendBytes(node, path.c_str(), (path.size() + 1) * 2);
  return node;
}

std::vector<uint8_t> AppendNode(const std::vector<uint8_t> &path, const std::vector<uint8_t> &node) {
  // Drops the last 4 bytes as the old end node, so the path passed in must have one. A 32-byte
  // SATA disk path and a 42-byte partition node give 28 + 42 + 4 = 74 bytes.
  std::vector<uint8_t> out(path.begin(), path.size() >= 4 ? path.end() - 4 : path.end());
  out.insert(out.end(), node.begin(), node.end());
  std::vector<uint8_t> end = EndNode();
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

EFI_HANDLE AttachDisk(const DiskSpec &spec) {
  if (!Bs()) return nullptr;
  const bool folder = !spec.folder.empty();
  // True when both sources are given or neither is; exactly one is accepted.
  if (folder == !spec.imageFile.empty()) {
    Trace("disk", "a disk needs a folder or an image file");
    return nullptr;
  }
  auto disk = std::make_unique<Disk>();
  disk->removable = spec.removable;
  // Removable takes precedence over nvme.
  disk->info.bus = spec.removable ? DiskBus::kUsb : spec.nvme ? DiskBus::kNvme : DiskBus::kSata;
  // A negative port asks for the next free one, and a port already in use on the bus is replaced
  // the same way.
  disk->info.port = spec.port >= 0 && !PortUsed(disk->info.bus, static_cast<unsigned>(spec.port))
                        ? static_cast<unsigned>(spec.port)
                        : NextPort(disk->info.bus);
  disk->info.hostPath = folder ? spec.folder : spec.imageFile;
  // Has to be final before the install below, since the core is given the address of these bytes.
  disk->info.devicePath = DiskDevicePath(disk->info.bus, disk->info.port);
  const DiskBus bus = disk->info.bus;
  const unsigned port = disk->info.port;

  std::vector<FoundPartition> partitions;
  if (folder) {
    FolderVolumeOptions fo;
    fo.root = spec.folder;
    fo.readOnly = spec.readOnly;
    fo.label = spec.volumeLabel;
    fo.volumeBytes = FolderPartitionBlocks(bus) * kDiskBlockSize;
    disk->fileSystem = CreateFolderVolume(fo);
    if (!disk->fileSystem) {
      Trace("disk", "%s is not a folder", spec.folder.c_str());
      return nullptr;
    }
    const FoundPartition p = FolderPartition(bus, port);
    auto layout = bus == DiskBus::kUsb ? MbrLayout(MbrSignature(port), p.start, p.blocks)
                                       : GptLayout(FolderDiskBlocks(bus), p.start, p.blocks, SignatureGuid(bus, port, 0),
                                                   SignatureGuid(bus, port, 1));
    // The block device serves the partition table from the layout, while the files themselves are
    // reached through the folder volume created above.
    disk->device = std::make_shared<SyntheticDevice>(FolderDiskBlocks(bus), spec.readOnly, std::move(layout));
    partitions.push_back(p);
  } else {
    std::shared_ptr<BlockDevice> device = ImageFileDevice::Open(spec.imageFile, spec.readOnly);
    if (!device) {
      Trace("disk", "cannot use %s as a disk image", spec.imageFile.c_str());
      return nullptr;
    }
    disk->device = device;
    partitions = ReadPartitions(*device);
  }
  disk->whole = CreateBlockVolume(disk->device, 0, disk->device->BlockCount(), spec.removable, false);
  EFI_STATUS status = Bs()->InstallMultipleProtocolInterfaces(
      &disk->info.diskHandle, &gEfiDevicePathProtocolGuid, disk->info.devicePath.data(), &gEfiBlockIoProtocolGuid,
      &disk->whole->blockIo.protocol, &gEfiDiskIoProtocolGuid, &disk->whole->diskIo.protocol, nullptr);
  if (status != EFI_SUCCESS) {
    Trace("disk", "installing %s failed", disk->info.hostPath.c_str());
    return nullptr;
  }
  if (bus == DiskBus::kUsb) InstallUsbIo(disk->info.diskHandle, spec.usbSerial.value_or(DefaultUsbSerial(port)));
  // The partition driver holds the disk's Disk I/O; each child holds it as its child controller.
  void *iface = nullptr;
  // With this open the disk driver manages the whole disk; UninstallDisk closes it just before
  // removing the disk's protocols.
  Bs()->OpenProtocol(disk->info.diskHandle, &gEfiDiskIoProtocolGuid, &iface, DriverHandle(), disk->info.diskHandle,
                     EFI_OPEN_PROTOCOL_BY_DRIVER);
  AttachDiskToController(disk->info.diskHandle, bus, port, spec.model.empty() ? DefaultDiskModel(bus) : spec.model,
                         disk->device->BlockCount());
  // A partition that cannot be installed is left out, and the disk stays attached with the others.
  for (const FoundPartition &p : partitions) InstallPartition(*disk, p);
  if (folder && !disk->partitions.empty()) {
    Partition &p = disk->partitions.front();
    Bs()->InstallProtocolInterface(&p.handle, &gEfiSimpleFileSystemProtocolGuid, EFI_NATIVE_INTERFACE,
                                   FolderVolumeProtocol(*disk->fileSystem));
    // The file-system driver holds the partition's Disk I/O.
    Bs()->OpenProtocol(p.handle, &gEfiDiskIoProtocolGuid, &iface, DriverHandle(), p.handle, EFI_OPEN_PROTOCOL_BY_DRIVER);
    disk->fileSystemHandle = p.handle;
    disk->info.fileSystemHandle = p.handle;
  }
  Trace("disk", "%s %s on %s port %u (%zu partitions)", folder ? "folder" : "image", disk->info.hostPath.c_str(),
        bus == DiskBus::kUsb ? "USB" : bus == DiskBus::kNvme ? "NVMe" : "SATA", port, disk->partitions.size());
  // Read before the move below empties the pointer.
  EFI_HANDLE handle = disk->info.diskHandle;
  S().disks.push_back(std::move(disk));
  return handle;
}

bool DetachDisk(EFI_HANDLE diskHandle) {
  auto &disks = S().disks;
  for (auto it = disks.begin(); it != disks.end(); ++it) {
    if ((*it)->info.diskHandle != diskHandle) continue;
    // Must precede the erase, which frees the volumes and paths behind the installed interfaces.
    UninstallDisk(**it);
    Trace("disk", "detached %s", (*it)->info.hostPath.c_str());
    disks.erase(it);
    return true;
  }
  return false;
}

// The disks go first because they are children of the controllers; the driver handle goes last
// because closing their opens needs it as agent.
void DetachAllDisks() {
  State &s = S();
  while (!s.disks.empty()) DetachDisk(s.disks.back()->info.diskHandle);
  UninstallControllers();
  ResetControllers();
  if (s.driverHandle && Bs() && core::IsValidHandle(s.driverHandle)) {
    EFI_GUID guid = kDiskDriverGuid;
    Bs()->UninstallProtocolInterface(s.driverHandle, &guid, nullptr);
  }
  s.driverHandle = nullptr;
}

std::vector<DiskInfo> ListDisks() {
  std::vector<DiskInfo> out;
  for (const auto &d : S().disks) out.push_back(d->info);
  return out;
}

// The pointer stays valid while the disk is attached, even when other disks come and go.
const DiskInfo *FindDisk(EFI_HANDLE diskHandle) {
  for (const auto &d : S().disks)
    if (d->info.diskHandle == diskHandle) return &d->info;
  return nullptr;
}

bool SetDiskSecurityLocked(EFI_HANDLE diskHandle, bool locked) {
  for (const auto &d : S().disks) {
    if (d->info.diskHandle != diskHandle) continue;
    d->device->securityLocked = locked;
    // The folder volume works on the host folder rather than through the block device, so it has
    // to be told separately.
    if (d->fileSystem) SetFolderVolumeLocked(*d->fileSystem, locked);
    return true;
  }
  return false;
}

// Returns false for a fixed disk as well as for an unknown handle.
bool SetMediaPresent(EFI_HANDLE diskHandle, bool present) {
  for (const auto &d : S().disks) {
    if (d->info.diskHandle != diskHandle) continue;
    if (!d->removable) return false;
    auto change = [&](BlockVolume &v) {
      v.media.MediaPresent = present;
      // Raised on removal and on insertion alike, for the whole disk and its partitions. By the
      // Block I/O convention, a changed id tells callers that what they knew of the medium is out
      // of date.
      ++v.media.MediaId;
    };
    change(*d->whole);
    for (Partition &p : d->partitions) change(*p.volume);
    Trace("disk", "media of %s %s", d->info.hostPath.c_str(), present ? "inserted" : "removed");
    return true;
  }
  return false;
}

}  // namespace emu::storage
