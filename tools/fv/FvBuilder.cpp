/*
 * Builds a UEFI firmware volume image in memory from files and their sections. Callers fill a tree
 * of section lists and files; nothing is laid out until Serialize or Build runs. Sizes are then
 * worked out from the innermost section outwards, because header forms depend on them, and the
 * bytes are appended to one shared vector in a second walk that must follow the same rules. File
 * and volume headers are written last, over space reserved for them, since they hold sizes and
 * checksums of what follows. Two separate functions recompute header checksums in an existing
 * image.
 */
#include "tools/fv/FvBuilder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace tools {
namespace {

// The source must not lie inside out, because the insert may move the vector's storage.
void Append(std::vector<uint8_t> &out, const void *data, size_t size) {
  const auto *p = static_cast<const uint8_t *>(data);
  out.insert(out.end(), p, p + size);
}

// Writes the value's bytes as they stand in memory, which gives the format's little-endian order
// on a little-endian host. Callers name T where the field's width matters, so that an integer is
// not written at a promoted size.
template <typename T>
void AppendValue(std::vector<uint8_t> &out, T value) {
  Append(out, &value, sizeof value);
}

// Two bytes per UTF-16 unit plus a zero terminator: "AB" becomes 41 00 42 00 00 00.
std::vector<uint8_t> Ucs2Bytes(const std::u16string &text) {
  std::vector<uint8_t> out;
  for (char16_t c : text) AppendValue<uint16_t>(out, c);
  AppendValue<uint16_t>(out, 0);
  return out;
}

// The sum modulo 256. A wrap of the 32-bit counter does no harm, since 2^32 is a multiple of 256.
uint8_t Sum8(const uint8_t *data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i];
  return static_cast<uint8_t>(sum);
}

// The state of a complete, valid file on a flash whose erased bits read 1: each state bit is
// set by programming it to 0.
constexpr uint8_t kValidFileState =
    static_cast<uint8_t>(~(EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID));

}  // namespace

// One section, either a leaf with bytes of its own or borrowed ones, or an encapsulation with a
// child list. The size methods and AppendTo must agree, as the sizes written into headers come
// from the former.
struct FvSectionList::Section {
  EFI_SECTION_TYPE type = EFI_SECTION_RAW;
  bool hasSubtype = false;                  // freeform sub-type GUID sections: the GUID before data
  EFI_GUID subtype = {};
  std::vector<uint8_t> data;                // leaf data after the common header (and the sub-type GUID)
  const uint8_t *borrowed = nullptr;        // or, when set, bytes the caller keeps until Build
  size_t borrowedSize = 0;
  std::unique_ptr<FvSectionList> children;  // encapsulation contents
  EFI_GUID definition = {};                 // GUID-defined sections
  uint16_t attributes = 0;

  size_t DataSize() const { return borrowed != nullptr ? borrowedSize : data.size(); }
  size_t FixedSize() const {
    // Bytes between the common header and the contents: 20 is a GUID (16), data offset (2) and
    // attributes (2); 5 is the uncompressed length (4) and the compression type (1).
    return type == EFI_SECTION_GUID_DEFINED ? 20 : type == EFI_SECTION_COMPRESSION ? 5 : hasSubtype ? sizeof(EFI_GUID) : 0;
  }
  // The extended form passes down from an outer list to the inner ones, and an inner list can also
  // ask for it itself. Needs children to be set.
  bool ChildrenExtended(bool forceExtended) const { return forceExtended || children->forceExtended_; }
  size_t PayloadSize(bool forceExtended) const {
    return FixedSize() + (children ? children->StreamSize(ChildrenExtended(forceExtended)) : DataSize());
  }
  // Headers are sized first: the GUID-defined data offset and the extended form depend on it.
  size_t HeaderSize(bool forceExtended, size_t payload) const {
    // 0xFFFFFF in the 24-bit size field marks an extended header, so it cannot serve as a real
    // size. A payload of 0xFFFFFA gives 0xFFFFFE and keeps the short header; 0xFFFFFB reaches
    // 0xFFFFFF and takes the extended one.
    bool extended = forceExtended || payload + sizeof(EFI_COMMON_SECTION_HEADER) >= 0xFFFFFF;
    return extended ? sizeof(EFI_COMMON_SECTION_HEADER2) : sizeof(EFI_COMMON_SECTION_HEADER);
  }
  size_t Size(bool forceExtended) const {
    size_t payload = PayloadSize(forceExtended);
    return HeaderSize(forceExtended, payload) + payload;
  }

  // Writes the header, then the type's fixed fields, then the contents. Alignment is the job of
  // the enclosing AppendStream.
  void AppendTo(std::vector<uint8_t> &out, bool forceExtended) const {
    const size_t payload = PayloadSize(forceExtended);
    const size_t headerSize = HeaderSize(forceExtended, payload);
    const bool extended = headerSize == sizeof(EFI_COMMON_SECTION_HEADER2);
    const size_t total = headerSize + payload;
    // The extended size field has 32 bits, so a larger total could not be stored.
    if (total > UINT32_MAX) throw std::length_error("section larger than 4 GB");
    uint8_t size24[3];
    FfsWriteSize24(size24, extended ? 0xFFFFFFu : static_cast<UINT32>(total));
    Append(out, size24, 3);
    out.push_back(type);
    if (extended) AppendValue<uint32_t>(out, static_cast<uint32_t>(total));
    if (type == EFI_SECTION_GUID_DEFINED) {
      AppendValue(out, definition);
      // The data offset counts from the section's start: 4 + 20 = 24 with the short header, 8 + 20
      // = 28 with the extended one.
      AppendValue<uint16_t>(out, static_cast<uint16_t>(headerSize + FixedSize()));
      AppendValue<uint16_t>(out, attributes);
    } else if (type == EFI_SECTION_COMPRESSION) {
      // The contents are stored uncompressed, so the uncompressed length is simply the payload
      // without its 5 fixed bytes.
      AppendValue<uint32_t>(out, static_cast<uint32_t>(payload - FixedSize()));
      out.push_back(EFI_NOT_COMPRESSED);
    } else if (hasSubtype) {
      AppendValue(out, subtype);
    }
    // A child stream starts its own 4-byte alignment at its first byte, whatever the position in
    // out.
    if (children)
      children->AppendStream(out, ChildrenExtended(forceExtended));
    else if (borrowed != nullptr)
      out.insert(out.end(), borrowed, borrowed + borrowedSize);
    else
      out.insert(out.end(), data.begin(), data.end());
  }
};

// These are defaulted here rather than in the header because destroying the owned sections needs
// the complete Section type.
FvSectionList::FvSectionList() = default;
FvSectionList::~FvSectionList() = default;
FvSectionList::FvSectionList(FvSectionList &&) noexcept = default;
FvSectionList &FvSectionList::operator=(FvSectionList &&) noexcept = default;

FvSectionList &FvSectionList::AddSection(EFI_SECTION_TYPE type, std::vector<uint8_t> data) {
  auto s = std::make_unique<Section>();
  s->type = type;
  s->data = std::move(data);
  sections_.push_back(std::move(s));
  return *this;
}

FvSectionList &FvSectionList::AddFreeformSubtypeGuidSection(const EFI_GUID &subtype, std::vector<uint8_t> data) {
  AddSection(EFI_SECTION_FREEFORM_SUBTYPE_GUID, std::move(data));
  sections_.back()->hasSubtype = true;
  sections_.back()->subtype = subtype;
  return *this;
}

// Keeps only the pointer, so the bytes must stay valid and unchanged until the list is serialized.
// With size 0 the pointer is dropped and the empty data vector is used.
FvSectionList &FvSectionList::AddFreeformSubtypeGuidSection(const EFI_GUID &subtype, const uint8_t *data, size_t size) {
  AddFreeformSubtypeGuidSection(subtype, std::vector<uint8_t>());
  sections_.back()->borrowed = size != 0 ? data : nullptr;
  sections_.back()->borrowedSize = size;
  return *this;
}

FvSectionList &FvSectionList::AddUserInterfaceSection(const std::u16string &name) {
  return AddSection(EFI_SECTION_USER_INTERFACE, Ucs2Bytes(name));
}

// The contents are the two-byte build number followed by the zero-terminated text.
FvSectionList &FvSectionList::AddVersionSection(uint16_t buildNumber, const std::u16string &version) {
  std::vector<uint8_t> bytes;
  AppendValue(bytes, buildNumber);
  auto text = Ucs2Bytes(version);
  bytes.insert(bytes.end(), text.begin(), text.end());
  return AddSection(EFI_SECTION_VERSION, std::move(bytes));
}

// Returns the new inner list, not this one, so chained calls add to the encapsulation. The list is
// on the heap, so the reference stays valid when sections_ grows.
FvSectionList &FvSectionList::AddGuidDefinedSection(const EFI_GUID &definition, uint16_t attributes) {
  auto s = std::make_unique<Section>();
  s->type = EFI_SECTION_GUID_DEFINED;
  s->definition = definition;
  s->attributes = attributes;
  s->children = std::make_unique<FvSectionList>();
  FvSectionList &inner = *s->children;
  sections_.push_back(std::move(s));
  return inner;
}

// As with GUID-defined sections, the result is the inner list to be filled.
FvSectionList &FvSectionList::AddCompressionSection() {
  auto s = std::make_unique<Section>();
  s->type = EFI_SECTION_COMPRESSION;
  s->children = std::make_unique<FvSectionList>();
  FvSectionList &inner = *s->children;
  sections_.push_back(std::move(s));
  return inner;
}

// Applies to this list's sections and, through ChildrenExtended, to those nested in them.
FvSectionList &FvSectionList::ForceExtendedHeaders(bool on) {
  forceExtended_ = on;
  return *this;
}

std::vector<uint8_t> FvSectionList::Serialize() const { return SerializeStream(forceExtended_); }

std::vector<uint8_t> FvSectionList::SerializeStream(bool forceExtended) const {
  std::vector<uint8_t> out;
  out.reserve(StreamSize(forceExtended));
  AppendStream(out, forceExtended);
  return out;
}

// Sections stand 4-byte aligned from the stream's start, zero padding between them.
size_t FvSectionList::StreamSize(bool forceExtended) const {
  // Each section's start is rounded up to 4, so a stream at 13 continues at 16. Nothing is added
  // after the last section, just as in AppendStream.
  size_t size = 0;
  for (const auto &s : sections_) size = (size + 3) / 4 * 4 + s->Size(forceExtended);
  return size;
}

void FvSectionList::AppendStream(std::vector<uint8_t> &out, bool forceExtended) const {
  // Padding is measured from here, not from the start of out. If the stream begins at 30 and its
  // first section takes 5 bytes, three zeros bring it to 38, which is stream offset 8.
  const size_t start = out.size();
  for (const auto &s : sections_) {
    while ((out.size() - start) % 4) out.push_back(0);
    s->AppendTo(out, forceExtended);
  }
}

// Raw data takes the place of the sections, which are then not written. The flag decides, so an
// empty vector still counts as raw data.
FvFile &FvFile::SetRawData(std::vector<uint8_t> data) {
  hasRawData_ = true;
  rawData_ = std::move(data);
  return *this;
}

FvFile &FvFile::SetDataChecksum(bool on) {
  dataChecksum_ = on;
  return *this;
}

FvFile &FvFile::ForceLargeHeader(bool on) {
  forceLarge_ = on;
  return *this;
}

bool FvFile::UsesLargeHeader(size_t dataSize) const {
  // The small header is 24 bytes and a total of 0xFFFFFF still fits its size field, unlike in
  // sections. Data of 0xFFFFE7 bytes is the largest that stays small.
  return forceLarge_ || dataSize + sizeof(EFI_FFS_FILE_HEADER) > 0xFFFFFF;
}

size_t FvFile::DataSize() const { return hasRawData_ ? rawData_.size() : StreamSize(forceExtended_); }

std::vector<uint8_t> FvFile::Serialize() const {
  std::vector<uint8_t> out;
  AppendTo(out);
  return out;
}

// Leaves space for the header, appends the body, and fills the header in afterwards, because the
// data checksum is taken over the finished body.
void FvFile::AppendTo(std::vector<uint8_t> &out) const {
  const size_t dataSize = DataSize();
  const bool large = UsesLargeHeader(dataSize);
  const size_t headerSize = large ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
  const uint64_t total = headerSize + dataSize;
  out.reserve(out.size() + total);
  const size_t at = out.size();
  out.resize(at + headerSize);
  if (hasRawData_)
    out.insert(out.end(), rawData_.begin(), rawData_.end());
  else
    AppendStream(out, forceExtended_);

  // The large header begins with the fields of the small one, so one struct serves both. Only
  // headerSize bytes are summed and copied, which leaves ExtendedSize out of a small file.
  EFI_FFS_FILE_HEADER2 header = {};
  header.Name = name_;
  header.Type = type_;
  header.Attributes = static_cast<uint8_t>((large ? FFS_ATTRIB_LARGE_FILE : 0) | (dataChecksum_ ? FFS_ATTRIB_CHECKSUM : 0));
  // In a large file the 24-bit size is 0 and the real total stands in ExtendedSize.
  FfsWriteSize24(header.Size, large ? 0 : static_cast<UINT32>(total));
  header.ExtendedSize = total;
  // The header checksum makes the header sum to zero with State and the file checksum taken
  // as zero; the file checksum makes the data sum to zero, or is the fixed 0xAA.
  header.IntegrityCheck.Checksum.Header = 0;
  header.IntegrityCheck.Checksum.File = 0;
  header.State = 0;
  // A byte sum of 0x34 gives 0xCC, and both add up to 0x100. A sum of 0 gives 0x100, which the
  // cast turns into 0.
  header.IntegrityCheck.Checksum.Header =
      static_cast<uint8_t>(0x100 - Sum8(reinterpret_cast<const uint8_t *>(&header), headerSize));
  header.IntegrityCheck.Checksum.File =
      dataChecksum_ ? static_cast<uint8_t>(0x100 - Sum8(out.data() + at + headerSize, dataSize)) : FFS_FIXED_CHECKSUM;
  // Set only after the header checksum, which is computed with the state at zero.
  header.State = kValidFileState;
  std::memcpy(out.data() + at, &header, headerSize);
}

// Files are held by pointer, so the returned reference stays valid while more files are added.
FvFile &FvBuilder::AddFile(const EFI_GUID &name, EFI_FV_FILETYPE type) {
  files_.push_back(std::make_unique<FvFile>(name, type));
  return *files_.back();
}

FvBuilder &FvBuilder::SetVolumeName(const EFI_GUID &name) {
  hasName_ = true;
  volumeName_ = name;
  return *this;
}

FvBuilder &FvBuilder::SetBlockSize(uint32_t blockSize) {
  // Build divides by the block size, so zero is refused here.
  if (blockSize == 0) throw std::invalid_argument("block size 0");
  blockSize_ = blockSize;
  return *this;
}

// Lays out the header space, the optional extended header and the files, pads to whole blocks, and
// writes the real header last. The builder is not changed, so it can be called again.
std::vector<uint8_t> FvBuilder::Build() const {
  // Header with a one-entry block map and its terminator.
  constexpr size_t kHeaderLength = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) + 2 * sizeof(EFI_FV_BLOCK_MAP_ENTRY);
  // An upper bound that saves reallocations: each file is counted with the large header and 8
  // bytes for alignment. It does not affect the layout.
  size_t estimate = kHeaderLength + sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER);
  for (const auto &file : files_) estimate += 8 + sizeof(EFI_FFS_FILE_HEADER2) + file->DataSize();
  std::vector<uint8_t> image;
  image.reserve(estimate + blockSize_);
  image.resize(kHeaderLength, 0);
  size_t extOffset = 0;
  // The extended header follows the 72-byte volume header directly and takes 20 bytes, so the
  // first file then starts at 96, the next multiple of 8 after 92.
  if (hasName_) {
    extOffset = image.size();
    EFI_FIRMWARE_VOLUME_EXT_HEADER ext = {volumeName_, sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER)};
    Append(image, &ext, sizeof ext);
  }
  bool anyLarge = false;
  // Files start at multiples of 8 from the volume's start. The gaps hold 0xFF, the erased value,
  // not zero as between sections.
  for (const auto &file : files_) {
    while (image.size() % 8) image.push_back(0xFF);
    const size_t at = image.size();
    file->AppendTo(image);
    // Reads the attribute from the bytes just written, so the choice of file system follows the
    // header form that was really used.
    anyLarge |= (image[at + offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_LARGE_FILE) != 0;
  }
  // Rounds up to whole blocks: 5000 bytes with blocks of 4096 become 8192, which is two blocks in
  // the block map.
  size_t length = (image.size() + blockSize_ - 1) / blockSize_ * blockSize_;
  if (length == 0) length = blockSize_;
  image.resize(length, 0xFF);  // erased flash

  EFI_FIRMWARE_VOLUME_HEADER header = {};
  // Large files exist only in the FFS3 file system.
  header.FileSystemGuid = anyLarge ? gEfiFirmwareFileSystem3Guid : gEfiFirmwareFileSystem2Guid;
  header.FvLength = length;
  header.Signature = EFI_FVH_SIGNATURE;
  header.Attributes = EFI_FVB2_READ_DISABLED_CAP | EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS |
                      EFI_FVB2_STICKY_WRITE | EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_ERASE_POLARITY | EFI_FVB2_ALIGNMENT_16;
  header.HeaderLength = static_cast<uint16_t>(kHeaderLength);
  // An offset of 0 tells readers that there is no extended header.
  header.ExtHeaderOffset = static_cast<uint16_t>(extOffset);
  header.Revision = EFI_FVH_REVISION;
  header.BlockMap[0].NumBlocks = static_cast<uint32_t>(length / blockSize_);
  header.BlockMap[0].Length = blockSize_;
  memcpy(image.data(), &header, sizeof header);  // the terminator entry stays zero
  // Must come after the header copy, as the checksum covers its final fields.
  FvFixHeaderChecksum(image);
  return image;
}

// Makes the 16-bit words of the header add up to zero. An image too short for a header is left
// unchanged.
void FvFixHeaderChecksum(std::vector<uint8_t> &image) {
  if (image.size() < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) return;
  auto *header = reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(image.data());
  header->Checksum = 0;
  // The header's own length is limited to the image and made even, so reading words in pairs of
  // bytes stays within the vector.
  const size_t length = std::min<size_t>(header->HeaderLength, image.size()) & ~size_t(1);
  uint16_t sum = 0;
  for (size_t i = 0; i < length; i += 2) sum = static_cast<uint16_t>(sum + (image[i] | image[i + 1] << 8));
  // A sum of 0x1234 gives 0xEDCC; together they make 0x10000, which is zero in 16 bits.
  header->Checksum = static_cast<uint16_t>(0x10000 - sum);
}

// Recomputes the checksum of the file header at offset, for use after its fields were changed. If
// the header does not fit in the image, nothing is written.
void FvFixFileHeaderChecksum(std::vector<uint8_t> &image, size_t offset) {
  if (offset + sizeof(EFI_FFS_FILE_HEADER) > image.size()) return;
  auto *file = reinterpret_cast<EFI_FFS_FILE_HEADER *>(image.data() + offset);
  // The small header had to fit before the attributes could be read; they decide the real size,
  // which is then checked again.
  size_t size = IsFfsFile2(file) ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
  if (offset + size > image.size()) return;
  // Both fields count as zero in the checksum, so they are saved, cleared for the sum and put back
  // unchanged.
  const uint8_t state = file->State, fileSum = file->IntegrityCheck.Checksum.File;
  file->State = 0;
  file->IntegrityCheck.Checksum.File = 0;
  file->IntegrityCheck.Checksum.Header = 0;
  file->IntegrityCheck.Checksum.Header = static_cast<uint8_t>(0x100 - Sum8(image.data() + offset, size));
  file->State = state;
  file->IntegrityCheck.Checksum.File = fileSum;
}

}  // namespace tools
