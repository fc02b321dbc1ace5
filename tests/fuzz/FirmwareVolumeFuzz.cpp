// libFuzzer target: an arbitrary firmware-volume image checked and, when sound, installed and
// read back through the Firmware Volume 2 protocol: every file, and every section of each.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/storage/FirmwareVolume.h"
#include "platform/PiFirmwareFile.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Gives an input one pass through the volume's life: the checker gates it, installing it yields a
// handle, the handle yields the protocol for the walk, and the volume is uninstalled before the
// call returns. Buffers the protocol hands out belong to the walk, which returns each to the pool
// as soon as it has been read.
constexpr EFI_GUID kFuzzVolume = {0xF0220F00, 0x1234, 0x4321, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

void ReadEverything(EFI_FIRMWARE_VOLUME2_PROTOCOL *fv) {
  // GetNextFile keeps its place in this key: all zeros starts at the first file, and each call
  // updates it for the next.
  std::vector<uint8_t> key(fv->KeySize, 0);
  for (int files = 0; files < 4096; ++files) {
    // Reset each round, since GetNextFile overwrites it with the found file's type and would then
    // search for that type alone.
    EFI_FV_FILETYPE type = EFI_FV_FILETYPE_ALL;
    EFI_GUID name;
    EFI_FV_FILE_ATTRIBUTES attributes = 0;
    UINTN size = 0;
    if (EFI_ERROR(fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size))) return;
    // A null buffer asks the protocol to allocate one from pool.
    VOID *buffer = nullptr;
    UINTN bufferSize = 0;
    EFI_FV_FILETYPE foundType;
    UINT32 authentication = 0;
    if (!EFI_ERROR(fv->ReadFile(fv, &name, &buffer, &bufferSize, &foundType, &attributes, &authentication)))
      fuzz::Bs()->FreePool(buffer);
    for (UINTN instance = 0; instance < 256; ++instance) {
      buffer = nullptr;
      bufferSize = 0;
      if (EFI_ERROR(fv->ReadSection(fv, &name, EFI_SECTION_ALL, instance, &buffer, &bufferSize, &authentication))) break;
      fuzz::Bs()->FreePool(buffer);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 256 * 1024) return 0;
  fuzz::BareMachine();
  std::vector<uint8_t> image(data, data + size);
  // An empty answer means the image was accepted.
  if (!emu::storage::CheckFirmwareVolume(image).empty()) return 0;
  fuzz::InputScope scope;
  EFI_HANDLE handle = emu::storage::InstallFirmwareVolume(image, kFuzzVolume);
  if (handle == nullptr) return 0;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *fv = nullptr;
  if (!EFI_ERROR(fuzz::Bs()->HandleProtocol(handle, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<void **>(&fv))))
    ReadEverything(fv);
  emu::storage::UninstallFirmwareVolume(handle);
  return 0;
}
