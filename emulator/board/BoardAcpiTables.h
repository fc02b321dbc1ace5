// The emulated firmware's ACPI Table protocol: tables installed by drivers are kept as copies
// under a key each (from 1) for the whole run, uninstalled by that key, and written out at the
// end of a run (setup-emu --dump-acpi). A table whose length field differs from the size given
// is refused (EFI_INVALID_PARAMETER); the checksum is traced, never corrected, so a dump shows
// what the driver built.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Protocol/AcpiTable.h"

namespace emu::board {

struct InstalledAcpiTable {
  UINTN key;
  std::vector<uint8_t> bytes;
};

// A second call starts afresh.
void InstallAcpiTableProtocol();
void UninstallAcpiTableProtocol();
EFI_ACPI_TABLE_PROTOCOL *AcpiTableProtocol();  // null when not installed

// The tables installed now, in installation order.
std::vector<InstalledAcpiTable> InstalledAcpiTables();
// The next install or uninstall answers the status instead (once).
void FailNextAcpiInstall(EFI_STATUS status);
void FailNextAcpiUninstall(EFI_STATUS status);
// Writes each installed table as DIR/<signature>.dat (a second table of one signature as
// <signature>2.dat, ...), the folder created when missing. False with a message on failure.
bool DumpAcpiTables(const std::string &folder, std::string *error);

}  // namespace emu::board
