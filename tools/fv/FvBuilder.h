// Builds PI firmware volume images (PI specification, volume 3): a volume header with its block
// map and checksum, FFS files with header and data checksums and erase-polarity-1 state bits,
// and section streams with leaf and encapsulation sections. Sizes past 24 bits use the
// extended headers (and a volume holding a large file uses the FFS3 file-system GUID).
//
//   tools::FvBuilder fv;
//   auto &f = fv.AddFile(fileGuid, EFI_FV_FILETYPE_FREEFORM);
//   f.AddSection(EFI_SECTION_RAW, bytes);
//   f.AddFreeformSubtypeGuidSection(subtype, bytes);
//   std::vector<uint8_t> image = fv.Build();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PiFirmwareFile.h"
#include "platform/PiFirmwareVolume.h"

namespace tools {

// An ordered list of sections: the contents of a file or of an encapsulation section.
class FvSectionList {
 public:
  FvSectionList();
  ~FvSectionList();
  FvSectionList(FvSectionList &&) noexcept;
  FvSectionList &operator=(FvSectionList &&) noexcept;

  // A leaf section whose data follows the common header: raw, PE32, TE, PIC, DXE depex, ...
  FvSectionList &AddSection(EFI_SECTION_TYPE type, std::vector<uint8_t> data);
  // Section 0x18: the 16-byte sub-type GUID, then the data.
  FvSectionList &AddFreeformSubtypeGuidSection(const EFI_GUID &subtype, std::vector<uint8_t> data);
  // The same over bytes that the caller keeps unchanged until Build, not copied before it (the
  // emulator's built-in fonts, megabytes at every start).
  FvSectionList &AddFreeformSubtypeGuidSection(const EFI_GUID &subtype, const uint8_t *data, size_t size);
  // Section 0x15: the UCS-2 name with its NUL.
  FvSectionList &AddUserInterfaceSection(const std::u16string &name);
  // Section 0x14: the build number, then the UCS-2 version text with its NUL.
  FvSectionList &AddVersionSection(uint16_t buildNumber, const std::u16string &version);
  // Encapsulations; the returned list is filled by the caller. A GUID-defined section gets the
  // given attributes (0: processing not required); a compression section is "not compressed".
  FvSectionList &AddGuidDefinedSection(const EFI_GUID &definition, uint16_t attributes = 0);
  FvSectionList &AddCompressionSection();
  // Every section header of this list (and of the lists inside) uses the 8-byte form, even
  // for small sections.
  FvSectionList &ForceExtendedHeaders(bool on = true);

  // The section stream: sections 4-byte aligned from its start, zero padding between them.
  std::vector<uint8_t> Serialize() const;

 private:
  friend class FvFile;
  struct Section;
  std::vector<uint8_t> SerializeStream(bool forceExtended) const;
  // The stream appended to `out` (which callers reserve) without copies of its own: the
  // driver's file carries megabytes of fonts, built at every start of the emulator.
  void AppendStream(std::vector<uint8_t> &out, bool forceExtended) const;
  size_t StreamSize(bool forceExtended) const;
  std::vector<std::unique_ptr<Section>> sections_;
  bool forceExtended_ = false;
};

class FvFile : public FvSectionList {
 public:
  FvFile(const EFI_GUID &name, EFI_FV_FILETYPE type) : name_(name), type_(type) {}

  // The file's contents as given, instead of sections (RAW files and tests).
  FvFile &SetRawData(std::vector<uint8_t> data);
  // FFS_ATTRIB_CHECKSUM: a real data checksum (default) or the fixed value 0xAA.
  FvFile &SetDataChecksum(bool on);
  // The large-file header (FFS_ATTRIB_LARGE_FILE, 64-bit size) even for a small file.
  FvFile &ForceLargeHeader(bool on = true);

  const EFI_GUID &Name() const { return name_; }
  EFI_FV_FILETYPE Type() const { return type_; }
  // The complete FFS file: header, then the data.
  std::vector<uint8_t> Serialize() const;
  // The same appended to `out`.
  void AppendTo(std::vector<uint8_t> &out) const;
  // Bytes of the file's data, its header left out.
  size_t DataSize() const;

 private:
  bool UsesLargeHeader(size_t dataSize) const;
  EFI_GUID name_;
  EFI_FV_FILETYPE type_;
  bool hasRawData_ = false;
  std::vector<uint8_t> rawData_;
  bool dataChecksum_ = true;
  bool forceLarge_ = false;
};

class FvBuilder {
 public:
  // The file is kept until Build; the reference stays valid while the builder lives.
  FvFile &AddFile(const EFI_GUID &name, EFI_FV_FILETYPE type);
  // The volume name, written in an extended header (none when never set).
  FvBuilder &SetVolumeName(const EFI_GUID &name);
  // Block size of the block map; the volume length is rounded up to whole blocks.
  FvBuilder &SetBlockSize(uint32_t blockSize);

  std::vector<uint8_t> Build() const;

 private:
  std::vector<std::unique_ptr<FvFile>> files_;
  bool hasName_ = false;
  EFI_GUID volumeName_ = {};
  uint32_t blockSize_ = 4096;
};

// Fixes the header checksum of a volume image after a test changed its header.
void FvFixHeaderChecksum(std::vector<uint8_t> &image);
// Fixes the header checksum of the FFS file at `offset` after a test changed its header.
void FvFixFileHeaderChecksum(std::vector<uint8_t> &image, size_t offset);

}  // namespace tools
