// libFuzzer target: arbitrary text opened as a device name and as a "file://" URL on a small
// machine (two labelled folder disks, a removable one, the firmware volume, a load-file device).
// Each open must end without a crash or an over-read, read what it opened within its size, and
// leave no pool block behind once closed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "gui/DeviceFile.h"
#include "gui/DeviceLists.h"
#include "gui/DeviceName.h"
#include "gui/File.h"

namespace {

emu::Machine *gMachine;

void Setup() {
  if (gMachine != nullptr) return;
  char pattern[] = "/tmp/device-name-fuzzXXXXXX";
  std::filesystem::path top = mkdtemp(pattern);
  for (const char *folder : {"a", "b", "c"}) {
    std::filesystem::create_directories(top / folder / "dir");
    std::ofstream(top / folder / "file.txt") << "contents of " << folder;
  }
  emu::MachineOptions options;
  options.boardDisks = false;
  options.legacyBios = false;
  options.disks = {{.path = (top / "a").string(), .label = u"MY USB"},
                   {.path = (top / "b").string(), .label = u"fs0"},
                   {.path = (top / "c").string(), .removable = true, .label = u"STICK"}};
  options.loadFiles = {std::vector<uint8_t>(100, 0x5A)};
  gMachine = new emu::Machine(options);
  GuiSetPlatform(gMachine->SystemTable());
  gGuiImageHandle = gMachine->DriverImageHandle();
  RefreshDeviceLists();
}

// Reads a little from the start and from the end of what opened.
void Exercise(CDeviceFile *File) {
  if (File == nullptr) return;
  UINT8 buffer[64];
  UINT64 size = CDeviceFile::GetSize(File);
  UINT64 length = size < sizeof buffer ? size : sizeof buffer;
  CDeviceFile::Read(File, buffer, &length);
  if (size >= sizeof buffer && !EFI_ERROR(CDeviceFile::SetPosition(File, size - sizeof buffer, DEVICE_FILE_FROM_START))) {
    length = sizeof buffer;
    CDeviceFile::Read(File, buffer, &length);
  }
  CDeviceFile::Close(File);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Setup();
  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.substr(0, text.find('\0'));
  DEVICE_NAME name;
  ParseDeviceName(text.data(), text.size(), &name);
  const uint64_t mark = emu::core::PoolMark();
  // Whole disks are large: block ranges are read only near their start and end.
  Exercise(CDeviceFile::OpenWithCurrentLists(text.c_str(), 1, 0x19, 0));
  CFile *file = CFile::OpenRead(("file://" + text).c_str());
  if (file != nullptr) {
    UINT8 buffer[32];
    file->Read(buffer, file->GetSize() < sizeof buffer ? file->GetSize() : sizeof buffer);
    file->Close();
  }
  // What stays are the lists of a fresh refresh: their handle buffers and two info arrays.
  RefreshDeviceLists();
  const DEVICE_LISTS &lists = gDeviceLists;
  uint64_t kept = (lists.BlockIo.Handles != nullptr) + (lists.FirmwareVolumes.Handles != nullptr) +
                  (lists.LoadFile.Handles != nullptr) + (lists.FileSystems.Handles != nullptr) +
                  (lists.FileSystemInfo != nullptr) + (lists.FileSystemInfoRead != nullptr);
  if (emu::core::GetPoolStatsSince(mark).liveAllocations != kept) abort();
  return 0;
}
