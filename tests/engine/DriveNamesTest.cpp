// Device names from device paths, the board's SATA port of a drive, and the names of
// hard-drive boot options, over the emulator's disks and controllers (and a few handles of the
// test's own where no emulated device has that shape).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/board/BoardBootOptions.h"
#include "emulator/core/Core.h"
#include "emulator/runtime/Runtime.h"
#include "emulator/storage/BlockIo.h"
#include "emulator/storage/Controllers.h"
#include "emulator/storage/Disks.h"
#include "engine/Globals.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/DiskInfo.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "post/BoardHooks.h"
#include "post/BootOptions.h"
#include "post/DeviceNames.h"
#include "tests/support/HostDiskFixture.h"

namespace {

namespace storage = emu::storage;
using Bytes = std::vector<uint8_t>;

std::u16string Text(const CHAR16 *s) { return s ? std::u16string(reinterpret_cast<const char16_t *>(s)) : u"(null)"; }

// Builds one device path node. The length field counts the 4-byte header and is stored low byte
// first: an 8-byte body gives 12, 0.
Bytes Node(uint8_t type, uint8_t subType, Bytes body) {
  const size_t length = 4 + body.size();
  Bytes node = {type, subType, uint8_t(length), uint8_t(length >> 8)};
  node.insert(node.end(), body.begin(), body.end());
  return node;
}
// Puts the nodes behind an ACPI root and closes them with the 4-byte end node, which a walk over
// the path needs to stop.
Bytes Path(std::initializer_list<Bytes> nodes) {
  Bytes path = Node(ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
  for (const Bytes &n : nodes) path.insert(path.end(), n.begin(), n.end());
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return path;
}
// The node stores the function before the device, the reverse of the arguments: Pci(0x1F, 2) has
// the body 2, 0x1F.
Bytes Pci(uint8_t device, uint8_t function) { return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {function, device}); }
Bytes Messaging(uint8_t subType, Bytes body) { return Node(MESSAGING_DEVICE_PATH, subType, std::move(body)); }

// Disk Info of a test drive: WhichIde answers the channel and device set here.
UINT32 gChannel, gDevice;
// Answers from the two globals whichever drive is asked about, so a test sets them before each
// lookup.
EFI_STATUS EFIAPI WhichIde(EFI_DISK_INFO_PROTOCOL *, UINT32 *channel, UINT32 *device) {
  *channel = gChannel;
  *device = gDevice;
  return EFI_SUCCESS;
}
// Only WhichIde is filled in; the other functions are null and must not be called on these
// handles.
EFI_DISK_INFO_PROTOCOL gDiskInfo = {gEfiDiskInfoIdeInterfaceGuid, nullptr, nullptr, nullptr, WhichIde};

class DriveNamesTest : public testsupport::HostDiskFixture {
 protected:
  void SetUp() override {
    MakeTop("drive-names");
    StartMachine();
    ASSERT_EQ(machine->LoadDriver(), EFI_SUCCESS);
  }
  void TearDown() override {
    // handles_ owns the path bytes, so the protocols that point at them are removed while the
    // bytes still exist, and before the base fixture tears down.
    for (auto &[handle, path] : handles_) emu::core::BootServices()->UninstallProtocolInterface(handle, &gEfiDevicePathProtocolGuid, path.get());
    FreeBootOptions();
    HostDiskFixture::TearDown();
  }
  // A handle with the device path (and Disk Info when asked).
  EFI_HANDLE AddHandle(const Bytes &path, bool diskInfo = false) {
    auto copy = std::make_unique<Bytes>(path);
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(emu::core::BootServices()->InstallProtocolInterface(&handle, &gEfiDevicePathProtocolGuid,
                                                                  EFI_NATIVE_INTERFACE, copy->data()),
              EFI_SUCCESS);
    if (diskInfo)
      emu::core::BootServices()->InstallProtocolInterface(&handle, &gEfiDiskInfoProtocolGuid, EFI_NATIVE_INTERFACE,
                                                         &gDiskInfo);
    handles_.emplace_back(handle, std::move(copy));
    return handle;
  }
  EFI_HANDLE FolderDisk(storage::DiskBus bus, int port) {
    std::filesystem::path folder = top / ("disk" + std::to_string(folders_++));
    std::filesystem::create_directories(folder);
    storage::DiskSpec spec;
    spec.folder = folder.string();
    spec.nvme = bus == storage::DiskBus::kNvme;
    spec.removable = bus == storage::DiskBus::kUsb;
    spec.port = port;
    return storage::AttachDisk(spec);
  }
  // A short-form path as boot options store it: it begins at the partition node, with no ACPI or
  // PCI nodes in front. The end node is added first because AppendNode is given complete paths.
  static Bytes HardDrivePath(storage::DiskBus bus, unsigned port) {
    Bytes path = storage::PartitionNode(bus, port);
    path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return storage::AppendNode(path, storage::FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI"));
  }
  static std::u16string Renamed(const Bytes &path, const char16_t *description) {
    CHAR16 *name = RenameDriveBootOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path.data()),
                                         reinterpret_cast<const CHAR16 *>(description));
    std::u16string text = Text(name);
    FreePool(name);
    return text;
  }

  std::vector<std::pair<EFI_HANDLE, std::unique_ptr<Bytes>>> handles_;
  int folders_ = 0;
};

TEST_F(DriveNamesTest, TheLastMessagingNodeWithAFormatNamesTheDevice) {
  HDD_INFO hdd[1] = {};
  hdd[0].IdentifyDrive[0].Raw[76] = 0x0006;   // the master of channel record 0 is a SATA drive
  const Bytes mac = Messaging(MSG_MAC_ADDR_DP, [] {
    Bytes body(33, 0);
    const uint8_t address[6] = {0x00, 0x1B, 0x21, 0x5A, 0x3C, 0x7E};
    std::memcpy(body.data(), address, 6);
    body[32] = 1;   // Ethernet
    return body;
  }());
  Bytes shortMac = mac;
  shortMac[2] = 10;   // too short for the address: not a MAC node to name from
  shortMac.resize(10);
  // bbsIndex matters for the IDE rows, where it leads to a record of hdd. Index 1 reaches the
  // master of record 0, marked as SATA above, and gives SATA 0; index 3 leads past the single
  // record, so the name falls back to the channel and device in the node. The USB class rows take
  // the class from the fifth body byte, and the UART row's baud rate is 0x0001C200, low byte
  // first, which is 115200.
  struct Case {
    const char *name;
    Bytes path;
    UINTN bbsIndex;
    const char16_t *expected;
  } cases[] = {
      {"IDE channel", Path({Pci(0x1F, 2), Messaging(MSG_ATAPI_DP, {1, 1, 0, 0})}), 4, u"Secondary Slave"},
      {"SATA drive on an IDE channel", Path({Pci(0x1F, 2), Messaging(MSG_ATAPI_DP, {0, 0, 0, 0})}), 1, u"SATA 0"},
      {"HDD record past the count", Path({Pci(0x1F, 2), Messaging(MSG_ATAPI_DP, {0, 1, 0, 0})}), 3, u"Primary Slave"},
      {"SCSI", Path({Pci(3, 0), Messaging(MSG_SCSI_DP, {2, 0, 1, 0})}), 0, u"SCSI 2 LUN 1"},
      {"USB", Path({Pci(0x14, 0), Messaging(MSG_USB_DP, {3, 0})}), 0, u"USB 3"},
      {"MAC as hex digits", Path({Pci(0x1C, 0), mac}), 0, u"Mac: 001B215A3C7E"},
      {"USB mass storage", Path({Messaging(MSG_USB_CLASS_DP, {0xFF, 0xFF, 0xFF, 0xFF, 8, 6, 0x50})}), 0,
       u"USB 8h - Mass Storage Device"},
      {"USB physical", Path({Messaging(MSG_USB_CLASS_DP, {0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0})}), 0,
       u"USB 5h - Physical Device"},
      {"USB other class", Path({Messaging(MSG_USB_CLASS_DP, {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0})}), 0,
       u"USB 3h - Class Device"},
      {"IPv4 local port", Path({mac, Messaging(MSG_IPv4_DP, Bytes(23, 0))}), 0, u"Network IPv4 Device 0"},
      {"UART", Path({Messaging(MSG_UART_DP, {0, 0, 0, 0, 0x00, 0xC2, 0x01, 0, 0, 0, 0, 0, 8, 1, 1})}), 0,
       u"UART Device (Baud Rate: 115200)"},
      {"the last node wins", Path({Pci(0x14, 0), Messaging(MSG_USB_DP, {1, 0}), Messaging(MSG_SATA_DP, {5, 0, 0xFF, 0xFF, 0, 0})}),
       0, u"USB SATA Device 5"},
      {"a node too short for its field", Path({Messaging(MSG_USB_DP, {3, 0}), shortMac}), 0, u"USB 3"},
      {"no messaging node", Path({Pci(2, 0)}), 0, u"(null)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CHAR16 *name = GetDeviceNameFromPath(AddHandle(c.path), c.bbsIndex, hdd, 1);
    EXPECT_EQ(Text(name), c.expected);
    FreePool(name);
  }
}

// A controller of each kind the port rules know, with a drive on one of its channels.
TEST_F(DriveNamesTest, TheSataPortComesFromTheChannelAndTheControllersIds) {
  // The first three rows share a location. Port 2 is remapped to 4, port 8 lies past the table and
  // yields no port, and the third row's different ID yields none either. On the device 17 and
  // function 2 controllers the port is the channel itself, 3 and 1.
  struct Case {
    const char *name;
    storage::ControllerSpec controller;
    int port;
    UINT16 expected;
  } cases[] = {
      {"chipset SATA remapped", {0x01, 2, 0x00, 1, 0x43B51022, 0x010601, u"SATA"}, 2, 4},
      {"chipset SATA past the remap table", {0x01, 2, 0x00, 1, 0x43C81022, 0x010601, u"SATA"}, 8, SATA_PORT_NONE},
      {"another controller at 00.1", {0x01, 2, 0x00, 1, 0x12341022, 0x010601, u"SATA"}, 1, SATA_PORT_NONE},
      {"device 17", {-1, 0, 17, 0, 0x12345678, 0x010601, u"SATA"}, 3, 3},
      {"device 0 function 2", {0x08, 1, 0x00, 2, 0x79011022, 0x010601, u"SATA"}, 1, 1},
      {"the board's own", storage::DefaultController(storage::DiskBus::kSata), 0, SATA_PORT_NONE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row's disk goes first, so that the new one is created under this row's
    // controller.
    storage::DetachAllDisks();
    storage::SetController(storage::DiskBus::kSata, c.controller);
    EFI_HANDLE disk = FolderDisk(storage::DiskBus::kSata, c.port);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(GetSataPort(disk), c.expected);
  }
  storage::DetachAllDisks();
  EXPECT_EQ(GetSataPort(FolderDisk(storage::DiskBus::kNvme, 0)), SATA_PORT_NONE);
  EXPECT_EQ(GetSataPort(FolderDisk(storage::DiskBus::kUsb, 0)), SATA_PORT_NONE);   // no channel
}

TEST_F(DriveNamesTest, IdeModePortsComeFromTheTableWithinItsSixEntries) {
  // The expected values fit an index of channel plus twice the device, with 4 added for function
  // 5: channel 1 and device 1 on function 2 give 3, and channel 1 on function 5 gives 5. The last
  // two rows come to 6 and 7, past the final entry, 5, and so yield no port.
  struct Case {
    uint8_t function;
    UINT32 channel, device;
    UINT16 expected;
  } cases[] = {{2, 1, 1, 3}, {5, 0, 0, 4}, {5, 1, 0, 5}, {5, 0, 1, SATA_PORT_NONE}, {2, 7, 0, SATA_PORT_NONE}};
  for (const Case &c : cases) {
    gChannel = c.channel;
    gDevice = c.device;
    // The ATAPI node is the same in each row, so the differences in the result come from the PCI
    // function and from what Disk Info answers.
    EFI_HANDLE drive = AddHandle(Path({Pci(0x1F, c.function), Messaging(MSG_ATAPI_DP, {0, 0, 0, 0})}), true);
    EXPECT_EQ(GetSataPort(drive), c.expected) << int(c.function) << " " << c.channel << " " << c.device;
  }
}

TEST_F(DriveNamesTest, HardDriveOptionsAreNamedWithThePortAndModelOrTheMissingFileSystem) {
  // The same controller as in the remap row above: port 2 becomes 4, and the label counts from
  // one, hence SATA6G_5.
  storage::SetController(storage::DiskBus::kSata, {0x01, 2, 0x00, 1, 0x43B51022, 0x010601, u"Chipset SATA"});
  ASSERT_NE(FolderDisk(storage::DiskBus::kSata, 2), nullptr);
  ASSERT_NE(FolderDisk(storage::DiskBus::kNvme, 0), nullptr);
  EXPECT_EQ(Renamed(HardDrivePath(storage::DiskBus::kSata, 2), u"Windows Boot Manager"),
            u"Windows Boot Manager (SATA6G_5: Emulated SATA SSD 500GB)");
  EXPECT_EQ(Renamed(HardDrivePath(storage::DiskBus::kNvme, 0), u"ubuntu"), u"ubuntu (Emulated NVMe SSD 500GB)");
  // No disk with that partition: nothing to name.
  EXPECT_EQ(Renamed(HardDrivePath(storage::DiskBus::kSata, 5), u"Gone"), u"(null)");

  // A partition without a file system: an image disk with an MBR.
  const std::filesystem::path image = top / "plain.img";
  {
    // The inner scope closes the stream, so the image is complete on disk before AttachDisk is
    // given it.
    std::ofstream out(image, std::ios::binary);
    const Bytes mbr = storage::MbrLayout(0x12345678, 2048, 4096).at(0);
    out.write(reinterpret_cast<const char *>(mbr.data()), mbr.size());
    // Writing one byte at the last position stretches the file to 6144 sectors of 512 bytes, which
    // is the 2048 plus 4096 passed to MbrLayout.
    out.seekp(6144 * 512 - 1);
    out.put(0);
  }
  storage::DiskSpec spec;
  spec.imageFile = image.string();
  const storage::DiskInfo *plain = storage::FindDisk(storage::AttachDisk(spec));
  ASSERT_TRUE(plain && plain->partitionHandles.size() == 1);
  auto *partition = static_cast<const uint8_t *>(emu::core::FindInterface(plain->partitionHandles[0], gEfiDevicePathProtocolGuid));
  // The partition's path is the disk's path without its 4-byte end node, then a 42-byte hard drive
  // node (4 header bytes and 38 of body), then a new end node.
  Bytes whole(partition, partition + plain->devicePath.size() - 4 + 42 + 4);
  // The last 46 bytes are that node and the end node; dropping the final 4 leaves the node alone,
  // to be used as a short-form path.
  Bytes hd(whole.end() - 46, whole.end() - 4);
  hd.insert(hd.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  EXPECT_EQ(Renamed(hd, u"Old System"), u"Old System (Drive not present)");

  // A file system on a device that is its own whole disk: no drive to name.
  static EFI_BLOCK_IO_MEDIA media = {1, FALSE, TRUE, FALSE, FALSE, FALSE, 512, 0, 1000, 0, 0, 0};
  // In the media record the LogicalPartition flag is FALSE, so the device counts as a whole disk.
  // The objects are static because the handle database holds their addresses.
  static EFI_BLOCK_IO_PROTOCOL blockIo = {0x00010000, &media, nullptr, nullptr, nullptr, nullptr};
  static int fileSystem;
  Bytes own = storage::PartitionNode(storage::DiskBus::kSata, 9);
  // The handle's path ends in the same partition node that is looked up below, so the lookup has a
  // device to match.
  EFI_HANDLE device = AddHandle(Path({Pci(0x1A, 0), own}));
  emu::core::BootServices()->InstallMultipleProtocolInterfaces(&device, &gEfiBlockIoProtocolGuid, &blockIo,
                                                              &gEfiSimpleFileSystemProtocolGuid, &fileSystem, nullptr);
  own.insert(own.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  EXPECT_EQ(Renamed(own, u"Itself"), u"(null)");
  // TearDown removes just the device path, so these two interfaces are taken off here.
  emu::core::BootServices()->UninstallMultipleProtocolInterfaces(device, &gEfiBlockIoProtocolGuid, &blockIo,
                                                                &gEfiSimpleFileSystemProtocolGuid, &fileSystem, nullptr);
}

TEST_F(DriveNamesTest, RenamedOptionsAreShownOnlyAndNeverWrittenBack) {
  ASSERT_NE(FolderDisk(storage::DiskBus::kNvme, 0), nullptr);
  emu::board::LoadOption linux;
  linux.description = u"ubuntu";
  linux.filePathList = HardDrivePath(storage::DiskBus::kNvme, 0);
  const Bytes stored = emu::board::EncodeLoadOption(linux);
  // The variable must exist before LoadBootOptions reads the options. Attributes 7 are
  // non-volatile, boot service and runtime access.
  emu::runtime::Put(u"Boot0007", gEfiGlobalVariableGuid, 7, stored);
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  RenameDriveBootOptions();
  EXPECT_EQ(Text(FindBootOption(7)->Description), u"ubuntu (Emulated NVMe SSD 500GB)");
  // Other options (not a hard-drive path) keep their names.
  EXPECT_EQ(Text(FindBootOption(2)->Description), u"UEFI: PXE IPv4 Onboard LAN");
  // The longer name lives in the loaded option alone; the stored variable must still match byte
  // for byte.
  EXPECT_EQ(emu::runtime::Find(u"Boot0007", gEfiGlobalVariableGuid)->data, stored);
}

}  // namespace
