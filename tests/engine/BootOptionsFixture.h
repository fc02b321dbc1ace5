// The emulated board with the driver loaded, for the boot-option tests: load-option and
// Key#### builders over the emulator's variables, and a pool check at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/board/BoardBootOptions.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/Globals.h"
#include "engine/VariableCache.h"
#include "platform/Guid/GlobalVariable.h"
#include "post/BootOptions.h"
#include "post/HotKeyOptions.h"

namespace bootopts {

using Bytes = std::vector<uint8_t>;
// Builds boot-option variables as raw bytes and gives each test a fresh emulated machine with the
// driver loaded. The builders' bytes go straight into the emulator's variable store, and the
// driver sees them only at the next LoadBootOptions or similar call. TearDown frees the option
// tables and the variable cache and then expects no pool allocation made since SetUp to be alive,
// so a test must free whatever else it caused to be allocated.
inline const EFI_GUID kGlobal = gEfiGlobalVariableGuid;
// Non-volatile (1), boot-service (2) and runtime (4) access together.
inline constexpr uint32_t kNvBsRt = 7;

// Takes four bits at a time from the top, so the number always has four upper-case digits: 0x1A
// with the prefix Boot gives Boot001A.
inline std::u16string OptionName(const char16_t *prefix, uint16_t number) {
  static const char16_t hex[] = u"0123456789ABCDEF";
  std::u16string name = prefix;
  for (int shift = 12; shift >= 0; shift -= 4) name += hex[(number >> shift) & 0xF];
  return name;
}

// A file-path node (\name) and the end node.
inline Bytes FilePath(const std::u16string &file = u"\\EFI\\X.EFI") {
  Bytes path = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 0, 0};
  for (char16_t c : file + u'\0') {
    path.push_back(uint8_t(c));
    path.push_back(uint8_t(c >> 8));
  }
  // Set before the end node is added, since the length covers this node alone. The default name
  // has 10 characters and a terminator, 22 bytes, so the length is 26 and the whole path 30.
  path[2] = uint8_t(path.size());
  path[3] = uint8_t(path.size() >> 8);
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return path;
}

// The path is passed on as bytes, which lets a test hand in a list that is cut short.
inline Bytes LoadOption(const std::u16string &description, uint32_t attributes = emu::board::kLoadOptionActive,
                        Bytes optionalData = {}, Bytes path = FilePath()) {
  emu::board::LoadOption option;
  option.attributes = attributes;
  option.description = description;
  option.filePathList = std::move(path);
  option.optionalData = std::move(optionalData);
  return emu::board::EncodeLoadOption(option);
}

// Low byte first, as the variables store it: Order({7}) is 07 00. It therefore also serves for
// comparing 16-bit counts.
inline Bytes Order(std::initializer_list<uint16_t> numbers) {
  Bytes bytes;
  for (uint16_t n : numbers) bytes.insert(bytes.end(), {uint8_t(n), uint8_t(n >> 8)});
  return bytes;
}

inline std::vector<uint16_t> StoredOrder(const char16_t *name = u"BootOrder") {
  std::vector<uint16_t> order;
  auto var = emu::runtime::Find(name, kGlobal);
  if (!var) return order;
  // Stops before an odd last byte, so a value of 5 bytes yields two numbers.
  for (size_t i = 0; i + 1 < var->data.size(); i += 2) order.push_back(uint16_t(var->data[i] | var->data[i + 1] << 8));
  return order;
}

// A null name becomes readable text, so a comparison fails with a message instead of crashing.
inline std::u16string Text(const CHAR16 *s) { return s ? std::u16string(reinterpret_cast<const char16_t *>(s)) : u"(null)"; }

class BootOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<emu::Machine>(emu::MachineOptions{});
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    // Taken after LoadDriver, so what the driver allocates while loading is not counted as a leak.
    mark_ = emu::core::PoolMark();
  }
  void TearDown() override {
    FreeBootOptions();
    FreeVariableCache();
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
  }
  // Leaves only the given options: the board's first-boot options are removed.
  static void ClearBoardOptions() {
    // Erases variables only; options already loaded stay in the tables, so this belongs before
    // LoadBootOptions.
    for (const auto &[number, option] : emu::board::BoardBootOptionList()) emu::runtime::Erase(OptionName(u"Boot", number), kGlobal);
    for (const auto &[number, option] : emu::board::BoardDriverOptionList())
      emu::runtime::Erase(OptionName(u"Driver", number), kGlobal);
    emu::runtime::Erase(u"BootOrder", kGlobal);
    emu::runtime::Erase(u"DriverOrder", kGlobal);
    emu::runtime::Erase(u"LegacyDevOrder", emu::board::kLegacyDevOrderGuid);
  }
  static void PutBoot(uint16_t number, const Bytes &value) { emu::runtime::Put(OptionName(u"Boot", number), kGlobal, kNvBsRt, value); }

  std::unique_ptr<emu::Machine> machine_;
  uint64_t mark_ = 0;
};

}  // namespace bootopts
