/*
 * Checks a firmware volume image completely, then offers it read-only through the Firmware Volume
 * 2 and Firmware Volume Block 2 protocols. Install runs ParseVolume, which records the block map
 * and the files and has ParseSections list the sections of each file; the protocol functions then
 * look things up in these lists instead of parsing again. They rely on the ranges checked while
 * parsing, so the image must not change while its volume is installed. Installed volumes live in
 * gVolumes, where a call finds its own by the address of This.
 */
#include "emulator/storage/FirmwareVolume.h"

#include <cstring>
#include <memory>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/FirmwareVolumeBlock.h"

namespace emu::storage {
namespace {

// The 8-bit sum of a file's data: words added up, so that the fonts and images of the driver's
// file (megabytes) are checked at every start in a fraction of a millisecond.
uint8_t ByteSum(const uint8_t *bytes, size_t count) {
  // Selects every second byte, leaving each with an empty byte above it to carry into.
  constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  uint64_t total = 0;
  size_t i = 0;
  while (count - i >= 8) {
    // Four 16-bit lanes, each taking two bytes a word: 128 words stay below 65,536 a lane.
    uint64_t lanes = 0;
    for (size_t words = 0; words < 128 && count - i >= 8; ++words, i += 8) {
      uint64_t w;
      // Copied, because the file data need not be aligned for a 64-bit read. Byte order does not
      // matter to a sum.
      std::memcpy(&w, bytes + i, 8);
      // With all bytes 0xFF each lane grows by 510 a word, so 128 words reach 65,280 and no lane
      // spills into its neighbour.
      lanes += (w & kLowBytes) + ((w >> 8) & kLowBytes);
    }
    // Empties the lanes into the wide total before they can overflow.
    total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
  }
  // The last bytes, fewer than eight.
  for (; i < count; ++i) total += bytes[i];
  return static_cast<uint8_t>(total);
}

using Image = std::span<const uint8_t>;

// Positions only; the bytes stay in the volume's image.
struct SectionRef {
  uint8_t type;
  size_t offset;      // of the section in the image
  size_t headerSize;  // 4 or 8
  size_t size;        // header included
};

// Also positions only. The offset is that of the file header, and size includes the header, so the
// data starts at offset + headerSize.
struct FileRef {
  EFI_GUID name;
  uint8_t type;
  uint8_t attributes;  // FFS attributes
  size_t offset;
  size_t headerSize;
  size_t size;
  std::vector<SectionRef> sections;  // in stream order, encapsulated ones after their parent
};

// Allocated on its own and never moved once installed: the boot services hold the addresses of
// fv2, fvb and the bytes of devicePath.
struct Volume {
  EFI_FIRMWARE_VOLUME2_PROTOCOL fv2;
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL fvb;
  std::vector<uint8_t> owned;  // empty when the image is the caller's (it outlives the volume)
  // Views either owned or the caller's memory; everything is read through it.
  Image image;
  // The length from the volume header, which may be less than the size of the image.
  size_t length = 0;
  EFI_FVB_ATTRIBUTES_2 attributes = 0;
  std::vector<EFI_FV_BLOCK_MAP_ENTRY> blocks;
  std::vector<FileRef> files;
  std::vector<uint8_t> devicePath;
  EFI_GUID name = {};
  EFI_HANDLE handle = nullptr;
};

std::vector<std::unique_ptr<Volume>> gVolumes;

// The outermost stream has depth 0. The limit keeps a crafted image from exhausting the stack by
// recursion.
constexpr size_t kMaxNesting = 8;

// Copies the value out, since structures in the image may lie at unaligned offsets. Does no range
// check: the caller must have made sure that sizeof(T) bytes are there.
template <typename T>
T Read(Image image, size_t offset) {
  T value;
  memcpy(&value, image.data() + offset, sizeof value);
  return value;
}

// Low byte first: 34 12 00 is 0x1234. Like Read, it leaves the range check to the caller.
uint32_t Size24(Image image, size_t offset) {
  return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16;
}

std::string GuidText(const EFI_GUID &g) { return core::GuidText(g); }

// AlignUp(13, 8) is 16, and a multiple such as 16 stays 16.
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Data alignment of an FFS file from its attributes (PI volume 3, FFS file attributes).
size_t FileAlignment(uint8_t attributes) {
  static const size_t kSmall[8] = {1, 16, 128, 512, 1024, 4 * 1024, 32 * 1024, 64 * 1024};
  // The three alignment bits form an index: 3 means 512 bytes, or 1 MB (128 KB shifted left by 3)
  // when the second alignment attribute is set.
  const unsigned index = (attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3;
  if (attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) return size_t(128 * 1024) << index;
  return kSmall[index];
}

// Rounds down, which is exact for the powers of two FileAlignment returns: 512 gives 9.
unsigned Log2(size_t value) {
  unsigned n = 0;
  while (value > 1) value >>= 1, ++n;
  return n;
}

// Checks the section stream [begin, end) and appends its sections (and those of the
// encapsulations that can be walked) to out.
bool ParseSections(Image image, size_t begin, size_t end, unsigned depth,
                   std::vector<SectionRef> &out, std::string &why) {
  // The comma form used from here on stores the reason in why and returns false.
  if (depth > kMaxNesting) return why = "sections nested too deep", false;
  size_t pos = begin;
  for (;;) {
    // Sections are aligned to four bytes from the start of their stream, not of the image. With
    // begin at 24 and a first section of 13 bytes, pos goes from 37 to 40.
    pos = begin + AlignUp(pos - begin, 4);
    // Padding after the last section may carry pos past end, so this is not a test for equality.
    // An empty stream is valid.
    if (pos >= end) return true;
    if (end - pos < sizeof(EFI_COMMON_SECTION_HEADER)) return why = "section header past the end of its file", false;
    const uint32_t size24 = Size24(image, pos);
    const uint8_t type = image[pos + 3];
    size_t headerSize = sizeof(EFI_COMMON_SECTION_HEADER);
    size_t size = size24;
    // This marker says that the real size is in the 32-bit field after the ordinary header.
    if (size24 == 0xFFFFFF) {
      headerSize = sizeof(EFI_COMMON_SECTION_HEADER2);
      if (end - pos < headerSize) return why = "extended section header past the end of its file", false;
      size = Read<uint32_t>(image, pos + 4);
    }
    // Also guarantees progress: a size of 0 would keep the loop at the same place for ever.
    if (size < headerSize) return why = "section size smaller than its header", false;
    // Compares with the space left rather than adding to pos, so a huge size cannot wrap around.
    if (size > end - pos) return why = "section past the end of its file", false;
    // Added before its contents are parsed, so a parent precedes its children. ReadSection counts
    // instances in this order.
    out.push_back({type, pos, headerSize, size});
    const size_t body = pos + headerSize;
    const size_t bodySize = size - headerSize;
    switch (type) {
      case EFI_SECTION_GUID_DEFINED: {
        if (bodySize < 20) return why = "GUID-defined section too short", false;
        // The body starts with a 16-byte GUID, then the data offset and the attributes, two bytes
        // each.
        const uint16_t dataOffset = Read<uint16_t>(image, body + 16);
        const uint16_t attributes = Read<uint16_t>(image, body + 18);
        // The offset counts from the start of the section, so it must clear the section header and
        // those 20 bytes: at least 24 with a short header.
        if (dataOffset < headerSize + 20 || dataOffset > size) return why = "GUID-defined data offset out of range", false;
        // Contents that need processing cannot be walked as they stand; such a section is listed
        // without children.
        if (!(attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) &&
            !ParseSections(image, pos + dataOffset, pos + size, depth + 1, out, why))
          return false;
        break;
      }
      case EFI_SECTION_COMPRESSION: {
        if (bodySize < 5) return why = "compression section too short", false;
        // The body starts with the uncompressed length in four bytes and the compression type in
        // one.
        const uint32_t uncompressed = Read<uint32_t>(image, body);
        // Compressed contents are not opened; only the outer section can then be read.
        if (image[body + 4] == EFI_NOT_COMPRESSED) {
          if (uncompressed != bodySize - 5) return why = "uncompressed length does not match the section", false;
          if (!ParseSections(image, body + 5, pos + size, depth + 1, out, why)) return false;
        }
        break;
      }
      case EFI_SECTION_FREEFORM_SUBTYPE_GUID:
        if (bodySize < sizeof(EFI_GUID)) return why = "freeform section shorter than its GUID", false;
        break;
      case EFI_SECTION_VERSION:
        if (bodySize < 2) return why = "version section too short", false;
        break;
      default:
        break;
    }
    pos += size;
  }
}

// File types whose data is a section stream.
bool HasSections(uint8_t type) { return type >= EFI_FV_FILETYPE_FREEFORM && type <= EFI_FV_FILETYPE_MM_CORE_STANDALONE; }

// Fills v as it goes, so after a failure its lists may be partly filled and the Volume has to be
// thrown away. The checks run in an order that proves each range before it is read.
bool ParseVolume(Volume &v, std::string &why) {
  Image image = v.image;
  if (image.size() < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) return why = "shorter than a volume header", false;
  const auto header = Read<EFI_FIRMWARE_VOLUME_HEADER>(image, 0);
  if (header.Signature != EFI_FVH_SIGNATURE) return why = "no _FVH signature", false;
  if (header.Revision != EFI_FVH_REVISION) return why = "unknown header revision", false;
  const bool ffs3 = core::GuidEqual(header.FileSystemGuid, gEfiFirmwareFileSystem3Guid);
  if (!ffs3 && !core::GuidEqual(header.FileSystemGuid, gEfiFirmwareFileSystem2Guid))
    return why = "not an FFS2 or FFS3 file system", false;
  // Compared as 64 bits before the cast, so a large length cannot be cut down to one that fits.
  if (header.FvLength > image.size()) return why = "volume length past the end of the image", false;
  const size_t length = static_cast<size_t>(header.FvLength);
  // The smallest header has one real block map entry and the terminator.
  constexpr size_t kMinHeader = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) + 2 * sizeof(EFI_FV_BLOCK_MAP_ENTRY);
  // The length must be even because the checksum below adds 16-bit words.
  if (header.HeaderLength < kMinHeader || header.HeaderLength % 2 || header.HeaderLength > length)
    return why = "bad header length", false;
  uint16_t sum = 0;
  // The stored checksum is chosen to make the words of the whole header add up to zero, modulo
  // 65,536.
  for (size_t i = 0; i < header.HeaderLength; i += 2) sum = static_cast<uint16_t>(sum + Read<uint16_t>(image, i));
  if (sum != 0) return why = "bad header checksum", false;

  uint64_t covered = 0;
  bool terminated = false;
  for (size_t at = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap); at + 8 <= header.HeaderLength; at += 8) {
    const auto entry = Read<EFI_FV_BLOCK_MAP_ENTRY>(image, at);
    if (entry.NumBlocks == 0 && entry.Length == 0) {
      terminated = true;
      break;
    }
    if (entry.NumBlocks == 0 || entry.Length == 0) return why = "empty block map entry", false;
    // Widened first, as the product of two 32-bit numbers can need 64 bits.
    covered += uint64_t(entry.NumBlocks) * entry.Length;
    v.blocks.push_back(entry);
  }
  if (!terminated) return why = "block map without its terminator", false;
  // FvbRead relies on this: a block found in the map lies inside the volume. Sixteen blocks of
  // 4,096 bytes, for example, need a volume of exactly 65,536.
  if (covered != length) return why = "block map does not cover the volume", false;

  v.length = length;
  v.attributes = header.Attributes;
  // The value of a byte in erased flash, needed to recognise free space and to read the file
  // states.
  const uint8_t erased = (header.Attributes & EFI_FVB2_ERASE_POLARITY) ? 0xFF : 0x00;
  size_t pos = header.HeaderLength;
  if (header.ExtHeaderOffset) {
    const size_t ext = header.ExtHeaderOffset;
    if (ext < header.HeaderLength || ext + sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) > length)
      return why = "extended header out of range", false;
    // The size follows the 16-byte name GUID of the extended header.
    const uint32_t extSize = Read<uint32_t>(image, ext + 16);
    if (extSize < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) || extSize > length - ext)
      return why = "bad extended header size", false;
    // Files begin after the extended header, wherever it lies.
    pos = ext + extSize;
  }

  // File headers sit at multiples of eight from the start of the volume. Testing pos < length
  // first keeps the subtraction from wrapping when the alignment has stepped past the end.
  for (pos = AlignUp(pos, 8); pos < length && length - pos >= sizeof(EFI_FFS_FILE_HEADER); pos = AlignUp(pos, 8)) {
    bool free = true;
    for (size_t i = 0; i < sizeof(EFI_FFS_FILE_HEADER) && free; ++i) free = image[pos + i] == erased;
    if (free) break;  // the rest of the volume is free space
    const auto file = Read<EFI_FFS_FILE_HEADER>(image, pos);
    const std::string name = GuidText(file.Name);
    // For a large file, the header size and this 24-bit size are replaced below.
    FileRef ref{file.Name, file.Type, file.Attributes, pos, sizeof(EFI_FFS_FILE_HEADER), FfsReadSize24(file.Size), {}};
    if (file.Attributes & FFS_ATTRIB_LARGE_FILE) {
      if (!ffs3) return why = "large file " + name + " in an FFS2 volume", false;
      if (length - pos < sizeof(EFI_FFS_FILE_HEADER2)) return why = "file header past the end of the volume", false;
      ref.headerSize = sizeof(EFI_FFS_FILE_HEADER2);
      const uint64_t extended = Read<EFI_FFS_FILE_HEADER2>(image, pos).ExtendedSize;
      // A size beyond the volume becomes length + 1, which the range check below is sure to
      // refuse, even where size_t is too narrow for the original value.
      ref.size = extended > length ? length + 1 : static_cast<size_t>(extended);
    }
    // A file is at least as long as its header, so the walk always moves forward.
    if (ref.size < ref.headerSize) return why = "file " + name + " smaller than its header", false;
    if (ref.size > length - pos) return why = "file " + name + " past the end of the volume", false;

    // State bits are programmed away from the erased value; the highest one set tells.
    const uint8_t state = erased ? static_cast<uint8_t>(~file.State) : file.State;
    if (!(state & EFI_FILE_HEADER_VALID)) break;  // header never completed: nothing after it is known
    // Deleted or unfinished files are stepped over by their size without checking their contents.
    // A file only marked for update still counts as live.
    const bool live = (state & EFI_FILE_DATA_VALID) && !(state & (EFI_FILE_DELETED | EFI_FILE_HEADER_INVALID));
    if (live) {
      std::vector<uint8_t> headerBytes(image.begin() + pos, image.begin() + pos + ref.headerSize);
      // The header sum is defined with the state and the file checksum taken as zero, so both are
      // cleared in a copy.
      headerBytes[offsetof(EFI_FFS_FILE_HEADER, State)] = 0;
      headerBytes[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1] = 0;
      uint8_t headerSum = 0;
      for (uint8_t b : headerBytes) headerSum = static_cast<uint8_t>(headerSum + b);
      if (headerSum != 0) return why = "file " + name + " has a bad header checksum", false;
      const uint8_t fileChecksum = file.IntegrityCheck.Checksum.File;
      if (file.Attributes & FFS_ATTRIB_CHECKSUM) {
        // Stored checksum and data must add up to zero in eight bits: a data sum of 0x30 goes with
        // a checksum of 0xD0.
        const uint8_t dataSum =
            static_cast<uint8_t>(fileChecksum + ByteSum(image.data() + pos + ref.headerSize, ref.size - ref.headerSize));
        if (dataSum != 0) return why = "file " + name + " has a bad data checksum", false;
      } else if (fileChecksum != FFS_FIXED_CHECKSUM) {
        return why = "file " + name + " has a bad fixed checksum", false;
      }
      // It is the data, not the header, that has to be aligned, counted from the start of the
      // volume.
      if ((pos + ref.headerSize) % FileAlignment(file.Attributes)) return why = "file " + name + " data misaligned", false;
      if (HasSections(file.Type) && !ParseSections(image, pos + ref.headerSize, pos + ref.size, 0, ref.sections, why))
        return why = "file " + name + ": " + why, false;
      // Pad files are checked like the others but not listed, so they cannot be read or enumerated
      // and may share a name.
      if (file.Type != EFI_FV_FILETYPE_FFS_PAD) {
        // Files are looked up by name alone, so a second one with the same name could not be
        // reached.
        for (const auto &other : v.files)
          if (core::GuidEqual(other.name, file.Name)) return why = "file " + name + " appears twice", false;
        v.files.push_back(std::move(ref));
      }
    }
    pos += ref.size;
  }
  return true;
}

// Compares addresses only, so a null or foreign pointer gives nullptr without being read.
Volume *FromFv2(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This) {
  for (auto &v : gVolumes)
    if (&v->fv2 == This) return v.get();
  return nullptr;
}

Volume *FromFvb(const EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This) {
  for (auto &v : gVolumes)
    if (&v->fvb == This) return v.get();
  return nullptr;
}

// The result points into v.files, which does not change after parsing; it holds as long as the
// volume does.
const FileRef *FindFile(const Volume &v, const EFI_GUID &name) {
  for (const auto &f : v.files)
    if (core::GuidEqual(f.name, name)) return &f;
  return nullptr;
}

EFI_FV_FILE_ATTRIBUTES FileAttributes(const Volume &v, const FileRef &f) {
  // The protocol expresses alignment as a power of two: 512 bytes becomes 9.
  EFI_FV_FILE_ATTRIBUTES a = Log2(FileAlignment(f.attributes)) & EFI_FV_FILE_ATTRIB_ALIGNMENT;
  if (f.attributes & FFS_ATTRIB_FIXED) a |= EFI_FV_FILE_ATTRIB_FIXED;
  if (v.attributes & EFI_FVB2_MEMORY_MAPPED) a |= EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
  return a;
}

// Hands out data by the buffer rules described in the header.
EFI_STATUS Deliver(VOID **Buffer, UINTN *BufferSize, const uint8_t *data, size_t size) {
  // No place for a buffer pointer: the caller only asks for the size.
  if (!Buffer) {
    *BufferSize = size;
    return EFI_SUCCESS;
  }
  // A null buffer pointer asks for memory from the pool, which the caller then has to free.
  if (!*Buffer) {
    EFI_BOOT_SERVICES *bs = core::BootServices();
    if (!bs) return EFI_OUT_OF_RESOURCES;
    VOID *memory = nullptr;
    // Asks for one byte when the data is empty, so that success still comes with a real pointer.
    if (EFI_ERROR(bs->AllocatePool(EfiBootServicesData, size ? size : 1, &memory)) || !memory)
      return EFI_OUT_OF_RESOURCES;
    memcpy(memory, data, size);
    *Buffer = memory;
    *BufferSize = size;
    return EFI_SUCCESS;
  }
  if (*BufferSize < size) {
    // Copies what fits before the size is overwritten. For 100 bytes of data and a buffer of 40,
    // the caller gets 40 bytes, a size of 100 and a warning rather than an error.
    memcpy(*Buffer, data, *BufferSize);
    *BufferSize = size;
    return EFI_WARN_BUFFER_TOO_SMALL;
  }
  memcpy(*Buffer, data, size);
  *BufferSize = size;
  return EFI_SUCCESS;
}

// ---- Firmware Volume 2 ----

EFI_STATUS EFIAPI GetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *FvAttributes) {
  Volume *v = FromFv2(This);
  if (!v || !FvAttributes) return EFI_INVALID_PARAMETER;
  // Same bit positions for the alignment field in both attribute sets.
  *FvAttributes = EFI_FV2_READ_DISABLE_CAP | EFI_FV2_READ_ENABLE_CAP | EFI_FV2_READ_STATUS |
                  (v->attributes & EFI_FVB2_ALIGNMENT);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, EFI_FV_ATTRIBUTES *) {
  return EFI_UNSUPPORTED;
}

// Returns the data after the file header; for a file made of sections that is the raw stream,
// section headers included. Type and attributes are set even when the buffer turns out too small.
EFI_STATUS EFIAPI ReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, VOID **Buffer,
                           UINTN *BufferSize, EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *FileAttributesOut,
                           UINT32 *AuthenticationStatus) {
  Volume *v = FromFv2(This);
  if (!v || !NameGuid || !BufferSize || !FoundType || !FileAttributesOut || !AuthenticationStatus)
    return EFI_INVALID_PARAMETER;
  const FileRef *f = FindFile(*v, *NameGuid);
  if (!f) return EFI_NOT_FOUND;
  *FoundType = f->type;
  *FileAttributesOut = FileAttributes(*v, *f);
  *AuthenticationStatus = 0;
  return Deliver(Buffer, BufferSize, v->image.data() + f->offset + f->headerSize, f->size - f->headerSize);
}

EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                              EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer, UINTN *BufferSize,
                              UINT32 *AuthenticationStatus) {
  Volume *v = FromFv2(This);
  if (!v || !NameGuid || !BufferSize || !AuthenticationStatus) return EFI_INVALID_PARAMETER;
  const FileRef *f = FindFile(*v, *NameGuid);
  if (!f) return EFI_NOT_FOUND;
  for (const auto &s : f->sections) {
    if (SectionType != EFI_SECTION_ALL && s.type != SectionType) continue;
    // Skips matches until the count has run down: instance 0 takes the first match and instance 2
    // the third. Nested sections count too, in the order ParseSections listed them.
    if (SectionInstance--) continue;
    *AuthenticationStatus = 0;
    // Only the common section header is left out. For a GUID-defined section the data therefore
    // starts with its GUID.
    EFI_STATUS status = Deliver(Buffer, BufferSize, v->image.data() + s.offset + s.headerSize, s.size - s.headerSize);
    Trace("fv", "read section type 0x%02x of file %s: %zu bytes", SectionType, core::GuidText(*NameGuid).c_str(),
          static_cast<size_t>(s.size - s.headerSize));
    return status;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI WriteFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, UINT32, EFI_FV_WRITE_POLICY,
                            EFI_FV_WRITE_FILE_DATA *) {
  return EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI GetNextFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, VOID *Key, EFI_FV_FILETYPE *FileType,
                              EFI_GUID *NameGuid, EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size) {
  Volume *v = FromFv2(This);
  if (!v || !Key || !FileType || !NameGuid || !Attributes || !Size) return EFI_INVALID_PARAMETER;
  UINTN next;
  // The key is the index of the next file to look at, so zeros start from the beginning. Copied,
  // since Key is an untyped pointer with no promised alignment.
  memcpy(&next, Key, sizeof next);
  for (; next < v->files.size(); ++next) {
    const FileRef &f = v->files[next];
    // FileType is both filter and result: a caller listing all types must set it to
    // EFI_FV_FILETYPE_ALL again before each call.
    if (*FileType != EFI_FV_FILETYPE_ALL && f.type != *FileType) continue;
    *FileType = f.type;
    *NameGuid = f.name;
    *Attributes = FileAttributes(*v, f);
    *Size = f.size - f.headerSize;
    // Points the key behind the file just returned. When nothing matches the key is left as it
    // was.
    ++next;
    memcpy(Key, &next, sizeof next);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, UINTN *, VOID *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, UINTN, const VOID *) {
  return EFI_WRITE_PROTECTED;
}

// ---- Firmware Volume Block 2 ----

EFI_STATUS EFIAPI FvbGetAttributes(const EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_FVB_ATTRIBUTES_2 *Attributes) {
  Volume *v = FromFvb(This);
  if (!v || !Attributes) return EFI_INVALID_PARAMETER;
  *Attributes = v->attributes;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvbSetAttributes(const EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *, EFI_FVB_ATTRIBUTES_2 *) {
  return EFI_ACCESS_DENIED;
}

EFI_STATUS EFIAPI FvbGetPhysicalAddress(const EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_PHYSICAL_ADDRESS *Address) {
  Volume *v = FromFvb(This);
  if (!v || !Address) return EFI_INVALID_PARAMETER;
  *Address = reinterpret_cast<uintptr_t>(v->image.data());
  return EFI_SUCCESS;
}

// The block map entry holding Lba: its block size, the blocks left in it from Lba, and the
// volume offset of Lba.
bool LocateBlock(const Volume &v, EFI_LBA lba, UINTN &blockSize, UINTN &remaining, size_t &offset) {
  size_t base = 0;
  for (const auto &entry : v.blocks) {
    // Walks the map, taking off the blocks of each entry passed. With 8 blocks of 4,096 and then 4
    // of 65,536, LBA 9 becomes block 1 of the second entry: offset 32,768 + 65,536 = 98,304, with
    // 3 blocks remaining.
    if (lba < entry.NumBlocks) {
      blockSize = entry.Length;
      remaining = entry.NumBlocks - lba;
      offset = base + static_cast<size_t>(lba) * entry.Length;
      return true;
    }
    lba -= entry.NumBlocks;
    base += size_t(entry.NumBlocks) * entry.Length;
  }
  return false;
}

EFI_STATUS EFIAPI FvbGetBlockSize(const EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_LBA Lba, UINTN *BlockSize,
                                  UINTN *NumberOfBlocks) {
  Volume *v = FromFvb(This);
  size_t offset;
  // The pointers are tested first, as LocateBlock writes through them.
  if (!v || !BlockSize || !NumberOfBlocks || !LocateBlock(*v, Lba, *BlockSize, *NumberOfBlocks, offset))
    return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvbRead(const EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_LBA Lba, UINTN Offset, UINTN *NumBytes,
                          UINT8 *Buffer) {
  Volume *v = FromFvb(This);
  UINTN blockSize, remaining;
  size_t base;
  if (!v || !NumBytes || !Buffer) return EFI_INVALID_PARAMETER;
  // Refusing an offset at or past the block size also keeps the subtraction below from wrapping.
  if (!LocateBlock(*v, Lba, blockSize, remaining, base) || Offset >= blockSize) {
    *NumBytes = 0;
    return EFI_BAD_BUFFER_SIZE;
  }
  // A read stops at the end of its block (PI volume 3, FVB Read).
  const UINTN available = blockSize - Offset;
  // In a block of 4,096 bytes, 200 bytes from offset 4,000 yield 96 and EFI_BAD_BUFFER_SIZE; the
  // caller goes on with the next block.
  const UINTN count = *NumBytes < available ? *NumBytes : available;
  memcpy(Buffer, v->image.data() + base + Offset, count);
  const bool truncated = count < *NumBytes;
  *NumBytes = count;
  return truncated ? EFI_BAD_BUFFER_SIZE : EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvbWrite(const EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *, EFI_LBA, UINTN, UINTN *, UINT8 *) {
  return EFI_ACCESS_DENIED;
}

// Takes a variable list of block ranges, none of which is read, as the refusal does not depend on
// them.
EFI_STATUS EFIAPI FvbEraseBlocks(const EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *, ...) { return EFI_ACCESS_DENIED; }

}  // namespace

// Runs the same checks as an installation but installs nothing. An empty string means the image is
// good; otherwise it is the reason.
std::string CheckFirmwareVolume(const std::vector<uint8_t> &image) {
  Volume v;
  v.image = image;
  std::string why;
  return ParseVolume(v, why) ? std::string() : why;
}

namespace {

EFI_HANDLE Install(std::unique_ptr<Volume> v, const EFI_GUID &fvName) {
  v->name = fvName;
  std::string why;
  // Parsing comes first, so a bad image is refused before anything is registered.
  if (!ParseVolume(*v, why)) {
    Trace("fv", "volume %s refused: %s", GuidText(fvName).c_str(), why.c_str());
    return nullptr;
  }
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (!bs) {
    Trace("fv", "volume %s refused: no boot services yet", GuidText(fvName).c_str());
    return nullptr;
  }
  v->fv2 = {GetVolumeAttributes, SetVolumeAttributes, ReadFile, ReadSection, WriteFile, GetNextFile,
            sizeof(UINTN), nullptr, GetInfo, SetInfo};
  v->fvb = {FvbGetAttributes, FvbSetAttributes, FvbGetPhysicalAddress, FvbGetBlockSize, FvbRead, FvbWrite,
            FvbEraseBlocks, nullptr};
  v->devicePath = FirmwareVolumeDevicePath(fvName);
  Volume *raw = v.get();
  // Registered before the protocols are installed, so a listener that calls them during the
  // installation already finds its volume.
  gVolumes.push_back(std::move(v));
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = bs->InstallMultipleProtocolInterfaces(&handle, &gEfiFirmwareVolume2ProtocolGuid, &raw->fv2,
                                                            &gEfiFirmwareVolumeBlock2ProtocolGuid, &raw->fvb,
                                                            &gEfiDevicePathProtocolGuid, raw->devicePath.data(),
                                                            nullptr);
  if (EFI_ERROR(status)) {
    Trace("fv", "volume %s: installing the protocols failed (%#llx)", GuidText(fvName).c_str(),
          static_cast<unsigned long long>(status));
    // Removes the volume just added, which is still the last one.
    gVolumes.pop_back();
    return nullptr;
  }
  raw->handle = handle;
  Trace("fv", "installed volume %s: %zu bytes, %zu files", GuidText(fvName).c_str(), raw->length, raw->files.size());
  return handle;
}

}  // namespace

EFI_HANDLE InstallFirmwareVolume(std::vector<uint8_t> image, const EFI_GUID &fvName) {
  auto v = std::make_unique<Volume>();
  v->owned = std::move(image);
  // Taken after the move, so it views the bytes now owned. Moving the unique_ptr later does not
  // move them.
  v->image = v->owned;
  return Install(std::move(v), fvName);
}

EFI_HANDLE InstallFirmwareVolume(std::span<const uint8_t> image, const EFI_GUID &fvName) {
  auto v = std::make_unique<Volume>();
  // No copy is made: the caller has to keep the bytes alive and unchanged until the volume is
  // uninstalled.
  v->image = image;
  return Install(std::move(v), fvName);
}


namespace {
template <typename V>
void UninstallProtocols(V &v) {
  EFI_BOOT_SERVICES *bs = core::BootServices();
  // The handle may already be gone when the emulated firmware has been shut down; then there is
  // nothing to take off it.
  if (bs && core::IsValidHandle(v.handle))
    bs->UninstallMultipleProtocolInterfaces(v.handle, &gEfiFirmwareVolume2ProtocolGuid, &v.fv2,
                                            &gEfiFirmwareVolumeBlock2ProtocolGuid, &v.fvb, &gEfiDevicePathProtocolGuid,
                                            v.devicePath.data(), nullptr);
}
}  // namespace

void UninstallAll() {
  // The protocols go first, because clearing the list frees the structures they point to.
  for (auto &v : gVolumes) UninstallProtocols(*v);
  gVolumes.clear();
}

bool UninstallFirmwareVolume(EFI_HANDLE handle) {
  for (auto it = gVolumes.begin(); it != gVolumes.end(); ++it) {
    if ((*it)->handle != handle) continue;
    UninstallProtocols(**it);
    // Makes the iterator invalid, so the function returns at once.
    gVolumes.erase(it);
    return true;
  }
  return false;
}

namespace {
std::vector<uint8_t> GuidNodePath(uint8_t subType, const EFI_GUID &guid) {
  // A node length of 20, low byte first: four bytes of node header and the 16-byte GUID.
  std::vector<uint8_t> path = {MEDIA_DEVICE_PATH, subType, 20, 0};
  const auto *g = reinterpret_cast<const uint8_t *>(&guid);
  path.insert(path.end(), g, g + sizeof(EFI_GUID));
  // Closes the path with an end node of four bytes, 24 in all.
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return path;
}
}  // namespace

// Names a volume, and the function below a file; the two paths differ only in the node's subtype.
std::vector<uint8_t> FirmwareVolumeDevicePath(const EFI_GUID &fvName) { return GuidNodePath(MEDIA_PIWG_FW_VOL_DP, fvName); }
std::vector<uint8_t> FirmwareFileDevicePath(const EFI_GUID &file) { return GuidNodePath(MEDIA_PIWG_FW_FILE_DP, file); }

}  // namespace emu::storage
