// The board's own disks are folders made for the run: gone when the machine is destroyed, and
// when the process exits with its machine still standing (as a fuzzer's does).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "emulator/machine/Machine.h"
#include "emulator/storage/Disks.h"

// The leak checker of a sanitized build, when there is one.
extern "C" void __lsan_disable() __attribute__((weak));

namespace {

std::string BoardDiskFolder() {
  for (const auto &disk : emu::storage::ListDisks())
    if (!disk.hostPath.empty()) return std::filesystem::path(disk.hostPath).parent_path().string();
  return "";
}

TEST(BoardDiskFolders, GoWithTheMachine) {
  std::string folder;
  {
    emu::Machine machine(emu::MachineOptions{});
    folder = BoardDiskFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/system"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// What the run wrote to the board's disks goes with them, whatever its place: a new file beside
// a loader, a new folder, or a loader file replaced by a folder.
TEST(BoardDiskFolders, GoWithTheMachineWithWhatTheRunWroteThere) {
  for (const char *written : {"usb/EFI/BOOT/capture.bmp", "system/logs/boot.txt", "usb/EFI/BOOT/BOOTX64.EFI/x"}) {
    SCOPED_TRACE(written);
    std::string folder;
    {
      emu::Machine machine(emu::MachineOptions{});
      folder = BoardDiskFolder();
      ASSERT_FALSE(folder.empty());
      EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/system/EFI/Microsoft/Boot/bootmgfw.efi"));
      EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/usb/EFI/BOOT/BOOTX64.EFI"));
      const std::filesystem::path file = folder + "/" + written;
      if (std::filesystem::is_regular_file(file.parent_path())) std::filesystem::remove(file.parent_path());
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << "written by the run";
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
}

TEST(BoardDiskFolders, GoWhenTheProcessExitsWithItsMachineStanding) {
  const std::string record = ::testing::TempDir() + "board-disk-folder.txt";
  EXPECT_EXIT(
      {
        // The machine is left standing on purpose: what it holds is not a leak to report.
        if (__lsan_disable) __lsan_disable();
        new emu::Machine(emu::MachineOptions{});
        std::ofstream(record) << BoardDiskFolder();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string folder;
  std::ifstream in(record);
  std::getline(in, folder);
  std::remove(record.c_str());
  ASSERT_FALSE(folder.empty());
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
