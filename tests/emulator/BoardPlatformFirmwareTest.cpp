// The emulated board's platform firmware: Secure Boot keys enrolled only from signed updates
// that verify against their signer, ACPI and SMBIOS entry points that the field's tools accept,
// and a register file that takes MTRR writes only through the update sequence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <tuple>

#include "emulator/board/BoardAcpiEntryPoints.h"
#include "emulator/board/BoardPlatformAccess.h"
#include "emulator/board/BoardSecureBoot.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Guid/ImageAuthentication.h"

namespace {

namespace board = emu::board;
using Bytes = std::vector<uint8_t>;

class BoardPlatformFirmware : public ::testing::Test {
 protected:
  emu::Machine machine_;
};

TEST_F(BoardPlatformFirmware, OnlySignedUpdatesThatVerifyAreEnrolled) {
  const board::SecureBootKeyFiles &keys = board::TestSecureBootKeys();
  const Bytes pk = board::FirstCertificate(keys.pkEsl);
  const Bytes kek = board::FirstCertificate(keys.kekEsl);
  ASSERT_FALSE(pk.empty());
  EXPECT_EQ(emu::runtime::Find(u"db", gEfiImageSecurityDatabaseGuid)->data, keys.dbEsl) << "enrolled at the first boot";

  Bytes tampered = keys.dbAuth;
  tampered.back() ^= 1;
  EXPECT_EQ(board::EnrollSignedVariable(u"db", gEfiImageSecurityDatabaseGuid, tampered, kek), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(board::EnrollSignedVariable(u"db", gEfiImageSecurityDatabaseGuid, keys.dbAuth, pk), EFI_SECURITY_VIOLATION)
      << "db is signed by the KEK";
  EXPECT_EQ(board::EnrollSignedVariable(u"dbx", gEfiImageSecurityDatabaseGuid, keys.dbAuth, kek), EFI_SECURITY_VIOLATION)
      << "the signature covers the variable's name";
  EXPECT_EQ(board::EnrollSignedVariable(u"db", gEfiImageSecurityDatabaseGuid, Bytes(keys.dbAuth.begin(), keys.dbAuth.begin() + 30), kek),
            EFI_SECURITY_VIOLATION);
  EXPECT_EQ(emu::runtime::Find(u"db", gEfiImageSecurityDatabaseGuid)->data, keys.dbEsl) << "refusals change nothing";
  EXPECT_EQ(board::EnrollSignedVariable(u"db", gEfiImageSecurityDatabaseGuid, keys.dbAuth, kek), EFI_SUCCESS);
  EXPECT_EQ(emu::runtime::Find(u"SetupMode", gEfiGlobalVariableGuid)->data, Bytes{0});
  EXPECT_EQ(emu::runtime::Find(u"SecureBoot", gEfiGlobalVariableGuid)->data, Bytes{1});
}

// A first boot enrols the board's test keys from their signed updates without checking the
// signatures; checked here, each update verifies against its signer and stores exactly what the
// first boot stored.
TEST_F(BoardPlatformFirmware, TheFirstBootEnrolsWhatVerifiedUpdatesStore) {
  ASSERT_EQ(board::TestKeyUpdates().size(), 4u);
  for (const board::TestKeyUpdate &key : board::TestKeyUpdates()) {
    SCOPED_TRACE(std::string(key.name, key.name + std::char_traits<char16_t>::length(key.name)));
    const auto enrolled = emu::runtime::Find(key.name, *key.guid);
    ASSERT_TRUE(enrolled.has_value());
    ASSERT_FALSE(enrolled->data.empty());
    ASSERT_TRUE(emu::runtime::Erase(key.name, *key.guid));
    EXPECT_EQ(board::EnrollSignedVariable(key.name, *key.guid, *key.update, board::FirstCertificate(*key.signerList)),
              EFI_SUCCESS);
    const auto verified = emu::runtime::Find(key.name, *key.guid);
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(verified->data, enrolled->data);
    EXPECT_EQ(verified->attributes, enrolled->attributes);
  }
}

uint8_t Sum(const Bytes &bytes) { return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u)); }

// iasl disassembles a table file; its output names the table when it accepted it.
std::string Disassemble(const std::string &name, const Bytes &bytes) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("board-acpi-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / (name + ".dat");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  const std::string command = "cd " + folder.string() + " && iasl -d " + file.string() + " >/dev/null 2>&1";
  std::string text;
  if (std::system(command.c_str()) == 0) {
    std::ifstream dsl(folder / (name + ".dsl"));
    text.assign(std::istreambuf_iterator<char>(dsl), {});
  }
  fs::remove_all(folder);
  return text;
}

TEST_F(BoardPlatformFirmware, TheEntryPointsAreWellFormed) {
  const Bytes rsdp = board::BoardRsdpBytes();
  ASSERT_EQ(rsdp.size(), 36u);
  EXPECT_EQ(Sum(Bytes(rsdp.begin(), rsdp.begin() + 20)), 0);
  EXPECT_EQ(Sum(rsdp), 0);
  EXPECT_EQ(Sum(board::BoardXsdtBytes()), 0);
  EXPECT_EQ(Sum(board::BoardRsdtBytes()), 0);
  const auto *smbios = reinterpret_cast<const uint8_t *>(board::BoardSmbiosEntryPoint());
  EXPECT_EQ(Sum(Bytes(smbios, smbios + 31)), 0);
  EXPECT_EQ(Sum(Bytes(smbios + 16, smbios + 31)), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(smbios), 4), "_SM_");

  // iasl reads tables with the common header (the RSDP has none: its checksums stand above).
  if (std::system("command -v iasl >/dev/null 2>&1") != 0) GTEST_SKIP() << "iasl (acpica-tools) is not installed";
  for (const auto &[name, bytes, title] :
       {std::tuple{"xsdt", board::BoardXsdtBytes(), "Extended System Description Table"},
        std::tuple{"rsdt", board::BoardRsdtBytes(), "Root System Description Table"}}) {
    const std::string text = Disassemble(name, bytes);
    EXPECT_NE(text.find(title), std::string::npos) << text;
    EXPECT_EQ(text.find("Incorrect checksum"), std::string::npos) << text;
  }
}

TEST_F(BoardPlatformFirmware, MtrrWritesTakeOnlyMtrrRegisters) {
  PLATFORM_ACCESS_PROTOCOL *access = board::PlatformAccess();
  ASSERT_NE(access, nullptr);
  board::ClearHardwareAccessLog();
  const UINT32 indices[] = {MSR_MTRR_FIX_4K_E0000, 0x10};   // the second is the time-stamp counter
  const UINT64 values[] = {0x1818181818181818ull, 0};
  EXPECT_EQ(access->UpdateMtrrs(access, 2, indices, values), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(board::HardwareAccessLog().empty());
  EXPECT_EQ(board::Msr(MSR_MTRR_FIX_4K_E0000), board::kPowerOnLegacyRegionMtrr);
}

}  // namespace
