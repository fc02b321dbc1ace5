// Test-only program: writes the setup-password record ("OLMBVXSetup") into an NVRAM file of the
// emulated board before a scenario boots it, in the record's stored form (a salted PBKDF2 hash
// per slot), computed here from the record's documented layout.
//   password_record_seed NVRAM_FILE [--user TEXT] [--admin TEXT] [--quiet-boot N]
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/board/BoardSetupData.h"
#include "emulator/core/Core.h"
#include "emulator/runtime/Runtime.h"
#include "engine/SetupPassword.h"

namespace {

// One 40-byte slot: tag, iterations, salt, hash of the UCS-2 text with a-z upper-cased.
bool HashedSlot(const std::string &text, uint8_t *slot) {
  std::vector<uint8_t> folded;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    folded.push_back(static_cast<uint8_t>(c));
    folded.push_back(0);
  }
  SETUP_PASSWORD_HASH_SLOT hashed{};
  std::memcpy(hashed.Tag, "PBK\x01", 4);
  hashed.Iterations = SETUP_PASSWORD_ITERATIONS;
  if (RAND_bytes(hashed.Salt, sizeof hashed.Salt) != 1) return false;
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(folded.data()), static_cast<int>(folded.size()), hashed.Salt,
                        sizeof hashed.Salt, static_cast<int>(hashed.Iterations), EVP_sha256(), sizeof hashed.Hash,
                        hashed.Hash) != 1)
    return false;
  std::memcpy(slot, &hashed, sizeof hashed);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: password_record_seed NVRAM_FILE [--user TEXT] [--admin TEXT] [--quiet-boot N]\n");
    return 2;
  }
  std::vector<uint8_t> record(SETUP_PASSWORD_RECORD_SIZE, 0);
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    const bool user = option == "--user";
    if (user || option == "--admin") {
      if (!HashedSlot(value, record.data() + (user ? 0 : SETUP_PASSWORD_SLOT_SIZE))) return 3;
    } else if (option == "--quiet-boot") {
      record[SETUP_PASSWORD_RECORD_SIZE - 1] = static_cast<uint8_t>(std::stoi(value));
    } else {
      fprintf(stderr, "password_record_seed: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  emu::core::CreateSystemTable();
  emu::runtime::Options options;
  options.nvramPath = argv[1];
  emu::runtime::Create(options);
  emu::runtime::Put(u"OLMBVXSetup", emu::board::kBoardSetupVariableGuid,
                    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, record);
  emu::runtime::Destroy();
  emu::core::DestroySystemTable();
  return 0;
}
