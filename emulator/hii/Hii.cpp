#include "emulator/hii/Hii.h"

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/hii/HiiInternal.h"

namespace emu::hii {
namespace internal {

State &S() {
  static State state;
  return state;
}

store::PackageList *FindList(EFI_HII_HANDLE handle) {
  if (!handle) return nullptr;
  for (const auto &l : S().lists)
    if (l.get() == handle) return l.get();
  return nullptr;
}

}  // namespace internal

namespace {

using namespace internal;

struct Entry {
  EFI_GUID *guid;
  void *interface;
  bool Options::*enabled;
};

const Entry kProtocols[] = {
    {&gEfiHiiDatabaseProtocolGuid, &gDatabase, &Options::database},
    {&gEfiHiiStringProtocolGuid, &gString, &Options::string},
    {&gEfiHiiFontProtocolGuid, &gHiiFontProtocol, &Options::font},
    {&gEfiHiiImageProtocolGuid, &gImage, &Options::image},
    {&gEfiHiiConfigRoutingProtocolGuid, &gConfigRouting, &Options::configRouting},
};

}  // namespace

void Install() { Install(Options{}); }

void Install(const Options &options) {
  if (S().protocolHandle) Uninstall();
  State &s = S();
  s.lists.clear();
  s.notifications.clear();
  s.getStringRefusesNullBuffer = false;
  s.options = options;
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (!bs) return;
  EFI_HANDLE handle = nullptr;
  for (const Entry &e : kProtocols) {
    if (!(options.*e.enabled)) continue;
    EFI_STATUS status = bs->InstallProtocolInterface(&handle, e.guid, EFI_NATIVE_INTERFACE, e.interface);
    if (EFI_ERROR(status)) Trace("hii", "installing %s failed: %#llx", core::GuidText(*e.guid).c_str(), (unsigned long long)status);
  }
  s.protocolHandle = handle;
}

void Uninstall() {
  State &s = S();
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (s.protocolHandle && bs && core::IsValidHandle(s.protocolHandle)) {
    for (const Entry &e : kProtocols)
      if (s.options.*e.enabled) bs->UninstallProtocolInterface(s.protocolHandle, e.guid, e.interface);
  }
  s.protocolHandle = nullptr;
  s.lists.clear();
  s.notifications.clear();
  s.getStringRefusesNullBuffer = false;
}

EFI_HANDLE ProtocolHandle() { return S().protocolHandle; }
size_t PackageListCount() { return S().lists.size(); }
void SetGetStringRefusesNullBuffer(bool refuse) { S().getStringRefusesNullBuffer = refuse; }

}  // namespace emu::hii
