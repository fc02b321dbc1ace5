// Test-only program: the boot menu at POST on the emulated board with ten boot list entries
// (the board's seven and three more EFI options). It builds the boot-now list, shows the text
// "BBS MENU" while its script moves the highlight and takes the screenshots, then boots the
// chosen entry and the others (every launch comes back; their trace is written to trace.txt in
// the shot folder). Exit code 0 when the chosen entry booted first, the others followed in table
// order and the script held.
//   boot_menu_demo SCRIPT SHOT_FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/board/BoardBootOptions.h"
#include "emulator/board/BoardLegacyBios.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "emulator/machine/Script.h"
#include "emulator/runtime/Runtime.h"
#include "emulator/storage/BootImages.h"
#include "emulator/storage/Disks.h"
#include "platform/Guid/GlobalVariable.h"
#include "post/BootMenu.h"
#include "post/BootOptions.h"

namespace {

// The launches in order, as the trace shows them.
std::vector<std::string> Launches() {
  std::vector<std::string> launches;
  for (const std::string &line : emu::TraceLines()) {
    if (line.rfind("boot: start ", 0) == 0) launches.push_back(line.substr(line.rfind('\\') + 1));
    else if (line.rfind("boot: legacy BBS(", 0) == 0) launches.push_back(line.substr(13));
  }
  return launches;
}

// The tools on the system disk that the extra options start.
std::string PrepareSystemDisk() {
  char pattern[] = "/tmp/boot-menu-demoXXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::filesystem::path tools = std::filesystem::path(root) / "system" / "EFI" / "Tools";
  std::filesystem::create_directories(tools);
  const std::vector<uint8_t> image = emu::storage::MakeFakePeImage();
  for (int i = 0; i < 3; ++i)
    std::ofstream(tools / ("tool" + std::to_string(i) + ".efi"), std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), image.size());
  return root;
}

void AddExtraOptions() {
  const char16_t *names[] = {u"UEFI: Network Share Loader", u"UEFI: Recovery Partition of the System Disk", u"Diagnostics"};
  for (uint16_t i = 0; i < 3; ++i) {
    emu::board::LoadOption option;
    option.description = names[i];
    std::vector<uint8_t> hd = emu::storage::PartitionNode(emu::storage::DiskBus::kSata, 0);
    hd.insert(hd.end(), {0x7F, 0xFF, 4, 0});
    option.filePathList = emu::storage::AppendNode(hd, emu::storage::FilePathNode(u"\\EFI\\Tools\\tool" + std::u16string(1, u'0' + i) + u".efi"));
    char16_t name[] = u"Boot0007";
    name[7] = static_cast<char16_t>(u'7' + i);
    emu::runtime::Put(name, gEfiGlobalVariableGuid, 7, emu::board::EncodeLoadOption(option));
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: boot_menu_demo SCRIPT SHOT_FOLDER\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(argv[2], error);
  emu::ScriptRunner script;
  script.SetScreenshotFolder(argv[2]);
  std::string message;
  if (!script.Load(argv[1], &message)) {
    fprintf(stderr, "boot_menu_demo: %s\n", message.c_str());
    return 2;
  }
  int failures = 0;
  const std::string diskRoot = PrepareSystemDisk();
  {
    emu::MachineOptions options;
    options.boardDiskFolder = diskRoot;
    emu::Machine machine(options);
    AddExtraOptions();
    if (EFI_ERROR(machine.LoadDriver())) {
      fprintf(stderr, "boot_menu_demo: the driver did not load\n");
      return 3;
    }
    emu::storage::SetDefaultBootResult(EFI_SUCCESS);
    emu::board::SetLegacyBootResult(EFI_DEVICE_ERROR);
    script.Start();
    try {
      if (EFI_ERROR(LoadBootOptions()) || EFI_ERROR(BuildBootNowList()) || gBootNowCount != 10) {
        fprintf(stderr, "boot_menu_demo: the boot-now list has %u entries, not 10\n", gBootNowCount);
        ++failures;
      }
      ShowBbsMenu();
      emu::ClearTrace();
      BootSelectedThenRest();
      // The script chose the stick's legacy device (entry 4 in table order); the network option
      // (entry 2) has no image to start.
      const std::vector<std::string> expected = {
          "BBS(0x2,USB Hard Drive) entry 1", "bootmgfw.efi", "BOOTX64.EFI", "BBS(0x2,Hard Drive) entry 0",
          "BBS(0x3,CD/DVD Drive) entry 2", "BBS(0x6,Network) entry 3", "tool0.efi", "tool1.efi", "tool2.efi"};
      const std::vector<std::string> launches = Launches();
      // The launches' part of the trace, for a look afterwards.
      std::ofstream trace(std::string(argv[2]) + "/trace.txt");
      for (const std::string &line : emu::TraceLines()) trace << line << "\n";
      if (gBootMenuSelection != 4 || launches != expected) {
        fprintf(stderr, "boot_menu_demo: selection %u, launches:", gBootMenuSelection);
        for (const std::string &l : launches) fprintf(stderr, " [%s]", l.c_str());
        fprintf(stderr, "\n");
        ++failures;
      }
      script.Finish();
    } catch (const emu::RunEnded &end) {
      ++failures;
    }
    machine.SaveScreenshot(std::string(argv[2]) + "/final.png");
  }
  std::filesystem::remove_all(diskRoot, error);
  if (script.Failed()) {
    fprintf(stderr, "boot_menu_demo: %s\n", script.Failure().c_str());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
