// Block I/O and Disk I/O of the emulated disks: an image file's real blocks and its MBR
// partition, the UEFI error rules, media removal, and the synthetic GPT of a folder disk that
// matches the hard-drive node of its partition handle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "emulator/storage/BlockIo.h"
#include "emulator/storage/Disks.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/DiskIo.h"
#include "tests/support/HostDiskFixture.h"

namespace {

namespace fs = std::filesystem;
namespace storage = emu::storage;

// Attaches emulated disks to a running machine and calls them through their UEFI protocol
// pointers, as firmware code would. SetUp writes a patterned image to the host and keeps the same
// bytes in memory, so reads are compared with that copy and writes with a new read of the host
// file. The image has to exist before a test attaches it. The folder disk has no image to compare
// with, so its test feeds Block I/O back into the partition parser and compares the result with
// the computed hard-drive node.
constexpr uint64_t kImageBlocks = 4096;  // 2 MiB
// The partition covers disk blocks 64 to 1063, so the image has blocks on both sides of it and a
// wrong offset or length still lands on real data.
constexpr uint64_t kPartStart = 64, kPartBlocks = 1000;

class DiskBlockIo : public testsupport::HostDiskFixture {
 protected:
  void SetUp() override {
    MakeTop("diskbio");
    image = top / "disk.img";
    bytes.resize(kImageBlocks * 512);
    // In a byte, i * 7 repeats with every 512-byte block (512 * 7 = 14 * 256), so i / 512 is added
    // to tell neighbouring blocks apart: block 7 starts with 7 and block 8 with 8. Blocks 256
    // apart are equal again.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 512);
    auto mbr = storage::MbrLayout(0xCAFE1234, kPartStart, kPartBlocks);
    // The MBR goes into the memory copy before the file is written, so bytes equals the whole host
    // file, block 0 included.
    std::memcpy(bytes.data(), mbr[0].data(), 512);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the machine starts.
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    StartMachine();
  }
  static EFI_BLOCK_IO_PROTOCOL *BlockIo(EFI_HANDLE h) {
    return static_cast<EFI_BLOCK_IO_PROTOCOL *>(emu::core::FindInterface(h, gEfiBlockIoProtocolGuid));
  }
  static EFI_DISK_IO_PROTOCOL *DiskIo(EFI_HANDLE h) {
    return static_cast<EFI_DISK_IO_PROTOCOL *>(emu::core::FindInterface(h, gEfiDiskIoProtocolGuid));
  }
  // Opens the file anew on each call, so it returns what has reached the host file and not what
  // the emulator may hold.
  std::vector<uint8_t> HostBytes() {
    std::ifstream in(image, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  fs::path image;
  std::vector<uint8_t> bytes;
};

TEST_F(DiskBlockIo, AnImageFileServesItsBlocksAndBytesWithTheUefiErrors) {
  storage::DiskSpec spec;
  spec.imageFile = image.string();
  EFI_HANDLE disk = storage::AttachDisk(spec);
  ASSERT_NE(disk, nullptr);
  EFI_BLOCK_IO_PROTOCOL *bio = BlockIo(disk);
  ASSERT_NE(bio, nullptr);
  EXPECT_EQ(bio->Media->BlockSize, 512u);
  EXPECT_EQ(bio->Media->LastBlock, kImageBlocks - 1);
  EXPECT_FALSE(bio->Media->LogicalPartition);
  EXPECT_FALSE(bio->Media->RemovableMedia);
  const UINT32 id = bio->Media->MediaId;

  std::vector<uint8_t> two(1024);
  // Blocks 7 and 8 in one call, compared from byte 3584 of the image.
  ASSERT_EQ(bio->ReadBlocks(bio, id, 7, two.size(), two.data()), EFI_SUCCESS);
  EXPECT_EQ(0, std::memcmp(two.data(), &bytes[7 * 512], 1024));

  // A row breaks one rule at a time and keeps its other arguments valid, so the status names the
  // rule that was checked. The last block, 4095, can be read alone, but 1024 bytes from there
  // would need block 4096. A null buffer is refused for 512 bytes and accepted for a size of 0.
  struct Case {
    UINT32 mediaId;
    EFI_LBA lba;
    UINTN size;
    bool buffer;
    EFI_STATUS expected;
  } cases[] = {
      {id + 1, 0, 512, true, EFI_MEDIA_CHANGED},
      {id, 0, 100, true, EFI_BAD_BUFFER_SIZE},
      {id, kImageBlocks, 512, true, EFI_INVALID_PARAMETER},
      {id, kImageBlocks - 1, 1024, true, EFI_INVALID_PARAMETER},  // runs past the last block
      {id, 0, 512, false, EFI_INVALID_PARAMETER},
      {id, kImageBlocks - 1, 512, true, EFI_SUCCESS},
      {id, 5, 0, false, EFI_SUCCESS},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(bio->ReadBlocks(bio, c.mediaId, c.lba, c.size, c.buffer ? two.data() : nullptr), c.expected)
        << "lba " << c.lba << " size " << c.size;
  }

  // Disk I/O: a byte range across a block boundary, read and written through to the file.
  EFI_DISK_IO_PROTOCOL *dio = DiskIo(disk);
  ASSERT_NE(dio, nullptr);
  std::vector<uint8_t> range(700);
  // Bytes 1000 to 1699 take the last 24 bytes of block 1, all 512 of block 2 and the first 164 of
  // block 3, so partial blocks at both ends and a whole one between are covered.
  ASSERT_EQ(dio->ReadDisk(dio, id, 1000, range.size(), range.data()), EFI_SUCCESS);
  EXPECT_EQ(0, std::memcmp(range.data(), &bytes[1000], range.size()));
  uint8_t patch[5] = {1, 2, 3, 4, 5};
  // Bytes 510 to 514 put two bytes in block 0 and three in block 1. The neighbours 509 and 515 are
  // checked afterwards because a partial write must keep the rest of both blocks.
  ASSERT_EQ(dio->WriteDisk(dio, id, 510, sizeof patch, patch), EFI_SUCCESS);
  std::vector<uint8_t> host = HostBytes();
  EXPECT_EQ(0, std::memcmp(&host[510], patch, sizeof patch));
  EXPECT_EQ(host[509], bytes[509]);
  EXPECT_EQ(host[515], bytes[515]);
  // Two of the four bytes lie past the end of the image; the whole read is refused, not shortened.
  EXPECT_EQ(dio->ReadDisk(dio, id, bytes.size() - 2, 4, range.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(dio->ReadDisk(dio, id + 1, 0, 4, range.data()), EFI_MEDIA_CHANGED);

  // The MBR's partition is a child with its own window of blocks and a hard-drive node.
  const storage::DiskInfo *info = storage::FindDisk(disk);
  // This must stop the test on failure, as the first handle is taken on the next line.
  ASSERT_EQ(info->partitionHandles.size(), 1u);
  EFI_HANDLE part = info->partitionHandles[0];
  EFI_BLOCK_IO_PROTOCOL *pbio = BlockIo(part);
  EXPECT_TRUE(pbio->Media->LogicalPartition);
  EXPECT_EQ(pbio->Media->LastBlock, kPartBlocks - 1);
  // Block 1 of the child is block 64 + 1 = 65 of the disk, so the expected data starts at byte
  // 33280 of the image.
  ASSERT_EQ(pbio->ReadBlocks(pbio, pbio->Media->MediaId, 1, 512, two.data()), EFI_SUCCESS);
  EXPECT_EQ(0, std::memcmp(two.data(), &bytes[(kPartStart + 1) * 512], 512));
  auto *path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(emu::core::FindInterface(part, gEfiDevicePathProtocolGuid));
  auto *hd = FindDevicePathNode(path, 4096, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  ASSERT_NE(hd, nullptr);
  HARDDRIVE_DEVICE_PATH node;
  // Copied out because a node inside a device path has no guaranteed alignment.
  std::memcpy(&node, hd, sizeof node);
  EXPECT_EQ(node.PartitionNumber, 1u);
  EXPECT_EQ(node.PartitionStart, kPartStart);
  EXPECT_EQ(node.PartitionSize, kPartBlocks);
  EXPECT_EQ(node.SignatureType, SIGNATURE_TYPE_MBR);
  UINT32 signature;
  // An MBR signature fills just the first 4 bytes of the node's signature field.
  std::memcpy(&signature, node.Signature, 4);
  EXPECT_EQ(signature, 0xCAFE1234u);
  // The child holds the disk's Disk I/O as its child controller.
  EXPECT_GE(emu::core::OpenCount(disk, gEfiDiskIoProtocolGuid), 2u);

  // Detaching the disk must take its partition child along. From here on, part is only a value to
  // look up.
  EXPECT_TRUE(storage::DetachDisk(disk));
  EXPECT_FALSE(emu::core::IsValidHandle(part));
}

TEST_F(DiskBlockIo, ReadOnlyImagesAndRemovedMediaRefuseAccess) {
  storage::DiskSpec spec;
  spec.imageFile = image.string();
  spec.readOnly = true;
  spec.removable = true;
  EFI_HANDLE disk = storage::AttachDisk(spec);
  ASSERT_NE(disk, nullptr);
  EFI_BLOCK_IO_PROTOCOL *bio = BlockIo(disk);
  EXPECT_TRUE(bio->Media->RemovableMedia);
  std::vector<uint8_t> block(512, 0xEE);
  EXPECT_EQ(bio->WriteBlocks(bio, bio->Media->MediaId, 3, 512, block.data()), EFI_WRITE_PROTECTED);
  // The whole image is compared, so a refused write that still changed something in another block
  // would show as well.
  EXPECT_EQ(HostBytes(), bytes);

  // Kept from before the removal, to play the part of a caller that did not notice the media
  // change.
  const UINT32 oldId = bio->Media->MediaId;
  ASSERT_TRUE(storage::SetMediaPresent(disk, false));
  // The id is read from Media at the time of the call, so the refusal comes from the absent media
  // and not from an outdated id.
  EXPECT_EQ(bio->ReadBlocks(bio, bio->Media->MediaId, 0, 512, block.data()), EFI_NO_MEDIA);
  ASSERT_TRUE(storage::SetMediaPresent(disk, true));
  // Putting the media back gives it a new id: the old one is refused and the current one works,
  // although the image is the same.
  EXPECT_EQ(bio->ReadBlocks(bio, oldId, 0, 512, block.data()), EFI_MEDIA_CHANGED);
  EXPECT_EQ(bio->ReadBlocks(bio, bio->Media->MediaId, 0, 512, block.data()), EFI_SUCCESS);

  // The other spec fields stay as they were, so the missing file alone makes the attach fail.
  spec.imageFile = (top / "missing.img").string();
  EXPECT_EQ(storage::AttachDisk(spec), nullptr);
}

TEST_F(DiskBlockIo, AFolderDiskPresentsAGptWhosePartitionMatchesItsHardDriveNode) {
  fs::create_directories(top / "folder");
  storage::DiskSpec spec;
  spec.folder = (top / "folder").string();
  EFI_HANDLE disk = storage::AttachDisk(spec);
  ASSERT_NE(disk, nullptr);
  const storage::DiskInfo *info = storage::FindDisk(disk);
  EXPECT_EQ(info->bus, storage::DiskBus::kSata);
  EXPECT_EQ(info->devicePath, storage::DiskDevicePath(storage::DiskBus::kSata, 0));
  EFI_BLOCK_IO_PROTOCOL *bio = BlockIo(disk);
  EXPECT_EQ(bio->Media->LastBlock + 1, storage::kFixedDiskBlocks);

  // Reading the tables back through Block I/O finds the partition the node describes.
  struct Reader : storage::BlockDevice {
    // Borrowed from the attached disk, and without a value until it is set below; that must happen
    // before ReadPartitions uses the reader.
    EFI_BLOCK_IO_PROTOCOL *bio;
    uint64_t BlockCount() const override { return bio->Media->LastBlock + 1; }
    bool ReadOnly() const override { return true; }
    // The parser counts in blocks while ReadBlocks takes bytes, hence n * 512.
    EFI_STATUS Read(uint64_t lba, size_t n, uint8_t *out) override {
      return bio->ReadBlocks(bio, bio->Media->MediaId, lba, n * 512, out);
    }
    EFI_STATUS Write(uint64_t, size_t, const uint8_t *) override { return EFI_WRITE_PROTECTED; }
  } reader;
  reader.bio = bio;
  auto found = storage::ReadPartitions(reader);
  ASSERT_EQ(found.size(), 1u);
  // Computed from the bus and index alone, without reading the disk, so the comparison sets two
  // separate sources against each other.
  const std::vector<uint8_t> node = storage::PartitionNode(storage::DiskBus::kSata, 0);
  HARDDRIVE_DEVICE_PATH hd;
  std::memcpy(&hd, node.data(), sizeof hd);
  EXPECT_EQ(found[0].start, hd.PartitionStart);
  EXPECT_EQ(found[0].blocks, hd.PartitionSize);
  EXPECT_EQ(0, std::memcmp(found[0].signature, hd.Signature, 16));
  // The path of the file-system handle has to be the disk's path with this node added. The
  // interface is a bare pointer without a length, so the range to compare is sized from the two
  // parts.
  EXPECT_EQ(storage::AppendNode(info->devicePath, node),
            std::vector<uint8_t>(static_cast<uint8_t *>(emu::core::FindInterface(info->fileSystemHandle, gEfiDevicePathProtocolGuid)),
                                 static_cast<uint8_t *>(emu::core::FindInterface(info->fileSystemHandle, gEfiDevicePathProtocolGuid)) +
                                     info->devicePath.size() + node.size()));

  // Block writes of a folder disk stay for the run.
  std::vector<uint8_t> block(512, 0x5A), back(512);
  ASSERT_EQ(bio->WriteBlocks(bio, bio->Media->MediaId, 100, 512, block.data()), EFI_SUCCESS);
  ASSERT_EQ(bio->ReadBlocks(bio, bio->Media->MediaId, 100, 512, back.data()), EFI_SUCCESS);
  EXPECT_EQ(back, block);
  // A removable folder disk goes on USB with an MBR partition.
  spec.removable = true;
  // The first disk is still attached, yet the stick gets index 0: USB disks are numbered apart
  // from SATA disks.
  EFI_HANDLE stick = storage::AttachDisk(spec);
  EXPECT_EQ(storage::FindDisk(stick)->devicePath, storage::DiskDevicePath(storage::DiskBus::kUsb, 0));
}

}  // namespace
