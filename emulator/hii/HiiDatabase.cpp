// HII Database protocol: package lists copied into the database, exported byte for byte, and
// the package notifications, which run synchronously on the caller's thread.
#include <cstring>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/hii/HiiInternal.h"
#include "tools/strings/HiiPackageBuilder.h"

namespace emu::hii::internal {
namespace {

using store::Package;
using store::PackageList;

// A registration for GUID packages must also match the package's GUID; one for
// EFI_HII_PACKAGE_TYPE_ALL takes every package, whatever its GUID.
bool TypeMatches(const Notification &n, const Package &p) {
  if (n.packageType == EFI_HII_PACKAGE_TYPE_ALL) return true;
  if (n.packageType != p.type) return false;
  return p.type != EFI_HII_PACKAGE_TYPE_GUID || core::GuidEqual(n.guid, p.guid);
}

// Only compares addresses, so it may be asked about a registration that has already been freed.
bool StillRegistered(const Notification *n) {
  for (const auto &r : S().notifications)
    if (r.get() == n) return true;
  return false;
}

// Calls every registration for `type` for each package. Registrations and packages are taken
// as they are now; a callback may change the database, unregister itself or export.
void Notify(EFI_HII_DATABASE_NOTIFY_TYPE type, EFI_HII_HANDLE handle, const std::vector<std::shared_ptr<Package>> &packages) {
  // Raw pointers taken before the first callback: a registration made by a callback is not called
  // in this round.
  std::vector<Notification *> regs;
  for (const auto &r : S().notifications)
    if (r->notifyType & type) regs.push_back(r.get());
  if (regs.empty()) return;
  for (const auto &p : packages) {
    for (Notification *n : regs) {
      // StillRegistered has to be tested first, because TypeMatches reads the registration, which
      // an earlier callback may have freed.
      if (!StillRegistered(n) || !TypeMatches(*n, *p)) continue;
      const auto *header = reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(p->Image().data());
      n->function(p->type, p->type == EFI_HII_PACKAGE_TYPE_GUID ? &p->guid : nullptr, header, handle, type);
    }
  }
}

// Parses the caller's package list into `list`, taking its size from the header's own
// PackageLength. The reason for a refusal goes to the trace only.
EFI_STATUS ParseInput(const EFI_HII_PACKAGE_LIST_HEADER *input, PackageList &list) {
  // Copied bytewise, so the caller's header need not be aligned.
  uint32_t length;
  memcpy(&length, &input->PackageLength, sizeof length);
  std::string why;
  EFI_STATUS s = store::ParsePackageList(reinterpret_cast<const uint8_t *>(input), length, list, &why);
  if (EFI_ERROR(s)) Trace("hii", "package list refused: %s", why.c_str());
  return s;
}

EFI_STATUS EFIAPI NewPackageList(CONST EFI_HII_DATABASE_PROTOCOL *This, CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                                 CONST EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  if (!PackageList || !Handle) return EFI_INVALID_PARAMETER;
  auto list = std::make_unique<store::PackageList>();
  EFI_STATUS s = ParseInput(PackageList, *list);
  if (EFI_ERROR(s)) return s;
  // A package list GUID may be in the database only once; a second list with it is refused before
  // anything is stored.
  for (const auto &l : S().lists)
    if (core::GuidEqual(l->guid, list->guid)) {
      Trace("hii", "package list %s refused: GUID already registered", core::GuidText(list->guid).c_str());
      return EFI_INVALID_PARAMETER;
    }
  list->driverHandle = DriverHandle;
  // The handle is the list's own address. It is heap-allocated and held by unique_ptr, so it stays
  // put when the vector of lists grows.
  store::PackageList *raw = list.get();
  S().lists.push_back(std::move(list));
  *Handle = raw;
  Trace("hii", "new package list %s handle %p (%zu packages, languages %s)", core::GuidText(raw->guid).c_str(),
        static_cast<void *>(raw), raw->packages.size(), raw->Languages().c_str());
  // A copy, since a callback may remove the new list. The list is already stored and *Handle set,
  // so callbacks can use the handle.
  auto packages = raw->packages;
  Notify(EFI_HII_DATABASE_NOTIFY_NEW_PACK, raw, packages);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RemovePackageList(CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle) {
  store::PackageList *list = FindList(Handle);
  if (!list) return EFI_NOT_FOUND;
  // The copy keeps the packages alive while callbacks run, even if one of them changes the list.
  auto packages = list->packages;
  // Sent while the list is still in the database, so that callbacks can read it through the
  // handle.
  Notify(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, Handle, packages);
  // Searched afresh by handle: if a callback has already removed the list, nothing is found and
  // the call still succeeds.
  auto &lists = S().lists;
  for (auto it = lists.begin(); it != lists.end(); ++it)
    if (it->get() == Handle) {
      Trace("hii", "removed package list %s handle %p", core::GuidText((*it)->guid).c_str(), Handle);
      lists.erase(it);
      // Without this FindList would go on returning the freed list for its old handle.
      S().lastFound = nullptr;
      break;
    }
  return EFI_SUCCESS;
}

// Language plays no part: all string packages are one kind, while GUID packages are the same kind
// only with equal GUIDs.
bool SameKind(const Package &a, const Package &b) {
  return a.type == b.type && (a.type != EFI_HII_PACKAGE_TYPE_GUID || core::GuidEqual(a.guid, b.guid));
}

EFI_STATUS EFIAPI UpdatePackageList(CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                    CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList) {
  if (!PackageList) return EFI_INVALID_PARAMETER;
  store::PackageList *list = FindList(Handle);
  if (!list) return EFI_NOT_FOUND;
  // Parsed completely before the list is touched, so refused input leaves it unchanged and sends
  // no notification.
  store::PackageList update;
  EFI_STATUS s = ParseInput(PackageList, update);
  if (EFI_ERROR(s)) return s;
  // Every package of a kind that the update brings is replaced.
  std::vector<std::shared_ptr<Package>> removed;
  // For example, a list with two string packages and one form package, updated with a single
  // string package, loses both string packages and keeps the form package.
  for (const auto &p : list->packages)
    for (const auto &n : update.packages)
      if (SameKind(*p, *n)) {
        removed.push_back(p);
        // One match is enough; going on would enter the package again for each further match in
        // the update.
        break;
      }
  Notify(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, Handle, removed);
  // The old pointer may dangle after the callbacks, so the list is looked up again.
  list = FindList(Handle);
  if (!list) return EFI_NOT_FOUND;  // a callback removed the list
  // Removal goes by package identity, so one that a callback has already taken out is simply not
  // found.
  for (const auto &r : removed)
    for (auto it = list->packages.begin(); it != list->packages.end(); ++it)
      if (*it == r) {
        list->packages.erase(it);
        break;
      }
  // The new packages go to the end and are shared with `update`, which stays usable for the
  // notification below.
  for (const auto &n : update.packages) list->packages.push_back(n);
  list->PackagesChanged();
  Trace("hii", "updated package list %s handle %p (%zu removed, %zu added)", core::GuidText(list->guid).c_str(), Handle,
        removed.size(), update.packages.size());
  // Covers every package of the update, including those that replaced an old one.
  Notify(EFI_HII_DATABASE_NOTIFY_ADD_PACK, Handle, update.packages);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ListPackageLists(CONST EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, CONST EFI_GUID *PackageGuid,
                                   UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle) {
  // A zero length with a null buffer is allowed: that is the size query.
  if (!HandleBufferLength || (*HandleBufferLength && !Handle)) return EFI_INVALID_PARAMETER;
  // A GUID must be given exactly when the type is EFI_HII_PACKAGE_TYPE_GUID; either one without
  // the other is refused.
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HII_HANDLE> found;
  for (const auto &l : S().lists) {
    // Asking for all types matches even a list that has no packages.
    bool match = PackageType == EFI_HII_PACKAGE_TYPE_ALL;
    for (const auto &p : l->packages) {
      if (match) break;
      match = p->type == PackageType && (PackageType != EFI_HII_PACKAGE_TYPE_GUID || core::GuidEqual(p->guid, *PackageGuid));
    }
    if (match) found.push_back(l.get());
  }
  if (found.empty()) return EFI_NOT_FOUND;
  // Lengths are in bytes, not handles: with 8-byte handles, three matches need 24, and a caller
  // offering 16 gets 24 back with EFI_BUFFER_TOO_SMALL.
  UINTN need = found.size() * sizeof(EFI_HII_HANDLE);
  if (*HandleBufferLength < need) {
    *HandleBufferLength = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(Handle, found.data(), need);
  *HandleBufferLength = need;
  return EFI_SUCCESS;
}

// A null handle selects every list, in database order; an unknown one gives an empty result.
std::vector<store::PackageList *> ExportTargets(EFI_HII_HANDLE handle) {
  std::vector<store::PackageList *> out;
  for (const auto &l : S().lists)
    if (!handle || l.get() == handle) out.push_back(l.get());
  return out;
}

// Has to agree with what WriteExportImage writes, as the buffer is checked against this sum alone.
// A list without a stored end package counts 4 bytes for one: packages of 10 and 30 bytes then
// come to the list header plus 44.
size_t ExportSize(const std::vector<store::PackageList *> &lists) {
  size_t total = 0;
  for (auto *l : lists) {
    total += hiibuild::kPackageListHeaderSize + (l->endPackage.empty() ? 4 : l->endPackage.size());
    for (auto &p : l->packages) total += p->Image().size();
  }
  return total;
}

EFI_STATUS EFIAPI ExportPackageLists(CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                     EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (!BufferSize || (*BufferSize && !Buffer)) return EFI_INVALID_PARAMETER;
  if (Handle && !FindList(Handle)) return EFI_NOT_FOUND;
  // This first check comes before any callback, so a size query or a short buffer sends no export
  // notification. An empty database with a null handle needs 0 bytes and succeeds.
  size_t need = ExportSize(ExportTargets(Handle));
  if (*BufferSize < need) {
    *BufferSize = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (auto *target : ExportTargets(Handle)) {
    // The targets were collected before the callbacks, so each pointer is looked up before it is
    // used.
    store::PackageList *l = FindList(target);  // an earlier callback may have removed it
    if (!l) continue;
    auto packages = l->packages;
    Notify(EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, l, packages);
  }
  // The callbacks may have changed what is exported.
  if (Handle && !FindList(Handle)) return EFI_NOT_FOUND;
  // Lists and sizes are taken again, and no callback runs between this check and the writing. A
  // caller can thus get EFI_BUFFER_TOO_SMALL after the notifications were sent.
  auto targets = ExportTargets(Handle);
  need = ExportSize(targets);
  if (*BufferSize < need) {
    *BufferSize = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  uint8_t *out = reinterpret_cast<uint8_t *>(Buffer);
  for (auto *l : targets) out += store::WriteExportImage(*l, out);
  *BufferSize = need;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RegisterPackageNotify(CONST EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                        CONST EFI_GUID *PackageGuid, CONST EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                        EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE *NotifyHandle) {
  if (!NotifyHandle || !PackageNotifyFn) return EFI_INVALID_PARAMETER;
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) return EFI_INVALID_PARAMETER;
  const EFI_HII_DATABASE_NOTIFY_TYPE kAll = EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK |
                                            EFI_HII_DATABASE_NOTIFY_EXPORT_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK;
  // At least one event is needed and unknown bits are refused; several known events may be
  // combined in one registration.
  if (NotifyType == 0 || (NotifyType & ~kAll)) return EFI_INVALID_PARAMETER;
  // The registration's address serves as the notify handle. Registering the same function twice
  // gives two handles and two calls.
  auto n = std::make_unique<Notification>();
  n->packageType = PackageType;
  if (PackageGuid) n->guid = *PackageGuid;
  n->function = PackageNotifyFn;
  n->notifyType = NotifyType;
  *NotifyHandle = n.get();
  S().notifications.push_back(std::move(n));
  return EFI_SUCCESS;
}

// May be called from inside a callback: Notify checks that a registration still exists before each
// call.
EFI_STATUS EFIAPI UnregisterPackageNotify(CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotificationHandle) {
  auto &regs = S().notifications;
  for (auto it = regs.begin(); it != regs.end(); ++it)
    if (it->get() == NotificationHandle) {
      regs.erase(it);
      return EFI_SUCCESS;
    }
  return EFI_NOT_FOUND;
}

// No keyboard layout packages are kept.
EFI_STATUS EFIAPI FindKeyboardLayouts(CONST EFI_HII_DATABASE_PROTOCOL *This, UINT16 *KeyGuidBufferLength,
                                      EFI_GUID *KeyGuidBuffer) {
  // Bad arguments are reported ahead of EFI_NOT_FOUND, here and in the two functions below.
  if (!KeyGuidBufferLength) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI GetKeyboardLayout(CONST EFI_HII_DATABASE_PROTOCOL *This, CONST EFI_GUID *KeyGuid,
                                    UINT16 *KeyboardLayoutLength, EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout) {
  if (!KeyboardLayoutLength) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI SetKeyboardLayout(CONST EFI_HII_DATABASE_PROTOCOL *This, CONST EFI_GUID *KeyGuid) {
  if (!KeyGuid) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GetPackageListHandle(CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE PackageListHandle,
                                       EFI_HANDLE *DriverHandle) {
  if (!DriverHandle) return EFI_INVALID_PARAMETER;
  // Gives back the driver handle stored by NewPackageList, which takes it unchecked, so it may be
  // null.
  store::PackageList *list = FindList(PackageListHandle);
  if (!list) return EFI_NOT_FOUND;
  *DriverHandle = list->driverHandle;
  return EFI_SUCCESS;
}

}  // namespace

// Filled by position, so the order must follow the members of EFI_HII_DATABASE_PROTOCOL. Install
// publishes this table's address.
EFI_HII_DATABASE_PROTOCOL gDatabase = {
    NewPackageList,    RemovePackageList, UpdatePackageList, ListPackageLists,     ExportPackageLists,
    RegisterPackageNotify, UnregisterPackageNotify, FindKeyboardLayouts, GetKeyboardLayout, SetKeyboardLayout,
    GetPackageListHandle,
};

}  // namespace emu::hii::internal
