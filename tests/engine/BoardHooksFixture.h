// The emulated board with one more form set, the board's platform settings: the platform
// "Setup" (449 bytes) and "SecureBootSetup" as EFI variable stores, parsed and cached as at
// setup entry, so that the board hooks find them through the board services. Helpers read and
// write the NVRAM, the cache and the hardware register file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/board/BoardPlatformAccess.h"
#include "emulator/board/BoardPlatformServices.h"
#include "emulator/board/BoardSecureBoot.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/Defaults.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/VariableCache.h"
#include "engine/VariableLookup.h"
#include "post/BoardHookSupport.h"
#include "post/BoardHooks.h"
#include "post/BoardServices.h"
#include "tests/support/ParsedEngineState.h"
#include "tools/ifr/IfrBuilder.h"

namespace boardtest {

using Bytes = std::vector<uint8_t>;

inline constexpr EFI_GUID kPlatformFormSetGuid = {0x941BC855, 0xBF7E, 0x4FCB, {0x88, 0x2F, 0x7A, 0xEA, 0xD1, 0x5C, 0x9D, 0x47}};
inline constexpr EFI_GUID kPlatformListGuid = {0x941BC855, 0xBF7E, 0x4FCB, {0x88, 0x2F, 0x7A, 0xEA, 0xD1, 0x5C, 0x9D, 0x48}};

// The platform settings form set: TPM device and CSM questions over the platform "Setup", the
// Secure Boot switch over "SecureBootSetup".
inline Bytes PlatformSettingsPackageList() {
  tools::StringTable strings;
  tools::IfrBuilder b;
  b.FormSet(kPlatformFormSetGuid, strings.Add("Platform"), strings.Add("Platform settings"));
  b.VarstoreEfi(1, emu::board::kPlatformSetupGuid, 7, emu::board::kPlatformSetupSize, "Setup");
  b.VarstoreEfi(2, emu::board::kSecureBootSetupGuid, 7, 1, "SecureBootSetup");
  b.Form(1, strings.Add("Platform"));
  b.Checkbox({strings.Add("TPM Device"), 0, 0x700, 1, SETUP_TPM_ENABLED_OFFSET, 0});
  b.NumericU8({strings.Add("CSM Support"), 0, 0x701, 1, SETUP_CSM_REQUEST_OFFSET, 0}, 0, 2);
  b.Checkbox({strings.Add("Secure Boot"), 0, 0x702, 2, 0, 0});
  b.EndScope();
  tools::PackageListBuilder list(kPlatformListGuid);
  list.AddForms(b.Finish());
  list.AddStrings(strings);
  return list.Build();
}

class BoardHooksTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(MachineOptions()); }
  void TearDown() override { Stop(); }
  // A test fixture that needs another machine says so here (the driver loads once a test).
  virtual emu::MachineOptions MachineOptions() { return {}; }

  void Start(emu::MachineOptions options) {
    options.extraPackageLists.push_back(PlatformSettingsPackageList());
    machine_ = std::make_unique<emu::Machine>(options);
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
    ASSERT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
    ASSERT_TRUE(FindVariableIndex(BOARD_PLATFORM_SETUP_NAME, &gBoardPlatformSetupGuid, &setupIndex_));
    ASSERT_TRUE(FindVariableIndex(SECURE_BOOT_SETUP_NAME, &gSecureBootSetupGuid, &secureBootIndex_));
  }
  void Stop() {
    if (!machine_) return;
    testsupport::FreeParsedEngineState();
    machine_.reset();
  }

  // The working cache's platform "Setup".
  uint8_t CachedSetup(size_t offset) const { return static_cast<uint8_t *>(gVariableCache[setupIndex_].Buffer)[offset]; }
  void SetCachedSetup(size_t offset, uint8_t value) {
    ASSERT_EQ(WriteVariableBytes(setupIndex_, offset, 1, &value), EFI_SUCCESS);
  }
  void SetCachedSecureBoot(uint8_t value) { ASSERT_EQ(WriteVariableBytes(secureBootIndex_, 0, 1, &value), EFI_SUCCESS); }
  static std::optional<Bytes> Stored(const std::u16string &name, const EFI_GUID &guid) {
    auto v = emu::runtime::Find(name, guid);
    if (!v) return std::nullopt;
    return v->data;
  }

  std::unique_ptr<emu::Machine> machine_;
  uint32_t setupIndex_ = 0;
  uint32_t secureBootIndex_ = 0;
};

}  // namespace boardtest
