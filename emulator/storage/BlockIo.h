// Block I/O and Disk I/O (UEFI 2.x) of the emulated disks, over a block device that a disk or
// a partition exposes. Used by Disks.cpp.
//
// Protocol notes, as UEFI 2.x gives them: a stale MediaId answers EFI_MEDIA_CHANGED, absent
// media EFI_NO_MEDIA, a size that is not a multiple of the block size EFI_BAD_BUFFER_SIZE, a
// range past LastBlock or a null buffer EFI_INVALID_PARAMETER, a write to read-only media
// EFI_WRITE_PROTECTED; a zero-sized transfer succeeds. Disk I/O takes any byte range within
// the media.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/DiskIo.h"

namespace emu::storage {

// Whole blocks of a device; callers have checked the range.
class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  virtual uint64_t BlockCount() const = 0;
  virtual bool ReadOnly() const = 0;
  virtual EFI_STATUS Read(uint64_t lba, size_t blocks, uint8_t *out) = 0;
  virtual EFI_STATUS Write(uint64_t lba, size_t blocks, const uint8_t *in) = 0;
  virtual EFI_STATUS Flush() { return EFI_SUCCESS; }
  // Locked by the drive's security feature set: every media access fails until it is unlocked.
  bool securityLocked = false;
};

// A synthetic device: `layout` gives the contents of the first and last blocks (partition
// tables), every other block reads as zeros; writes are kept in memory.
class SyntheticDevice : public BlockDevice {
 public:
  SyntheticDevice(uint64_t blocks, bool readOnly, std::map<uint64_t, std::vector<uint8_t>> layout);
  uint64_t BlockCount() const override { return blocks_; }
  bool ReadOnly() const override { return readOnly_; }
  EFI_STATUS Read(uint64_t lba, size_t blocks, uint8_t *out) override;
  EFI_STATUS Write(uint64_t lba, size_t blocks, const uint8_t *in) override;

 private:
  uint64_t blocks_;
  bool readOnly_;
  std::map<uint64_t, std::vector<uint8_t>> written_;
};

// The blocks of a host file.
class ImageFileDevice : public BlockDevice {
 public:
  // nullptr when the file cannot be opened or is empty.
  static std::unique_ptr<ImageFileDevice> Open(const std::string &path, bool readOnly);
  ~ImageFileDevice() override;
  uint64_t BlockCount() const override { return (size_ + kBlock - 1) / kBlock; }
  bool ReadOnly() const override { return readOnly_; }
  EFI_STATUS Read(uint64_t lba, size_t blocks, uint8_t *out) override;
  EFI_STATUS Write(uint64_t lba, size_t blocks, const uint8_t *in) override;
  EFI_STATUS Flush() override;

 private:
  static constexpr uint64_t kBlock = 512;
  ImageFileDevice(int fd, uint64_t size, bool readOnly) : fd_(fd), size_(size), readOnly_(readOnly) {}
  int fd_;
  uint64_t size_;
  bool readOnly_;
};

struct BlockVolume;
struct BlockIoHolder {
  EFI_BLOCK_IO_PROTOCOL protocol;
  BlockVolume *volume;
};
struct DiskIoHolder {
  EFI_DISK_IO_PROTOCOL protocol;
  BlockVolume *volume;
};

// The Block I/O and Disk I/O interfaces of a whole disk or of one partition (a window of
// `blocks` blocks from `firstLba` of the device).
struct BlockVolume {
  BlockIoHolder blockIo;
  DiskIoHolder diskIo;
  EFI_BLOCK_IO_MEDIA media;
  std::shared_ptr<BlockDevice> device;
  uint64_t firstLba = 0;
};

std::unique_ptr<BlockVolume> CreateBlockVolume(std::shared_ptr<BlockDevice> device, uint64_t firstLba, uint64_t blocks,
                                               bool removable, bool logicalPartition);

// Partition tables of a synthetic folder disk: a protective MBR plus primary and backup GPT
// with one partition (GPT), or an MBR with one FAT32 partition (mbr). Keys are LBAs.
std::map<uint64_t, std::vector<uint8_t>> GptLayout(uint64_t diskBlocks, uint64_t partStart, uint64_t partBlocks,
                                                   const EFI_GUID &diskGuid, const EFI_GUID &partGuid);
std::map<uint64_t, std::vector<uint8_t>> MbrLayout(uint32_t diskSignature, uint64_t partStart, uint64_t partBlocks);

// One partition found in a device's partition table.
struct FoundPartition {
  uint32_t number;  // 1-based
  uint64_t start;
  uint64_t blocks;
  uint8_t mbrType;        // MBR_TYPE_PCAT or MBR_TYPE_EFI_PARTITION_TABLE_HEADER
  uint8_t signatureType;  // SIGNATURE_TYPE_MBR or SIGNATURE_TYPE_GUID
  uint8_t signature[16];
};
// Reads a GPT (when LBA 1 holds a valid header) or else an MBR; entries outside the device
// are skipped.
std::vector<FoundPartition> ReadPartitions(BlockDevice &device);

}  // namespace emu::storage
