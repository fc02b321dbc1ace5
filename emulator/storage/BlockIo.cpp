/*
 * Presents emulated disks to UEFI code through the Block I/O and Disk I/O protocols, and writes
 * and reads their partition tables. A protocol call finds its BlockVolume through the holder
 * around the protocol, checks media and range, shifts the address by the volume's first block and
 * passes it to the BlockDevice. That device is either a sparse set of blocks in memory or an image
 * file. GptLayout and MbrLayout produce the blocks of a partitioned disk in the form that
 * SyntheticDevice takes, and ReadPartitions finds the partitions on a device. Blocks have 512
 * bytes throughout.
 */
#include "emulator/storage/BlockIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "platform/Protocol/DevicePath.h"

namespace emu::storage {

namespace {

// The CRC-32 of GPT headers and entry arrays is zlib's (table-driven: an entry array is 16 KB).
uint32_t Crc32(const uint8_t *data, size_t size) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

// The value is copied in the host's byte order, and the on-disk tables are little-endian. memcpy
// allows any alignment; the caller keeps the whole value inside the buffer.
template <typename T>
void Put(std::vector<uint8_t> &buffer, size_t offset, T value) {
  std::memcpy(buffer.data() + offset, &value, sizeof value);
}
template <typename T>
T Get(const uint8_t *p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

constexpr EFI_GUID kEspTypeGuid = {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
constexpr uint32_t kGptEntries = 128;
constexpr uint32_t kGptEntrySize = 128;
// 128 entries of 128 bytes are 16384 bytes, or 32 blocks.
constexpr uint64_t kGptEntryBlocks = kGptEntries * kGptEntrySize / 512;

// The cast from protocol to holder relies on the protocol being the holder's first member.
BlockVolume *VolumeOf(EFI_BLOCK_IO_PROTOCOL *This) { return reinterpret_cast<BlockIoHolder *>(This)->volume; }
BlockVolume *VolumeOf(EFI_DISK_IO_PROTOCOL *This) { return reinterpret_cast<DiskIoHolder *>(This)->volume; }

EFI_STATUS CheckMedia(const BlockVolume &v, UINT32 mediaId) {
  // Missing media is reported ahead of a wrong media ID, and a security lock is looked at last.
  if (!v.media.MediaPresent) return EFI_NO_MEDIA;
  if (mediaId != v.media.MediaId) return EFI_MEDIA_CHANGED;
  if (v.device && v.device->securityLocked) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

EFI_STATUS CheckBlockRange(const BlockVolume &v, EFI_LBA lba, UINTN size, const VOID *buffer) {
  // An empty transfer succeeds whatever the buffer or address, so this test must stay first.
  if (size == 0) return EFI_SUCCESS;
  if (!buffer) return EFI_INVALID_PARAMETER;
  if (size % v.media.BlockSize != 0) return EFI_BAD_BUFFER_SIZE;
  uint64_t blocks = size / v.media.BlockSize;
  // Written with a subtraction because lba + blocks could overflow. With a last block of 99, two
  // blocks from 98 pass (99 - 98 + 1 = 2) and three are refused.
  if (lba > v.media.LastBlock || blocks > v.media.LastBlock - lba + 1) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockReset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN) { return This ? EFI_SUCCESS : EFI_INVALID_PARAMETER; }

EFI_STATUS EFIAPI BlockRead(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer) {
  if (!This) return EFI_INVALID_PARAMETER;
  BlockVolume &v = *VolumeOf(This);
  EFI_STATUS status = CheckMedia(v, MediaId);
  if (status == EFI_SUCCESS) status = CheckBlockRange(v, Lba, BufferSize, Buffer);
  // A transfer of size 0 still has its media checked, but does not reach the device.
  if (status != EFI_SUCCESS || BufferSize == 0) return status;
  // Lba counts from the start of the volume: block 5 of a partition that begins at 2048 is block
  // 2053 of the device.
  return v.device->Read(v.firstLba + Lba, BufferSize / v.media.BlockSize, static_cast<uint8_t *>(Buffer));
}

EFI_STATUS EFIAPI BlockWrite(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer) {
  if (!This) return EFI_INVALID_PARAMETER;
  BlockVolume &v = *VolumeOf(This);
  EFI_STATUS status = CheckMedia(v, MediaId);
  // Write protection is reported before any error in the range or buffer.
  if (status == EFI_SUCCESS && v.media.ReadOnly) status = EFI_WRITE_PROTECTED;
  if (status == EFI_SUCCESS) status = CheckBlockRange(v, Lba, BufferSize, Buffer);
  if (status != EFI_SUCCESS || BufferSize == 0) return status;
  return v.device->Write(v.firstLba + Lba, BufferSize / v.media.BlockSize, static_cast<const uint8_t *>(Buffer));
}

EFI_STATUS EFIAPI BlockFlush(EFI_BLOCK_IO_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  BlockVolume &v = *VolumeOf(This);
  if (!v.media.MediaPresent) return EFI_NO_MEDIA;
  return v.device->Flush();
}

// Byte access through whole blocks: the blocks that the range touches are read, patched and
// (for a write) written back.
EFI_STATUS DiskTransfer(BlockVolume &v, UINT32 mediaId, UINT64 offset, UINTN size, uint8_t *buffer, bool write) {
  EFI_STATUS status = CheckMedia(v, mediaId);
  if (status != EFI_SUCCESS) return status;
  if (write && v.media.ReadOnly) return EFI_WRITE_PROTECTED;
  const uint64_t bs = v.media.BlockSize;
  const uint64_t total = (v.media.LastBlock + 1) * bs;
  // Comparing with the space left avoids an overflow in offset + size.
  if (offset > total || size > total - offset) return EFI_INVALID_PARAMETER;
  if (size == 0) return EFI_SUCCESS;
  if (!buffer) return EFI_INVALID_PARAMETER;
  // With blocks of 512, 20 bytes at offset 500 touch blocks 0 and 1, and skip below is 500. The
  // size is known not to be 0 here, which the - 1 depends on.
  const uint64_t first = offset / bs, last = (offset + size - 1) / bs;
  std::vector<uint8_t> blocks((last - first + 1) * bs);
  // A write reads the blocks first too, so that the bytes around the range go back unchanged.
  status = v.device->Read(v.firstLba + first, last - first + 1, blocks.data());
  if (status != EFI_SUCCESS) return status;
  const size_t skip = offset - first * bs;
  if (!write) {
    std::memcpy(buffer, blocks.data() + skip, size);
    return EFI_SUCCESS;
  }
  std::memcpy(blocks.data() + skip, buffer, size);
  return v.device->Write(v.firstLba + first, last - first + 1, blocks.data());
}

EFI_STATUS EFIAPI DiskRead(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize, VOID *Buffer) {
  if (!This) return EFI_INVALID_PARAMETER;
  return DiskTransfer(*VolumeOf(This), MediaId, Offset, BufferSize, static_cast<uint8_t *>(Buffer), false);
}

EFI_STATUS EFIAPI DiskWrite(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize, VOID *Buffer) {
  if (!This) return EFI_INVALID_PARAMETER;
  return DiskTransfer(*VolumeOf(This), MediaId, Offset, BufferSize, static_cast<uint8_t *>(Buffer), true);
}

std::vector<uint8_t> GptHeader(uint64_t myLba, uint64_t alternateLba, uint64_t entriesLba, uint64_t diskBlocks,
                               const EFI_GUID &diskGuid, uint32_t entriesCrc) {
  std::vector<uint8_t> h(512, 0);
  std::memcpy(h.data(), "EFI PART", 8);
  Put<uint32_t>(h, 8, 0x00010000);
  Put<uint32_t>(h, 12, 92);
  Put<uint64_t>(h, 24, myLba);
  Put<uint64_t>(h, 32, alternateLba);
  // First and last usable block. The entry array follows the header at block 2, so the first is
  // 34. On a disk of 2048 blocks the last is 2014, just before the backup entries at 2015 and the
  // backup header at 2047.
  Put<uint64_t>(h, 40, 2 + kGptEntryBlocks);
  Put<uint64_t>(h, 48, diskBlocks - 2 - kGptEntryBlocks);
  std::memcpy(h.data() + 56, &diskGuid, 16);
  Put<uint64_t>(h, 72, entriesLba);
  Put<uint32_t>(h, 80, kGptEntries);
  Put<uint32_t>(h, 84, kGptEntrySize);
  Put<uint32_t>(h, 88, entriesCrc);
  // Must come last: the checksum covers the 92 header bytes with its own field still zero.
  Put<uint32_t>(h, 16, Crc32(h.data(), 92));
  return h;
}

// Moves the bytes of [offset, offset + want) that lie within a file of `size` bytes, with `io`
// (pread or pwrite); bytes past the end move nothing.
template <typename Buffer, typename Io>
EFI_STATUS TransferWithinFile(int fd, uint64_t size, uint64_t offset, uint64_t want, Buffer *buffer, Io io) {
  // Starting past the end is no error. Reads rely on this, as their caller has already zeroed the
  // buffer.
  if (offset >= size) return EFI_SUCCESS;
  if (want > size - offset) want = size - offset;
  size_t done = 0;
  while (done < want) {
    // pread and pwrite may move fewer bytes than asked, so the loop continues from done. A result
    // of 0 is treated as an error, as it would otherwise repeat without end.
    ssize_t n = io(fd, buffer + done, want - done, static_cast<off_t>(offset + done));
    if (n <= 0) return EFI_DEVICE_ERROR;
    done += static_cast<size_t>(n);
  }
  return EFI_SUCCESS;
}

}  // namespace

// The layout becomes the device's first contents. Each of its blocks must hold 512 bytes, because
// Read copies that many from it.
SyntheticDevice::SyntheticDevice(uint64_t blocks, bool readOnly, std::map<uint64_t, std::vector<uint8_t>> layout)
    : blocks_(blocks), readOnly_(readOnly), written_(std::move(layout)) {}

EFI_STATUS SyntheticDevice::Read(uint64_t lba, size_t blocks, uint8_t *out) {
  std::memset(out, 0, blocks * 512);
  // Blocks that were never stored read as zeros. The map is ordered, so lower_bound skips straight
  // to the first stored block in range: reading four blocks from 10 with just 12 stored copies
  // that one to out + 1024.
  for (auto it = written_.lower_bound(lba); it != written_.end() && it->first < lba + blocks; ++it)
    std::memcpy(out + (it->first - lba) * 512, it->second.data(), 512);
  return EFI_SUCCESS;
}

EFI_STATUS SyntheticDevice::Write(uint64_t lba, size_t blocks, const uint8_t *in) {
  if (readOnly_) return EFI_WRITE_PROTECTED;
  for (size_t i = 0; i < blocks; ++i) written_[lba + i].assign(in + i * 512, in + (i + 1) * 512);
  return EFI_SUCCESS;
}

std::unique_ptr<ImageFileDevice> ImageFileDevice::Open(const std::string &path, bool readOnly) {
  int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  // An image that cannot be opened for writing is tried again for reading, and the device then
  // reports itself as read-only.
  if (fd < 0 && !readOnly) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    readOnly = true;
  }
  if (fd < 0) return nullptr;
  struct stat st{};
  // An empty file or anything but a regular file is refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return nullptr;
  }
  // The device takes over the descriptor and closes it in its destructor.
  return std::unique_ptr<ImageFileDevice>(new ImageFileDevice(fd, static_cast<uint64_t>(st.st_size), readOnly));
}

ImageFileDevice::~ImageFileDevice() { ::close(fd_); }

EFI_STATUS ImageFileDevice::Read(uint64_t lba, size_t blocks, uint8_t *out) {
  // Zeroed first for the part that the file does not cover. In a file of 1000 bytes, block 1 gets
  // 488 bytes from the file and 24 zeros.
  std::memset(out, 0, blocks * kBlock);
  return TransferWithinFile(fd_, size_, lba * kBlock, blocks * kBlock, out, ::pread);
}

EFI_STATUS ImageFileDevice::Write(uint64_t lba, size_t blocks, const uint8_t *in) {
  if (readOnly_) return EFI_WRITE_PROTECTED;
  // The partial last block stays within the file: its bytes past the end are not written.
  return TransferWithinFile(fd_, size_, lba * kBlock, blocks * kBlock, in, ::pwrite);
}

// A failed fsync is ignored on a read-only device, where Write has refused to change anything.
EFI_STATUS ImageFileDevice::Flush() { return ::fsync(fd_) == 0 || readOnly_ ? EFI_SUCCESS : EFI_DEVICE_ERROR; }

// The device must not be null, and blocks must be at least 1, since the last block is computed as
// blocks - 1.
std::unique_ptr<BlockVolume> CreateBlockVolume(std::shared_ptr<BlockDevice> device, uint64_t firstLba, uint64_t blocks,
                                               bool removable, bool logicalPartition) {
  auto v = std::make_unique<BlockVolume>();
  v->device = std::move(device);
  v->firstLba = firstLba;
  EFI_BLOCK_IO_MEDIA &m = v->media;
  m = {};
  m.MediaId = 1;
  m.RemovableMedia = removable;
  m.MediaPresent = TRUE;
  m.LogicalPartition = logicalPartition;
  m.ReadOnly = v->device->ReadOnly();
  m.WriteCaching = FALSE;
  m.BlockSize = 512;
  m.IoAlign = 0;
  m.LastBlock = blocks - 1;
  m.LowestAlignedLba = 0;
  m.LogicalBlocksPerPhysicalBlock = 1;
  m.OptimalTransferLengthGranularity = 0;
  // The protocol structures point into the volume itself, at its media and, through the holders,
  // back at the volume. It must therefore stay at this heap address and outlive the users of the
  // protocols.
  v->blockIo.protocol = {EFI_BLOCK_IO_PROTOCOL_REVISION3, &v->media, BlockReset, BlockRead, BlockWrite, BlockFlush};
  v->blockIo.volume = v.get();
  v->diskIo.protocol = {EFI_DISK_IO_PROTOCOL_REVISION, DiskRead, DiskWrite};
  v->diskIo.volume = v.get();
  return v;
}

// The disk must have room for both tables, and the partition should lie between block 34 and
// diskBlocks - 34, the range that the headers declare usable.
std::map<uint64_t, std::vector<uint8_t>> GptLayout(uint64_t diskBlocks, uint64_t partStart, uint64_t partBlocks,
                                                   const EFI_GUID &diskGuid, const EFI_GUID &partGuid) {
  std::map<uint64_t, std::vector<uint8_t>> layout;
  std::vector<uint8_t> mbr(512, 0);
  mbr[446 + 1] = 0x00;
  mbr[446 + 2] = 0x02;
  // This type marks the protective entry, which covers the disk for software that knows only the
  // MBR. ReadPartitions skips it.
  mbr[446 + 4] = 0xEE;
  mbr[446 + 5] = mbr[446 + 6] = mbr[446 + 7] = 0xFF;
  Put<uint32_t>(mbr, 446 + 8, 1);
  // The field has 32 bits, so a larger disk is entered with the highest value.
  Put<uint32_t>(mbr, 446 + 12, diskBlocks - 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(diskBlocks - 1));
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  layout[0] = mbr;

  std::vector<uint8_t> entries(kGptEntries * kGptEntrySize, 0);
  std::memcpy(entries.data(), &kEspTypeGuid, 16);
  std::memcpy(entries.data() + 16, &partGuid, 16);
  Put<uint64_t>(entries, 32, partStart);
  // The last block is inclusive: 100 blocks from 2048 end at 2147.
  Put<uint64_t>(entries, 40, partStart + partBlocks - 1);
  const char16_t name[] = u"EFI system partition";
  std::memcpy(entries.data() + 56, name, sizeof name);
  // The checksum covers all 128 entries, the unused zero ones included, although just the first
  // block of the array is stored.
  const uint32_t entriesCrc = Crc32(entries.data(), entries.size());
  const uint64_t backupEntries = diskBlocks - 1 - kGptEntryBlocks;
  // The two headers mirror each other: each gives its own block, the other's block and its own
  // copy of the entries.
  layout[1] = GptHeader(1, diskBlocks - 1, 2, diskBlocks, diskGuid, entriesCrc);
  layout[diskBlocks - 1] = GptHeader(diskBlocks - 1, 1, backupEntries, diskBlocks, diskGuid, entriesCrc);
  // Only the first entry block holds anything; the others are zeros anyway.
  layout[2].assign(entries.begin(), entries.begin() + 512);
  layout[backupEntries].assign(entries.begin(), entries.begin() + 512);
  return layout;
}

std::map<uint64_t, std::vector<uint8_t>> MbrLayout(uint32_t diskSignature, uint64_t partStart, uint64_t partBlocks) {
  std::vector<uint8_t> mbr(512, 0);
  Put<uint32_t>(mbr, 440, diskSignature);
  mbr[446] = 0x80;
  mbr[446 + 4] = 0x0C;  // FAT32, LBA
  // Start and size are 32-bit fields, so both values must fit in them.
  Put<uint32_t>(mbr, 446 + 8, static_cast<uint32_t>(partStart));
  Put<uint32_t>(mbr, 446 + 12, static_cast<uint32_t>(partBlocks));
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  return {{0, mbr}};
}

std::vector<FoundPartition> ReadPartitions(BlockDevice &device) {
  std::vector<FoundPartition> found;
  const uint64_t count = device.BlockCount();
  if (count < 2) return found;
  std::vector<uint8_t> block(512);
  // GPT is tried first, because such a disk also carries an MBR in block 0.
  if (device.Read(1, 1, block.data()) == EFI_SUCCESS && std::memcmp(block.data(), "EFI PART", 8) == 0) {
    const uint32_t headerSize = Get<uint32_t>(&block[12]);
    const uint32_t storedCrc = Get<uint32_t>(&block[16]);
    // These bounds keep the checksum below within the one block that was read, and the fields used
    // later within the header.
    bool valid = headerSize >= 92 && headerSize <= 512;
    if (valid) {
      std::vector<uint8_t> copy(block.begin(), block.begin() + headerSize);
      // The checksum was computed with its own field at zero, so the copy has to be put in that
      // state.
      std::memset(copy.data() + 16, 0, 4);
      valid = Crc32(copy.data(), copy.size()) == storedCrc;
    }
    const uint64_t entriesLba = Get<uint64_t>(&block[72]);
    const uint32_t entryCount = Get<uint32_t>(&block[80]);
    const uint32_t entrySize = Get<uint32_t>(&block[84]);
    // The values come from the disk, so they are bounded before use: at most 1024 entries of 4096
    // bytes, or 4 MiB.
    valid = valid && entrySize >= 128 && entrySize % 8 == 0 && entrySize <= 4096 && entryCount <= 1024 &&
            entriesLba < count;
    if (valid) {
      const uint64_t bytes = uint64_t{entryCount} * entrySize;
      // Rounded up to whole blocks, so that a partly filled last block is read too.
      const uint64_t blocks = (bytes + 511) / 512;
      if (blocks <= count - entriesLba) {
        std::vector<uint8_t> entries(blocks * 512);
        if (blocks == 0 || device.Read(entriesLba, blocks, entries.data()) == EFI_SUCCESS) {
          for (uint32_t i = 0; i < entryCount; ++i) {
            const uint8_t *e = entries.data() + uint64_t{i} * entrySize;
            static const uint8_t kZero[16] = {};
            // An all-zero type GUID marks an unused entry.
            if (std::memcmp(e, kZero, 16) == 0) continue;
            const uint64_t start = Get<uint64_t>(e + 32), end = Get<uint64_t>(e + 40);
            if (start > end || end >= count) continue;
            // The number comes from the slot in the table, so a partition in slot 3 stays number 3
            // when slots 1 and 2 are empty.
            FoundPartition p{i + 1, start, end - start + 1, MBR_TYPE_EFI_PARTITION_TABLE_HEADER, SIGNATURE_TYPE_GUID, {}};
            std::memcpy(p.signature, e + 16, 16);
            found.push_back(p);
          }
        }
      }
      // Once the header is valid its answer stands, even with no partitions found. The MBR is read
      // only when there is no valid GPT header.
      return found;
    }
  }
  if (device.Read(0, 1, block.data()) != EFI_SUCCESS || block[510] != 0x55 || block[511] != 0xAA) return found;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t *r = &block[446 + 16 * i];
    const uint8_t type = r[4];
    const uint64_t start = Get<uint32_t>(r + 8), size = Get<uint32_t>(r + 12);
    // The protective type is skipped, so a disk with a damaged GPT header does not show one
    // partition over the whole disk. Comparing size with count - start refuses entries that run
    // past the end.
    if (type == 0 || type == 0xEE || start == 0 || size == 0 || start >= count || size > count - start) continue;
    FoundPartition p{i + 1, start, size, MBR_TYPE_PCAT, SIGNATURE_TYPE_MBR, {}};
    // The disk signature takes 4 bytes, and the rest of the field stays zero.
    std::memcpy(p.signature, &block[440], 4);
    found.push_back(p);
  }
  return found;
}

}  // namespace emu::storage
