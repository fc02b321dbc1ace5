// Firmware volumes built with tools::FvBuilder and read back through the Firmware Volume 2
// protocol; malformed images are refused without reading outside them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/storage/FirmwareVolume.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/FirmwareVolumeBlock.h"
#include "tools/fv/FvBuilder.h"

namespace {

// Test GUIDs that differ only in Data1, so that field alone identifies a file in the results
// below.
EFI_GUID G(uint32_t n) { return {n, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44}}; }
const EFI_GUID kVolume = G(0xF0F0F0F0);
const EFI_GUID kFile = G(1);
const EFI_GUID kSetupSubtype = {0xFE612B72, 0x203C, 0x47B1, {0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71}};

// Takes the characters without a terminator: "raw-0" becomes 5 bytes.
std::vector<uint8_t> Bytes(const std::string &s) { return {s.begin(), s.end()}; }

// Builds the system table for each test and removes the volumes before the table whose handles
// carry them. A test builds an image, installs it through Install and reads it back through the
// protocol.
class StorageFirmwareVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::core::CreateSystemTable();
    bs_ = emu::core::BootServices();
    emu::ClearTrace();
  }
  void TearDown() override {
    emu::storage::UninstallAll();
    emu::core::DestroySystemTable();
  }
  // Returns null for a refused image, which is a normal result in the damage tests. handle_
  // changes only on success, so it names the last volume that was accepted.
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Install(std::vector<uint8_t> image) {
    EFI_HANDLE handle = emu::storage::InstallFirmwareVolume(std::move(image), kVolume);
    if (!handle) return nullptr;
    handle_ = handle;
    return static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(emu::core::FindInterface(handle, gEfiFirmwareVolume2ProtocolGuid));
  }
  // ReadSection into a pool buffer; the text of the data, or "<status>".
  std::string Section(EFI_FIRMWARE_VOLUME2_PROTOCOL *fv, const EFI_GUID &file, uint8_t type, UINTN instance) {
    // A null buffer asks ReadSection to allocate one from the pool; the size is then only an
    // output.
    VOID *buffer = nullptr;
    UINTN size = 0;
    // Starts at 1 so that the 0 expected below proves the call wrote it.
    UINT32 auth = 1;
    EFI_STATUS status = fv->ReadSection(fv, &file, type, instance, &buffer, &size, &auth);
    if (EFI_ERROR(status)) return status == EFI_NOT_FOUND ? "<not found>" : "<error>";
    EXPECT_EQ(auth, 0u);
    // Built with the size, since section data may contain zero bytes.
    std::string out(static_cast<char *>(buffer), size);
    bs_->FreePool(buffer);
    return out;
  }
  EFI_BOOT_SERVICES *bs_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
};

// The 16 bytes as they lie in memory, which is also how a sub-type section begins.
std::string GuidBytes(const EFI_GUID &g) { return std::string(reinterpret_cast<const char *>(&g), sizeof g); }

TEST_F(StorageFirmwareVolume, ReadSectionReturnsTheNthInstanceOfItsType) {
  tools::FvBuilder builder;
  auto &file = builder.AddFile(kFile, EFI_FV_FILETYPE_FREEFORM);
  file.AddSection(EFI_SECTION_RAW, Bytes("raw-0"));
  file.AddFreeformSubtypeGuidSection(G(100), Bytes("first"));
  file.AddUserInterfaceSection(u"SetupFile");
  file.AddFreeformSubtypeGuidSection(kSetupSubtype, Bytes("setup data"));
  // This guided section does not ask for processing, so its contents can be read in place and
  // count in the search like sections at the top level.
  file.AddGuidDefinedSection(G(200)).AddFreeformSubtypeGuidSection(G(101), Bytes("inside guided"));
  file.AddCompressionSection().AddSection(EFI_SECTION_RAW, Bytes("raw-1"));
  // Sections that need processing cannot be walked into.
  file.AddGuidDefinedSection(G(201), EFI_GUIDED_SECTION_PROCESSING_REQUIRED)
      .AddFreeformSubtypeGuidSection(G(102), Bytes("hidden"));
  builder.AddFile(G(2), EFI_FV_FILETYPE_RAW).SetRawData(Bytes("no sections here"));
  auto *fv = Install(builder.Build());
  ASSERT_NE(fv, nullptr) << emu::TraceLines().back();

  // Taken before the reads, so the last check covers each buffer that Section receives and also
  // the searches that find nothing.
  const uint64_t mark = emu::core::PoolMark();
  // The driver's search: every 0x18 section, each beginning with its sub-type GUID.
  EXPECT_EQ(Section(fv, kFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0), GuidBytes(G(100)) + "first");
  EXPECT_EQ(Section(fv, kFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 1), GuidBytes(kSetupSubtype) + "setup data");
  // The count follows the order in the image and goes down into nested sections, which makes the
  // one inside the guided section number 2.
  EXPECT_EQ(Section(fv, kFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 2), GuidBytes(G(101)) + "inside guided");
  // The sub-type section with G(102) exists, but its parent requires processing, so it is not
  // counted.
  EXPECT_EQ(Section(fv, kFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 3), "<not found>");
  EXPECT_EQ(Section(fv, kFile, EFI_SECTION_RAW, 0), "raw-0");
  EXPECT_EQ(Section(fv, kFile, EFI_SECTION_RAW, 1), "raw-1");
  EXPECT_EQ(Section(fv, kFile, EFI_SECTION_RAW, 2), "<not found>");
  // The name is stored as UTF-16: nine characters and a terminator make 20 bytes. The length is
  // given because the literal is full of zeros.
  EXPECT_EQ(Section(fv, kFile, EFI_SECTION_USER_INTERFACE, 0), std::string("S\0e\0t\0u\0p\0F\0i\0l\0e\0\0\0", 20));
  EXPECT_EQ(Section(fv, kFile, EFI_SECTION_PE32, 0), "<not found>");
  EXPECT_EQ(Section(fv, G(2), EFI_SECTION_RAW, 0), "<not found>") << "a RAW file holds no sections";
  EXPECT_EQ(Section(fv, G(3), EFI_SECTION_RAW, 0), "<not found>") << "missing file";
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u);
}

TEST_F(StorageFirmwareVolume, CallerBuffersAndReadFile) {
  tools::FvBuilder builder;
  builder.AddFile(kFile, EFI_FV_FILETYPE_DRIVER).AddSection(EFI_SECTION_PE32, Bytes("0123456789"));
  auto *fv = Install(builder.Build());
  ASSERT_NE(fv, nullptr);

  char small[4] = {};
  // A pointer that is not null means the caller's own buffer, with size as its capacity. Nothing
  // is allocated and nothing has to be freed.
  VOID *buffer = small;
  UINTN size = sizeof small;
  UINT32 auth = 0;
  // This is a warning, so EFI_ERROR would let it pass. A caller must compare the status to notice
  // that the data was cut.
  EXPECT_EQ(fv->ReadSection(fv, &kFile, EFI_SECTION_PE32, 0, &buffer, &size, &auth), EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 10u) << "the size the whole section needs";
  EXPECT_EQ(std::string(small, 4), "0123") << "the buffer is filled, the rest cut off";
  char exact[10] = {};
  buffer = exact;
  size = sizeof exact;
  EXPECT_EQ(fv->ReadSection(fv, &kFile, EFI_SECTION_PE32, 0, &buffer, &size, &auth), EFI_SUCCESS);
  EXPECT_EQ(std::string(exact, 10), "0123456789");

  // ReadFile: a size query (NULL Buffer), then the whole file data: section headers included,
  // the file header not.
  EFI_FV_FILETYPE type = 0;
  EFI_FV_FILE_ATTRIBUTES attributes = 0;
  size = 0;
  ASSERT_EQ(fv->ReadFile(fv, &kFile, nullptr, &size, &type, &attributes, &auth), EFI_SUCCESS);
  // Ten bytes of data and the 4-byte section header.
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(type, EFI_FV_FILETYPE_DRIVER);
  EXPECT_TRUE(attributes & EFI_FV_FILE_ATTRIB_MEMORY_MAPPED);
  // Buffer is now the address of a null pointer, which asks for an allocation. The size query
  // above passed no address at all.
  buffer = nullptr;
  ASSERT_EQ(fv->ReadFile(fv, &kFile, &buffer, &size, &type, &attributes, &auth), EFI_SUCCESS);
  ASSERT_EQ(size, 14u);
  const auto *data = static_cast<const uint8_t *>(buffer);
  // The section header in the image: a 24-bit size of 14, low byte first, then the section type.
  EXPECT_EQ((std::vector<int>{data[0], data[1], data[2], data[3]}), (std::vector<int>{14, 0, 0, EFI_SECTION_PE32}));
  bs_->FreePool(buffer);
  const EFI_GUID missing = G(9);
  EXPECT_EQ(fv->ReadFile(fv, &missing, &buffer, &size, &type, &attributes, &auth), EFI_NOT_FOUND);
  EXPECT_EQ(fv->ReadFile(fv, &kFile, &buffer, nullptr, &type, &attributes, &auth), EFI_INVALID_PARAMETER);
  EXPECT_EQ(fv->WriteFile(fv, 0, EFI_FV_RELIABLE_WRITE, nullptr), EFI_WRITE_PROTECTED);
}

TEST_F(StorageFirmwareVolume, GetNextFileWalksFilesByType) {
  tools::FvBuilder builder;
  builder.AddFile(G(1), EFI_FV_FILETYPE_FREEFORM).AddSection(EFI_SECTION_RAW, Bytes("a"));
  builder.AddFile(G(2), EFI_FV_FILETYPE_DRIVER).AddSection(EFI_SECTION_PE32, Bytes("bb"));
  builder.AddFile(G(3), EFI_FV_FILETYPE_FFS_PAD).SetRawData(std::vector<uint8_t>(40, 0xFF));
  builder.AddFile(G(4), EFI_FV_FILETYPE_APPLICATION).AddSection(EFI_SECTION_PE32, Bytes("ccc"));
  builder.AddFile(G(5), EFI_FV_FILETYPE_DRIVER).AddSection(EFI_SECTION_PE32, Bytes("dddd"));
  auto *fv = Install(builder.Build());
  ASSERT_NE(fv, nullptr);
  ASSERT_EQ(fv->KeySize, sizeof(UINTN));

  // Collects the files one filter finds. The key starts at 0 and is carried from call to call; the
  // bound of ten rounds ends a walk that never reports EFI_NOT_FOUND.
  auto walk = [&](EFI_FV_FILETYPE filter) {
    std::vector<std::pair<uint32_t, int>> found;  // (GUID Data1, type)
    UINTN key = 0;
    for (int guard = 0; guard < 10; ++guard) {
      // Set again for each call because the type goes in as filter and comes out as the type
      // found. Otherwise a walk over all types would, after the first file, look for freeform
      // files only.
      EFI_FV_FILETYPE type = filter;
      EFI_GUID name;
      EFI_FV_FILE_ATTRIBUTES attributes;
      UINTN size = 0;
      EFI_STATUS status = fv->GetNextFile(fv, &key, &type, &name, &attributes, &size);
      if (status == EFI_NOT_FOUND) break;
      EXPECT_EQ(status, EFI_SUCCESS);
      found.push_back({name.Data1, type});
    }
    return found;
  };
  using V = std::vector<std::pair<uint32_t, int>>;
  // The types are 2 for freeform, 7 for driver and 9 for application. File 3 is the pad file and
  // is left out.
  EXPECT_EQ(walk(EFI_FV_FILETYPE_ALL), (V{{1, 2}, {2, 7}, {4, 9}, {5, 7}})) << "pad files are not listed";
  EXPECT_EQ(walk(EFI_FV_FILETYPE_DRIVER), (V{{2, 7}, {5, 7}}));
  EXPECT_EQ(walk(EFI_FV_FILETYPE_PEIM), V{});
}

TEST_F(StorageFirmwareVolume, ExtendedHeadersAndLargeFilesReadBack) {
  tools::FvBuilder builder;
  builder.SetVolumeName(kVolume);
  // Forces the extended header forms on a file that does not need them, so they are also tested
  // with small sizes.
  auto &small = builder.AddFile(G(1), EFI_FV_FILETYPE_FREEFORM).ForceLargeHeader();
  small.ForceExtendedHeaders();
  small.AddFreeformSubtypeGuidSection(G(50), Bytes("extended"));
  small.AddGuidDefinedSection(G(51)).AddSection(EFI_SECTION_RAW, Bytes("nested"));
  // Past 24 bits: the builder must switch to the extended forms by itself.
  std::vector<uint8_t> big(0x1000000, 0x5A);
  // 0x1000000 bytes is one more than a 24-bit size can express. The odd first and last bytes make
  // a shifted or shortened copy visible.
  big.front() = 1, big.back() = 2;
  builder.AddFile(G(2), EFI_FV_FILETYPE_FREEFORM).AddSection(EFI_SECTION_RAW, big);
  std::vector<uint8_t> image = builder.Build();
  auto *header = reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(image.data());
  // Large files are allowed only in the FFS3 format, so the builder has to change the file system
  // GUID of the volume as well.
  EXPECT_TRUE(emu::core::GuidEqual(header->FileSystemGuid, gEfiFirmwareFileSystem3Guid));
  auto *fv = Install(image);
  ASSERT_NE(fv, nullptr) << emu::TraceLines().back();

  EXPECT_EQ(Section(fv, G(1), EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0), GuidBytes(G(50)) + "extended");
  EXPECT_EQ(Section(fv, G(1), EFI_SECTION_RAW, 0), "nested");
  VOID *buffer = nullptr;
  UINTN size = 0;
  UINT32 auth;
  const EFI_GUID bigFile = G(2);
  ASSERT_EQ(fv->ReadSection(fv, &bigFile, EFI_SECTION_RAW, 0, &buffer, &size, &auth), EFI_SUCCESS);
  ASSERT_EQ(size, big.size());
  EXPECT_EQ(memcmp(buffer, big.data(), size), 0);
  bs_->FreePool(buffer);
}

// The emulator's fonts go in as bytes it keeps, not as copies: the volume must come out the same,
// past 24 bits too, where the section header takes its extended form.
TEST_F(StorageFirmwareVolume, KeptBytesBuildTheSameVolumeAsOwnedOnes) {
  std::vector<uint8_t> big(0x1000000, 0x5A);
  big.front() = 1, big.back() = 2;
  const std::vector<uint8_t> small = Bytes("kept");
  // Builds the same volume twice, once from pointer and length and once from vectors. The sources
  // live outside the lambda, so they are still there when Build reads the kept bytes.
  auto build = [&](bool kept) {
    tools::FvBuilder builder;
    auto &file = builder.AddFile(kFile, EFI_FV_FILETYPE_DRIVER);
    const std::vector<uint8_t> *parts[] = {&small, &big};
    for (const std::vector<uint8_t> *bytes : parts) {
      if (kept) file.AddFreeformSubtypeGuidSection(G(60), bytes->data(), bytes->size());
      else file.AddFreeformSubtypeGuidSection(G(60), *bytes);
    }
    // A section behind the large one shows that the position after kept bytes is worked out the
    // same way.
    file.AddUserInterfaceSection(u"After");
    return builder.Build();
  };
  std::vector<uint8_t> image = build(true);
  EXPECT_TRUE(image == build(false));
  auto *fv = Install(image);
  ASSERT_NE(fv, nullptr) << emu::TraceLines().back();
  EXPECT_EQ(Section(fv, kFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0), GuidBytes(G(60)) + "kept");
  EXPECT_EQ(Section(fv, kFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 1).size(), sizeof(EFI_GUID) + big.size());
}

TEST_F(StorageFirmwareVolume, HandleCarriesTheVolumeDevicePathAndBlockProtocol) {
  tools::FvBuilder builder;
  builder.SetBlockSize(512).AddFile(kFile, EFI_FV_FILETYPE_FREEFORM).AddSection(EFI_SECTION_RAW, Bytes("x"));
  std::vector<uint8_t> image = builder.Build();
  ASSERT_NE(Install(image), nullptr);
  auto *path = static_cast<const uint8_t *>(emu::core::FindInterface(handle_, gEfiDevicePathProtocolGuid));
  ASSERT_NE(path, nullptr);
  // The path is 24 bytes: a node of 20, made of a 4-byte header and the GUID, and an end node of
  // 4.
  EXPECT_EQ(std::vector<uint8_t>(path, path + 24), emu::storage::FirmwareVolumeDevicePath(kVolume));
  // Type 4 is a media node and sub-type 7 a firmware volume, followed by the length 20 in two
  // bytes. 0x7F, 0xFF at offset 20 starts the end node. The file node below differs in its
  // sub-type, 6.
  EXPECT_EQ((std::vector<int>{path[0], path[1], path[2], path[3], path[20], path[21], path[22]}),
            (std::vector<int>{4, 7, 20, 0, 0x7F, 0xFF, 4}));
  auto file = emu::storage::FirmwareFileDevicePath(kFile);
  ASSERT_EQ(file.size(), 24u);
  EXPECT_EQ((std::vector<int>{file[0], file[1], file[2], file[3]}), (std::vector<int>{4, 6, 20, 0}));
  EXPECT_EQ(memcmp(file.data() + 4, &kFile, 16), 0);

  auto *fvb = static_cast<EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *>(
      emu::core::FindInterface(handle_, gEfiFirmwareVolumeBlock2ProtocolGuid));
  ASSERT_NE(fvb, nullptr);
  UINTN blockSize = 0, blocks = 0;
  ASSERT_EQ(fvb->GetBlockSize(fvb, 0, &blockSize, &blocks), EFI_SUCCESS);
  // The image fills whole blocks, so the product is exactly its size.
  EXPECT_EQ(blockSize * blocks, image.size());
  // Blocks are numbered from 0, so the count itself is the first number past the end.
  EXPECT_EQ(fvb->GetBlockSize(fvb, blocks, &blockSize, &blocks), EFI_INVALID_PARAMETER);
  EFI_PHYSICAL_ADDRESS base = 0;
  ASSERT_EQ(fvb->GetPhysicalAddress(fvb, &base), EFI_SUCCESS);
  // The address can be read directly and shows the same bytes as the image that was passed in.
  EXPECT_EQ(memcmp(reinterpret_cast<const void *>(base), image.data(), image.size()), 0);
  uint8_t bytes[600];
  UINTN count = sizeof bytes;
  // 600 bytes are asked for from offset 100 of a 512-byte block, which has 412 left. These are
  // read, and the count is changed to say so.
  EXPECT_EQ(fvb->Read(fvb, 0, 100, &count, bytes), EFI_BAD_BUFFER_SIZE) << "a read stops at its block's end";
  EXPECT_EQ(count, 412u);
}

// Offsets in the image of OneFile(): volume header 72 bytes, the file header at 72, its first
// section at 96.
constexpr size_t kFileAt = 72, kSectionAt = 96;

// The smallest image with both nested kinds. The guided section at 96 has a 24-byte header, its
// inner section starts at 120 and "payload" at 124. It ends at 131, so the compression section
// starts at the next multiple of 4, 132, with its uncompressed length at 136.
std::vector<uint8_t> OneFile(bool dataChecksum = true) {
  tools::FvBuilder builder;
  auto &f = builder.AddFile(kFile, EFI_FV_FILETYPE_FREEFORM).SetDataChecksum(dataChecksum);
  f.AddGuidDefinedSection(G(7)).AddSection(EFI_SECTION_RAW, Bytes("payload"));
  f.AddCompressionSection().AddSection(EFI_SECTION_RAW, Bytes("more"));
  return builder.Build();
}

// Copies the value in the machine's own byte order, which matches the image on a little-endian
// host.
void Put32(std::vector<uint8_t> &image, size_t at, uint32_t v) { memcpy(&image[at], &v, 4); }
// Sizes of files and sections are 24 bits, low byte first: 0x300 is written as 00 03 00. Higher
// bits are dropped.
void Put24(std::vector<uint8_t> &image, size_t at, uint32_t v) {
  image[at] = uint8_t(v), image[at + 1] = uint8_t(v >> 8), image[at + 2] = uint8_t(v >> 16);
}

TEST_F(StorageFirmwareVolume, MalformedImagesAreRefused) {
  // Both forms must pass undamaged, or the refusals below would prove nothing.
  ASSERT_EQ(emu::storage::CheckFirmwareVolume(OneFile()), "");
  ASSERT_EQ(emu::storage::CheckFirmwareVolume(OneFile(false)), "");
  using Image = std::vector<uint8_t>;
  // Each damage keeps the other checks satisfied, so the named one must catch it.
  struct Case {
    const char *what;
    // Offsets in the volume header: 16 file system GUID, 40 signature, 48 header length, 50
    // checksum, 60 block length in the map. In the file header: 16 header checksum, 17 data
    // checksum, 19 attributes, 20 size. A section starts with its size.
    std::function<void(Image &)> damage;
    // Part of the message expected. Matching it shows that the intended check refused the image
    // and not some other one.
    const char *reason;
    // Off by default, because a data checksum would catch damage to a section before the section
    // checks see it. Only the case about that checksum turns it on.
    bool dataChecksum = false;
  } cases[] = {
      {"truncated", [](Image &i) { i.resize(i.size() / 2); }, "past the end of the image"},
      {"shorter than a header", [](Image &i) { i.resize(40); }, "shorter than a volume header"},
      {"bad signature", [](Image &i) { i[40] = 'X'; tools::FvFixHeaderChecksum(i); }, "signature"},
      {"header length odd", [](Image &i) { i[48] = 71; tools::FvFixHeaderChecksum(i); }, "header length"},
      {"header length too small", [](Image &i) { i[48] = 64; tools::FvFixHeaderChecksum(i); }, "header length"},
      {"header length past the volume", [](Image &i) { i[48] = 0; i[49] = 0x20; tools::FvFixHeaderChecksum(i); },
       "header length"},
      {"bad header checksum", [](Image &i) { i[50] ^= 1; }, "header checksum"},
      {"block map short of the volume", [](Image &i) { Put32(i, 60, 2048); tools::FvFixHeaderChecksum(i); },
       "block map"},
      {"other file system", [](Image &i) { i[16] ^= 1; tools::FvFixHeaderChecksum(i); }, "file system"},
      {"file size past the end",
       [](Image &i) { Put24(i, kFileAt + 20, 0x2000); tools::FvFixFileHeaderChecksum(i, kFileAt); }, "past the end"},
      {"file smaller than its header",
       [](Image &i) { Put24(i, kFileAt + 20, 8); tools::FvFixFileHeaderChecksum(i, kFileAt); }, "smaller than its header"},
      {"bad file header checksum", [](Image &i) { i[kFileAt + 16] ^= 1; }, "bad header checksum"},
      {"bad file data checksum", [](Image &i) { i[kSectionAt + 30] ^= 1; }, "bad data checksum", true},
      {"fixed checksum not 0xAA", [](Image &i) { i[kFileAt + 17] = 0x55; tools::FvFixFileHeaderChecksum(i, kFileAt); },
       "fixed checksum"},
      {"section past the end of its file", [](Image &i) { Put24(i, kSectionAt, 0x300); }, "section past the end"},
      {"section smaller than its header", [](Image &i) { Put24(i, kSectionAt, 2); }, "smaller than its header"},
      {"GUID-defined data offset past the section", [](Image &i) { i[kSectionAt + 20] = 0xF0; }, "data offset"},
      {"nested section past its parent", [](Image &i) { Put24(i, kSectionAt + 24, 0x40); }, "section past the end"},
      {"uncompressed length wrong", [](Image &i) { i[kSectionAt + 40] += 1; }, "uncompressed length"},
      {"large file in an FFS2 volume",
       [](Image &i) { i[kFileAt + 19] |= FFS_ATTRIB_LARGE_FILE; tools::FvFixFileHeaderChecksum(i, kFileAt); },
       "large file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Image image = OneFile(c.dataChecksum);
    c.damage(image);
    EXPECT_NE(emu::storage::CheckFirmwareVolume(image).find(c.reason), std::string::npos)
        << "refused for: " << emu::storage::CheckFirmwareVolume(image);
    emu::ClearTrace();
    EXPECT_EQ(emu::storage::InstallFirmwareVolume(image, kVolume), nullptr);
    EXPECT_TRUE(emu::TraceContains("refused"));
  }
  // Refused images leave no handle with the protocol behind.
  EXPECT_TRUE(emu::core::HandlesWithProtocol(gEfiFirmwareVolume2ProtocolGuid).empty());
}

TEST_F(StorageFirmwareVolume, DuplicateFileNamesAreRefused) {
  tools::FvBuilder builder;
  builder.AddFile(kFile, EFI_FV_FILETYPE_FREEFORM).AddSection(EFI_SECTION_RAW, Bytes("1"));
  builder.AddFile(kFile, EFI_FV_FILETYPE_FREEFORM).AddSection(EFI_SECTION_RAW, Bytes("2"));
  // Files are looked up by their GUID, so a second file of the same name could not be told from
  // the first.
  EXPECT_NE(emu::storage::CheckFirmwareVolume(builder.Build()).find("appears twice"), std::string::npos);
}

// Every cut and every single-byte change of the headers is either refused or read safely
// (AddressSanitizer watches the reads).
TEST_F(StorageFirmwareVolume, DamagedImagesNeverReadOutside) {
  // Built without a data checksum, so that changed section bytes reach the code that walks the
  // sections.
  const std::vector<uint8_t> good = OneFile(false);
  // Begins with an empty image; each of these cuts leaves less than the volume header promises and
  // must be refused.
  for (size_t cut = 0; cut < 200; ++cut)
    EXPECT_FALSE(emu::storage::CheckFirmwareVolume(std::vector<uint8_t>(good.begin(), good.begin() + cut)).empty());
  // Covers the volume header, the file header and the section headers behind them. The three masks
  // change the lowest bit, the highest bit and the whole byte.
  for (size_t at = 0; at < 160; ++at) {
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::vector<uint8_t> image = good;
      image[at] ^= flip;
      // Repairs the checksum of the header that was hit, so the damaged field gets past that check
      // and is really used. Where the changed byte belongs to the checksum itself, this undoes the
      // change.
      if (at < 72) tools::FvFixHeaderChecksum(image);
      if (at >= kFileAt && at < kSectionAt) tools::FvFixFileHeaderChecksum(image, kFileAt);
      // Exact-size copy: a read past the end is an ASan error.
      auto *fv = Install(image);
      // Refusal is a valid outcome. An accepted volume stays installed until TearDown.
      if (!fv) continue;
      VOID *buffer = nullptr;
      UINTN size = 0;
      UINT32 auth;
      // Reads the first few sections of any type, so damaged sizes and nested headers are
      // followed. A read may fail here; only its memory accesses matter.
      for (UINTN n = 0; n < 4; ++n)
        if (fv->ReadSection(fv, &kFile, EFI_SECTION_ALL, n, &buffer, &size, &auth) == EFI_SUCCESS) {
          bs_->FreePool(buffer);
          // The next ReadSection must allocate again; the old pointer would be taken for a
          // caller's buffer, although it has been freed.
          buffer = nullptr;
        }
    }
  }
}

}  // namespace
