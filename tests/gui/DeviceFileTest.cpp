// Device names, device files and CFile on the emulated machine: the name grammar, labels (with
// spaces, and ones that look like device names), file systems, a firmware volume's files,
// sections and the whole volume, block ranges, a load-file device, memory ranges, the built-in
// font, "file://" URLs and the stream over a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "emulator/machine/Machine.h"
#include "emulator/storage/FirmwareVolume.h"
#include "emulator/storage/LoadFileDevice.h"
#include "gui/BuiltInFiles.h"
#include "gui/DeviceFile.h"
#include "gui/DeviceLists.h"
#include "gui/DeviceName.h"
#include "gui/File.h"
#include "gui/FileStream.h"
#include "platform/Protocol/LoadedImage.h"
#include "SetupFonts.h"
#include "tools/fv/FvBuilder.h"

namespace {

namespace fs = std::filesystem;

TEST(DeviceNames, Grammar) {
  struct CASE {
    const char *Text;
    EFI_STATUS Status;
    DEVICE_KIND Kind = DeviceKindFileSystem;
    UINT32 Index = 0;
    const char *Rest = "";
    const char *File = "";
    int Section = -1;
    UINT64 Start = 0, Length = 0;
  } cases[] = {
      {"fs12:\\logo.bmp", EFI_SUCCESS, DeviceKindFileSystem, 12, "\\logo.bmp"},
      {"FS0:", EFI_SUCCESS, DeviceKindFileSystem, 0, ""},
      {"fv1:/6A8B-1C3E:19", EFI_SUCCESS, DeviceKindFirmwareVolume, 1, "/6A8B-1C3E:19", "6A8B-1C3E", 0x19},
      {"fv0:\\Shell", EFI_SUCCESS, DeviceKindFirmwareVolume, 0, "\\Shell", "Shell"},
      {"fv2:", EFI_SUCCESS, DeviceKindFirmwareVolume, 2, "", ""},
      {"blk3:200:1f0", EFI_SUCCESS, DeviceKindBlock, 3, "200:1f0", "", -1, 0x200, 0x1F0},
      {"BLK0:", EFI_SUCCESS, DeviceKindBlock, 0, ""},
      {"lf0:", EFI_SUCCESS, DeviceKindLoadFile, 0, ""},
      {"a0:7f000000:40", EFI_SUCCESS, DeviceKindMemory, 0, "7f000000:40", "", -1, 0x7F000000, 0x40},
      // Not device names: labels may be meant.
      {"MY_USB:\\file.txt", EFI_NOT_FOUND},
      {"fs:\\x", EFI_NOT_FOUND},
      {"fs0x:\\x", EFI_NOT_FOUND},
      {"backup1:\\x", EFI_NOT_FOUND},
      {"12:\\x", EFI_NOT_FOUND},
      // Malformed.
      {"no colon at all", EFI_INVALID_PARAMETER},
      {"fs4294967296:\\x", EFI_INVALID_PARAMETER},
      {"fv0:abc:zz", EFI_INVALID_PARAMETER},
      {"fv0:abc:100", EFI_INVALID_PARAMETER},
      {"fv0::19", EFI_INVALID_PARAMETER},
      {"blk0:12g", EFI_INVALID_PARAMETER},
      {"blk0:1:11112222333344445", EFI_INVALID_PARAMETER},
  };
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.Text);
    DEVICE_NAME name;
    ASSERT_EQ(ParseDeviceName(c.Text, strlen(c.Text), &name), c.Status);
    if (c.Status != EFI_SUCCESS) continue;
    EXPECT_EQ(name.Kind, c.Kind);
    EXPECT_EQ(name.Index, c.Index);
    EXPECT_EQ(std::string(name.Rest, name.RestLength), c.Rest);
    if (c.Kind == DeviceKindFirmwareVolume) {
      EXPECT_EQ(std::string(name.File, name.FileLength), c.File);
      EXPECT_EQ(name.HasSectionType, c.Section >= 0);
      if (c.Section >= 0) {
        EXPECT_EQ(name.SectionType, c.Section);
      }
    }
    EXPECT_EQ(name.Start, c.Start);
    EXPECT_EQ(name.Length, c.Length);
  }
  std::string longest = "fs0:\\" + std::string(DEVICE_NAME_MAX_LENGTH - 5, 'x');
  DEVICE_NAME name;
  EXPECT_EQ(ParseDeviceName(longest.c_str(), longest.size(), &name), EFI_SUCCESS);
  longest += "x";
  EXPECT_EQ(ParseDeviceName(longest.c_str(), longest.size(), &name), EFI_INVALID_PARAMETER);
}

TEST(DeviceNames, GuidPrefix) {
  const EFI_GUID guid = {0x6A8B1C3E, 0x2F44, 0x4D71, {0x9B, 0x0E, 0x5C, 0x31, 0x7A, 0xD2, 0x48, 0x90}};
  for (const char *yes : {"6", "6a8b1c3e", "6A8B1C3E-2F44-4d71", "6a8b1c3e2f444d719b0e5c317ad24890",
                          "6A8B1C3E-2F44-4D71-9B0E-5C317AD24890"})
    EXPECT_TRUE(DeviceNameMatchesGuid(yes, strlen(yes), &guid)) << yes;
  for (const char *no : {"", "-", "7", "6a8b1c3f", "6A8B1C3E-2F44-4D71-9B0E-5C317AD248900", "logo.bmp"})
    EXPECT_FALSE(DeviceNameMatchesGuid(no, strlen(no), &guid)) << no;
}

const EFI_GUID kVolume = {0x11D1E0A5, 0x0B6C, 0x4E88, {0x9A, 0x01, 0x6E, 0x6F, 0x6C, 0x75, 0x6D, 0x65}};
const EFI_GUID kLogoFile = {0xC0FFEE00, 0x1234, 0x4321, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};

class DeviceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/devicefileXXXXXX";
    top_ = mkdtemp(pattern);
    // fs0 "MY USB" (fixed), fs1 labelled "fs0" (fixed), fs2 "STICK" (removable).
    MakeFolder("a", {{"file.txt", "on MY USB"}, {"logo.bmp", "logo on a"}});
    MakeFolder("b", {{"x.txt", "on the disk labelled fs0"}, {"logo.bmp", "logo on b"}, {"only-b.txt", "b"}});
    MakeFolder("c", {{"logo.bmp", "logo on the stick"}, {"stick.txt", "c"}});
    emu::MachineOptions options;
    options.boardDisks = false;
    options.legacyBios = false;
    options.disks = {{.path = (top_ / "a").string(), .label = u"MY USB"},
                     {.path = (top_ / "b").string(), .label = u"fs0"},
                     {.path = (top_ / "c").string(), .removable = true, .label = u"STICK"}};
    std::vector<uint8_t> loaded(3000);
    for (size_t i = 0; i < loaded.size(); ++i) loaded[i] = static_cast<uint8_t>(i * 7);
    options.loadFiles = {loaded};
    options.builtInFonts = true;
    machine_ = std::make_unique<emu::Machine>(options);
    GuiSetPlatform(machine_->SystemTable());
    gGuiImageHandle = machine_->DriverImageHandle();
    // A second volume: a file with raw and UI sections and one with a freeform section.
    tools::FvBuilder fv;
    fv.AddFile(kLogoFile, EFI_FV_FILETYPE_FREEFORM)
        .AddSection(EFI_SECTION_RAW, {'R', 'A', 'W', '!'})
        .AddUserInterfaceSection(u"Logo.Bmp");
    secondVolume_ = emu::storage::InstallFirmwareVolume(fv.Build(), kVolume);
    ASSERT_NE(secondVolume_, nullptr);
  }
  void TearDown() override {
    machine_.reset();
    gGuiImageHandle = nullptr;
    fs::remove_all(top_);
  }
  void MakeFolder(const char *Name, std::vector<std::pair<std::string, std::string>> Files) {
    fs::create_directories(top_ / Name);
    for (const auto &[file, text] : Files) std::ofstream(top_ / Name / file) << text;
  }
  // The whole contents of a device file, or "<none>" when it does not open.
  static std::string ReadAll(CDeviceFile *File) {
    if (File == nullptr) return "<none>";
    std::string out(CDeviceFile::GetSize(File), '\0');
    UINT64 length = out.size();
    EXPECT_EQ(CDeviceFile::Read(File, out.data(), &length), EFI_SUCCESS);
    CDeviceFile::Close(File);
    return out;
  }
  static std::string OpenAndRead(const char *Name, UINT32 Flags = 0) {
    return ReadAll(CDeviceFile::Open(Name, 1, EFI_SECTION_RAW, Flags));
  }
  static std::string UrlText(const char *Url) {
    CFile *file = CFile::OpenRead(Url);
    if (file == nullptr) return "<none>";
    std::string out(file->GetSize(), '\0');
    EXPECT_EQ(file->Read(out.data(), (UINT32)out.size()), out.size());
    file->Close();
    return out;
  }

  fs::path top_;
  std::unique_ptr<emu::Machine> machine_;
  EFI_HANDLE secondVolume_ = nullptr;
};

TEST_F(DeviceFiles, FileSystemsByIndexAndByLabel) {
  EXPECT_EQ(OpenAndRead("fs0:\\file.txt"), "on MY USB");
  EXPECT_EQ(OpenAndRead("FS1:\\X.TXT"), "on the disk labelled fs0");
  EXPECT_EQ(OpenAndRead("fs12:\\file.txt"), "<none>");
  EXPECT_EQ(OpenAndRead("fs0:\\missing.txt"), "<none>");
  // A label, an underscore standing for its space; the whole label must match.
  EXPECT_EQ(OpenAndRead("MY_USB:\\file.txt"), "on MY USB");
  EXPECT_EQ(OpenAndRead("MY:\\file.txt"), "<none>");
  EXPECT_EQ(OpenAndRead("MY_USB_:\\file.txt"), "<none>");
  EXPECT_EQ(OpenAndRead("my_usb:\\file.txt"), "<none>");
  // A volume labelled "fs0" does not take over the device name fs0.
  EXPECT_EQ(OpenAndRead("fs0:\\x.txt"), "<none>");
  EXPECT_EQ(OpenAndRead("STICK:\\stick.txt"), "c");
}

TEST_F(DeviceFiles, FirmwareVolumeFilesSectionsAndTheWholeVolume) {
  // The machine's own volume is fv0; the test's is fv1.
  EXPECT_EQ(OpenAndRead("fv1:C0FFEE00"), "RAW!");
  EXPECT_EQ(OpenAndRead("fv1:\\c0ffee00-1234-4321:19"), "RAW!");
  EXPECT_EQ(OpenAndRead("fv1:/logo.bmp"), "RAW!");
  EXPECT_EQ(OpenAndRead("fv1:logo.bmp:15"), std::string("L\0o\0g\0o\0.\0B\0m\0p\0\0\0", 18));
  EXPECT_EQ(OpenAndRead("fv1:logo"), "<none>");
  EXPECT_EQ(OpenAndRead("fv1:C0FFEE01"), "<none>");
  EXPECT_EQ(OpenAndRead("fv1:logo.bmp:10"), "<none>");  // no PE32 section
  CDeviceFile *whole = CDeviceFile::Open("fv1:logo.bmp:0", 1, EFI_SECTION_RAW);
  ASSERT_NE(whole, nullptr);
  EXPECT_GT(CDeviceFile::GetSize(whole), 4u);
  CDeviceFile::Close(whole);
  // The whole volume: its header's signature at offset 40.
  CDeviceFile *volume = CDeviceFile::Open("fv1:", 1, 0);
  ASSERT_NE(volume, nullptr);
  EXPECT_GE(CDeviceFile::GetSize(volume), 0x48u);
  ASSERT_EQ(CDeviceFile::SetPosition(volume, 40, DEVICE_FILE_FROM_START), EFI_SUCCESS);
  char signature[5] = {};
  UINT64 length = 4;
  EXPECT_EQ(CDeviceFile::Read(volume, signature, &length), EFI_SUCCESS);
  EXPECT_STREQ(signature, "_FVH");
  CDeviceFile::Close(volume);
}

TEST_F(DeviceFiles, BlockRangesLoadFilesAndMemory) {
  // fs0's disk is a synthetic GPT disk: its protective MBR signature ends block 0.
  RefreshDeviceLists();
  std::string tail = OpenAndRead("blk0:1fe:2");
  EXPECT_EQ(tail, "\x55\xAA");
  CDeviceFile *rest = CDeviceFile::Open("blk0:1fe", 1, 0);  // to the end of the disk
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(CDeviceFile::GetSize(rest), 976773168ull * 512 - 0x1FE);
  CDeviceFile::Close(rest);
  EXPECT_EQ(OpenAndRead("blk0:ffffffffffffffff:2"), "<none>");

  // The load-file device is read once and its stream reads are served from memory.
  CDeviceFile *file = CDeviceFile::Open("lf0:", 1, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(CDeviceFile::GetSize(file), 3000u);
  UINT8 chunk[10];
  UINT64 length = sizeof chunk;
  ASSERT_EQ(CDeviceFile::SetPosition(file, 100, DEVICE_FILE_FROM_START), EFI_SUCCESS);
  ASSERT_EQ(CDeviceFile::Read(file, chunk, &length), EFI_SUCCESS);
  EXPECT_EQ(chunk[0], (UINT8)(100 * 7));
  ASSERT_EQ(CDeviceFile::Read(file, chunk, &length), EFI_SUCCESS);
  EXPECT_EQ(chunk[0], (UINT8)(110 * 7));
  EXPECT_EQ(emu::storage::LoadFileCopies(gDeviceLists.LoadFile.Handles[0]), 1u);
  CDeviceFile::Close(file);

  // Memory only for the toolkit's own callers, naming a range in full.
  static const char bytes[] = "in memory";
  char name[64];
  snprintf(name, sizeof name, "a0:%llx:9", (unsigned long long)(UINTN)bytes);
  EXPECT_EQ(OpenAndRead(name), "<none>");
  EXPECT_EQ(OpenAndRead(name, DEVICE_FILE_ALLOW_MEMORY), "in memory");
  snprintf(name, sizeof name, "a0:%llx", (unsigned long long)(UINTN)bytes);
  EXPECT_EQ(OpenAndRead(name, DEVICE_FILE_ALLOW_MEMORY), "<none>");
  EXPECT_EQ(OpenAndRead("a0:0:10", DEVICE_FILE_ALLOW_MEMORY), "<none>");
  EXPECT_EQ(OpenAndRead("a0:ffffffffffffff00:1000", DEVICE_FILE_ALLOW_MEMORY), "<none>");
}

TEST_F(DeviceFiles, PositionsAndDamagedHandles) {
  CDeviceFile *file = CDeviceFile::Open("fs0:\\file.txt", 1, 0);
  ASSERT_NE(file, nullptr);
  UINT64 size = CDeviceFile::GetSize(file);
  EXPECT_EQ(CDeviceFile::SetPosition(file, 5, DEVICE_FILE_FROM_END), EFI_UNSUPPORTED);
  EXPECT_EQ(CDeviceFile::SetPosition(file, 0, DEVICE_FILE_FROM_END), EFI_SUCCESS);
  EXPECT_EQ(CDeviceFile::GetPosition(file), size);
  EXPECT_EQ(CDeviceFile::SetPosition(file, size + 1, DEVICE_FILE_FROM_START), EFI_NOT_FOUND);
  EXPECT_EQ(CDeviceFile::SetPosition(file, 1, DEVICE_FILE_FROM_CURRENT), EFI_NOT_FOUND);
  EXPECT_EQ(CDeviceFile::SetPosition(file, 0, 3), EFI_NOT_FOUND);
  char byte;
  UINT64 one = 1;
  EXPECT_EQ(CDeviceFile::Read(file, &byte, &one), EFI_END_OF_FILE);
  ASSERT_EQ(CDeviceFile::SetPosition(file, 3, DEVICE_FILE_FROM_START), EFI_SUCCESS);
  EXPECT_EQ(CDeviceFile::Read(file, &byte, &one), EFI_SUCCESS);
  EXPECT_EQ(byte, 'M');

  // A damaged signature: every operation refuses the handle.
  UINT32 *tail = (UINT32 *)((UINT8 *)file + sizeof(CDeviceFile));
  UINT32 saved = *tail;
  *tail ^= 1;
  EXPECT_EQ(CDeviceFile::Read(file, &byte, &one), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CDeviceFile::SetPosition(file, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CDeviceFile::GetSize(file), 0u);
  EXPECT_EQ(CDeviceFile::Close(file), EFI_INVALID_PARAMETER);
  *tail = saved;
  EXPECT_EQ(CDeviceFile::Close(file), EFI_SUCCESS);
}

TEST_F(DeviceFiles, BuiltInFontIsTheDefaultFace) {
  const UINT32 fontSize = (UINT32)(kSetupDefaultFontEnd - kSetupDefaultFont);
  CFile *font = CFile::OpenRead(BUILT_IN_DEFAULT_FONT);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->mKind, (UINT32)FILE_KIND_BUILT_IN);
  EXPECT_EQ(font->GetSize(), fontSize);
  UINT8 head[4];
  ASSERT_EQ(font->Read(head, 4), 4u);
  EXPECT_EQ(memcmp(head, "\0\1\0\0", 4), 0);  // a TrueType file
  // Reading past the end reads nothing and leaves the position.
  ASSERT_EQ(font->Seek(fontSize - 76, FILE_SEEK_START), EFI_SUCCESS);
  UINT8 buffer[100];
  EXPECT_EQ(font->Read(buffer, 100), 0u);
  EXPECT_EQ(font->GetPosition(), fontSize - 76);
  // Seeks of a built-in file.
  EXPECT_EQ(font->Seek(fontSize + 1, FILE_SEEK_START), EFI_INVALID_PARAMETER);
  EXPECT_EQ(font->Seek(77, FILE_SEEK_CURRENT), EFI_INVALID_PARAMETER);
  EXPECT_EQ(font->Seek(5, FILE_SEEK_END), EFI_UNSUPPORTED);
  EXPECT_EQ(font->Seek(0, 7), EFI_INVALID_PARAMETER);
  EXPECT_EQ(font->Seek(0, FILE_SEEK_END), EFI_SUCCESS);
  EXPECT_EQ(font->GetPosition(), fontSize);
  font->Close();
  EXPECT_EQ(CFile::OpenRead("droidsans.ttf"), nullptr);
  CFile *fallback = CFile::OpenRead(BUILT_IN_FALLBACK_FONT);
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->GetSize(), (UINT32)(kSetupFallbackFontEnd - kSetupFallbackFont));
  fallback->Close();
}

TEST_F(DeviceFiles, UrlsSearchFixedVolumesThenTheFirmwareVolumes) {
  // The driver comes from a firmware volume: the fixed file systems in handle order.
  EXPECT_EQ(UrlText("file://logo.bmp"), "logo on a");
  EXPECT_EQ(UrlText("FILE://only-b.txt"), "b");
  // The stick is removable: never searched, even when the path names it.
  EXPECT_EQ(UrlText("file://stick.txt"), "<none>");
  EXPECT_EQ(UrlText("file://fs2:\\stick.txt"), "<none>");
  // A path naming a fixed file system opens there.
  EXPECT_EQ(UrlText("file://fs1:\\logo.bmp"), "logo on b");
  // Last, a firmware-volume file by its UI name.
  EXPECT_EQ(UrlText("file://LOGO.BMP"), "logo on a");
  fs::remove(top_ / "a" / "logo.bmp");
  fs::remove(top_ / "b" / "logo.bmp");
  EXPECT_EQ(UrlText("file://logo.bmp"), "RAW!");
  EXPECT_EQ(UrlText("file://"), "<none>");
  EXPECT_EQ(UrlText(("file://" + std::string(FILE_URL_MAX_PATH + 1, 'x')).c_str()), "<none>");

  // Loaded from a file system, the driver's own comes first, and a path naming another file
  // system is tried there first.
  EFI_LOADED_IMAGE_PROTOCOL image = {};
  RefreshDeviceLists();
  image.DeviceHandle = gDeviceLists.FileSystems.Handles[1];
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(machine_->BootServices()->InstallProtocolInterface(&handle, &gEfiLoadedImageProtocolGuid,
                                                               EFI_NATIVE_INTERFACE, &image),
            EFI_SUCCESS);
  gGuiImageHandle = handle;
  MakeFolder("a", {{"both.txt", "a"}});
  MakeFolder("b", {{"both.txt", "b"}});
  fs::create_directories(top_ / "b" / "fs0:");
  EXPECT_EQ(UrlText("file://both.txt"), "b");
  EXPECT_EQ(UrlText("file://fs0:\\file.txt"), "on MY USB");
}

TEST_F(DeviceFiles, StreamsReadSkipAndRewind) {
  CFileStream *stream = CFileStream::Open("file://only-b.txt");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Read(nullptr, 0), 1u);  // the size
  char c = 0;
  EXPECT_EQ(stream->Read(&c, 1), 1u);
  EXPECT_EQ(c, 'b');
  EXPECT_EQ(stream->Read(&c, 1), 0u);  // what was read, not what was asked for
  EXPECT_TRUE(stream->Rewind());
  EXPECT_EQ(stream->Skip(1), 1u);
  EXPECT_EQ(stream->Skip(1), 0u);
  delete stream;
  EXPECT_EQ(CFileStream::Open("file://missing"), nullptr);
}

}  // namespace
