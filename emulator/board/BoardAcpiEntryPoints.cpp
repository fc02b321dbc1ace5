/*
 * Builds a small set of ACPI and SMBIOS tables in memory below 4 GB and publishes them in the
 * system's configuration table. Installing first removes an earlier set, then lays the tables out
 * and registers the root pointer and the SMBIOS entry point if they were built. One static state
 * holds the pages and the pointers into them, and the accessors read from it. Uninstalling
 * withdraws the entries before it unmaps the pages, and the state goes back to null pointers.
 */
#include "emulator/board/BoardAcpiEntryPoints.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"

namespace emu::board {

namespace {

#pragma pack(push, 1)
// The common header of ACPI description tables. The RSDT and XSDT built here consist of it alone:
// their length is 36, which means that they list no tables.
struct AcpiHeader {
  char signature[4];
  uint32_t length;
  uint8_t revision;
  uint8_t checksum;
  char oemId[6];
  char oemTableId[8];
  uint32_t oemRevision;
  char creatorId[4];
  uint32_t creatorRevision;
};
#pragma pack(pop)
static_assert(sizeof(AcpiHeader) == 36);

// The table pointers all point into pages and end with it. A null pointer means that the table was
// not built.
struct State {
  uint8_t *pages = nullptr;   // two pages below 4 GB: tables, then a guard page
  size_t pageSize = 0;
  ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *rsdp = nullptr;
  size_t rsdpSize = 0;
  AcpiHeader *xsdt = nullptr;
  AcpiHeader *rsdt = nullptr;
  SMBIOS_TABLE_ENTRY_POINT *smbios = nullptr;
};

State &S() {
  static State state;
  return state;
}

// Returns the byte that brings the sum of the data to 0 modulo 256. The bytes 0x10 and 0xF5 add up
// to 0x05 after the overflow, so the result is 0xFB. The checksum's own field must be 0 while this
// runs.
uint8_t Checksum(const void *data, size_t size) {
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + static_cast<const uint8_t *>(data)[i]);
  return static_cast<uint8_t>(-sum);
}

void FillHeader(AcpiHeader *header, const char *signature, uint32_t length, uint8_t revision) {
  // The text fields have fixed widths and no terminating null, hence memcpy with exact sizes.
  std::memcpy(header->signature, signature, 4);
  header->length = length;
  header->revision = revision;
  std::memcpy(header->oemId, "BVXEMU", 6);
  std::memcpy(header->oemTableId, "BVXBOARD", 8);
  header->oemRevision = 1;
  std::memcpy(header->creatorId, "BVX ", 4);
  header->creatorRevision = 1;
  header->checksum = 0;
  header->checksum = Checksum(header, length);
}

// Drops the upper half of the pointer, so it is right only for addresses below 4 GB, such as those
// in the pages that Build maps.
uint32_t Address32(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// BIOS information (type 0), system information (type 1) and the end marker (type 127).
size_t WriteSmbiosStructures(uint8_t *at, uint16_t *count, uint16_t *largest) {
  uint8_t *start = at;
  // Appends one structure: the formatted bytes, then its strings, each with its null, then one
  // more null that ends the set. The formatted bytes refer to strings by number, counting from 1.
  auto structure = [&](std::vector<uint8_t> formatted, const std::vector<std::string> &strings) {
    uint8_t *begin = at;
    std::memcpy(at, formatted.data(), formatted.size());
    at += formatted.size();
    for (const std::string &s : strings) {
      std::memcpy(at, s.c_str(), s.size() + 1);
      at += s.size() + 1;
    }
    *at++ = 0;
    // A structure without strings still ends in two nulls, so the end marker takes 4 + 2 = 6
    // bytes.
    if (strings.empty()) *at++ = 0;
    ++*count;
    if (at - begin > *largest) *largest = static_cast<uint16_t>(at - begin);
  };
  *count = 0;
  *largest = 0;
  // The second byte is the length of the formatted part, here 0x18 = 24, and has to change with
  // it. The strings take 4 + 5 + 11 bytes and the closing null 1, so this structure occupies 45.
  structure({0, 0x18, 0x00, 0x00, 1, 2, 0x00, 0xF0, 3, 0xFF, 0x08, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x0C, 1, 0, 0xFF, 0xFF},
            {"BVX", "1.00", "12/27/2026"});
  structure({1, 0x1B, 0x01, 0x00, 1, 2, 3, 4, 0x6A, 0x8B, 0x1C, 0x3E, 0x2F, 0x44, 0x4D, 0x71, 0x9B, 0x0E, 0x5C,
             0x31, 0x7A, 0xD2, 0x48, 0x90, 0x06, 5, 6},
            {"BVX", "Emulated Desktop Board", "1.0", "EMU-0001", "BVX-EMU", "Desktop"});
  structure({127, 4, 0x02, 0x00}, {});
  return static_cast<size_t>(at - start);
}

void Build(const AcpiEntryPointOptions &options) {
  State &s = S();
  s.pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // The tables store each other's addresses in 32-bit fields, so the pages must lie low. On
  // failure the table pointers stay null and nothing gets registered.
  void *pages = mmap(nullptr, 2 * s.pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (pages == MAP_FAILED) {
    Trace("board", "no memory below 4 GB for the ACPI and SMBIOS tables");
    return;
  }
  s.pages = static_cast<uint8_t *>(pages);
  std::memset(s.pages, 0, s.pageSize);
  // An access that runs past the first page faults at once instead of reading zeros.
  mprotect(s.pages + s.pageSize, s.pageSize, PROT_NONE);

  // Tables are placed upwards from the start of the page in steps of 64 bytes: the RSDT at 0, the
  // XSDT at 64 if there is one, then the SMBIOS entry point with its structures 64 bytes after it.
  // The root pointer goes near the page's end.
  uint8_t *at = s.pages;
  s.rsdt = reinterpret_cast<AcpiHeader *>(at);
  FillHeader(s.rsdt, "RSDT", sizeof(AcpiHeader), 1);
  at += 64;
  if (options.rsdpRevision >= 2) {
    s.xsdt = reinterpret_cast<AcpiHeader *>(at);
    FillHeader(s.xsdt, "XSDT", sizeof(AcpiHeader), 1);
    at += 64;
  }
  if (options.smbios) {
    uint8_t *table = at + 64;
    uint16_t count = 0, largest = 0;
    size_t tableLength = WriteSmbiosStructures(table, &count, &largest);
    s.smbios = reinterpret_cast<SMBIOS_TABLE_ENTRY_POINT *>(at);
    SMBIOS_TABLE_ENTRY_POINT &e = *s.smbios;
    std::memcpy(e.AnchorString, "_SM_", 4);
    e.EntryPointLength = sizeof e;
    e.MajorVersion = 2;
    e.MinorVersion = 8;
    e.MaxStructureSize = largest;
    std::memcpy(e.IntermediateAnchorString, "_DMI_", 5);
    e.TableLength = static_cast<uint16_t>(tableLength);
    e.TableAddress = Address32(table);
    e.NumberOfSmbiosStructures = count;
    e.SmbiosBcdRevision = 0x28;
    // The inner checksum covers the last 15 bytes of the entry point and must come first, because
    // the outer one sums the whole entry point, this byte included.
    e.IntermediateChecksum = Checksum(e.IntermediateAnchorString, 15);
    e.EntryPointStructureChecksum = Checksum(&e, sizeof e);
  }
  // A negative revision asks for a board without a root pointer; the RSDT and any SMBIOS tables
  // stay in place.
  if (options.rsdpRevision < 0) return;
  s.rsdpSize = options.rsdpRevision >= 2 ? sizeof(ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) : ACPI_RSDP_REVISION_1_0_LENGTH;
  // An ACPI 1.0 pointer has no more bytes than its 20: the guard page follows it.
  uint8_t *rsdpAt = options.rsdpRevision >= 2 ? s.pages + s.pageSize - 128 : s.pages + s.pageSize - s.rsdpSize;
  // With a 4096-byte page the 20-byte pointer starts at 4076 and ends exactly at the guard page;
  // the longer one starts at 3968.
  s.rsdp = reinterpret_cast<ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(rsdpAt);
  uint8_t *r = rsdpAt;
  std::memcpy(r, "RSD PTR ", 8);
  std::memcpy(r + 9, "BVXEMU", 6);
  // Only two values are written: 2 for a requested revision of 2 or more, otherwise 0, also when 1
  // was requested.
  r[15] = static_cast<uint8_t>(options.rsdpRevision >= 2 ? 2 : 0);
  uint32_t rsdt = Address32(s.rsdt);
  std::memcpy(r + 16, &rsdt, 4);
  // Covers just the first 20 bytes, with byte 8 still 0 from the memset. It must precede the
  // extended checksum in byte 32, which sums the full length and so includes this one.
  r[8] = Checksum(r, ACPI_RSDP_REVISION_1_0_LENGTH);
  if (options.rsdpRevision >= 2) {
    uint32_t length = sizeof(ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER);
    uint64_t xsdt = reinterpret_cast<uintptr_t>(s.xsdt);
    std::memcpy(r + 20, &length, 4);
    std::memcpy(r + 24, &xsdt, 8);
    r[32] = Checksum(r, length);
  }
}

// Returns a copy that stays valid after the pages are unmapped, or an empty vector for a null
// pointer.
std::vector<uint8_t> Bytes(const void *p, size_t size) {
  if (!p) return {};
  const auto *b = static_cast<const uint8_t *>(p);
  return std::vector<uint8_t>(b, b + size);
}

}  // namespace

void InstallAcpiEntryPoints(const AcpiEntryPointOptions &options) {
  // Makes repeated calls possible: without it the old pages would stay mapped with nothing
  // pointing to them.
  UninstallAcpiEntryPoints();
  Build(options);
  State &s = S();
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (s.rsdp) {
    // The revision decides which GUID the pointer is published under. UninstallAcpiEntryPoints
    // repeats the same choice to find the entry again.
    EFI_GUID guid = s.rsdp->Revision >= 2 ? gEfiAcpi20TableGuid : gEfiAcpi10TableGuid;
    bs->InstallConfigurationTable(&guid, s.rsdp);
  }
  if (s.smbios) bs->InstallConfigurationTable(&gEfiSmbiosTableGuid, s.smbios);
}

void UninstallAcpiEntryPoints() {
  State &s = S();
  EFI_BOOT_SERVICES *bs = core::BootServices();
  // Without boot services there is no configuration table to clean up, but the pages are still
  // unmapped.
  if (bs) {
    if (s.rsdp) {
      EFI_GUID guid = s.rsdp->Revision >= 2 ? gEfiAcpi20TableGuid : gEfiAcpi10TableGuid;
      // Installing a null table removes the entry. This has to happen before munmap, both because
      // the revision is read from the page and because the entry would otherwise point to unmapped
      // memory.
      bs->InstallConfigurationTable(&guid, nullptr);
    }
    if (s.smbios) bs->InstallConfigurationTable(&gEfiSmbiosTableGuid, nullptr);
  }
  if (s.pages) munmap(s.pages, 2 * s.pageSize);
  s = State{};
}

// These two pointers lead into the mapped pages and are valid only until the next install or
// uninstall.
const ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *BoardRsdp() { return S().rsdp; }
const SMBIOS_TABLE_ENTRY_POINT *BoardSmbiosEntryPoint() { return S().smbios; }
std::vector<uint8_t> BoardRsdpBytes() { return Bytes(S().rsdp, S().rsdpSize); }
// The number of bytes to copy comes from the table's own header.
std::vector<uint8_t> BoardXsdtBytes() { return S().xsdt ? Bytes(S().xsdt, S().xsdt->length) : std::vector<uint8_t>{}; }
std::vector<uint8_t> BoardRsdtBytes() { return S().rsdt ? Bytes(S().rsdt, S().rsdt->length) : std::vector<uint8_t>{}; }

}  // namespace emu::board
