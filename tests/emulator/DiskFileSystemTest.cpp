// Simple File System and File over a host folder disk: name resolution (case, "..", invalid
// names, links), open modes, a file's read/write/seek/info/delete life, directory listing and
// the file-system information.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "emulator/storage/Disks.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "tests/support/HostDiskFixture.h"

namespace {

namespace fs = std::filesystem;
using emu::storage::DiskSpec;

// Attaches a host folder as a disk and works on it through the UEFI file protocols, checking both
// the returned status and what happened on the host. SetUp builds the folder tree first; Root then
// attaches a disk over it and opens the volume, and Open and Info wrap the calls made on the
// resulting handles. The folder is shared state: a test that calls Root twice gets two disks over
// the same files. Handles are closed by Close or by Delete, and Delete closes them even when it
// refuses to delete.
void WriteFile(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so the tests
// compare with text that is not empty.
std::string ReadHostFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the zero-terminated, writable CHAR16 text that the protocol's Open takes; an empty string
// becomes a single 0.
std::vector<CHAR16> U(const std::u16string &s) {
  std::vector<CHAR16> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

class DiskFileSystem : public testsupport::HostDiskFixture {
 protected:
  void SetUp() override {
    MakeTop("diskfs");
    folder = top / "disk";
    WriteFile(folder / "EFI" / "BOOT" / "BOOTX64.EFI", "MZ-boot");
    WriteFile(folder / "Readme.txt", "hello");
    // Placed beside the disk folder, not in it: both the ".." names and the link in the tests lead
    // here, so opening it would mean that the volume had been left.
    WriteFile(top / "outside.txt", "secret");
    fs::create_directories(folder / "Empty");
    fs::create_symlink(top / "outside.txt", folder / "link.txt");
    StartMachine();
  }
  // Attaches a further disk on each call, so disks with different options can exist side by side.
  // The caller owns the returned handle and must close or delete it.
  EFI_FILE_PROTOCOL *Root(bool readOnly = false, const std::u16string &label = u"DATA") {
    DiskSpec spec;
    spec.folder = folder.string();
    spec.readOnly = readOnly;
    spec.volumeLabel = label;
    EFI_HANDLE disk = emu::storage::AttachDisk(spec);
    EXPECT_NE(disk, nullptr);
    auto *sfs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(
        emu::core::FindInterface(emu::storage::FindDisk(disk)->fileSystemHandle, gEfiSimpleFileSystemProtocolGuid));
    EFI_FILE_PROTOCOL *root = nullptr;
    EXPECT_EQ(sfs->OpenVolume(sfs, &root), EFI_SUCCESS);
    return root;
  }
  static EFI_STATUS Open(EFI_FILE_PROTOCOL *dir, const std::u16string &name, UINT64 mode, EFI_FILE_PROTOCOL **out,
                         UINT64 attributes = 0) {
    // The converted name lives only until this function returns, which covers the call.
    auto text = U(name);
    return dir->Open(dir, out, text.data(), mode, attributes);
  }
  // Asks twice, as UEFI intends: a size of 0 is refused but comes back as the size needed, and the
  // second call fills a buffer of exactly that size.
  static std::vector<uint8_t> Info(EFI_FILE_PROTOCOL *file, EFI_GUID guid) {
    UINTN size = 0;
    EXPECT_EQ(file->GetInfo(file, &guid, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> info(size);
    EXPECT_EQ(file->GetInfo(file, &guid, &size, info.data()), EFI_SUCCESS);
    return info;
  }
  static std::u16string InfoName(const std::vector<uint8_t> &info) {
    // The name follows the fixed part of the structure and is read up to its terminating zero.
    return std::u16string(reinterpret_cast<const char16_t *>(info.data() + SIZE_OF_EFI_FILE_INFO));
  }

  fs::path folder;
};

// These three are the open modes the volume accepts; the cases below show write alone and read
// with create being refused.
constexpr UINT64 kR = EFI_FILE_MODE_READ;
constexpr UINT64 kRW = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINT64 kRWC = kRW | EFI_FILE_MODE_CREATE;

TEST_F(DiskFileSystem, OpenResolvesNamesAsFatWouldAndStaysInsideTheFolder) {
  // "EFI\..\EFI\.\BOOT\\BOOTX64.EFI" resolves step by step: ".." cancels the first EFI, "." is
  // dropped and the doubled backslash counts as one. In "\EFI\..\..\outside.txt" the first ".."
  // returns to the root and the second would leave it, which is denied and not cut off at the
  // root.
  struct Case {
    const char16_t *name;
    UINT64 mode;
    EFI_STATUS expected;
  } cases[] = {
      {u"\\EFI\\BOOT\\BOOTX64.EFI", kR, EFI_SUCCESS},
      {u"\\efi\\boot\\bootx64.efi", kR, EFI_SUCCESS},         // case-insensitive
      {u"EFI\\..\\EFI\\.\\BOOT\\\\BOOTX64.EFI", kR, EFI_SUCCESS},
      {u"\\", kR, EFI_SUCCESS},                               // the root again
      {u"..\\outside.txt", kR, EFI_ACCESS_DENIED},            // above the root
      {u"\\EFI\\..\\..\\outside.txt", kR, EFI_ACCESS_DENIED},
      {u"link.txt", kR, EFI_NOT_FOUND},                       // host links are invisible
      {u"\\nothing.txt", kR, EFI_NOT_FOUND},
      {u"\\Readme.txt\\x", kR, EFI_NOT_FOUND},                // a file is not a directory
      {u"\\Missing\\new.txt", kRWC, EFI_NOT_FOUND},           // no parent to create in
      {u"\\a/b", kR, EFI_INVALID_PARAMETER},
      {u"\\a:b", kRWC, EFI_INVALID_PARAMETER},
      {u"\\Readme.txt", EFI_FILE_MODE_WRITE, EFI_INVALID_PARAMETER},
      {u"\\Readme.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_CREATE, EFI_INVALID_PARAMETER},
  };
  EFI_FILE_PROTOCOL *root = Root();
  for (const Case &c : cases) {
    EFI_FILE_PROTOCOL *file = nullptr;
    EFI_STATUS status = Open(root, c.name, c.mode, &file);
    // The name is narrowed character by character for the message, which works because the names
    // are plain ASCII.
    EXPECT_EQ(status, c.expected) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    // Only a successful open yields a handle to close.
    if (status == EFI_SUCCESS) EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  }
  // A relative name from a file handle starts in the file's directory.
  EFI_FILE_PROTOCOL *boot = nullptr, *again = nullptr;
  ASSERT_EQ(Open(root, u"\\EFI\\BOOT\\BOOTX64.EFI", kR, &boot), EFI_SUCCESS);
  // The name has no directory, so it is found only if the lookup starts in \EFI\BOOT; in the root
  // there is no such file.
  EXPECT_EQ(Open(boot, u"bootx64.EFI", kR, &again), EFI_SUCCESS);
  again->Close(again);
  boot->Close(boot);
  root->Close(root);
  EXPECT_EQ(ReadHostFile(top / "outside.txt"), "secret");
}

TEST_F(DiskFileSystem, AFileIsCreatedWrittenSoughtReadResizedRenamedAndDeleted) {
  EFI_FILE_PROTOCOL *root = Root();
  EFI_FILE_PROTOCOL *file = nullptr;
  // The created file keeps the case given here, which the rename further down depends on.
  ASSERT_EQ(Open(root, u"\\Empty\\Log.TXT", kRWC, &file), EFI_SUCCESS);
  char text[] = "0123456789";
  UINTN size = 10;
  EXPECT_EQ(file->Write(file, &size, text), EFI_SUCCESS);
  UINT64 position = 0;
  EXPECT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 10u);
  EXPECT_EQ(ReadHostFile(folder / "Empty" / "Log.TXT"), "0123456789");

  char buffer[16] = {};
  // From position 4 of 10 bytes, 6 are left, so Read lowers size from 16 to 6.
  EXPECT_EQ(file->SetPosition(file, 4), EFI_SUCCESS);
  size = sizeof buffer;
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(std::string(buffer, size), "456789");
  // Read has overwritten size with the count it delivered, so it must be set again before each
  // call.
  size = sizeof buffer;
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);  // at the end: nothing
  EXPECT_EQ(size, 0u);
  // Seeking past the end is allowed in itself; the Read that follows is what fails.
  EXPECT_EQ(file->SetPosition(file, 12), EFI_SUCCESS);
  size = sizeof buffer;
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_DEVICE_ERROR);  // past the end
  char tail[] = "AB";
  size = 2;
  // The failed read left the position at 12, so the write covers bytes 12 and 13, the file grows
  // to 14, and bytes 10 and 11 become the gap.
  EXPECT_EQ(file->Write(file, &size, tail), EFI_SUCCESS);  // grows the file, the gap is zeros
  // The length 14 is given because the text contains zeros, at which a plain literal would end.
  EXPECT_EQ(ReadHostFile(folder / "Empty" / "Log.TXT"), std::string("0123456789\0\0AB", 14));
  // The highest 64-bit value is a request for the end of the file and not a real offset.
  EXPECT_EQ(file->SetPosition(file, ~0ull), EFI_SUCCESS);
  EXPECT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 14u);

  // Info: size and name; SetInfo truncates and renames (a change of case included).
  std::vector<uint8_t> info = Info(file, gEfiFileInfoGuid);
  EFI_FILE_INFO head;
  std::memcpy(&head, info.data(), SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ(head.FileSize, 14u);
  EXPECT_EQ(head.Size, info.size());
  EXPECT_EQ(head.Attribute & EFI_FILE_DIRECTORY, 0u);
  EXPECT_EQ(InfoName(info), u"Log.TXT");
  const std::u16string renamed = u"log.txt";
  // The fixed part plus 7 characters and a terminator, 16 bytes of name.
  std::vector<uint8_t> change(SIZE_OF_EFI_FILE_INFO + (renamed.size() + 1) * 2, 0);
  // Size has to describe the new buffer, while fields not set here keep the values just read from
  // the file.
  head.Size = change.size();
  head.FileSize = 3;
  std::memcpy(change.data(), &head, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(change.data() + SIZE_OF_EFI_FILE_INFO, renamed.c_str(), (renamed.size() + 1) * 2);
  // One call both cuts the file to "012" and renames it.
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, change.size(), change.data()), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(folder / "Empty" / "log.txt"), "012");
  EXPECT_FALSE(fs::exists(folder / "Empty" / "Log.TXT"));
  // A Size field larger than the buffer is refused.
  EXPECT_EQ(file->SetInfo(file, &gEfiFileInfoGuid, change.size() - 2, change.data()), EFI_BAD_BUFFER_SIZE);

  // The handle is gone after this, so no Close follows.
  EXPECT_EQ(file->Delete(file), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(folder / "Empty" / "log.txt"));
  root->Close(root);
}

TEST_F(DiskFileSystem, ReadOnlyHandlesAndVolumesRefuseChanges) {
  EFI_FILE_PROTOCOL *root = Root();
  EFI_FILE_PROTOCOL *file = nullptr, *dir = nullptr;
  ASSERT_EQ(Open(root, u"Readme.txt", kR, &file), EFI_SUCCESS);
  char text[] = "x";
  UINTN size = 1;
  EXPECT_EQ(file->Write(file, &size, text), EFI_ACCESS_DENIED);
  EXPECT_EQ(file->Flush(file), EFI_ACCESS_DENIED);
  // The handle was opened for reading only, so the file stays; the result is a warning, and file
  // can be used for another open afterwards.
  EXPECT_EQ(file->Delete(file), EFI_WARN_DELETE_FAILURE);  // closes the handle anyway
  EXPECT_TRUE(fs::exists(folder / "Readme.txt"));
  // A directory: no writes, and it is not deleted while it holds something.
  ASSERT_EQ(Open(root, u"EFI", kRW, &dir), EFI_SUCCESS);
  size = 1;
  EXPECT_EQ(dir->Write(dir, &size, text), EFI_UNSUPPORTED);
  UINT64 position;
  EXPECT_EQ(dir->GetPosition(dir, &position), EFI_UNSUPPORTED);
  EXPECT_EQ(dir->Delete(dir), EFI_WARN_DELETE_FAILURE);
  EXPECT_TRUE(fs::exists(folder / "EFI"));
  // The root itself cannot be deleted, but its handle is closed by the attempt.
  EXPECT_EQ(root->Delete(root), EFI_WARN_DELETE_FAILURE);

  EFI_FILE_PROTOCOL *readOnlyRoot = Root(true);
  // The refusal comes at Open, before there is a handle to write through. For a new name, below,
  // it is the same.
  EXPECT_EQ(Open(readOnlyRoot, u"Readme.txt", kRW, &file), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Open(readOnlyRoot, u"New.txt", kRWC, &file), EFI_WRITE_PROTECTED);
  readOnlyRoot->Close(readOnlyRoot);
}

TEST_F(DiskFileSystem, DirectoriesListTheirEntriesAndTheVolumeReportsItself) {
  EFI_FILE_PROTOCOL *root = Root();
  std::vector<std::u16string> names;
  // Reads each entry twice. The short buffer must return the needed size without moving on, or the
  // second read would deliver the next entry and names would be missing. A success with size 0
  // marks the end of the directory.
  for (;;) {
    UINTN size = SIZE_OF_EFI_FILE_INFO;  // too small for any entry with a name
    uint8_t small[SIZE_OF_EFI_FILE_INFO];
    EFI_STATUS status = root->Read(root, &size, small);
    if (status == EFI_SUCCESS && size == 0) break;
    ASSERT_EQ(status, EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> entry(size);
    ASSERT_EQ(root->Read(root, &size, entry.data()), EFI_SUCCESS);
    names.push_back(InfoName(entry));
  }
  // The list also shows that link.txt is left out and that the root has no "." or ".." entries.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"EFI", u"Empty", u"Readme.txt"}));
  // SetPosition(0) restarts the listing; other positions are refused.
  EXPECT_EQ(root->SetPosition(root, 5), EFI_UNSUPPORTED);
  EXPECT_EQ(root->SetPosition(root, 0), EFI_SUCCESS);
  UINTN size = 512;
  std::vector<uint8_t> first(size);
  EXPECT_EQ(root->Read(root, &size, first.data()), EFI_SUCCESS);
  EXPECT_EQ(InfoName(first), u"EFI");

  std::vector<uint8_t> fsInfo = Info(root, gEfiFileSystemInfoGuid);
  EFI_FILE_SYSTEM_INFO head;
  std::memcpy(&head, fsInfo.data(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  // The volume runs from block 2048 to kFixedDiskBlocks - 34, both included, hence the + 1. The 33
  // blocks after it are where a GPT keeps its backup table.
  EXPECT_EQ(head.VolumeSize, (emu::storage::kFixedDiskBlocks - 34 - 2048 + 1) * 512);
  EXPECT_LT(head.FreeSpace, head.VolumeSize);
  EXPECT_FALSE(head.ReadOnly);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(fsInfo.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO)), u"DATA");
  std::vector<uint8_t> rootInfo = Info(root, gEfiFileInfoGuid);
  EXPECT_EQ(InfoName(rootInfo), u"");
  EFI_GUID other = {1, 2, 3, {4}};
  // The Read above changed size, so it is set to the real buffer size again; the refusal is then
  // about the unknown GUID alone.
  size = 512;
  EXPECT_EQ(root->GetInfo(root, &other, &size, first.data()), EFI_UNSUPPORTED);
  // A directory made through Open.
  EFI_FILE_PROTOCOL *made = nullptr;
  ASSERT_EQ(Open(root, u"\\Empty\\Sub", kRWC, &made, EFI_FILE_DIRECTORY), EFI_SUCCESS);
  EXPECT_TRUE(fs::is_directory(folder / "Empty" / "Sub"));
  // Unlike EFI in the test above, this directory is empty and was opened for writing, so it can be
  // deleted.
  EXPECT_EQ(made->Delete(made), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(folder / "Empty" / "Sub"));
  root->Close(root);
}

}  // namespace
