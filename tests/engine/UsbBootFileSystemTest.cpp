// The removable-media fallback for short-form USB boot paths on emulated USB sticks: class and
// WWID nodes with their wildcards and serial numbers, a stick without the boot file, and a boot
// option holding such a path that boots the stick's removable-media file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/storage/BootImages.h"
#include "emulator/storage/Disks.h"
#include "emulator/storage/UsbDevices.h"
#include "engine/Globals.h"
#include "platform/Protocol/DevicePath.h"
#include "post/PostFlowRun.h"
#include "tests/support/HostDiskFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first, so 0x1234 becomes 34 12. Device path nodes are little-endian
// whatever the host, and their fields need no alignment.
void PutU16(Bytes &b, uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
const Bytes kEnd = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};

// The length byte of 11 covers the 4-byte header, two 16-bit ids and three class bytes. The end
// node appended afterwards has its own length of 4 and is not counted.
Bytes ClassPath(uint16_t vendor, uint16_t product, uint8_t cls, uint8_t sub, uint8_t protocol) {
  Bytes p = {MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 11, 0};
  PutU16(p, vendor);
  PutU16(p, product);
  p.insert(p.end(), {cls, sub, protocol});
  p.insert(p.end(), kEnd.begin(), kEnd.end());
  return p;
}

Bytes WwidPath(uint16_t vendor, uint16_t product, const std::u16string &serial, bool terminated = false) {
  Bytes p = {MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, 0, 0};
  PutU16(p, 0);  // interface number
  PutU16(p, vendor);
  PutU16(p, product);
  for (char16_t c : serial) PutU16(p, c);
  if (terminated) PutU16(p, 0);
  // The length depends on the serial, so it is patched once the characters are in and before the
  // end node follows. Ten characters give 4 + 6 + 20 = 30, or 32 with the terminator. Only the low
  // length byte is set, so a serial must keep the node within 255 bytes.
  p[2] = static_cast<uint8_t>(p.size());
  p.insert(p.end(), kEnd.begin(), kEnd.end());
  return p;
}

constexpr uint16_t kVendor = emu::storage::kUsbStickVendorId, kProduct = emu::storage::kUsbStickProductId;

class UsbBootFileSystem : public testsupport::HostDiskFixture {
 protected:
  void SetUp() override {
    MakeTop("usb-boot-");
    StartMachine();
    // Port 0: the boot file and the default serial; port 1: the boot file and no serial; port 2:
    // no boot file; and a SATA disk with the file, which no USB node names.
    sticks_[0] = Attach("a", true, true, std::nullopt);
    sticks_[1] = Attach("b", true, true, std::u16string());
    sticks_[2] = Attach("c", false, true, std::u16string(u"NOFILE"));
    Attach("sata", true, false, std::nullopt);
    // The disks are attached before the driver loads, and their order matters: the expected
    // results below index sticks_ by attachment order.
    ASSERT_EQ(machine->LoadDriver(), EFI_SUCCESS);
  }
  EFI_HANDLE Attach(const char *name, bool withFile, bool removable, std::optional<std::u16string> serial) {
    std::filesystem::path folder = top / name;
    std::filesystem::create_directories(folder / "EFI" / "BOOT");
    if (withFile) {
      Bytes image = emu::storage::MakeFakePeImage();
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before AttachDisk is given the folder.
      std::ofstream(folder / "EFI" / "BOOT" / "BOOTX64.EFI", std::ios::binary)
          .write(reinterpret_cast<const char *>(image.data()), image.size());
    }
    emu::storage::DiskSpec spec;
    spec.folder = folder.string();
    spec.removable = removable;
    spec.usbSerial = serial;
    EFI_HANDLE disk = emu::storage::AttachDisk(spec);
    EXPECT_NE(disk, nullptr);
    const emu::storage::DiskInfo *info = emu::storage::FindDisk(disk);
    // A failed attach has already been reported by the EXPECT above. Returning null here avoids
    // dereferencing a missing record.
    return info ? info->fileSystemHandle : nullptr;
  }
  EFI_HANDLE sticks_[3] = {};
};

// Sticks 0 and 1 both hold the boot file, so the wildcard class path matches two devices and the
// expected answer is the first. The NOFILE case names an attached stick exactly and still expects
// null, because a match without the file does not count.
TEST_F(UsbBootFileSystem, NodesFindTheStickThatMatchesAndHoldsTheBootFile) {
  ASSERT_EQ(emu::storage::DefaultUsbSerial(0), u"EMUUSB0000");
  const struct {
    const char *name;
    Bytes path;
    int stick;  // -1: none
  } cases[] = {
      {"class of a mass-storage stick", ClassPath(kVendor, kProduct, 0x08, 0x06, 0x50), 0},
      {"class with every wildcard", ClassPath(0xFFFF, 0xFFFF, 0xFF, 0xFF, 0xFF), 0},
      {"class of another vendor", ClassPath(0x1234, 0xFFFF, 0xFF, 0xFF, 0xFF), -1},
      {"class of a keyboard", ClassPath(0xFFFF, 0xFFFF, 0x03, 0xFF, 0xFF), -1},
      {"WWID with the serial", WwidPath(kVendor, kProduct, u"EMUUSB0000"), 0},
      {"WWID with a terminated serial", WwidPath(kVendor, kProduct, u"EMUUSB0000", true), 0},
      {"WWID without a serial: the stick without one", WwidPath(kVendor, kProduct, u""), 1},
      {"WWID of a stick without the file", WwidPath(kVendor, kProduct, u"NOFILE"), -1},
      {"WWID of another product", WwidPath(kVendor, 0x0002, u"EMUUSB0000"), -1},
      {"not a USB node", emu::storage::DiskDevicePath(emu::storage::DiskBus::kUsb, 0), -1},
      {"class node cut short", [] {
         Bytes p = ClassPath(kVendor, kProduct, 8, 6, 0x50);
         // Eight bytes keep the header, vendor and product, and drop the three class bytes along
         // with the old end node. The length byte is set to 8 and a new end node added, so the
         // path still walks correctly and only the node is too short for its type.
         p.resize(8);
         p[2] = 8;
         p.insert(p.end(), kEnd.begin(), kEnd.end());
         return p;
       }(), -1},
  };
  for (const auto &c : cases) {
    EFI_HANDLE found = FindUsbBootFileSystem(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(c.path.data()));
    EXPECT_EQ(found, c.stick < 0 ? nullptr : sticks_[c.stick]) << c.name;
  }
}

TEST_F(UsbBootFileSystem, ShortFormUsbOptionBootsTheSticksRemovableMediaFile) {
  // Started images report EFI_ABORTED, a result that can be told from a successful launch and that
  // LaunchBootOption is expected to hand back.
  emu::storage::SetDefaultBootResult(EFI_ABORTED);
  // The empty serial selects stick 1, which explains the USB(0x1,0x0) expected in the started
  // path.
  Bytes path = WwidPath(kVendor, kProduct, u"");
  EXPECT_EQ(LaunchBootOption(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data()), nullptr, 0, TRUE), EFI_ABORTED);
  const auto &started = emu::storage::StartedImages();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0].path.find("USB(0x1,0x0)"), std::string::npos) << started[0].path;
  EXPECT_NE(started[0].path.find("\\EFI\\BOOT\\BOOTX64.EFI"), std::string::npos) << started[0].path;
}

}  // namespace
