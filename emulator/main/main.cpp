// setup-emu: boots the emulated board with the setup driver, as the firmware would: the driver
// phase loads the driver, then the boot-device-selection phase calls the POST flow through the
// post-services protocol.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "emulator/board/BoardAcpiTables.h"
#include "emulator/console/Console.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/StatusText.h"
#include "emulator/core/Trace.h"
#include "emulator/main/DumpForms.h"
#include "emulator/machine/Machine.h"
#include "emulator/machine/Script.h"
#include "emulator/storage/BootImages.h"
#include "platform/Protocol/PostServices.h"

namespace {

// Turns the command line into a MachineOptions record, checks the paths it names, then boots the
// emulated machine and maps the way the run ended to an exit code. Bad options return 2 before a
// machine exists. The trace sink is chosen before the script is loaded and the machine is built,
// so later steps can trace. The driver must load before its post-services protocol can be located
// and RunPostFlow called. A run may also end by a RunEnded exception, so script, exit code and
// closing text are declared outside the machine's scope and settled after it.
void Usage(FILE *out) {
  fprintf(out,
          "usage: setup-emu [options]\n"
          "  --nvram FILE        keep the non-volatile variables in FILE (default: memory only)\n"
          "  --headless          no window: the screen exists only as a frame buffer (default)\n"
          "  --window            show the screen in a window (keyboard and mouse feed the\n"
          "                      machine; the clock runs in real time); headless without a display\n"
          "  --script FILE       run a scenario script (keys, waits, screenshots, checks)\n"
          "  --screenshot DIR    folder for screenshots; a final one is written as final.png\n"
          "  --trace FILE        write one line per platform event to FILE\n"
          "  --disk FOLDER[:removable|:nvme]\n"
          "                      attach a host folder as a disk (SATA; on USB with :removable,\n"
          "                      on NVMe with :nvme)\n"
          "  --disk-image FILE[:removable|:nvme]\n"
          "                      attach an image file as a disk (its blocks and partitions)\n"
          "  --drive-security PORT[:ITEM,...]\n"
          "                      the SATA disk on PORT speaks the drive-security protocol; items:\n"
          "                      user=PW (locked at power-on), master=PW, level=high|maximum,\n"
          "                      failed=N (refused unlocks already counted), ide, model=NAME\n"
          "  --board-policy BYTE0,BYTE69\n"
          "                      the board policy record's bytes (default 1,0): byte 0 = 0, or\n"
          "                      byte 69 = 1, asks for the user password at POST\n"
          "  --boot-status STATUS\n"
          "                      what a started boot image returns (EFI_NOT_FOUND, 0x8000000E,\n"
          "                      ...); without it a started image ends the run as a boot\n"
          "  --no-board-disks    leave out the board's system disk and USB stick\n"
          "  --screen WxH        the panel's native size, which the firmware also starts in: one of\n"
          "                      640x480, 800x600, 1024x768, 1280x1024, 1920x1080, 3840x2160\n"
          "                      (default: a 1920x1080 panel, the firmware starting at 1024x768)\n"
          "  --quiet-boot MODE   the board's quiet-boot mode at a first boot (NVRAM without the\n"
          "                      setup-password record): 0 text POST screen, 1 logo, 2 logo fitted\n"
          "                      for the boot-logo table (default)\n"
          "  --dump-acpi DIR     at the end of the run, write the installed ACPI tables to DIR\n"
          "                      (<signature>.dat, as iasl -d reads them)\n"
          "  --disk-needs-repair the system disk's controller reports that it needs a repair\n"
          "                      (driver health); its OS loader cannot load until repaired\n"
          "  --no-board-stick    leave out the board's USB stick only\n"
          "  --dump-forms [FILE...]  parse HII package lists or bare packages (the board's forms\n"
          "                      without FILE) and print pages, controls and variables\n"
          "  --help              this text\n"
          "Exit code: 0 when the run ended normally (a boot or a reset), 1 when a script check\n"
          "failed, 2 for bad options, 3 when the driver failed to load, 4 when the run could not\n"
          "go on (the firmware waits for input or an event that nothing is left to give), 5 when\n"
          "the firmware halted (as after three wrong setup passwords).\n");
}

// A status by number ("0x800000000000000E", "14") or by name ("EFI_NOT_FOUND", "NOT_FOUND",
// "Not Found"); error names carry the error bit.
bool ParseStatus(const std::string &text, EFI_STATUS *status) {
  // Base 0 lets strtoull take decimal, 0x-prefixed hex and leading-zero octal. The text counts as
  // a number only when all of it was consumed; "14abc" stops at "a" and goes on to the name
  // search.
  char *end = nullptr;
  const unsigned long long number = strtoull(text.c_str(), &end, 0);
  // The shift gives 1 exactly for 0x80000000 to 0xFFFFFFFF. So 0x8000000E becomes the error bit
  // plus 0xE, while a plain 14 stays 14 and carries no error bit.
  if (!text.empty() && end && *end == 0) {
    // A 32-bit error code ("0x8000000E") is widened to the 64-bit error bit.
    *status = (number >> 31) == 1 ? EFI_ERROR_BIT | (number & 0x7FFFFFFF) : number;
    return true;
  }
  // Both sides of the comparison pass through this, so case, blanks, underscores and one leading
  // "efi" do not matter: "EFI_NOT_FOUND" and "Not Found" both become "notfound".
  auto normal = [](std::string s) {
    std::string out;
    for (char c : s)
      if (c != ' ' && c != '_') out.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
    if (out.rfind("efi", 0) == 0) out = out.substr(3);
    return out;
  };
  const std::string wanted = normal(text);
  for (UINTN code = 0; code < 64; ++code) {
    // The error form of a code is tried before its plain form, so a name that fitted both would
    // give the error. Zero also answers to "success", whatever text StatusName has for it.
    for (EFI_STATUS candidate : {code | EFI_ERROR_BIT, static_cast<EFI_STATUS>(code)}) {
      if (normal(emu::StatusName(candidate)) == wanted || (candidate == 0 && wanted == "success")) {
        *status = candidate;
        return true;
      }
    }
  }
  // No code below 64 has this name; *status is left as the caller set it.
  return false;
}

// The NVRAM file must be a file in a folder that exists: else every save fails, and the run
// ends far from the cause. An empty string when it is usable, else why not.
std::string CheckNvramPath(const std::string &path) {
  namespace fs = std::filesystem;
  // The overloads that take an error code do not throw, so a path that cannot be examined yields
  // false from these tests instead of an exception.
  std::error_code error;
  if (fs::is_directory(path, error)) return path + " is a folder, not a file";
  if (fs::exists(path, error) && !fs::is_regular_file(path, error)) return path + " is not a regular file";
  // A bare name such as "nvram.bin" has an empty parent path. Making it absolute first gives the
  // current folder, which can then be tested.
  const fs::path folder = fs::absolute(path, error).parent_path();
  if (!fs::is_directory(folder, error)) return "the folder of " + path + " does not exist";
  return "";
}

// "1920x1080" among the board's modes.
bool ParseScreen(const std::string &text, std::pair<uint32_t, uint32_t> *size) {
  unsigned width = 0, height = 0;
  char rest = 0;
  // The extra %c detects trailing text: "1920x1080" fills two fields and passes, "1920x1080p"
  // fills three and "1920x" one, and both are refused.
  if (sscanf(text.c_str(), "%ux%u%c", &width, &height, &rest) != 2) return false;
  for (const auto &mode : emu::console::BoardGraphicsModes())
    if (mode.first == width && mode.second == height) {
      *size = mode;
      return true;
    }
  // *size is written only on a match, so a refused mode leaves the caller's default in place.
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  emu::MachineOptions options;
  // Set before the options are read; no option changes it.
  options.builtInFonts = true;
  // The board leaves the factory showing its logo.
  options.quietBootMode = 2;
  std::string scriptPath, screenshotDir, tracePath, acpiDumpDir;
  std::optional<EFI_STATUS> bootStatus;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the argument after the current option and advances i, so the loop does not read the
    // value as an option of its own. Call it once per option: a second call would consume one more
    // argument. It exits with 2 when the option is last.
    auto value = [&](const char *name) -> const char * {
      if (i + 1 >= argc) {
        fprintf(stderr, "setup-emu: %s needs a value\n", name);
        exit(2);
      }
      return argv[++i];
    };
    // Everything after this option is a file name, even text that begins with dashes, so it has to
    // come last. It returns at once: no trace is opened and no machine is built.
    if (arg == "--dump-forms") {
      std::vector<std::string> files(argv + i + 1, argv + argc);
      return emu::DumpForms(files);
    }
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--nvram") {
      options.nvramPath = value("--nvram");
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--window") {
      options.headless = false;
    } else if (arg == "--script") {
      scriptPath = value("--script");
    } else if (arg == "--screenshot") {
      screenshotDir = value("--screenshot");
    } else if (arg == "--trace") {
      tracePath = value("--trace");
    } else if (arg == "--disk" || arg == "--disk-image") {
      emu::MachineDisk disk;
      disk.path = value(arg.c_str());
      disk.image = arg == "--disk-image";
      // Cuts the suffix off the path when it is there and tells whether it did. The path must be
      // longer than the suffix, so ":nvme" alone is kept as a name rather than cut to an empty
      // path; "disk:nvme" becomes "disk".
      auto takeSuffix = [&](const std::string &suffix) {
        if (disk.path.size() <= suffix.size() ||
            disk.path.compare(disk.path.size() - suffix.size(), suffix.size(), suffix) != 0)
          return false;
        disk.path.resize(disk.path.size() - suffix.size());
        return true;
      };
      disk.removable = takeSuffix(":removable");
      // At most one suffix is taken, and :removable is looked for first. "a:nvme:removable" is a
      // removable disk whose path is "a:nvme".
      disk.nvme = !disk.removable && takeSuffix(":nvme");
      std::error_code error;
      // Tested after the suffix is cut, since the suffix is no part of the host path. The kind
      // must fit the option: a regular file for an image, a folder otherwise.
      if (disk.image ? !std::filesystem::is_regular_file(disk.path, error) : !std::filesystem::is_directory(disk.path, error)) {
        fprintf(stderr, "setup-emu: %s is not a %s\n", disk.path.c_str(), disk.image ? "file" : "folder");
        return 2;
      }
      options.disks.push_back(disk);
    } else if (arg == "--boot-status") {
      const char *text = value("--boot-status");
      EFI_STATUS status = 0;
      if (!ParseStatus(text, &status)) {
        fprintf(stderr, "setup-emu: unknown status %s\n", text);
        return 2;
      }
      // The optional stays empty without this option, which differs from holding status 0, a
      // successful return of the boot image.
      bootStatus = status;
    } else if (arg == "--drive-security") {
      std::string error;
      auto spec = emu::storage::ParseDriveSecuritySpec(value("--drive-security"), &error);
      if (!spec) {
        fprintf(stderr, "setup-emu: %s\n", error.c_str());
        return 2;
      }
      // The option may be repeated; each use adds one entry.
      options.driveSecurity.push_back(*spec);
    } else if (arg == "--board-policy") {
      const std::string text = value("--board-policy");
      unsigned byte0 = 0, byte69 = 0;
      char extra = 0;
      // Exactly two numbers must be read, with nothing after them. The range is tested while they
      // are still unsigned int, because the casts below would turn 256 into 0.
      if (sscanf(text.c_str(), "%u,%u%c", &byte0, &byte69, &extra) != 2 || byte0 > 255 || byte69 > 255) {
        fprintf(stderr, "setup-emu: --board-policy needs two bytes, as 0,1\n");
        return 2;
      }
      options.boardPolicyByte0 = static_cast<uint8_t>(byte0);
      options.boardPolicyByte69 = static_cast<uint8_t>(byte69);
    } else if (arg == "--no-board-disks") {
      options.boardDisks = false;
    } else if (arg == "--screen") {
      const char *text = value("--screen");
      if (!ParseScreen(text, &options.screen)) {
        fprintf(stderr, "setup-emu: %s is not a mode of the board's display\n", text);
        return 2;
      }
      // The panel follows the chosen mode, so both sizes agree. Without the option each keeps its
      // own default.
      options.panel = options.screen;
    } else if (arg == "--quiet-boot") {
      const std::string text = value("--quiet-boot");
      if (text != "0" && text != "1" && text != "2") {
        fprintf(stderr, "setup-emu: --quiet-boot takes 0, 1 or 2\n");
        return 2;
      }
      // The text is known to be one digit from 0 to 2 here, so subtracting '0' gives its value.
      options.quietBootMode = uint8_t(text[0] - '0');
    } else if (arg == "--dump-acpi") {
      acpiDumpDir = value("--dump-acpi");
    } else if (arg == "--disk-needs-repair") {
      options.systemDiskNeedsRepair = true;
    } else if (arg == "--no-board-stick") {
      options.boardUsbStick = false;
    } else {
      fprintf(stderr, "setup-emu: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  // Checked after the loop, so when the option is repeated only the last path counts.
  if (!options.nvramPath.empty()) {
    const std::string problem = CheckNvramPath(options.nvramPath);
    if (!problem.empty()) {
      fprintf(stderr, "setup-emu: --nvram: %s\n", problem.c_str());
      return 2;
    }
  }
  if (!acpiDumpDir.empty()) {
    std::error_code error;
    // The result of the creation is not looked at; the folder test that follows decides, and it
    // also accepts a folder that was already there.
    std::filesystem::create_directories(acpiDumpDir, error);
    if (!std::filesystem::is_directory(acpiDumpDir, error)) {
      fprintf(stderr, "setup-emu: --dump-acpi: %s is not a folder\n", acpiDumpDir.c_str());
      return 2;
    }
  }
  // The trace goes to a file, a temporary one without --trace, so that the checks of a script
  // can read it and a long run does not keep it in memory; without either nobody reads it.
  if (tracePath.empty() && scriptPath.empty()) {
    // This choice comes before the script is loaded and the machine is built, so their trace lines
    // go to the right place.
    emu::DiscardTrace();
  } else if (tracePath.empty() ? !emu::OpenTemporaryTraceFile() : !emu::OpenTraceFile(tracePath)) {
    fprintf(stderr, "setup-emu: cannot write %s\n", tracePath.empty() ? "a temporary trace file" : tracePath.c_str());
    return 2;
  }

  // Declared outside the machine's block because its verdict is read after the machine is gone.
  emu::ScriptRunner script;
  if (!screenshotDir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(screenshotDir, error);
    script.SetScreenshotFolder(screenshotDir);
  }
  if (!scriptPath.empty()) {
    std::string error;
    // Loaded before the machine is built, so a script that cannot be used ends with 2 and nothing
    // is booted.
    if (!script.Load(scriptPath, &error)) {
      fprintf(stderr, "setup-emu: %s\n", error.c_str());
      return 2;
    }
  }

  // Zero stands for a normal end. The paths below change it only for a load failure, a scenario's
  // own code, a fatal stop, a halt or a failed check.
  int exitCode = 0;
  std::string howEnded = "the firmware returned";
  {
    // The machine lives only in this block, so it is destroyed before the last trace line is
    // written and the trace closed.
    emu::Machine machine(options);
    emu::storage::SetDefaultBootResult(bootStatus);
    script.Start();
    // Firmware code can end the run from deep inside a call, as ResetSystem does through EndRun;
    // the exception brings control back here past the firmware's own frames.
    try {
      EFI_STATUS status = machine.LoadDriver();
      emu::Trace("run", "driver entry returned %s", emu::StatusName(status));
      // A driver that refuses to load is an ordinary return, not an exception, so the code is set
      // here and the script is still finished below.
      if (EFI_ERROR(status)) {
        exitCode = 3;
      } else {
        POST_SERVICES_PROTOCOL *post = nullptr;
        // The driver has to publish this protocol from its entry point; without it there is no way
        // into the POST flow, which counts as a failed load.
        status = machine.BootServices()->LocateProtocol(&gPostServicesProtocolGuid, nullptr,
                                                        reinterpret_cast<void **>(&post));
        if (EFI_ERROR(status)) {
          emu::Trace("run", "no post-services protocol: %s", emu::StatusName(status));
          exitCode = 3;
        } else {
          // A status returned from the flow is traced but does not alter the exit code.
          status = post->RunPostFlow();
          emu::Trace("run", "RunPostFlow returned %s", emu::StatusName(status));
        }
      }
      script.Finish();
    } catch (const emu::RunEnded &end) {
      howEnded = end.what();
      // A reset matches none of these three kinds and so keeps exit code 0. Only a scenario's end
      // carries its own code.
      if (end.kind == emu::RunEnded::kScenarioEnd) exitCode = end.code;
      if (end.kind == emu::RunEnded::kFatal) exitCode = 4;
      if (end.kind == emu::RunEnded::kHalted) exitCode = 5;
      // The same call as on the normal path, so the script is finished however the run ended.
      script.Finish();
    }
    // Taken inside the block, while the machine still exists, and after both the normal and the
    // exceptional end.
    if (!screenshotDir.empty()) machine.SaveScreenshot(screenshotDir + "/final.png");
    // The folder was checked at start; a write that fails now is said, and the run's exit code
    // stays what the run gave.
    std::string error;
    if (!acpiDumpDir.empty() && !emu::board::DumpAcpiTables(acpiDumpDir, &error))
      fprintf(stderr, "setup-emu: %s\n", error.c_str());
  }
  // A failed script check outranks the run's own result: a run that stopped with 4 still exits
  // with 1, and the closing text becomes the failed check.
  if (script.Failed()) {
    fprintf(stderr, "setup-emu: %s\n", script.Failure().c_str());
    exitCode = 1;
    howEnded = script.Failure();
  }
  // The load failures set only the code, so the text would still say that the firmware returned. A
  // script failure has already replaced 3 with 1 and keeps its own text.
  if (exitCode == 3) howEnded = "the driver did not load";
  emu::Trace("run", "exit %d: %s", exitCode, howEnded.c_str());
  // Closed after the line above, which is the last of the trace.
  emu::CloseTraceFile();
  return exitCode;
}
