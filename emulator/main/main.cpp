// setup-emu: boots the emulated board with the setup driver, as the firmware would: the driver
// phase loads the driver, then the boot-device-selection phase calls the POST flow through the
// post-services protocol.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "emulator/core/RunEnd.h"
#include "emulator/core/StatusText.h"
#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "emulator/machine/Script.h"
#include "platform/Protocol/PostServices.h"

namespace {

void Usage(FILE *out) {
  fprintf(out,
          "usage: setup-emu [options]\n"
          "  --nvram FILE        keep the non-volatile variables in FILE (default: memory only)\n"
          "  --headless          no window: the screen exists only as a frame buffer (default)\n"
          "  --script FILE       run a scenario script (keys, waits, screenshots, checks)\n"
          "  --screenshot DIR    folder for screenshots; a final one is written as final.png\n"
          "  --trace FILE        write one line per platform event to FILE\n"
          "  --help              this text\n"
          "Exit code: 0 when the run ended normally (a boot or a reset), 1 when a script check\n"
          "failed, 2 for bad options, 3 when the driver failed to load.\n");
}

}  // namespace

int main(int argc, char **argv) {
  emu::MachineOptions options;
  std::string scriptPath, screenshotDir, tracePath;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char *name) -> const char * {
      if (i + 1 >= argc) {
        fprintf(stderr, "setup-emu: %s needs a value\n", name);
        exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--nvram") {
      options.nvramPath = value("--nvram");
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--script") {
      scriptPath = value("--script");
    } else if (arg == "--screenshot") {
      screenshotDir = value("--screenshot");
    } else if (arg == "--trace") {
      tracePath = value("--trace");
    } else {
      fprintf(stderr, "setup-emu: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (!tracePath.empty() && !emu::OpenTraceFile(tracePath)) {
    fprintf(stderr, "setup-emu: cannot write %s\n", tracePath.c_str());
    return 2;
  }

  emu::ScriptRunner script;
  if (!screenshotDir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(screenshotDir, error);
    script.SetScreenshotFolder(screenshotDir);
  }
  if (!scriptPath.empty()) {
    std::string error;
    if (!script.Load(scriptPath, &error)) {
      fprintf(stderr, "setup-emu: %s\n", error.c_str());
      return 2;
    }
  }

  int exitCode = 0;
  {
    emu::Machine machine(options);
    script.Start();
    try {
      EFI_STATUS status = machine.LoadDriver();
      emu::Trace("run", "driver entry returned %s", emu::StatusName(status));
      if (EFI_ERROR(status)) {
        exitCode = 3;
      } else {
        POST_SERVICES_PROTOCOL *post = nullptr;
        status = machine.BootServices()->LocateProtocol(&gPostServicesProtocolGuid, nullptr,
                                                        reinterpret_cast<void **>(&post));
        if (EFI_ERROR(status)) {
          emu::Trace("run", "no post-services protocol: %s", emu::StatusName(status));
          exitCode = 3;
        } else {
          status = post->RunPostFlow();
          emu::Trace("run", "RunPostFlow returned %s", emu::StatusName(status));
        }
      }
      script.Finish();
    } catch (const emu::RunEnded &end) {
      if (end.kind == emu::RunEnded::kScenarioEnd) exitCode = end.code;
      if (end.kind == emu::RunEnded::kFatal) exitCode = 4;
      script.Finish();
    }
    if (!screenshotDir.empty()) machine.SaveScreenshot(screenshotDir + "/final.png");
  }
  if (script.Failed()) {
    fprintf(stderr, "setup-emu: %s\n", script.Failure().c_str());
    exitCode = 1;
  }
  emu::Trace("run", "exit %d", exitCode);
  emu::CloseTraceFile();
  return exitCode;
}
