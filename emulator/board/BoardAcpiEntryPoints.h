// The emulated board's ACPI and SMBIOS entry points in the configuration table: an RSDP of
// revision 2 (RSDT and XSDT, no further tables) or of revision 0 (RSDT only, 20 bytes), and a
// 32-bit SMBIOS 2.8 entry point with BIOS and system information structures. Everything lives
// below 4 GB, as the 32-bit addresses in these records need. The revision-0 RSDP ends exactly
// where a guard page begins, so a reader that takes more than its 20 bytes faults.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Guid/AcpiSmbiosTables.h"

namespace emu::board {

struct AcpiEntryPointOptions {
  int rsdpRevision = 2;   // 2, 0, or -1 for no ACPI entry point
  bool smbios = true;
};

void InstallAcpiEntryPoints(const AcpiEntryPointOptions &options = {});
void UninstallAcpiEntryPoints();

// The installed records (null when absent).
const ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *BoardRsdp();
const SMBIOS_TABLE_ENTRY_POINT *BoardSmbiosEntryPoint();
// The bytes of the RSDP (20 or 36) and of the XSDT and RSDT, for tools that check them.
std::vector<uint8_t> BoardRsdpBytes();
std::vector<uint8_t> BoardXsdtBytes();
std::vector<uint8_t> BoardRsdtBytes();

}  // namespace emu::board
