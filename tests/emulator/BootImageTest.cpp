// Boot images on the emulated board: LoadImage from disks, the firmware volume and buffers,
// security failures that still give a handle, StartImage ending the run or returning a set
// status, the Legacy BIOS's BBS table and LegacyBoot, and the board's boot options after a
// first boot (well-formed load options that lead to the board's loaders).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "emulator/board/BoardBootOptions.h"
#include "emulator/board/BoardLegacyBios.h"
#include "emulator/core/Core.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "emulator/storage/BootImages.h"
#include "emulator/storage/Disks.h"
#include "emulator/storage/FirmwareVolume.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/LegacyBios.h"
#include "platform/Protocol/LoadedImage.h"
#include "platform/Protocol/SimpleFileSystem.h"

namespace {

namespace fs = std::filesystem;
namespace storage = emu::storage;
namespace board = emu::board;
using Bytes = std::vector<uint8_t>;

// Each test runs against a fresh emulated machine whose disks and NVRAM file sit in one temporary
// folder. Device paths are handled as raw bytes: PathOf reads the path on a handle, a file node is
// added to it, and Load gives the result to LoadImage with the driver image as parent. The image
// handle then goes through HandleProtocol, StartImage, UnloadImage or Exit, and the trace, the
// started-image list and the live-image count show what happened. Forced results have to be set
// before the call they steer. The last test needs no machine and works on encoded load options
// alone.
class BootImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/bootimgXXXXXX";
    top = mkdtemp(pattern);
    emu::MachineOptions options;
    options.boardDiskFolder = top.string();
    options.nvramPath = (top / "nvram.bin").string();
    machine = std::make_unique<emu::Machine>(options);
    bs = machine->BootServices();
    // Starting the machine comes first and the trace is cleared after it, so a later TraceContains
    // answers for the test's own calls.
    emu::ClearTrace();
  }
  void TearDown() override {
    // The machine goes before its folder, because its disk files and NVRAM live there.
    machine.reset();
    fs::remove_all(top);
  }
  static Bytes PathOf(EFI_HANDLE handle) {
    auto *p = static_cast<uint8_t *>(emu::core::FindInterface(handle, gEfiDevicePathProtocolGuid));
    // The copied bytes include the closing end node, and callers that cut four bytes off the tail
    // count on that. A handle without a device path gives an empty vector.
    return p ? Bytes(p, p + GetDevicePathSize(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(p), 4096)) : Bytes();
  }
  static const storage::DiskInfo &Disk(storage::DiskBus bus) {
    static std::vector<storage::DiskInfo> disks;
    // The list is static so that the returned reference outlives the call, but each call replaces
    // its contents. Use the result at once and don't keep a reference across a second call to
    // Disk.
    disks = storage::ListDisks();
    for (const auto &d : disks)
      if (d.bus == bus && d.port == 0) return d;
    throw std::runtime_error("no disk");
  }
  // A file on the board's system disk, by its full device path.
  static Bytes SystemFile(const std::u16string &name) {
    return storage::AppendNode(PathOf(Disk(storage::DiskBus::kSata).fileSystemHandle), storage::FilePathNode(name));
  }
  Bytes ShellPath() const {
    return storage::AppendNode(PathOf(machine->FirmwareVolumeHandle()),
                               [] {
                                 // FirmwareFileDevicePath returns a whole path, so its four-byte
                                 // end node is cut off before the node is appended. Left in, it
                                 // would end the path in the middle, ahead of the terminator that
                                 // AppendNode keeps at the tail.
                                 Bytes node = storage::FirmwareFileDevicePath(emu::Machine::kShellFileGuid);
                                 node.resize(node.size() - 4);
                                 return node;
                               }());
  }
  // The path is taken by value, which gives the cast writable bytes that stay alive until
  // LoadImage returns. With no source buffer passed, the image can be found through the path
  // alone.
  EFI_STATUS Load(Bytes path, EFI_HANDLE *image) {
    *image = nullptr;
    return bs->LoadImage(TRUE, machine->DriverImageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data()),
                         nullptr, 0, image);
  }

  fs::path top;
  std::unique_ptr<emu::Machine> machine;
  EFI_BOOT_SERVICES *bs = nullptr;
};

TEST_F(BootImage, LoadImageAcceptsX64PeFilesFromDisksAndTheVolumeOnly) {
  const fs::path system = top / "system";
  std::ofstream(system / "notes.txt") << "not an image";
  // 0x014C is the PE machine type for 32-bit x86. The file is well formed but for the wrong
  // processor, so it must give EFI_UNSUPPORTED, while the text file gives EFI_LOAD_ERROR.
  const Bytes i386 = storage::MakeFakePeImage(0x014C);
  std::ofstream(system / "old.efi", std::ios::binary).write(reinterpret_cast<const char *>(i386.data()), i386.size());
  Bytes shortForm = storage::PartitionNode(storage::DiskBus::kSata, 0);
  // These four bytes are an end node: type 7F, subtype FF, length 4. They make the lone partition
  // node a complete path, to which the file name can then be appended. With no hardware nodes in
  // front, LoadImage has no device to match and is expected to answer EFI_NOT_FOUND.
  shortForm.insert(shortForm.end(), {0x7F, 0xFF, 4, 0});
  shortForm = storage::AppendNode(shortForm, storage::FilePathNode(board::kWindowsLoaderPath));
  Bytes usbNoFile = PathOf(Disk(storage::DiskBus::kUsb).fileSystemHandle);

  struct Case {
    const char *what;
    Bytes path;
    EFI_STATUS expected;
  } cases[] = {
      {"OS loader", SystemFile(board::kWindowsLoaderPath), EFI_SUCCESS},
      {"other case", SystemFile(u"\\efi\\MICROSOFT\\boot\\BOOTMGFW.EFI"), EFI_SUCCESS},
      {"built-in shell", ShellPath(), EFI_SUCCESS},
      {"missing file", SystemFile(u"\\EFI\\none.efi"), EFI_NOT_FOUND},
      {"not PE", SystemFile(u"\\notes.txt"), EFI_LOAD_ERROR},
      {"IA32 PE", SystemFile(u"\\old.efi"), EFI_UNSUPPORTED},
      {"short-form HD path", shortForm, EFI_NOT_FOUND},
      {"file system without a file", usbNoFile, EFI_NOT_FOUND},
      {"network path", storage::AppendNode(board::NetworkDevicePath(), {}), EFI_NOT_FOUND},
  };
  for (Case &c : cases) {
    EFI_HANDLE image = nullptr;
    EXPECT_EQ(Load(c.path, &image), c.expected) << c.what;
    // A handle must come back exactly when the load succeeds. Unloading it here keeps the count
    // after the loop at zero, which also shows that the refused loads left no image behind.
    EXPECT_EQ(image != nullptr, c.expected == EFI_SUCCESS) << c.what;
    if (image) EXPECT_EQ(bs->UnloadImage(image), EFI_SUCCESS);
  }
  EXPECT_EQ(storage::LiveImageCount(), 0u);

  EFI_HANDLE image = nullptr;
  Bytes path = SystemFile(board::kWindowsLoaderPath);
  // The path is good here, so the refusal comes from the null parent alone. The next call has a
  // parent but neither path nor buffer, which counts as nothing found and not as a bad argument.
  EXPECT_EQ(bs->LoadImage(TRUE, nullptr, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data()), nullptr, 0, &image),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->LoadImage(TRUE, machine->DriverImageHandle(), nullptr, nullptr, 0, &image), EFI_NOT_FOUND);
  Bytes bad = {4, 4, 2, 0};  // a node shorter than its header
  EXPECT_EQ(Load(bad, &image), EFI_INVALID_PARAMETER);
}

TEST_F(BootImage, ALoadedImageCarriesItsDeviceFilePathAndParent) {
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(Load(SystemFile(board::kWindowsLoaderPath), &image), EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  ASSERT_EQ(bs->HandleProtocol(image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<void **>(&li)), EFI_SUCCESS);
  EXPECT_EQ(li->ParentHandle, machine->DriverImageHandle());
  // The loaded image splits its origin in two: DeviceHandle is the partition's file system handle,
  // not the whole disk's, and FilePath keeps just the file part. The joined path is published
  // separately, under the loaded-image device path protocol.
  EXPECT_EQ(li->DeviceHandle, Disk(storage::DiskBus::kSata).fileSystemHandle);
  EXPECT_EQ(storage::DevicePathText(li->FilePath), "\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
  EXPECT_EQ(li->LoadOptionsSize, 0u);
  EXPECT_EQ(li->ImageSize, 512u);
  EXPECT_EQ(0, std::memcmp(li->ImageBase, "MZ", 2));
  auto *full = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(emu::core::FindInterface(image, gEfiLoadedImageDevicePathProtocolGuid));
  // rfind with start position 0 can match at the beginning only, so this is a prefix test. It
  // stops after the partition scheme and leaves the partition's own identifiers unchecked.
  EXPECT_EQ(storage::DevicePathText(full).rfind("PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,", 0), 0u);

  // From a buffer: no device, no file path.
  Bytes pe = storage::MakeFakePeImage();
  EFI_HANDLE fromBuffer = nullptr;
  ASSERT_EQ(bs->LoadImage(FALSE, machine->DriverImageHandle(), nullptr, pe.data(), pe.size(), &fromBuffer), EFI_SUCCESS);
  ASSERT_EQ(bs->HandleProtocol(fromBuffer, &gEfiLoadedImageProtocolGuid, reinterpret_cast<void **>(&li)), EFI_SUCCESS);
  EXPECT_EQ(li->DeviceHandle, nullptr);
  EXPECT_EQ(li->FilePath, nullptr);
  // Exit on an image that never started unloads it.
  EXPECT_EQ(bs->Exit(fromBuffer, EFI_SUCCESS, 0, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(emu::core::IsValidHandle(fromBuffer));
  EXPECT_EQ(bs->UnloadImage(image), EFI_SUCCESS);
  // The first unload removed the handle, so a second one must be refused and must not release the
  // image again.
  EXPECT_EQ(bs->UnloadImage(image), EFI_INVALID_PARAMETER);
}

TEST_F(BootImage, SecurityFailuresComeWithAHandleThatCannotStart) {
  for (EFI_STATUS status : {EFI_SECURITY_VIOLATION, EFI_ACCESS_DENIED}) {
    // Forced results outlast a single load, so the status of the previous round is dropped before
    // the next is set.
    storage::ClearImageResults();
    storage::SetLoadResult("\\EFI\\BOOT\\BOOTX64.EFI", status);
    EFI_HANDLE image = nullptr;
    Bytes path = storage::AppendNode(PathOf(Disk(storage::DiskBus::kUsb).fileSystemHandle),
                                     storage::FilePathNode(board::kRemovableMediaPath));
    // The error status and a usable handle arrive together. A caller that treats an error as "no
    // handle" would leak the image, which is why the loop unloads it explicitly.
    ASSERT_EQ(Load(path, &image), status);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(emu::core::FindInterface(image, gEfiLoadedImageProtocolGuid), nullptr);
    // Starting gives EFI_SECURITY_VIOLATION in both rounds, even when the load had answered
    // EFI_ACCESS_DENIED. The missing trace line shows that the refusal comes before the start is
    // recorded.
    EXPECT_EQ(bs->StartImage(image, nullptr, nullptr), EFI_SECURITY_VIOLATION);
    EXPECT_FALSE(emu::TraceContains("boot: start"));
    EXPECT_EQ(bs->UnloadImage(image), EFI_SUCCESS);
  }
  // Another error comes back without a handle; the file on the other disk is not affected.
  storage::SetLoadResult("bootmgfw.efi", EFI_DEVICE_ERROR);
  EFI_HANDLE image = reinterpret_cast<EFI_HANDLE>(1);
  EXPECT_EQ(Load(SystemFile(board::kWindowsLoaderPath), &image), EFI_DEVICE_ERROR);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(storage::LiveImageCount(), 0u);
}

TEST_F(BootImage, StartImageEndsTheRunAsABootUnlessAStatusIsSet) {
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(Load(SystemFile(board::kWindowsLoaderPath), &image), EFI_SUCCESS);
  // With no result set, a start hands the machine over and leaves by throwing RunEnded, so
  // reaching FAIL means it returned. This image is never unloaded, and it is the one still counted
  // at the end of the test.
  try {
    bs->StartImage(image, nullptr, nullptr);
    FAIL() << "StartImage returned";
  } catch (const emu::RunEnded &end) {
    EXPECT_EQ(end.kind, emu::RunEnded::kBooted);
    EXPECT_NE(std::string(end.what()).find("booted PciRoot(0x0)"), std::string::npos);
  }
  EXPECT_TRUE(emu::TraceContains("boot: start PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,"));
  EXPECT_TRUE(emu::TraceContains("\\EFI\\Microsoft\\Boot\\bootmgfw.efi"));

  // A set status comes back; the application is unloaded when it returns. The start records
  // the caller's TPL and the load options it gave the image.
  storage::SetBootResult("\\EFI\\Microsoft\\Boot\\bootmgfw.efi", EFI_NOT_FOUND);
  ASSERT_EQ(Load(SystemFile(board::kWindowsLoaderPath), &image), EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  ASSERT_EQ(bs->HandleProtocol(image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<void **>(&li)), EFI_SUCCESS);
  // LoadOptions points to the caller's memory, so the array must live until StartImage has run.
  // The size is in bytes and leaves out the terminator, hence three recorded bytes.
  char options[] = "opt";
  li->LoadOptions = options;
  li->LoadOptionsSize = 3;
  // The level is raised so that this start's record differs from the first one's TPL_APPLICATION.
  // It has to be restored afterwards for the rest of the test to run at the normal level.
  const EFI_TPL old = bs->RaiseTPL(TPL_CALLBACK);
  // The value 99 shows that StartImage really writes the size: it must become 0 when there is no
  // exit data.
  UINTN exitSize = 99;
  EXPECT_EQ(bs->StartImage(image, &exitSize, nullptr), EFI_NOT_FOUND);
  bs->RestoreTPL(old);
  EXPECT_EQ(exitSize, 0u);
  // The start that ended in an exception was recorded too, so the list holds two entries. The size
  // is asserted first because the lines below index into it.
  ASSERT_EQ(storage::StartedImages().size(), 2u);
  EXPECT_EQ(storage::StartedImages()[0].tpl, TPL_APPLICATION);
  EXPECT_EQ(storage::StartedImages()[1].tpl, TPL_CALLBACK);
  EXPECT_EQ(storage::StartedImages()[1].loadOptions, (Bytes{'o', 'p', 't'}));
  EXPECT_FALSE(emu::core::IsValidHandle(image));
  // The default result applies to everything else, here the shell.
  storage::SetDefaultBootResult(EFI_SUCCESS);
  ASSERT_EQ(Load(ShellPath(), &image), EFI_SUCCESS);
  EXPECT_EQ(bs->StartImage(image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(emu::TraceContains("boot: start Fv("));
  EXPECT_TRUE(emu::TraceContains("FvFile(C57AD6B7-0515-40A8-9D21-551652854E37)"));
  EXPECT_EQ(bs->StartImage(image, nullptr, nullptr), EFI_INVALID_PARAMETER);  // gone
  EXPECT_EQ(storage::LiveImageCount(), 1u);  // only the loader that took over the run
}

TEST_F(BootImage, TheLegacyBiosListsTheBoardsDevicesAndLegacyBootEndsTheRun) {
  EFI_LEGACY_BIOS_PROTOCOL *legacy = nullptr;
  ASSERT_EQ(bs->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<void **>(&legacy)), EFI_SUCCESS);
  UINT16 hddCount = 0, bbsCount = 0;
  HDD_INFO *hdd = nullptr;
  BBS_TABLE *bbs = nullptr;
  ASSERT_EQ(legacy->GetBbsInfo(legacy, &hddCount, &hdd, &bbsCount, &bbs), EFI_SUCCESS);
  // The null table pointer alone causes this refusal, and the table obtained by the call before
  // stays in use below.
  EXPECT_EQ(legacy->GetBbsInfo(legacy, &hddCount, &hdd, &bbsCount, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(bbsCount, board::kBbsEntryCount);
  // This count is separate from the BBS table, where both the SATA disk and the USB stick have the
  // type BBS_HARDDISK.
  EXPECT_EQ(hddCount, 1u);
  // A device handle is stored in two 32-bit fields, low half in IBV1 and high half in IBV2. For
  // example, IBV2 = 0x7F and IBV1 = 0x1000 give 0x7F00001000. Widening must come before the shift,
  // since shifting a 32-bit value by 32 is undefined.
  auto handleOf = [](const BBS_TABLE &e) { return reinterpret_cast<EFI_HANDLE>(uint64_t{e.IBV2} << 32 | e.IBV1); };
  struct Row {
    uint16_t index, type;
    EFI_HANDLE handle;
  } rows[] = {
      {board::kBbsLegacyHardDisk, BBS_HARDDISK, Disk(storage::DiskBus::kSata).diskHandle},
      {board::kBbsUsbStick, BBS_HARDDISK, Disk(storage::DiskBus::kUsb).diskHandle},
      {board::kBbsDvdDrive, BBS_CDROM, board::DvdDriveHandle()},
      {board::kBbsNetwork, BBS_EMBED_NETWORK, board::NetworkControllerHandle()},
  };
  for (const Row &r : rows) {
    // EXPECT_EQ binds its arguments by reference, which a packed field does not allow, so the
    // values are copied to locals first.
    const uint16_t type = bbs[r.index].DeviceType, priority = bbs[r.index].BootPriority;  // packed fields
    EXPECT_EQ(type, r.type) << r.index;
    EXPECT_EQ(priority, BBS_UNPRIORITIZED_ENTRY) << r.index;
    EXPECT_EQ(handleOf(bbs[r.index]), r.handle) << r.index;
    EXPECT_NE(emu::core::FindInterface(r.handle, gEfiDevicePathProtocolGuid), nullptr) << r.index;
  }
  // The slots after the network entry have no device behind them and must be marked as ignored, so
  // that a boot manager does not offer them.
  for (int i = board::kBbsNetwork + 1; i < board::kBbsEntryCount; ++i) {
    const uint16_t priority = bbs[i].BootPriority;
    EXPECT_EQ(priority, BBS_IGNORE_ENTRY);
  }
  EXPECT_EQ(legacy->ShadowAllLegacyOproms(legacy), EFI_UNSUPPORTED);

  // The priorities the boot manager writes decide which hard disk boots.
  bbs[board::kBbsLegacyHardDisk].BootPriority = 1;
  // Lower numbers boot first: the stick at 0 now goes ahead of the SATA disk at 1, and the entry
  // number in the trace line checks that choice.
  bbs[board::kBbsUsbStick].BootPriority = 0;
  Bytes path = board::BoardBootOptionList()[3].second.filePathList;
  board::SetLegacyBootResult(EFI_SECURITY_VIOLATION);
  EXPECT_EQ(legacy->LegacyBoot(legacy, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(path.data()), 0, nullptr),
            EFI_SECURITY_VIOLATION);
  EXPECT_TRUE(emu::TraceContains("boot: legacy BBS(0x2,Hard Drive) entry 1"));
  // Clearing the forced status brings back the default, where a legacy boot ends the run by
  // throwing, just as StartImage does.
  board::SetLegacyBootResult(std::nullopt);
  EXPECT_THROW(legacy->LegacyBoot(legacy, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(path.data()), 0, nullptr),
               emu::RunEnded);
  // A hardware path to a disk does not begin with a BBS node, so it must be refused before
  // anything boots.
  Bytes notBbs = storage::DiskDevicePath(storage::DiskBus::kSata, 0);
  EXPECT_EQ(legacy->LegacyBoot(legacy, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(notBbs.data()), 0, nullptr),
            EFI_INVALID_PARAMETER);
}

TEST_F(BootImage, AFirstBootLeavesWellFormedBoardBootOptionsThatLeadToTheLoaders) {
  const EFI_GUID global = gEfiGlobalVariableGuid;
  auto order = emu::runtime::Find(u"BootOrder", global);
  ASSERT_TRUE(order);
  // BootOrder is an array of 16-bit little-endian option numbers, so the bytes 2, 0 stand for
  // Boot0002.
  EXPECT_EQ(order->data, (Bytes{0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}));
  // 7 is the sum of non-volatile (1), boot-service access (2) and runtime access (4).
  EXPECT_EQ(order->attributes, 7u);
  const char16_t *names[] = {u"Boot0000", u"Boot0001", u"Boot0002", u"Boot0003", u"Boot0004", u"Boot0005", u"Boot0006"};
  const char16_t *descriptions[] = {u"Windows Boot Manager", u"UEFI: USB Flash Disk", u"UEFI: PXE IPv4 Onboard LAN",
                                    u"Hard Drive", u"USB Hard Drive", u"CD/DVD Drive", u"Network"};
  board::LoadOption options[7];
  for (int i = 0; i < 7; ++i) {
    auto var = emu::runtime::Find(names[i], global);
    ASSERT_TRUE(var) << i;
    EXPECT_EQ(var->attributes, 7u);
    std::string why;
    ASSERT_TRUE(board::DecodeLoadOption(var->data, &options[i], &why)) << i << ": " << why;
    EXPECT_EQ(options[i].description, descriptions[i]);
    EXPECT_EQ(options[i].attributes & board::kLoadOptionActive, board::kLoadOptionActive);
  }
  // Boot0000: a short-form HD path that the partition of the system disk completes.
  const Bytes &windows = options[0].filePathList;
  ASSERT_EQ(windows[0], MEDIA_DEVICE_PATH);
  ASSERT_EQ(windows[1], MEDIA_HARDDRIVE_DP);
  EXPECT_EQ(std::string(options[0].optionalData.begin(), options[0].optionalData.begin() + 7), "WINDOWS");
  Bytes partition = PathOf(Disk(storage::DiskBus::kSata).fileSystemHandle);
  // A hard-drive node takes 42 bytes and the end node 4. The check keeps the subtraction on the
  // next line from wrapping below zero.
  ASSERT_GE(partition.size(), 46u);
  EXPECT_EQ(0, std::memcmp(&partition[partition.size() - 46], windows.data(), 42));
  // This is the expansion a boot manager does for a short-form path: take the full path to the
  // partition without its end node, then add what follows the option's own 42-byte hard-drive
  // node, namely the file name and the terminator. LoadImage does not do it, as the short-form
  // case in the first test shows.
  Bytes expanded(partition.begin(), partition.end() - 4);
  expanded.insert(expanded.end(), windows.begin() + 42, windows.end());
  EFI_HANDLE image = nullptr;
  EXPECT_EQ(Load(expanded, &image), EFI_SUCCESS);
  bs->UnloadImage(image);
  // Boot0001 leads to the stick's file system with nothing left over.
  Bytes usb = options[1].filePathList;
  auto *remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(usb.data());
  EFI_HANDLE fsHandle = nullptr;
  // LocateDevicePath moves the pointer past the part it matched, so an end node there means that
  // the handle covers the whole path.
  ASSERT_EQ(bs->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &remaining, &fsHandle), EFI_SUCCESS);
  EXPECT_TRUE(IsDevicePathEnd(remaining));
  // The option names no file, so booting it depends on the default loader being at the
  // removable-media path.
  EXPECT_TRUE(fs::exists(top / "usb" / "EFI" / "BOOT" / "BOOTX64.EFI"));
  // Boot0002: MAC then IPv4; Boot0003: a BBS hard-drive node.
  EXPECT_NE(FindDevicePathNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(options[2].filePathList.data()), 4096,
                               MESSAGING_DEVICE_PATH, MSG_IPv4_DP),
            nullptr);
  BBS_BBS_DEVICE_PATH bbs;
  std::memcpy(&bbs, options[3].filePathList.data(), sizeof bbs);
  EXPECT_EQ(bbs.Header.Type, BBS_DEVICE_PATH);
  EXPECT_EQ(bbs.DeviceType, BBS_TYPE_HARDDRIVE);
  // Each group in this variable takes eight bytes: a 32-bit device type, a 16-bit length that
  // counts itself and the data, and one 16-bit BBS entry number. So 2,0,0,0,4,0,1,0 reads as hard
  // drive, length 4, entry 1.
  auto devOrder = emu::runtime::Find(u"LegacyDevOrder", board::kLegacyDevOrderGuid);
  ASSERT_TRUE(devOrder);
  // A group for each present legacy device: the SATA disk, the stick, the DVD drive, the LAN.
  EXPECT_EQ(devOrder->data, (Bytes{2, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 4, 0, 1, 0,
                                   3, 0, 0, 0, 4, 0, 2, 0, 6, 0, 0, 0, 4, 0, 3, 0}));

  // A later boot keeps what the user or the OS changed.
  Bytes custom = board::EncodeLoadOption({0, u"Changed", options[0].filePathList, {}});
  emu::runtime::Put(u"Boot0000", global, 7, custom);
  // The first machine must be gone before the second opens the same NVRAM file and disk folder.
  // After this line bs still points to the old machine's services and must not be used.
  machine.reset();
  emu::MachineOptions again;
  again.boardDiskFolder = top.string();
  again.nvramPath = (top / "nvram.bin").string();
  machine = std::make_unique<emu::Machine>(again);
  EXPECT_EQ(emu::runtime::Find(u"Boot0000", global)->data, custom);
}

TEST(BoardLoadOption, MalformedLoadOptionsAreRefused) {
  board::LoadOption good{1, u"X", storage::DiskDevicePath(storage::DiskBus::kSata, 0), {9, 9}};
  const Bytes encoded = board::EncodeLoadOption(good);
  board::LoadOption back;
  ASSERT_TRUE(board::DecodeLoadOption(encoded, &back));
  EXPECT_EQ(back.filePathList, good.filePathList);
  EXPECT_EQ(back.optionalData, good.optionalData);

  // Each case changes one thing in a fresh copy of the valid encoding, so a refusal can be traced
  // to that change.
  auto with = [&](auto change) {
    Bytes b = encoded;
    change(b);
    return b;
  };
  // The first list byte is at offset 10: four bytes of attributes, two of list length, then X and
  // its terminator at two bytes each. Byte 4 is the low byte of the list length, and byte 12 the
  // low byte of the first node's length. Shortening the list length by 4 leaves the end node
  // outside the list.
  const size_t list = 6 + 4;  // after attributes, length and u"X"
  struct Case {
    const char *what;
    Bytes bytes;
  } cases[] = {
      {"short header", Bytes(encoded.begin(), encoded.begin() + 5)},
      {"unterminated description", Bytes{1, 0, 0, 0, 4, 0, 'X', 0}},
      {"list past the end", with([](Bytes &b) { b[4] = 0xFF; })},
      {"node of length 0", with([&](Bytes &b) { b[list + 2] = 0; })},
      {"no end node", with([&](Bytes &b) { b[4] = static_cast<uint8_t>(good.filePathList.size() - 4); })},
  };
  for (const Case &c : cases) EXPECT_FALSE(board::DecodeLoadOption(c.bytes, &back)) << c.what;
}

}  // namespace
