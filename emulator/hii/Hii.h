// HII of the host firmware (UEFI 2.x, "HII Protocols"): the HII Database, String, Font, Image
// and Config Routing protocols, installed together on one new handle.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/Uefi.h"

namespace emu::hii {

struct Options {
  bool database = true;
  bool string = true;
  bool font = true;
  bool image = true;
  bool configRouting = true;
};

// Installs the protocols (through the core's gBS->InstallProtocolInterface) with an empty
// database. Installing again first uninstalls.
void Install();
void Install(const Options &options);
// Uninstalls the protocols and drops every package list and notification.
void Uninstall();
// The handle that carries the protocols; null when not installed.
EFI_HANDLE ProtocolHandle();

// Number of package lists in the database.
size_t PackageListCount();

// Some firmware refuses a GetString size query made with a null buffer (EFI_INVALID_PARAMETER)
// instead of answering EFI_BUFFER_TOO_SMALL. Off by default; reset by Install.
void SetGetStringRefusesNullBuffer(bool refuse);

// The database's string packages as they are when made; Restore puts them back, silently (no
// notification). Code that adds strings (setup entry's callbacks, string expressions) otherwise
// leaves each run of a fuzz target or benchmark pass longer string packages than the last. The
// string packages added since to a list it saw are dropped (NewString makes one for a language a
// list lacks, and one put in by UpdatePackageList counts as added); lists added since and packages
// of other types stay as they are, and a list or package removed since is passed over.
class StringsSnapshot {
 public:
  StringsSnapshot();
  ~StringsSnapshot();
  void Restore() const;

 private:
  struct Saved;
  std::vector<std::unique_ptr<Saved>> saved_;
};

}  // namespace emu::hii
