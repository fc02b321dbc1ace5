// The save, discard and defaults flows on the emulated board with its parsed forms and the
// callback driver's form set: what a save writes and in which order with its named events, the
// boot and legacy order saves, refusals and failed writes, load previous values, load defaults,
// and a save cut off by a reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emulator/board/BoardCallbackDriver.h"
#include "emulator/board/BoardLegacyBios.h"
#include "emulator/board/BoardSetupData.h"
#include "emulator/console/Console.h"
#include "emulator/core/Core.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/Conditions.h"
#include "engine/ControlCallbacks.h"
#include "engine/Defaults.h"
#include "engine/DiscardFlows.h"
#include "engine/ExpressionStack.h"
#include "engine/ExpressionValue.h"
#include "engine/FormSetChanges.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/LoadDefaultsFlow.h"
#include "engine/NamedEvents.h"
#include "engine/SaveFlows.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/PostServices.h"
#include "post/BootOptions.h"
#include "post/DrivePasswords.h"
#include "post/LegacyOrderSave.h"
#include "engine/SetupPassword.h"
#include "tests/support/FormSetInstall.h"
#include "tests/support/VariableCacheBytes.h"
#include "textui/TextDraw.h"
#include "tests/support/ParsedEngineState.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Order = std::vector<uint16_t>;
using emu::board::CallbackSetup;
using testsupport::EntryBytes;
using testsupport::OrderBytes;
using testsupport::SetCacheEntry;
using testsupport::Stored;

constexpr uint32_t kNvBsRt = 7;
constexpr uint16_t kMarker = 0xFFFD;

// A load option: attributes, FilePathListLength, description "X", the path.
Bytes LoadOption(uint32_t attributes, const Bytes &path) {
  Bytes bytes(6);
  std::memcpy(bytes.data(), &attributes, 4);
  uint16_t length = static_cast<uint16_t>(path.size());
  std::memcpy(bytes.data() + 4, &length, 2);
  bytes.insert(bytes.end(), {'X', 0, 0, 0});
  bytes.insert(bytes.end(), path.begin(), path.end());
  return bytes;
}
const Bytes kEndPath = {0x7F, 0xFF, 4, 0};
// BBS(HardDisk) then the end node.
const Bytes kBbsPath = {0x05, 0x01, 8, 0, 2, 0, 0, 0, 0x7F, 0xFF, 4, 0};
Bytes Group(uint32_t type, const Order &entries) {
  Bytes bytes(6);
  std::memcpy(bytes.data(), &type, 4);
  uint16_t length = static_cast<uint16_t>(2 + 2 * entries.size());
  std::memcpy(bytes.data() + 4, &length, 2);
  Bytes tail = OrderBytes(entries);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}
Bytes Join(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Lines of the trace that the flows leave: installs of the named events and variable writes.
std::vector<std::string> FlowTrace() {
  const std::string events[] = {
      emu::runtime::GuidText(gBeforeSaveEventGuid), emu::runtime::GuidText(gAfterSaveEventGuid),
      emu::runtime::GuidText(gBootOrderChangedEventGuid), emu::runtime::GuidText(gAfterLoadPreviousValuesEventGuid),
      emu::runtime::GuidText(gAfterLoadDefaultsEventGuid)};
  const char *names[] = {"before-save", "after-save", "order-changed", "after-previous", "after-defaults"};
  std::vector<std::string> lines;
  for (const std::string &line : emu::TraceLines()) {
    if (line.rfind("variable: set ", 0) == 0 || line.rfind("variable: delete ", 0) == 0) {
      const size_t name = line.find(' ', 10) + 1;   // "set NAME GUID ..." -> "set NAME"
      lines.push_back(line.substr(10, line.find(' ', name) - 10));
      continue;
    }
    if (line.rfind("protocol: install ", 0) != 0) continue;
    for (size_t i = 0; i < 5; ++i)
      if (line.find(events[i]) != std::string::npos) lines.push_back(names[i]);
  }
  return lines;
}

// Records the no-submit check's box instead of showing it.
std::vector<std::u16string> gBoxes;
EFI_STATUS EFIAPI RecordBox(CHAR16 *Title, CHAR16 *, UINT32, UINT8 *) {
  gBoxes.emplace_back(reinterpret_cast<char16_t *>(Title));
  return EFI_SUCCESS;
}

class SaveFlowsTest : public testing::Test {
 protected:
  void SetUp() override { Start(emu::MachineOptions{}); }
  void Start(const emu::MachineOptions &options) {
    machine_ = std::make_unique<emu::Machine>(options);
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    std::strcpy(gCurrentLanguage, "en-US");
    emu::board::InstallBoardCallbackDriver();
    ASSERT_EQ(gBS->LocateProtocol(&gPostServicesProtocolGuid, nullptr, reinterpret_cast<void **>(&post_)), EFI_SUCCESS);
    savedBox_ = post_->ShowMessageBox;
    post_->ShowMessageBox = RecordBox;
    gBoxes.clear();
    GetStringDisplayWidth(u"x");  // the glyph-width cache is allocated once and kept
    mark_ = emu::core::PoolMark();
    InstallExtra();
    ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
    ASSERT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
    ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);
    gResetOnExit = gChangesSaved = 0;
    callbackIndex_ = FindCallbackVariable();
    ASSERT_GE(callbackIndex_, emu::board::kBoardVariableCount);
  }
  void TearDown() override {
    gBootOptions = gDriverOptions = nullptr;
    gBootOptionCount = gDriverOptionCount = 0;
    gCurrentLegacyOption = nullptr;
    if (!checkPool_) return;
    post_->ShowMessageBox = savedBox_;
    testsupport::FreeParsedEngineState();
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
    emu::board::UninstallBoardCallbackDriver();
    emu::board::ClearBoardCallbackScripts();
  }
  // Further package lists a test installs before the parse.
  virtual void InstallExtra() {}
  uint32_t FindCallbackVariable() {
    for (uint32_t i = 0; i < GetVariableCount(); ++i) {
      VARIABLE_INFO *record = GetVariableInfo(i);
      if (record != nullptr && std::memcmp(record->Name, u"CallbackSetup", 28) == 0) return i;
    }
    return 0;
  }
  template <typename T>
  void Set(size_t offset, T value) {
    ASSERT_EQ(WriteVariableBytes(callbackIndex_, offset, sizeof value, &value), EFI_SUCCESS);
  }
  CallbackSetup Working() {
    CallbackSetup value{};
    std::memcpy(&value, gVariableCache[callbackIndex_].Buffer, sizeof value);
    return value;
  }
  // Boot options with these numbers and attributes, their Boot#### variables and a BootOrder.
  void UseBootOptions(const std::vector<std::pair<uint16_t, uint32_t>> &options, const Order &stored) {
    options_.clear();
    for (auto [number, attributes] : options) {
      BOOT_OPTION option{};
      option.OptionNumber = number;
      option.Attributes = attributes;
      options_.push_back(option);
      const char16_t hex[] = u"0123456789ABCDEF";
      std::u16string text = u"Boot";
      for (int s = 12; s >= 0; s -= 4) text += hex[(number >> s) & 0xF];
      emu::runtime::Put(text, gEfiGlobalVariableGuid, kNvBsRt, LoadOption(attributes, kEndPath));
    }
    emu::runtime::Put(u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt, OrderBytes(stored));
    gBootOptions = options_.data();
    gBootOptionCount = options_.size();
    gDisabledBootValue = kMarker;
  }
  uint32_t StoredAttributes(const std::u16string &name) {
    Bytes value = Stored(name, gEfiGlobalVariableGuid);
    uint32_t attributes = 0;
    if (value.size() >= 4) std::memcpy(&attributes, value.data(), 4);
    return attributes;
  }

  std::unique_ptr<emu::Machine> machine_;
  POST_SERVICES_PROTOCOL *post_ = nullptr;
  POST_SERVICES_SHOW_MESSAGE_BOX savedBox_ = nullptr;
  uint64_t mark_ = 0;
  bool checkPool_ = true;
  uint32_t callbackIndex_ = 0;
  std::vector<BOOT_OPTION> options_;
};

TEST_F(SaveFlowsTest, SaveWritesOnlyTheChangedVariablesBetweenItsEvents) {
  Set<uint8_t>(offsetof(CallbackSetup, FeatureLevel), 2);
  Set<uint16_t>(offsetof(CallbackSetup, Limit), 300);
  emu::ClearTrace();
  EXPECT_TRUE(SaveAllChanges());
  // The board counts every save (HOOK_AFTER_SAVE_CHANGES).
  EXPECT_EQ(FlowTrace(),
            (std::vector<std::string>{"before-save", "set CallbackSetup", "set SetUpdateCountVar", "after-save"}));
  EXPECT_EQ(emu::board::ReadCallbackSetup().FeatureLevel, 2);
  EXPECT_EQ(emu::board::ReadCallbackSetup().Limit, 300);
  EXPECT_EQ(gLastSaveStatus, EFI_SUCCESS);

  // Nothing changed since: only the events and the board's save counter.
  emu::ClearTrace();
  EXPECT_TRUE(SaveAllChanges());
  EXPECT_EQ(FlowTrace(), (std::vector<std::string>{"before-save", "set SetUpdateCountVar", "after-save"}));
}

TEST_F(SaveFlowsTest, ResetRequestMarksTheSetupChangedVariableAndSurvivesADiscard) {
  gResetOnExit = 1;
  EXPECT_TRUE(SaveAllChanges());
  UINT32 index = 0;
  if (FindSetupChangedVariable(&index) != nullptr) {   // boards with a setup-changed variable
    UINT16 mark = 0;
    ReadVariableBytes(index, 0, sizeof mark, &mark, FALSE);
    EXPECT_EQ(mark, 1);
  }
  EXPECT_EQ(gChangesSaved, 1);   // so a later discard keeps the reset
  LoadPreviousValues(0, nullptr);
  EXPECT_EQ(gResetOnExit, 1);
}

TEST_F(SaveFlowsTest, NoSubmitRefusalWritesNothingAndKeepsTheFlags) {
  Set<uint8_t>(offsetof(CallbackSetup, FeatureLevel), 2);
  Set<uint8_t>(offsetof(CallbackSetup, AllowSave), 0);
  gResetOnExit = 1;
  const CallbackSetup before = emu::board::ReadCallbackSetup();
  emu::ClearTrace();
  EXPECT_FALSE(SaveAllChanges());
  EXPECT_FALSE(SaveChanges(nullptr));
  EXPECT_TRUE(FlowTrace().empty());
  EXPECT_EQ(Working().FeatureLevel, 2);   // the edits stay for the user to mend
  EXPECT_EQ(emu::board::ReadCallbackSetup().FeatureLevel, before.FeatureLevel);
  EXPECT_EQ(gResetOnExit, 1);
  EXPECT_EQ(gChangesSaved, 0);
  EXPECT_EQ(gBoxes, (std::vector<std::u16string>{u"Submit error", u"Submit error"}));
}

TEST_F(SaveFlowsTest, AFailedWriteMakesTheSaveFailButEveryVariableIsTried) {
  // The board's "Setup" (index 0) and the callback store both change; the first write fails.
  UINT8 value = 0x5A;
  ASSERT_EQ(WriteVariableBytes(VAR_INDEX_SETUP, 200, 1, &value), EFI_SUCCESS);
  Set<uint8_t>(offsetof(CallbackSetup, FeatureLevel), 2);
  emu::runtime::FailWriteAfter(0);
  emu::ClearTrace();
  EXPECT_FALSE(SaveAllChanges());
  EXPECT_TRUE(EFI_ERROR(gLastSaveStatus));
  emu::runtime::FailWriteAfter(-1);
  size_t refused = 0;
  for (const std::string &line : emu::TraceLines()) refused += line.find("injected fault") != std::string::npos;
  EXPECT_EQ(refused, 3u);   // the two variables and the board's save counter
  EXPECT_EQ(FlowTrace(), (std::vector<std::string>{"before-save", "after-save"}));
  // The refused values were reloaded: the working cache shows storage again.
  EXPECT_EQ(Working().FeatureLevel, emu::board::ReadCallbackSetup().FeatureLevel);
  EXPECT_EQ(static_cast<uint8_t *>(gVariableCache[VAR_INDEX_SETUP].Buffer)[200],
            Stored(u"Setup", emu::board::kBoardSetupVariableGuid).at(200));
  EXPECT_NE(emu::board::ReadCallbackSetup().FeatureLevel, 2);
}

struct BootOrderCase {
  const char *what;
  Order stored, working, expectStored;
  uint32_t attributes3;     // Boot0003's attributes after the save
  bool changedEvent;
};

TEST_F(SaveFlowsTest, BootOrderSaveFollowsTheWorkingOrder) {
  const BootOrderCase cases[] = {
      // Option 3 left out: marked inactive and placed in the disabled slot.
      {"one disabled", {1, 2, 3}, {2, kMarker, 1}, {2, 3, 1}, 0, true},
      // The stored order again: no change event, no Boot#### rewritten.
      {"unchanged", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, LOAD_OPTION_ACTIVE, false},
      // A short working value is padded with disabled slots.
      {"short value", {3, 2, 1}, {3}, {3, 1, 2}, LOAD_OPTION_ACTIVE, true},
  };
  for (const BootOrderCase &c : cases) {
    SCOPED_TRACE(c.what);
    UseBootOptions({{1, LOAD_OPTION_ACTIVE}, {2, LOAD_OPTION_ACTIVE}, {3, LOAD_OPTION_ACTIVE}}, c.stored);
    SetCacheEntry(VAR_INDEX_BOOT_ORDER, OrderBytes(c.working));
    emu::ClearTrace();
    EXPECT_EQ(SaveBootOrder(), EFI_SUCCESS);
    EXPECT_EQ(Stored(u"BootOrder", gEfiGlobalVariableGuid), OrderBytes(c.expectStored));
    EXPECT_EQ(StoredAttributes(u"Boot0003"), c.attributes3);
    const std::vector<std::string> trace = FlowTrace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "order-changed"), c.changedEvent ? 1 : 0);
    if (!c.changedEvent) EXPECT_TRUE(trace.empty());
  }
  // A hidden option keeps its bits; an option without a variable is skipped.
  UseBootOptions({{1, LOAD_OPTION_ACTIVE}, {2, LOAD_OPTION_HIDDEN}}, {1, 2});
  options_.push_back(BOOT_OPTION{});
  options_.back().OptionNumber = 9;
  gBootOptions = options_.data();
  gBootOptionCount = options_.size();
  SetCacheEntry(VAR_INDEX_BOOT_ORDER, OrderBytes({1, kMarker, kMarker}));
  EXPECT_EQ(SaveBootOrder(), EFI_SUCCESS);
  EXPECT_EQ(StoredAttributes(u"Boot0002"), LOAD_OPTION_HIDDEN);
  EXPECT_TRUE(Stored(u"Boot0009", gEfiGlobalVariableGuid).empty());
  EXPECT_EQ(Stored(u"BootOrder", gEfiGlobalVariableGuid), OrderBytes({1, 9, kMarker}));
}

TEST_F(SaveFlowsTest, LegacyOrderSaveIsBoundedAndWritesOnlyTheGroupsItTook) {
  // Option 3: a hard-disk group of BBS 0 and 1 at offset 0, device 0 disabled by the user.
  // Option 4: a BBS option whose group offset lies outside the value. BootOrder names 3 twice
  // and an unknown 7.
  LEGACY_DEVICE devices[2] = {{emu::board::kBbsLegacyHardDisk, u"Disk"}, {emu::board::kBbsUsbStick, u"Stick"}};
  Bytes path = kBbsPath;
  UseBootOptions({{3, LOAD_OPTION_ACTIVE}, {4, LOAD_OPTION_ACTIVE}}, {7, 3, 4, 3});
  for (BOOT_OPTION &option : options_) {
    option.DevicePath = path.data();
    option.DevicePathSize = static_cast<uint16_t>(path.size());
    option.Devices = devices;
    option.DeviceCount = 2;
  }
  options_[1].LegacyGroupOffset = 0x200;
  const Bytes working = Join(Group(2, {kMarker, 1}), Bytes(14, 0));   // cache value longer than its groups
  SetCacheEntry(VAR_INDEX_LEGACY_DEV_ORDER, working);
  emu::runtime::Put(u"LegacyDevOrder", gLegacyDevOrderVariableGuid, kNvBsRt, Group(2, {0, 1}));
  emu::runtime::Erase(u"DisabledDevs", gBootManagerVariableGuid);

  emu::ClearTrace();
  EXPECT_EQ(SaveLegacyDevOrder(&gVariableCache[VAR_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"LegacyDevOrder", gLegacyDevOrderVariableGuid), Group(2, {0xFF00, 1}));
  EXPECT_EQ(EntryBytes(VAR_INDEX_LEGACY_DEV_ORDER), Group(2, {kMarker, 1}));
  EXPECT_EQ(options_[0].LegacyGroupOffset, 0);
  const std::vector<std::string> trace = FlowTrace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "order-changed"), 1);

  // The disabled device's path, as its BBS entry's handle gives it.
  const BBS_TABLE &entry = emu::board::BbsTable()[emu::board::kBbsLegacyHardDisk];
  EFI_HANDLE handle = reinterpret_cast<EFI_HANDLE>((static_cast<uint64_t>(entry.IBV2) << 32) | entry.IBV1);
  EFI_DEVICE_PATH_PROTOCOL *devicePath = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<void **>(&devicePath)), EFI_SUCCESS);
  const Bytes disabled = Stored(u"DisabledDevs", gBootManagerVariableGuid);
  ASSERT_FALSE(disabled.empty());
  EXPECT_EQ(std::memcmp(disabled.data(), devicePath, disabled.size()), 0);

  // Enabled again: the list goes, and the same order a second time signals nothing.
  SetCacheEntry(VAR_INDEX_LEGACY_DEV_ORDER, Group(2, {1, 0}));
  EXPECT_EQ(SaveLegacyDevOrder(&gVariableCache[VAR_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  EXPECT_TRUE(Stored(u"DisabledDevs", gBootManagerVariableGuid).empty());
  emu::ClearTrace();
  EXPECT_EQ(SaveLegacyDevOrder(&gVariableCache[VAR_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  EXPECT_TRUE(FlowTrace().empty());

  // Without a stored BootOrder nothing is written.
  emu::runtime::Erase(u"BootOrder", gEfiGlobalVariableGuid);
  SetCacheEntry(VAR_INDEX_LEGACY_DEV_ORDER, Group(2, {0, 1}));
  EXPECT_EQ(SaveLegacyDevOrder(&gVariableCache[VAR_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"LegacyDevOrder", gLegacyDevOrderVariableGuid), Group(2, {1, 0}));
}

TEST_F(SaveFlowsTest, LoadPreviousValuesDropsTheEditsAndTheResetRequest) {
  Set<uint8_t>(offsetof(CallbackSetup, FeatureLevel), 2);
  gResetOnExit = 1;
  emu::board::BoardCallbackLog().clear();
  emu::ClearTrace();
  EXPECT_EQ(LoadPreviousValues(0, nullptr), 0u);
  EXPECT_EQ(Working().FeatureLevel, emu::board::ReadCallbackSetup().FeatureLevel);
  EXPECT_EQ(gResetOnExit, 0);
  // The board checks its Secure Boot keys again (a boot-services state, not a setting).
  EXPECT_EQ(FlowTrace(), (std::vector<std::string>{"set SecureVarPresent", "after-previous"}));
  // The retrieve callbacks ran.
  bool retrieved = false;
  for (const auto &call : emu::board::BoardCallbackLog()) retrieved |= call.action == EFI_BROWSER_ACTION_RETRIEVE;
  EXPECT_TRUE(retrieved);
}

TEST_F(SaveFlowsTest, LoadDefaultsCopiesDefaultsButNeverTheProtectedVariables) {
  // Working values away from the defaults, and the protected variables changed in the cache.
  Set<uint8_t>(offsetof(CallbackSetup, FeatureLevel), 3);
  Set<uint8_t>(offsetof(CallbackSetup, AllowSave), 0);
  const Bytes language = EntryBytes(VAR_INDEX_LANGUAGE);
  const Bytes passwords = EntryBytes(VAR_INDEX_PASSWORDS);
  const Bytes driveSecurity = EntryBytes(VAR_INDEX_DRIVE_SECURITY);
  const Bytes userDefaults = EntryBytes(VAR_INDEX_USER_DEFAULTS);
  emu::ClearTrace();
  LoadDefaults(gOptimizedDefaults, nullptr);
  EXPECT_EQ(Working().FeatureLevel, 1);   // the one-of's default option
  EXPECT_EQ(Working().AllowSave, 1);      // the checkbox's default
  EXPECT_EQ(EntryBytes(VAR_INDEX_LANGUAGE), language);
  EXPECT_EQ(EntryBytes(VAR_INDEX_PASSWORDS), passwords);
  EXPECT_EQ(EntryBytes(VAR_INDEX_DRIVE_SECURITY), driveSecurity);
  EXPECT_EQ(EntryBytes(VAR_INDEX_USER_DEFAULTS), userDefaults);
  EXPECT_EQ(gResetOnExit, 1);
  EXPECT_EQ(gInCallback, 0);
  // Nothing stored but the board's boot-services Secure Boot key state.
  EXPECT_EQ(FlowTrace(), (std::vector<std::string>{"after-defaults", "set SecureVarPresent"}));
  for (uint32_t index : {1u, 3u, 6u, 9u, 10u, 13u, 15u, 24u, 25u}) EXPECT_FALSE(IsLoadedFromDefaults(index));
}

// The password record with a new administrator password and the quiet-boot byte changed, the
// drive-security list changed: a save stores both variables.
TEST_F(SaveFlowsTest, SaveStoresThePasswordRecordAndTheDriveSecurityList) {
  Bytes record(SETUP_PASSWORD_RECORD_SIZE, 0);
  for (size_t i = SETUP_PASSWORD_SLOT_SIZE; i < 2 * SETUP_PASSWORD_SLOT_SIZE; ++i) record[i] = static_cast<uint8_t>(i);
  record[2 * SETUP_PASSWORD_SLOT_SIZE] = 0;   // quiet boot off
  const Bytes drives(64, 0x5C);
  SetCacheEntry(VAR_INDEX_PASSWORDS, record);
  SetCacheEntry(VAR_INDEX_DRIVE_SECURITY, drives);
  ASSERT_TRUE(SaveAllChanges());
  EXPECT_EQ(Stored(u"OLMBVXSetup", emu::board::kBoardSetupVariableGuid), record);
  // The drive-password questions' bytes (from offset 18) never reach storage.
  Bytes stored = drives;
  std::fill(stored.begin() + DRIVE_SECURITY_QUESTIONS_OFFSET, stored.end(), 0);
  EXPECT_EQ(Stored(u"IDESecDev", gDriveSecurityVariableGuid), stored);
}

// A form set with the quiet-boot question and an administrator password over the password
// record: loading defaults sets the quiet-boot byte and leaves the passwords.
class PasswordRecordDefaultsTest : public SaveFlowsTest {
 protected:
  void InstallExtra() override {
    tools::StringTable strings;
    EFI_STRING_ID t = strings.Add("Security");
    tools::IfrBuilder b;
    b.FormSet(kRecordFormSet, t, t);
    b.VarstoreEfi(1, emu::board::kBoardSetupVariableGuid, kNvBsRt, SETUP_PASSWORD_RECORD_SIZE, "OLMBVXSetup");
    b.Form(1, t);
    b.OneOf({t, 0, 0x900, 1, 2 * SETUP_PASSWORD_SLOT_SIZE, 0}, EFI_IFR_NUMERIC_SIZE_1)
        .OneOfOption(t, 0, tools::IfrValue::U8(0))
        .OneOfOption(t, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, tools::IfrValue::U8(1))
        .EndScope();
    b.Password({t, 0, 0x901, 1, SETUP_PASSWORD_SLOT_SIZE, 0}, 0, 20);
    b.EndScope();
    testsupport::InstallFormPackageList(kRecordFormSet, b.Finish(), &strings);
  }
  static constexpr EFI_GUID kRecordFormSet = {0x3C5A7E90, 0x1B2D, 0x4F60, {0x8A, 0x9B, 0xAC, 0xBD, 0xCE, 0xDF, 0xE0, 0xF1}};
};

TEST_F(PasswordRecordDefaultsTest, LoadDefaultsSetsTheQuietBootByteAndKeepsThePasswords) {
  Bytes record(SETUP_PASSWORD_RECORD_SIZE, 0);
  for (size_t i = 0; i < 2 * SETUP_PASSWORD_SLOT_SIZE; ++i) record[i] = static_cast<uint8_t>(0x80 | i);
  SetCacheEntry(VAR_INDEX_PASSWORDS, record);
  LoadDefaults(gOptimizedDefaults, nullptr);
  Bytes expected = record;
  expected[2 * SETUP_PASSWORD_SLOT_SIZE] = 1;
  EXPECT_EQ(EntryBytes(VAR_INDEX_PASSWORDS), expected);
}

TEST_F(SaveFlowsTest, ADriverThatHandlesTheDefaultKeepsItsValue) {
  // The driver answers the manufacturing default of the level itself with 3.
  emu::board::CallbackAnswer answer;
  answer.status = EFI_SUCCESS;
  answer.newValue = 3;
  emu::board::ScriptBoardCallback(emu::board::kQFeatureLevel, EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING, answer);
  Set<uint8_t>(offsetof(CallbackSetup, FeatureLevel), 0);
  Set<uint8_t>(offsetof(CallbackSetup, AllowSave), 0);
  emu::board::BoardCallbackLog().clear();
  LoadDefaults(gFailSafeDefaults, nullptr);
  EXPECT_EQ(Working().FeatureLevel, 3);
  // The fail-safe set asks drivers for the manufacturing default, never the standard one.
  bool asked = false, standard = false;
  for (const auto &call : emu::board::BoardCallbackLog()) {
    asked |= call.action == EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING && call.questionId == emu::board::kQFeatureLevel;
    standard |= call.action == EFI_BROWSER_ACTION_DEFAULT_STANDARD;
  }
  EXPECT_TRUE(asked);
  EXPECT_FALSE(standard);
}

TEST_F(SaveFlowsTest, CancelledConfirmationsChangeNothing) {
  // Esc answers the second button of each yes/no box.
  Set<uint8_t>(offsetof(CallbackSetup, FeatureLevel), 2);
  gResetOnExit = 0;
  const CallbackSetup stored = emu::board::ReadCallbackSetup();
  struct Row {
    const char *what;
    std::function<bool()> run;
  } rows[] = {
      {"save and reset", [] { return SaveChangesAndReset(); }},
      {"exit without saving", [] { return ExitWithoutSaving(); }},
      {"load previous values", [] { return LoadPreviousValues(1, nullptr) == 0; }},
      {"load defaults", [] {
         LoadDefaults(gOptimizedDefaults, gLoadOptimizedDefaultsConfirmation);
         return gResetOnExit != 0;
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(emu::console::PushKeyByName("Esc"));
    EXPECT_FALSE(row.run());
    EXPECT_EQ(gResetOnExit, 0);
    EXPECT_EQ(Working().FeatureLevel, 2);
    EXPECT_EQ(emu::board::ReadCallbackSetup().FeatureLevel, stored.FeatureLevel);
  }
  // Enter takes the first button: saved, and the reset is asked for.
  ASSERT_TRUE(emu::console::PushKeyByName("Enter"));
  EXPECT_TRUE(SaveChangesAndReset());
  EXPECT_EQ(gResetOnExit, 1);
  EXPECT_EQ(gChangesSaved, 1);
  EXPECT_EQ(emu::board::ReadCallbackSetup().FeatureLevel, 2);
}

class InterruptedSaveTest : public SaveFlowsTest {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("save-flows-" + std::to_string(::getpid()) + ".nvram");
    std::filesystem::remove(path_);
    emu::MachineOptions options;
    options.nvramPath = path_.string();
    Start(options);
  }
  void TearDown() override {
    SaveFlowsTest::TearDown();
    machine_.reset();
    std::filesystem::remove(path_);
  }
  std::filesystem::path path_;
};

// Cuts the power during the write of the named variable's store save.
std::u16string gCutAt;
EFI_SET_VARIABLE gRealSetVariable;
EFI_STATUS EFIAPI CuttingSetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data) {
  if (std::u16string(reinterpret_cast<char16_t *>(Name)) == gCutAt) emu::runtime::InterruptSaveAfter(3);
  return gRealSetVariable(Name, Guid, Attributes, Size, Data);
}

TEST_F(InterruptedSaveTest, EachVariableIsEitherOldOrNew) {
  const Bytes oldSetup = Stored(u"Setup", emu::board::kBoardSetupVariableGuid);
  const CallbackSetup oldCallback = emu::board::ReadCallbackSetup();
  UINT8 value = static_cast<UINT8>(oldSetup.at(200) ^ 0xFF);
  ASSERT_EQ(WriteVariableBytes(VAR_INDEX_SETUP, 200, 1, &value), EFI_SUCCESS);
  Set<uint8_t>(offsetof(CallbackSetup, FeatureLevel), 2);
  Bytes newSetup = oldSetup;
  newSetup[200] = value;

  gRealSetVariable = gRT->SetVariable;
  gRT->SetVariable = CuttingSetVariable;
  gCutAt = u"CallbackSetup";   // "Setup" (index 0) is saved first and completes
  bool ended = false;
  try {
    SaveAllChanges();
  } catch (const emu::RunEnded &end) {
    ended = end.kind == emu::RunEnded::kReset;
  }
  gRT->SetVariable = gRealSetVariable;
  ASSERT_TRUE(ended);
  checkPool_ = false;   // the run ended inside the driver

  // The next boot reads the file: Setup new, CallbackSetup whole and old.
  machine_.reset();
  emu::MachineOptions options;
  options.nvramPath = path_.string();
  options.boardDrivers = false;
  emu::Machine next(options);
  EXPECT_EQ(Stored(u"Setup", emu::board::kBoardSetupVariableGuid), newSetup);
  Bytes callback = Stored(emu::board::kCallbackStoreName, emu::board::kCallbackStoreGuid);
  ASSERT_EQ(callback.size(), sizeof(CallbackSetup));
  EXPECT_EQ(std::memcmp(callback.data(), &oldCallback, sizeof oldCallback), 0);
}

}  // namespace
