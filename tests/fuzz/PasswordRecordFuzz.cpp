// libFuzzer target: the setup-password record as storage holds it (any size, any slot bytes):
// which passwords it says are set, and the check of a typed password against each slot.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "emulator/board/BoardSetupData.h"
#include "engine/SetupData.h"
#include "engine/SetupPassword.h"
#include "engine/VariableCache.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// A hashed slot's iteration count decides its cost; counts the code would run are kept small so
// that each input stays cheap, those it refuses are left as they are.
void KeepHashesCheap(std::vector<uint8_t> &record) {
  for (size_t slot = 0; slot + SETUP_PASSWORD_SLOT_SIZE <= record.size() && slot < 2 * SETUP_PASSWORD_SLOT_SIZE;
       slot += SETUP_PASSWORD_SLOT_SIZE) {
    if (!IsHashedPasswordSlot(record.data() + slot)) continue;
    uint32_t iterations;
    std::memcpy(&iterations, record.data() + slot + 4, 4);
    if (iterations <= SETUP_PASSWORD_MAX_ITERATIONS) iterations = 1 + iterations % 4;
    std::memcpy(record.data() + slot + 4, &iterations, 4);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1024) return 0;
  fuzz::BareMachine();
  static const fuzz::VariableSnapshot variables;
  fuzz::Reader in(data, size);
  // The typed text: a length byte, then that many characters.
  std::vector<CHAR16> typed;
  for (uint8_t n = in.U8(); n > 0 && in.Left() >= 2; --n) typed.push_back(in.U16());
  typed.push_back(0);
  std::vector<uint8_t> record = in.Rest();
  KeepHashesCheap(record);
  {
    fuzz::InputScope scope(fuzz::Kept::CacheBuffers);
    EFI_GUID guid = emu::board::kBoardSetupVariableGuid;
    fuzz::Rt()->SetVariable(const_cast<CHAR16 *>(u"OLMBVXSetup"), &guid,
                            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                            record.size(), record.data());
    // The engine reads the record through its working cache, as it holds it since the entry.
    RefreshCachedVariable(VAR_INDEX_PASSWORDS);
    GetInstalledPasswords();
    VOID *copy = nullptr;
    UINTN copySize = 0;
    if (ReadPasswordRecord(&copy, nullptr, &copySize) != nullptr) fuzz::Bs()->FreePool(copy);
    const UINTN typedBytes = typed.size() * sizeof(CHAR16);
    VerifySetupPassword(SETUP_PASSWORD_USER, typed.data(), typedBytes);
    VerifySetupPassword(SETUP_PASSWORD_ADMIN, typed.data(), typedBytes);
    if (record.size() >= SETUP_PASSWORD_SLOT_SIZE) {
      BOOLEAN legacy = FALSE;
      VerifyPasswordSlot(record.data(), typed.data(), typedBytes, &legacy);
    }
  }
  variables.Restore();
  return 0;
}
