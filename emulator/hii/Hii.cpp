/*
 * Keeps the single state behind the HII protocols and puts those protocols on a handle or takes
 * them off again. Install and Uninstall walk the same table, and the options saved at install time
 * decide which entries apply. FindList turns a handle back into its package list through a
 * one-entry cache, which has to be cleared whenever a list is removed. StringsSnapshot copies the
 * string packages and later writes them back into the lists it can still recognise.
 */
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
  State &s = S();
  // A hit skips the search, so lastFound must not outlive its list. Handles are only compared
  // here, so a stale one gives null.
  if (handle == s.lastFound) return s.lastFound;
  for (const auto &l : s.lists)
    if (l.get() == handle) return s.lastFound = l.get();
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
  // Must come before the options are replaced: Uninstall reads the old ones to know which
  // protocols to take off.
  if (S().protocolHandle) Uninstall();
  State &s = S();
  s.lists.clear();
  s.lastFound = nullptr;
  s.notifications.clear();
  s.getStringRefusesNullBuffer = false;
  s.options = options;
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (!bs) return;
  // Null makes the first successful install create the handle, and the later ones add to it. If
  // none succeeds it stays null.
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
  s.lastFound = nullptr;
  s.notifications.clear();
  s.getStringRefusesNullBuffer = false;
}

EFI_HANDLE ProtocolHandle() { return S().protocolHandle; }
size_t PackageListCount() { return S().lists.size(); }
void SetGetStringRefusesNullBuffer(bool refuse) { S().getStringRefusesNullBuffer = refuse; }

struct StringsSnapshot::Saved {
  struct Kept {
    // Weak, so the snapshot keeps no removed package alive, yet a new package at the same address
    // does not compare equal.
    std::weak_ptr<store::Package> package;
    std::unique_ptr<store::StringPackage> strings;  // string packages only
    store::Bytes image;
    bool dirty = false;
    uint64_t edits = 0;
  };
  // Only compared, never dereferenced, as the list may be gone by the time of Restore.
  const store::PackageList *list;
  std::vector<Kept> packages;  // every package of the list: they tell the list from a later one
};

StringsSnapshot::StringsSnapshot() {
  for (const auto &list : S().lists) {
    auto saved = std::make_unique<Saved>();
    saved->list = list.get();
    for (const auto &package : list->packages) {
      Saved::Kept kept;
      kept.package = package;
      if (package->strings) {
        kept.strings = std::make_unique<store::StringPackage>(*package->strings);
        kept.image = package->image;
        kept.dirty = package->dirty;
        kept.edits = package->edits;
      }
      saved->packages.push_back(std::move(kept));
    }
    saved_.push_back(std::move(saved));
  }
}

// Defined here because deleting through the vector's unique_ptr needs the complete Saved.
StringsSnapshot::~StringsSnapshot() = default;

void StringsSnapshot::Restore() const {
  for (const auto &saved : saved_) {
    store::PackageList *list = nullptr;
    for (const auto &candidate : S().lists)
      if (candidate.get() == saved->list) list = candidate.get();
    if (list == nullptr) continue;
    // A list removed and another made at its address holds none of the packages saved.
    auto savedKept = [&](const std::shared_ptr<store::Package> &package) -> const Saved::Kept * {
      for (const auto &kept : saved->packages)
        if (kept.package.lock() == package) return &kept;
      return nullptr;
    };
    // One surviving package is enough to recognise the list; a list that was empty when saved is
    // therefore passed over.
    bool same = false;
    for (const auto &package : list->packages) same = same || savedKept(package) != nullptr;
    if (!same) continue;
    std::vector<std::shared_ptr<store::Package>> packages;
    for (const auto &package : list->packages) {
      const Saved::Kept *kept = savedKept(package);
      if (package->strings && kept == nullptr) continue;  // a language added since
      // An unchanged edit count spares the copy. The contents go back into the same package
      // object, so its identity is kept.
      if (package->strings && kept->strings && package->edits != kept->edits) {
        *package->strings = *kept->strings;
        package->image = kept->image;
        package->dirty = kept->dirty;
        package->edits = kept->edits;
      }
      packages.push_back(package);
    }
    list->packages = std::move(packages);
    list->PackagesChanged();
  }
}

}  // namespace emu::hii
