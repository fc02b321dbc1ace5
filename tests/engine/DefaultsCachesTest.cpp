// The defaults caches and the user defaults on the emulated board: its form sets parsed as
// setup entry would, its published default images, the default orders and the user defaults
// record. Each case frees what it built and checks that no pool is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/board/BoardDefaults.h"
#include "emulator/board/BoardDrivers.h"
#include "emulator/board/BoardSetupData.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/Defaults.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/ModuleEntry.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Guid/GlobalVariable.h"
#include "tests/support/FormSetInstall.h"
#include "tests/support/ParsedEngineState.h"
#include "tests/support/SmallSetupMachine.h"
#include "tests/support/VariableCacheBytes.h"
#include "tools/ifr/IfrBuilder.h"
#include "tools/nvarimage/NvarImageBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using emu::board::AdvancedConfig;
using emu::board::BoardSetup;
using emu::board::kBoardSetupVariableGuid;
using testsupport::EntryBytes;
using testsupport::SetCacheEntry;

constexpr EFI_GUID kLegacyOrderGuid = {0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
constexpr uint32_t kNvBsRt = 7;

template <typename T>
Bytes Of(const T &value) {
  const auto *p = reinterpret_cast<const uint8_t *>(&value);
  return Bytes(p, p + sizeof value);
}

uint32_t IndexOf(const std::u16string &name) {
  for (uint32_t i = 0; i < GetVariableCount(); ++i)
    if (name == reinterpret_cast<const char16_t *>(GetVariableInfo(i)->Name)) return i;
  return UINT32_MAX;
}

// A legacy device order group {u32 type, u16 length, entries}.
Bytes Group(uint32_t type, std::vector<uint16_t> entries) {
  Bytes g(6 + 2 * entries.size());
  const uint16_t length = uint16_t(2 + 2 * entries.size());
  std::memcpy(g.data(), &type, 4);
  std::memcpy(g.data() + 4, &length, 2);
  std::memcpy(g.data() + 6, entries.data(), 2 * entries.size());
  return g;
}
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class DefaultsCachesTest : public testing::Test {
 protected:
  // Stored "Setup" that differs from every default in the checked fields.
  static BoardSetup StoredSetup() {
    BoardSetup s = emu::board::DefaultBoardSetup();
    s.BootMode = 2;
    s.QuietBoot = 0;
    s.PowerLimit1W = 99;
    s.Reserved[0] = 0xAB;   // no question covers it
    return s;
  }

  void Start() {
    emu::runtime::Put(u"Setup", kBoardSetupVariableGuid, kNvBsRt, Of(StoredSetup()));
    ASSERT_EQ(machine_.LoadDriver(), EFI_SUCCESS);
    mark_ = emu::core::PoolMark();
    ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  }

  void TearDown() override {
    if (mark_ == 0) return;
    FreeDefaultsCaches();
    CleanupSetupEngine(EFI_SUCCESS);
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
  }

  emu::Machine machine_;
  uint64_t mark_ = 0;
};

TEST_F(DefaultsCachesTest, BoardImagesGiveTheStandardAndManufacturingSettings) {
  Start();
  ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);
  ASSERT_EQ(gOptimizedDefaultsCount, GetVariableCount());
  EXPECT_EQ(EntryBytes(gOptimizedDefaults, VAR_INDEX_SETUP), Of(emu::board::DefaultBoardSetup()));
  EXPECT_EQ(EntryBytes(gFailSafeDefaults, VAR_INDEX_SETUP), Of(emu::board::ManufacturingBoardSetup()));
  const uint32_t advanced = IndexOf(u"AdvancedConfig");
  ASSERT_LT(advanced, GetVariableCount());
  EXPECT_EQ(EntryBytes(gOptimizedDefaults, advanced), Of(emu::board::DefaultAdvancedConfig()));
  EXPECT_EQ(EntryBytes(gFailSafeDefaults, advanced), Of(emu::board::ManufacturingAdvancedConfig()));
  // The language copy is taken; the language itself is no default.
  Bytes language(static_cast<uint8_t *>(gSavedLanguage), static_cast<uint8_t *>(gSavedLanguage) + gSavedLanguageSize);
  EXPECT_EQ(language, Bytes({'e', 'n', '-', 'U', 'S', 0}));
}

TEST_F(DefaultsCachesTest, WithoutImagesTheFormsDefaultsOverlayTheStoredValues) {
  emu::runtime::Erase(u"StdDefaults", emu::board::kDefaultsImageGuid);
  emu::runtime::Erase(u"MfgDefaults", emu::board::kDefaultsImageGuid);
  Start();
  ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);
  for (const VARIABLE_CACHE_ENTRY *cache : {gOptimizedDefaults, gFailSafeDefaults}) {
    Bytes setup = EntryBytes(cache, VAR_INDEX_SETUP);
    ASSERT_EQ(setup.size(), sizeof(BoardSetup));
    BoardSetup s;
    std::memcpy(&s, setup.data(), sizeof s);
    EXPECT_EQ(s.BootMode, 0);          // the option default of both classes
    EXPECT_EQ(s.Reserved[0], 0xAB);    // stored, untouched by any control
  }
  BoardSetup optimized;
  std::memcpy(&optimized, EntryBytes(gOptimizedDefaults, VAR_INDEX_SETUP).data(), sizeof optimized);
  EXPECT_EQ(optimized.PowerLimit1W, 125);   // the question's standard DEFAULT
}

// The forms' defaults over what storage holds, for the stores that drivers serve: the advanced
// driver's buffer store takes the controls' slots of the class asked for, "Setup" (an EFI
// store) keeps its stored value.
TEST_F(DefaultsCachesTest, IfrDefaultsOverlayTheRoutedStores) {
  AdvancedConfig stored = emu::board::DefaultAdvancedConfig();
  stored.AudioEnable = 0;
  stored.WifiEnable = 0;
  stored.Revision = 9;   // no question covers it
  emu::board::AdvancedConfigBytes() = Of(stored);
  Start();
  const uint32_t advanced = IndexOf(u"AdvancedConfig");
  struct Row {
    UINTN flags;
    uint8_t wifi;   // a checkbox that is on by the standard default only
  } rows[] = {{0, 1}, {IFR_DEFAULTS_FAIL_SAFE, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.flags);
    VARIABLE_CACHE_ENTRY *cache = nullptr;
    ASSERT_EQ(LoadIfrDefaults(&cache, row.flags), EFI_SUCCESS);
    const Bytes bytes = EntryBytes(cache, advanced);
    ASSERT_EQ(bytes.size(), sizeof(AdvancedConfig));
    AdvancedConfig a;
    std::memcpy(&a, bytes.data(), sizeof a);
    EXPECT_EQ(a.AudioEnable, 1);
    EXPECT_EQ(a.WifiEnable, row.wifi);
    EXPECT_EQ(a.Revision, 9);
    EXPECT_EQ(EntryBytes(cache, VAR_INDEX_SETUP), Of(StoredSetup()));
    FreeCacheArray(cache, GetVariableCount());
  }
}

// An image's password record never supplies the encoded passwords: the caches keep the stored
// ones, or zeros when nothing is stored; the rest of the image's value is taken.
TEST_F(DefaultsCachesTest, ImagesNeverSupplyPasswordBytes) {
  Bytes imageRecord(81, 0x11);
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored record" : "no stored record");
    Bytes storedRecord(81, 'p');
    storedRecord[80] = 0;
    if (stored) emu::runtime::Put(u"OLMBVXSetup", kBoardSetupVariableGuid, kNvBsRt, storedRecord);
    else emu::runtime::Erase(u"OLMBVXSetup", kBoardSetupVariableGuid);
    const Bytes image =
        tools::nvar::NvarImageBuilder().Add(u"OLMBVXSetup", kBoardSetupVariableGuid, imageRecord).Build().bytes;
    emu::runtime::Put(u"StdDefaults", emu::board::kDefaultsImageGuid, 6, image);
    emu::runtime::Put(u"MfgDefaults", emu::board::kDefaultsImageGuid, 6, image);
    if (mark_ == 0) Start();
    ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);

    Bytes expected(81, 0);
    if (stored) std::memcpy(expected.data(), storedRecord.data(), 80);
    expected[80] = 0x11;
    EXPECT_EQ(EntryBytes(gOptimizedDefaults, VAR_INDEX_PASSWORDS), expected);
    EXPECT_EQ(EntryBytes(gFailSafeDefaults, VAR_INDEX_PASSWORDS), expected);
  }
}

TEST_F(DefaultsCachesTest, DefaultOrdersGoToTheOptimizedCacheOnly) {
  const Bytes bootOrder = {3, 0, 1, 0, 2, 0};
  const Bytes driverOrder = {5, 0};
  const Bytes hdd = Group(2, {0x0000, 0xFF01}), floppy = Group(1, {0x0004});
  emu::runtime::Put(u"DefaultBootOrder", gDefaultBootOrderGuid, 6, bootOrder);
  emu::runtime::Put(u"DefaultDriverOrder", gDefaultDriverOrderGuid, 6, driverOrder);
  emu::runtime::Put(u"LegacyDevOrder", kLegacyOrderGuid, kNvBsRt, Concat({Group(2, {0, 1}), Group(1, {4})}));
  emu::runtime::Put(u"DefaultLegacyDevOrder", gDefaultLegacyDevOrderGuid, 6, Concat({floppy, hdd}));
  Start();
  ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);
  EXPECT_EQ(EntryBytes(gOptimizedDefaults, VAR_INDEX_BOOT_ORDER), bootOrder);
  EXPECT_EQ(EntryBytes(gOptimizedDefaults, VAR_INDEX_DRIVER_ORDER), driverOrder);
  // Reordered to the stored groups' order, each group keeping its own device order.
  EXPECT_EQ(EntryBytes(gOptimizedDefaults, VAR_INDEX_LEGACY_DEV_ORDER), Concat({hdd, floppy}));
  for (uint32_t index : {VAR_INDEX_BOOT_ORDER, VAR_INDEX_LEGACY_DEV_ORDER, VAR_INDEX_DRIVER_ORDER})
    EXPECT_EQ(gFailSafeDefaults[index].Size, 0u) << index;

  // A default legacy order that cannot be aligned (another size, a group past the end, a hard
  // disk group that starts with the USB stick where the stored one starts with the SATA disk)
  // leaves the entry empty.
  for (const Bytes &bad : {Concat({floppy}), Concat({floppy, Group(2, {1, 0, 7})}), Concat({floppy, Group(2, {1, 0})}),
                           Bytes({2, 0, 0, 0, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}) {
    emu::runtime::Put(u"DefaultLegacyDevOrder", gDefaultLegacyDevOrderGuid, 6, bad);
    ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);
    EXPECT_EQ(gOptimizedDefaults[VAR_INDEX_LEGACY_DEV_ORDER].Size, 0u);
  }
}

// The user defaults record: which indices it holds, the round trip, and that passwords and the
// drive-security list are never rolled back.
class UserDefaultsTest : public DefaultsCachesTest {
 protected:
  void StartWithCache() {
    Start();
    FreeVariableCache();
    ASSERT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
    ASSERT_EQ(gVariableCacheCount, GetVariableCount());
  }
  static std::vector<uint32_t> RecordIndices(const Bytes &record) {
    std::vector<uint32_t> indices;
    uint32_t count = 0;
    std::memcpy(&count, record.data(), 4);
    size_t at = 4;
    for (uint32_t n = 0; n < count && at + USER_DEFAULTS_ENTRY_HEAD <= record.size(); ++n) {
      uint32_t index;
      uint16_t size;
      std::memcpy(&index, record.data() + at, 4);
      std::memcpy(&size, record.data() + at + 4, 2);
      indices.push_back(index);
      at += USER_DEFAULTS_ENTRY_HEAD + size;
    }
    EXPECT_EQ(at, record.size());
    return indices;
  }
  static Bytes Entry(uint32_t index, const EFI_GUID &guid, const std::u16string &name, const Bytes &value) {
    Bytes e(USER_DEFAULTS_ENTRY_HEAD, 0);
    const uint16_t size = uint16_t(value.size());
    std::memcpy(e.data(), &index, 4);
    std::memcpy(e.data() + 4, &size, 2);
    std::memcpy(e.data() + 6, &guid, 16);
    std::memcpy(e.data() + 22, name.data(), 2 * name.size());
    e.insert(e.end(), value.begin(), value.end());
    return e;
  }
};

TEST_F(UserDefaultsTest, RoundTripLeavesPasswordsAndDriveSecurityAlone) {
  StartWithCache();
  const Bytes saved = Of(StoredSetup());
  SetCacheEntry(VAR_INDEX_PASSWORDS, Bytes(81, 'o'));
  SetCacheEntry(VAR_INDEX_DRIVE_SECURITY, Bytes(64, 'd'));
  SetCacheEntry(VAR_INDEX_BOOT_TIMEOUT, {5, 0});
  SaveUserDefaults();

  auto stored = emu::runtime::Find(u"UserDefaults", kBoardSetupVariableGuid);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_USER_DEFAULTS), stored->data);
  std::vector<uint32_t> indices = RecordIndices(stored->data);
  for (uint32_t never : {3u, 4u, 5u, 6u, 7u, 8u, 11u, 12u})
    EXPECT_EQ(std::count(indices.begin(), indices.end(), never), 0) << never;
  EXPECT_EQ(std::count(indices.begin(), indices.end(), VAR_INDEX_SETUP), 1);

  // Edits after the save; the restore brings back what was saved, except passwords and drives.
  BoardSetup edited = StoredSetup();
  edited.BootMode = 1;
  SetCacheEntry(VAR_INDEX_SETUP, Of(edited));
  SetCacheEntry(VAR_INDEX_BOOT_TIMEOUT, {9, 0});
  SetCacheEntry(VAR_INDEX_PASSWORDS, Bytes(81, 'n'));
  SetCacheEntry(VAR_INDEX_DRIVE_SECURITY, Bytes(64, 'e'));
  gResetOnExit = 0;
  RestoreUserDefaults();
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_SETUP), saved);
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_BOOT_TIMEOUT), Bytes({5, 0}));
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_PASSWORDS), Bytes(81, 'n'));
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_DRIVE_SECURITY), Bytes(64, 'e'));
  EXPECT_EQ(gResetOnExit, 1);
}

// A record from another firmware: Setup under a stale index is found by GUID, name and size;
// a password entry is ignored; an entry that runs past the record ends the walk.
TEST_F(UserDefaultsTest, RestoreMatchesMovedVariablesAndStopsAtATruncatedEntry) {
  StartWithCache();
  BoardSetup restored = StoredSetup();
  restored.NumLockOn = 0;
  restored.BootRetry = 0;
  const Bytes before = EntryBytes(gVariableCache, VAR_INDEX_PASSWORDS);
  Bytes record(4, 0);
  const uint32_t count = 4;
  std::memcpy(record.data(), &count, 4);
  record = Concat({record, Entry(17, kBoardSetupVariableGuid, u"Setup", Of(restored)),
                   Entry(VAR_INDEX_PASSWORDS, kBoardSetupVariableGuid, u"OLMBVXSetup", Bytes(81, 'x')),
                   Entry(40, kBoardSetupVariableGuid, u"NoSuchVariable", {1, 2}),
                   Entry(VAR_INDEX_BOOT_TIMEOUT, gEfiGlobalVariableGuid, u"Timeout", {7, 7})});
  record.resize(record.size() - 1);   // the last entry's value is cut
  SetCacheEntry(VAR_INDEX_BOOT_TIMEOUT, {1, 0});
  SetCacheEntry(VAR_INDEX_USER_DEFAULTS, record);

  RestoreUserDefaults();
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_SETUP), Of(restored));
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_PASSWORDS), before);
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_BOOT_TIMEOUT), Bytes({1, 0}));
}

}  // namespace

namespace {

// A page added at run time: its controls' slots go into both defaults caches; a new variable
// takes the optimized slots in the working cache only when storage had no value for it.
TEST_F(UserDefaultsTest, PageDefaultsFillOnlyNewVariablesWithoutAStoredValue) {
  StartWithCache();
  ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);
  PAGE_INFO *boot = nullptr;
  for (uint32_t i = 0; i < GetPageCount() && boot == nullptr; ++i) {
    PAGE_INFO *page = GetPageInfo(i);
    for (uint32_t c = 0; page != nullptr && c < page->ControlCount; ++c)
      if (GetPageControl(page, c)->QuestionId == 0x200) boot = page;   // Boot Mode
  }
  ASSERT_NE(boot, nullptr);
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored value" : "no stored value");
    if (stored) {
      SetCacheEntry(VAR_INDEX_SETUP, Of(StoredSetup()));
    } else {
      FreePool(gVariableCache[VAR_INDEX_SETUP].Buffer);
      gVariableCache[VAR_INDEX_SETUP] = {nullptr, 0};
    }
    VARIABLE_CACHE_ENTRY kept = {nullptr, 0};
    std::swap(kept, gOptimizedDefaults[VAR_INDEX_SETUP]);
    ASSERT_EQ(LoadPageDefaultsIntoCaches(boot, VAR_INDEX_SETUP), EFI_SUCCESS);
    const Bytes working = EntryBytes(gVariableCache, VAR_INDEX_SETUP);
    const Bytes optimized = EntryBytes(gOptimizedDefaults, VAR_INDEX_SETUP);
    ASSERT_GE(optimized.size(), 10u);
    EXPECT_EQ(optimized[0], 0);   // Boot Mode's default
    if (stored) {
      EXPECT_EQ(working, Of(StoredSetup()));
    } else {
      ASSERT_EQ(working.size(), optimized.size());
      EXPECT_EQ(working, optimized);
    }
    FreePool(kept.Buffer);
  }
}

// Default slots of every width in one buffer, stored with a pattern: each class's values land on
// their bytes, at odd offsets and up to the buffer's last byte, and the bytes no question covers
// keep what storage holds.
class DefaultSlotsTest : public testing::Test {
 protected:
  static constexpr EFI_GUID kSlotsFormSet = {0x3C1A9E27, 0x55D0, 0x4B8A, {0x9E, 0x61, 0x0F, 0x2B, 0x7C, 0x44, 0xA1, 0x93}};
  static constexpr uint16_t kSlotsSize = 32;

  struct Slot {
    uint16_t offset;
    Bytes standard, manufacturing;
  };
  // The default id whose values the fail-safe cache takes.
  static constexpr EFI_DEFAULT_ID kFailSafeId = 0x20;
  // A one-of byte, an unaligned u16, an unaligned u64, an ordered list of twelve bytes (wider
  // than a word) and a byte at the very end.
  static std::vector<Slot> Slots() {
    return {{0, {0x11}, {0x21}},
            {1, {0x22, 0x12}, {0x32, 0x13}},
            {4, {1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}},
            {12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
            {31, {0x55}, {0x65}}};
  }

  static tools::Bytes Forms(tools::StringTable &s) {
    using tools::IfrValue;
    const std::vector<Slot> slots = Slots();
    EFI_STRING_ID t = s.Add("Slots"), option = s.Add("Option");
    tools::IfrBuilder b;
    b.FormSet(kSlotsFormSet, t, t);
    b.VarstoreEfi(1, kSlotsFormSet, 7, kSlotsSize, "Slots");
    b.Form(1, t);
    auto defaults = [&](tools::IfrBuilder &q, const Slot &slot, auto value) {
      q.Default(EFI_HII_DEFAULT_CLASS_STANDARD, value(slot.standard));
      q.Default(kFailSafeId, value(slot.manufacturing));
    };
    auto u64 = [](const Bytes &v) {
      uint64_t x = 0;
      std::memcpy(&x, v.data(), v.size());
      return x;
    };
    b.OneOf({t, 0, 1, 1, slots[0].offset, 0}, EFI_IFR_NUMERIC_SIZE_1).With([&](tools::IfrBuilder &q) {
      q.OneOfOption(option, 0, IfrValue::U8(0x11)).OneOfOption(option, 0, IfrValue::U8(0x21));
      defaults(q, slots[0], [&](const Bytes &v) { return IfrValue::U8(uint8_t(u64(v))); });
    });
    b.NumericU16({t, 0, 2, 1, slots[1].offset, 0}, 0, 0xFFFF).With([&](tools::IfrBuilder &q) {
      defaults(q, slots[1], [&](const Bytes &v) { return IfrValue::U16(uint16_t(u64(v))); });
    });
    b.NumericU64({t, 0, 3, 1, slots[2].offset, 0}, 0, ~0ull).With([&](tools::IfrBuilder &q) {
      defaults(q, slots[2], [&](const Bytes &v) { return IfrValue::U64(u64(v)); });
    });
    b.OrderedList({t, 0, 4, 1, slots[3].offset, 0}, 12).With([&](tools::IfrBuilder &q) {
      for (uint8_t v = 1; v <= 12; ++v) q.OneOfOption(option, 0, IfrValue::U8(v));
      defaults(q, slots[3], [](const Bytes &v) { return IfrValue::Buffer(v); });
    });
    b.NumericU8({t, 0, 5, 1, slots[4].offset, 0}, 0, 0xFF).With([&](tools::IfrBuilder &q) {
      defaults(q, slots[4], [&](const Bytes &v) { return IfrValue::U8(uint8_t(u64(v))); });
    });
    b.EndScope();
    return b.Finish();
  }

  virtual tools::Bytes FormsOf(tools::StringTable &s) { return Forms(s); }

  void SetUp() override {
    machine_ = std::make_unique<emu::Machine>(testsupport::SmallSetupMachineOptions());
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    tools::StringTable strings;
    hii_ = testsupport::InstallFormPackageList(kSlotsFormSet, FormsOf(strings), &strings);
    for (uint16_t i = 0; i < kSlotsSize; ++i) stored_.push_back(uint8_t(0xB0 + i));
    emu::runtime::Put(u"Slots", kSlotsFormSet, kNvBsRt, stored_);
    mark_ = emu::core::PoolMark();
    ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  }
  void TearDown() override {
    testsupport::FreeParsedEngineState();
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
    gHiiDatabase->RemovePackageList(gHiiDatabase, hii_);
  }

  std::unique_ptr<emu::Machine> machine_;
  EFI_HII_HANDLE hii_ = nullptr;
  Bytes stored_;
  uint64_t mark_ = 0;
};

TEST_F(DefaultSlotsTest, EachWidthLandsOnItsBytesAndLeavesTheRestStored) {
  ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);
  const uint32_t index = IndexOf(u"Slots");
  ASSERT_LT(index, GetVariableCount());
  Bytes standard = stored_, manufacturing = stored_;
  for (const Slot &slot : Slots()) {
    std::copy(slot.standard.begin(), slot.standard.end(), standard.begin() + slot.offset);
    std::copy(slot.manufacturing.begin(), slot.manufacturing.end(), manufacturing.begin() + slot.offset);
  }
  EXPECT_EQ(EntryBytes(gOptimizedDefaults, index), standard);
  EXPECT_EQ(EntryBytes(gFailSafeDefaults, index), manufacturing);
}

// Questions of a buffer store and of a name/value store in turn on one page: each buffer slot
// lands at its VarStoreInfo (the first at 0), each name/value one at the start of its own value.
class MixedStoresTest : public DefaultSlotsTest {
 protected:
  tools::Bytes FormsOf(tools::StringTable &s) override {
    using tools::IfrValue;
    EFI_STRING_ID t = s.Add("Mixed"), mode = s.Add("FanMode");
    duty_ = s.Add("FanDuty");
    tools::IfrBuilder b;
    b.FormSet(kSlotsFormSet, t, t);
    b.VarstoreEfi(1, kSlotsFormSet, 7, kSlotsSize, "Slots");
    b.VarstoreNameValue(3, kSlotsFormSet);
    b.Form(1, t);
    // The first name takes a variable index that the caches keep for a fixed variable.
    b.NumericU8({t, 0, 0x10, 3, s.Add("Spare"), 0}, 0, 0xFF);
    const struct {
      EFI_VARSTORE_ID store;
      uint16_t info;
      uint8_t value;
    } questions[] = {{1, 0, 0x11}, {3, duty_, 0x22}, {1, 5, 0x55}, {3, mode, 0x66}, {1, 9, 0x77}, {1, duty_, 0x88}};
    EFI_QUESTION_ID id = 1;
    for (const auto &q : questions)
      b.NumericU8({t, 0, id++, q.store, q.info, 0}, 0, 0xFF).With([&](tools::IfrBuilder &body) {
        body.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::U8(q.value));
      });
    b.EndScope();
    return b.Finish();
  }
  EFI_STRING_ID duty_ = 0;   // also the last buffer question's offset
};

TEST_F(MixedStoresTest, EachStoreKeepsItsOwnOffsets) {
  ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);
  Bytes slots = stored_;
  slots[0] = 0x11;
  slots[5] = 0x55;
  slots[9] = 0x77;
  ASSERT_LT(duty_, kSlotsSize);
  slots[duty_] = 0x88;
  EXPECT_EQ(EntryBytes(gOptimizedDefaults, IndexOf(u"Slots")), slots);
  EXPECT_EQ(EntryBytes(gOptimizedDefaults, IndexOf(u"FanDuty")), Bytes{0x22});
  EXPECT_EQ(EntryBytes(gOptimizedDefaults, IndexOf(u"FanMode")), Bytes{0x66});
}

}  // namespace
