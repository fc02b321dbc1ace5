// The actions of the special controls on the emulated board: a control whose condition tests a
// variable named in the special-GUID list acts by the record's kind (boot-list entry, exit
// action, legacy group, drive) or boots a firmware file or one of a list of files; a Secure
// Boot refusal shows the warning, a pending reset-required change saves and resets instead.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/core/Clock.h"
#include "emulator/core/RunEnd.h"
#include "emulator/machine/Machine.h"
#include "emulator/storage/BootImages.h"
#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Ifr.h"
#include "post/BootOptions.h"
#include "post/DrivePasswords.h"
#include "post/PostFlowRun.h"
#include "post/SpecialControlActions.h"

namespace {

// SUPPRESS_IF { EQ_ID_VAL (question 1, value = the key) } END, then the control's own opcode.
std::vector<uint8_t> ConditionedText(uint16_t key) {
  std::vector<uint8_t> ifr = {EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_EQ_ID_VAL_OP, 6, 1, 0,
                              static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8),
                              EFI_IFR_END_OP, 2};
  ifr.insert(ifr.end(), {EFI_IFR_TEXT_OP, 8, 0x10, 0, 0x11, 0, 0, 0});
  return ifr;
}

class SpecialControls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(machine_.LoadDriver(), EFI_SUCCESS);
    ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
    savedList_ = gSpecialGuidList;
    savedSize_ = gSpecialGuidListSize;
    emu::storage::SetDefaultBootResult(EFI_ABORTED);
    // Someone answers every box.
    keys_ = emu::Clock::AddDeadlineSource([this] { return nextKey_; }, [this](uint64_t now) {
      nextKey_ = now + 300'000'000ull;
      if (warningShown_ == false) warningShown_ = emu::console::ScreenContains(u"The Secure Boot is enabled");
      emu::console::PushKeyByName(key_);
    });
  }
  void TearDown() override {
    emu::Clock::RemoveDeadlineSource(keys_);
    gSpecialGuidList = savedList_;
    gSpecialGuidListSize = savedSize_;
    if (ifr_.size()) UnregisterIfrPackage(ifr_.data());
  }
  // One special record for the GUID of variable 0 ("Setup"), and a control conditioned on it.
  UINT8 Act(uint8_t flags, uint32_t kind, uint16_t key, const std::u16string &text = u"") {
    list_.assign(8 + sizeof(SPECIAL_GUID_INFO), 0);
    const uint32_t head[2] = {1, 8};
    std::memcpy(list_.data(), head, sizeof head);
    auto *record = reinterpret_cast<SPECIAL_GUID_INFO *>(list_.data() + 8);
    record->Guid = GetVariableInfo(0)->VendorGuid;
    std::memcpy(record->Text, text.c_str(), std::min<size_t>(text.size(), VARIABLE_NAME_CHARS) * 2);
    record->ActionFlags = flags;
    record->ActionKind = kind;
    gSpecialGuidList = list_.data();
    gSpecialGuidListSize = list_.size();
    if (ifr_.size()) UnregisterIfrPackage(ifr_.data());
    ifr_ = ConditionedText(key);
    EXPECT_EQ(RegisterIfrPackage(ifr_.data(), ifr_.size()), EFI_SUCCESS);
    CONTROL_INFO control{};
    control.VariableIndex = 0;
    control.ControlType = CONTROL_TYPE_TEXT;
    control.Flags = CONTROL_FLAG_PARSED;
    control.ConditionAddress = (UINT64)(UINTN)ifr_.data();
    control.OpcodeAddress = (UINT64)(UINTN)(ifr_.data() + 10);
    return HandleSpecialControlAction(&control);
  }
  static std::vector<std::string> Started() {
    std::vector<std::string> paths;
    for (const auto &image : emu::storage::StartedImages()) paths.push_back(image.path);
    return paths;
  }
  emu::Machine machine_;
  std::vector<uint8_t> list_, ifr_;
  UINT8 *savedList_ = nullptr;
  UINTN savedSize_ = 0;
  int keys_ = -1;
  uint64_t nextKey_ = 300'000'000ull;
  const char *key_ = "Enter";
  bool warningShown_ = false;
};

constexpr uint8_t kByKind = 1, kFirmwareFile = 2, kFileList = 4;

TEST_F(SpecialControls, KindsActOnTheKeyOfTheCondition) {
  // A boot override boots the boot-list entry of the key (entry 0: the system disk's loader).
  EXPECT_EQ(Act(kByKind, SPECIAL_KIND_BOOT_OPTION, 0), 1);
  ASSERT_EQ(Started().size(), 1u);
  EXPECT_NE(Started()[0].find("bootmgfw.efi"), std::string::npos);
  // Setup that may not be left boots nothing.
  gStayInSetup = 1;
  EXPECT_EQ(Act(kByKind, SPECIAL_KIND_BOOT_OPTION, 1), 1);
  EXPECT_EQ(Started().size(), 1u);
  gStayInSetup = 0;
  // A built-in exit action, and one the table does not have.
  EXPECT_EQ(Act(kByKind, SPECIAL_KIND_HANDLER_TABLE, 9), 1);
  // The legacy group of the key, and its device count in engine variable 15.
  EXPECT_EQ(Act(kByKind, SPECIAL_KIND_BOOT_SELECTION, 0), 0);
  ASSERT_NE(gCurrentLegacyOption, nullptr);
  UINT16 devices = 0xEEEE;
  ASSERT_EQ(ReadVariableBytes(15, 0, sizeof devices, &devices, FALSE), EFI_SUCCESS);
  EXPECT_EQ(devices, gCurrentLegacyOption->DeviceCount);
  // The drive-password controls work on the drive of the key.
  EXPECT_EQ(Act(kByKind, SPECIAL_KIND_DRIVE_PASSWORD, 3), 0);
  EXPECT_EQ(gCurrentDriveIndex, 3u);
  // A control that no record names does nothing.
  list_.clear();
  gSpecialGuidListSize = 0;
  CONTROL_INFO plain{};
  EXPECT_EQ(HandleSpecialControlAction(&plain), 0);
}

TEST_F(SpecialControls, FilesAreTriedInTurnAndASecureBootRefusalIsExplained) {
  // The first name of the list is on no file system; the second starts from the USB stick.
  emu::storage::SetDefaultBootResult(EFI_SUCCESS);
  EXPECT_EQ(Act(kFileList, 0, 0, u"\\nothere.efi|\\EFI\\BOOT\\BOOTX64.EFI"), 1);
  ASSERT_EQ(Started().size(), 1u);
  EXPECT_NE(Started()[0].find("BOOTX64.EFI"), std::string::npos);
  EXPECT_FALSE(warningShown_);
  // Nothing starts: no warning for a missing file, the warning for a Secure Boot refusal.
  EXPECT_EQ(Act(kFileList, 0, 0, u"\\nothere.efi"), 0);
  EXPECT_FALSE(warningShown_);
  emu::storage::SetLoadResult("BOOTX64.EFI", EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Act(kFileList, 0, 0, u"\\EFI\\BOOT\\BOOTX64.EFI"), 0);
  EXPECT_TRUE(warningShown_);
}

TEST_F(SpecialControls, FirmwareFileOfTheRecordsGuidBoots) {
  // The record names the built-in shell: the control's variable carries that GUID.
  VARIABLE_INFO *variable = GetVariableInfo(0);
  const EFI_GUID saved = variable->VendorGuid;
  variable->VendorGuid = gBuiltInShellFileGuid;
  emu::storage::SetDefaultBootResult(EFI_SUCCESS);
  EXPECT_EQ(Act(kFirmwareFile, 0, 0), 1);
  variable->VendorGuid = saved;
  ASSERT_EQ(Started().size(), 1u);
  EXPECT_NE(Started()[0].find("FvFile(C57AD6B7-0515-40A8-9D21-551652854E37)"), std::string::npos);
}

TEST_F(SpecialControls, PendingResetSavesAndResetsInsteadOfBooting) {
  gResetOnExit = 1;
  key_ = "Esc";  // "Save configuration and reset?" No: nothing happens
  EXPECT_EQ(Act(kByKind, SPECIAL_KIND_BOOT_OPTION, 0), 1);
  EXPECT_TRUE(Started().empty());
  key_ = "Enter";  // Yes: saved, and the system resets
  int ended = -1;
  try {
    Act(kByKind, SPECIAL_KIND_BOOT_OPTION, 0);
  } catch (const emu::RunEnded &end) {
    ended = end.kind;
  }
  EXPECT_EQ(ended, emu::RunEnded::kReset);
  EXPECT_TRUE(Started().empty());
}

}  // namespace
