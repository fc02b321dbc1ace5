/*
 * Keeps the tables that drivers install in one list and offers it through a protocol with an
 * install and an uninstall function. All calls share the function-local state, which also holds
 * the protocol structure itself, so its address stays valid while it is published. Publishing
 * starts from a fresh state. Withdrawing the protocol only clears a flag in that state, so the
 * table list can still be read or dumped until the next InstallAcpiTableProtocol.
 */
#include "emulator/board/BoardAcpiTables.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"

namespace emu::board {
namespace {

struct State {
  bool installed = false;
  EFI_HANDLE handle = nullptr;
  EFI_ACPI_TABLE_PROTOCOL protocol{};
  std::vector<InstalledAcpiTable> tables;
  // Counts up for the whole installation and is not reused, so the key of a removed table cannot
  // match a later one.
  UINTN nextKey = 1;
  std::optional<EFI_STATUS> failInstall, failUninstall;
};
State &S() {
  static State state;
  return state;
}

// Needs at least four bytes, which InstallTable's size check guarantees. Bytes outside 0x21 to
// 0x7E become underscores, since the result also serves as a file name: "AB", a space and a zero
// give "AB__".
std::string SignatureOf(const std::vector<uint8_t> &table) {
  std::string signature(table.begin(), table.begin() + 4);
  for (char &c : signature)
    if (c < 0x21 || c > 0x7E) c = '_';
  return signature;
}

EFI_STATUS EFIAPI InstallTable(EFI_ACPI_TABLE_PROTOCOL *, VOID *buffer, UINTN size, UINTN *key) {
  State &s = S();
  // The size test must come before the Length comparison, which reads the header.
  if (buffer == nullptr || key == nullptr || size < sizeof(EFI_ACPI_DESCRIPTION_HEADER) ||
      static_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(buffer)->Length != size)
    return EFI_INVALID_PARAMETER;
  // A call with bad parameters returns earlier and leaves the planned failure pending. A refused
  // call uses up no key.
  if (s.failInstall) {
    const EFI_STATUS status = *s.failInstall;
    s.failInstall.reset();
    Trace("acpi", "install refused: %llx", static_cast<unsigned long long>(status));
    return status;
  }
  const auto *bytes = static_cast<const uint8_t *>(buffer);
  InstalledAcpiTable table{s.nextKey++, std::vector<uint8_t>(bytes, bytes + size)};
  // The sum wraps at 256, and a table with a right checksum adds up to 0: bytes 0xF0 and 0x10 give
  // 0x100, which is 0 here.
  uint8_t sum = 0;
  for (uint8_t b : table.bytes) sum = uint8_t(sum + b);
  Trace("acpi", "install %s length %zu key %llu checksum %s", SignatureOf(table.bytes).c_str(), size,
        static_cast<unsigned long long>(table.key), sum == 0 ? "ok" : "bad");
  *key = table.key;
  s.tables.push_back(std::move(table));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UninstallTable(EFI_ACPI_TABLE_PROTOCOL *, UINTN key) {
  State &s = S();
  if (s.failUninstall) {
    const EFI_STATUS status = *s.failUninstall;
    s.failUninstall.reset();
    Trace("acpi", "uninstall refused: %llx", static_cast<unsigned long long>(status));
    return status;
  }
  for (auto it = s.tables.begin(); it != s.tables.end(); ++it) {
    if (it->key != key) continue;
    Trace("acpi", "uninstall %s key %llu", SignatureOf(it->bytes).c_str(), static_cast<unsigned long long>(key));
    // Erasing invalidates the iterator, so the function returns at once.
    s.tables.erase(it);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

void InstallAcpiTableProtocol() {
  // Must run before the state is reset, because withdrawing the old protocol needs its handle.
  UninstallAcpiTableProtocol();
  State &s = S();
  // Also drops planned failures, so FailNextAcpiInstall and FailNextAcpiUninstall take effect only
  // when called after this.
  s = State{};
  s.protocol.InstallAcpiTable = InstallTable;
  s.protocol.UninstallAcpiTable = UninstallTable;
  if (EFI_ERROR(core::BootServices()->InstallProtocolInterface(&s.handle, &gEfiAcpiTableProtocolGuid,
                                                               EFI_NATIVE_INTERFACE, &s.protocol)))
    return;
  s.installed = true;
}

void UninstallAcpiTableProtocol() {
  State &s = S();
  if (!s.installed) return;
  if (core::BootServices() != nullptr && core::IsValidHandle(s.handle))
    core::BootServices()->UninstallProtocolInterface(s.handle, &gEfiAcpiTableProtocolGuid, &s.protocol);
  s.installed = false;
}

EFI_ACPI_TABLE_PROTOCOL *AcpiTableProtocol() { return S().installed ? &S().protocol : nullptr; }
std::vector<InstalledAcpiTable> InstalledAcpiTables() { return S().tables; }
void FailNextAcpiInstall(EFI_STATUS status) { S().failInstall = status; }
void FailNextAcpiUninstall(EFI_STATUS status) { S().failUninstall = status; }

bool DumpAcpiTables(const std::string &folder, std::string *error) {
  namespace fs = std::filesystem;
  std::error_code code;
  fs::create_directories(folder, code);
  // Decides alone whether the folder is usable, as the error code of the creation is not looked
  // at.
  if (!fs::is_directory(folder, code)) {
    *error = folder + " is not a folder";
    return false;
  }
  std::map<std::string, int> seen;
  for (const InstalledAcpiTable &table : S().tables) {
    const std::string signature = SignatureOf(table.bytes);
    const int n = ++seen[signature];
    const fs::path path = fs::path(folder) / (signature + (n > 1 ? std::to_string(n) : "") + ".dat");
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(table.bytes.data()), std::streamsize(table.bytes.size()));
    // Catches a failed open too, because writing to an unopened stream fails. Files written before
    // the failure stay in the folder.
    if (!file) {
      *error = "cannot write " + path.string();
      return false;
    }
    Trace("acpi", "dumped %s", path.string().c_str());
  }
  return true;
}

}  // namespace emu::board
