// The emulated board parsed and cached as at setup entry: its platform settings form set puts
// the platform "Setup" (449 bytes) and "SecureBootSetup" into the variable list, so that the
// board hooks find them through the board services. Helpers read and write the NVRAM and the
// cache.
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

inline constexpr EFI_GUID kPlatformFormSetGuid = emu::board::kPlatformSettingsFormSetGuid;
inline constexpr EFI_GUID kPlatformListGuid = {0x2B7A64C1, 0x55E0, 0x4A3F, {0x9E, 0x12, 0x6C, 0x80, 0x4D, 0x3B, 0xA7, 0x11}};

class BoardHooksTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(MachineOptions()); }
  void TearDown() override { Stop(); }
  // A test fixture that needs another machine says so here (the driver loads once a test).
  virtual emu::MachineOptions MachineOptions() { return {}; }

  void Start(emu::MachineOptions options) {
    options.platformForms = true;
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
