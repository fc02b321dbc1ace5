// The variable cache on the emulated board: the build at driver start, byte access, the
// language and order conversions, the order edits, the storage road (direct and routed) and
// the run-time growth. Each case ends with CleanupSetupEngine and checks that nothing the cache
// allocated is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/board/BoardDrivers.h"
#include "emulator/board/BoardSetupData.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/ModuleEntry.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "frontend/FrontEndServices.h"
#include "platform/Guid/GlobalVariable.h"
#include "post/BootOptions.h"
#include "post/Languages.h"
#include "post/PostFlow.h"
#include "tests/support/VariableCacheBytes.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Order = std::vector<uint16_t>;
using testsupport::EntryBytes;
using testsupport::OrderBytes;
using testsupport::SetCacheEntry;
using testsupport::Stored;

constexpr EFI_GUID kLegacyOrderGuid = {0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
// Non-volatile (1), boot service access (2) and runtime access (4) combined.
constexpr uint32_t kNvBsRt = 7;
// The tests put this value in gDisabledBootValue. It differs from the option numbers they load, so
// a marker in an order cannot be mistaken for an option.
constexpr uint16_t kMarker = 0xFFFD;

// The terminating zero is part of the bytes, so "en-US" gives six. Stored and cached language
// codes are compared with the terminator included.
Bytes Ascii(const char *text) { return Bytes(text, text + std::strlen(text) + 1); }

// Names GetVariable was asked for, in order: the machine's trace records only writes.
std::vector<std::u16string> gReads;
EFI_GET_VARIABLE gRealGetVariable;
EFI_STATUS EFIAPI RecordingGetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size, VOID *Data) {
  // A call with a null buffer is a size query, so a read made as query and then fetch adds its
  // name once. A reader that passed a buffer straight away would leave no entry here.
  if (Data == nullptr) gReads.emplace_back(Name);
  return gRealGetVariable(Name, Guid, Attributes, Size, Data);
}

class VariableCacheTest : public testing::Test {
 protected:
  // Seeds storage, loads the driver (which builds the cache) and marks the pool.
  void Start(const std::vector<emu::runtime::Variable> &seeds = {}) {
    // Seeding comes before LoadDriver because the cache is built while the driver starts. A value
    // put into storage later is not seen until something rebuilds or refreshes the entry.
    for (const auto &v : seeds) emu::runtime::Put(v.name, v.guid, v.attributes, v.data);
    EFI_RUNTIME_SERVICES *rt = machine_.RuntimeServices();
    gRealGetVariable = rt->GetVariable;
    // The real service is saved before it is replaced, since the recorder forwards to it. The
    // replacement must be in place before LoadDriver, or the reads of the first build would go
    // unrecorded.
    rt->GetVariable = RecordingGetVariable;
    ASSERT_EQ(machine_.LoadDriver(), EFI_SUCCESS);
    ASSERT_NE(gVariableCache, nullptr);
    // The POST screen built the platform languages; tests put their own tables in their place.
    FreePlatformLanguages();
    // Taken last, so the leak check in TearDown counts allocations made by the test body and not
    // those left from driver start.
    mark_ = emu::core::PoolMark();
  }

  void TearDown() override {
    // These globals may point at arrays owned by the fixture or by the finished test body, not at
    // pool memory. They are cleared before CleanupSetupEngine runs, so the cleanup cannot follow
    // or free them.
    gBootOptions = gDriverOptions = nullptr;
    gBootOptionCount = gDriverOptionCount = 0;
    gLanguages = nullptr;
    gLanguageCount = 0;
    // The mark is still 0 when Start did not reach its end, for example after a failed load. There
    // is then no baseline to compare the pool with.
    if (mark_ == 0) return;
    // Some tests have already called this themselves, so the cleanup has to tolerate a second call
    // with the cache gone.
    CleanupSetupEngine(EFI_SUCCESS);
    EXPECT_EQ(gVariableCache, nullptr);
    EXPECT_EQ(gNvramSnapshotCount, 0u);
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
  }

  // Loads boot options with these numbers and attributes, and rebuilds the cache with them.
  void LoadBootOptions(const std::vector<std::pair<uint16_t, uint32_t>> &options) {
    // Only the option globals are replaced here. A test that wants the cached order converted
    // against the new options calls BuildVariableCache afterwards.
    bootOptions_.clear();
    for (auto [number, attributes] : options) {
      BOOT_OPTION option{};
      option.OptionNumber = number;
      option.Attributes = attributes;
      bootOptions_.push_back(option);
    }
    // The pointer is taken after the last push_back, because growth of the vector moves its
    // elements. It stays valid until the next call refills bootOptions_.
    gBootOptions = bootOptions_.data();
    gBootOptionCount = bootOptions_.size();
    gDisabledBootValue = kMarker;
  }

  // Reads the cached bytes as 16-bit numbers, so four bytes give two entries and an odd last byte
  // would be dropped. The empty check keeps memcpy from being called with null pointers.
  Order CachedOrder(uint32_t index = VAR_INDEX_BOOT_ORDER) {
    Bytes bytes = EntryBytes(gVariableCache, index);
    Order order(bytes.size() / 2);
    if (!order.empty()) std::memcpy(order.data(), bytes.data(), order.size() * 2);
    return order;
  }

  emu::Machine machine_;
  uint64_t mark_ = 0;
  std::vector<BOOT_OPTION> bootOptions_;
};

TEST_F(VariableCacheTest, DriverStartReadsEveryStoredVariableIntoTheCache) {
  // The value fills the whole variable with a non-zero pattern, so a truncated or zero-padded read
  // would show in the comparison.
  Bytes setup(emu::board::kBoardSetupVariableSize, 0x5A);
  Start({{u"Setup", emu::board::kBoardSetupVariableGuid, kNvBsRt, setup},
         {u"PlatformLang", gEfiGlobalVariableGuid, kNvBsRt, Ascii("en-US")},
         {u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt, OrderBytes({3, 1})},
         // A cache-only variable (never read) is not taken from storage even when it exists.
         {u"SetupItemList", emu::board::kBoardSetupVariableGuid, kNvBsRt, Bytes{1, 2, 3, 4}}});

  ASSERT_EQ(gVariableCacheCount, emu::board::kBoardVariableCount);
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_SETUP), setup);
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_LANGUAGE), Ascii("en-US"));
  EXPECT_EQ(CachedOrder(), (Order{3, 1}));
  EXPECT_EQ(gVariableCache[4].Size, 0u);
  EXPECT_EQ(gVariableCache[VAR_INDEX_BOOT_TIMEOUT].Size, 0u);  // not stored
  // The snapshot holds what storage held.
  ASSERT_EQ(gNvramSnapshotCount, emu::board::kBoardVariableCount);
  EXPECT_EQ(EntryBytes(gNvramSnapshot, VAR_INDEX_BOOT_ORDER), OrderBytes({3, 1}));

  auto asked = [](const std::u16string &name) { return std::find(gReads.begin(), gReads.end(), name) != gReads.end(); };
  // "Timeout" is expected among the reads although nothing was seeded for it: the build has to ask
  // storage before it can leave the entry empty.
  for (const char16_t *name : {u"Setup", u"PlatformLang", u"Timeout", u"BootOrder", u"LegacyDevOrder", u"DriverOrder"})
    EXPECT_TRUE(asked(name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
  EXPECT_FALSE(asked(u"SetupItemList"));
  EXPECT_FALSE(asked(u"SystemAccess"));  // a routed variable goes through Config Routing
}

TEST_F(VariableCacheTest, BuildRefusesAMissingOrEmptyVariableList) {
  Start();
  UINT8 *list = gVariableList;
  const UINTN size = gVariableListSize;
  // Four zero bytes form a list that is present but holds a record count of 0. That is reported as
  // corrupted, while a null list is reported as not found.
  UINT32 emptyList = 0;
  struct Case {
    UINT8 *list;
    UINTN size;
    EFI_STATUS expected;
  } cases[] = {{nullptr, 0, EFI_NOT_FOUND}, {reinterpret_cast<UINT8 *>(&emptyList), 4, EFI_VOLUME_CORRUPTED}};
  for (const Case &c : cases) {
    gVariableList = c.list;
    gVariableListSize = c.size;
    EXPECT_EQ(BuildVariableCache(nullptr, nullptr), c.expected);
    // A failed build must not leave the earlier cache behind: Start had built one, and both the
    // pointer and the count are expected to be cleared.
    EXPECT_EQ(gVariableCache, nullptr);
    EXPECT_EQ(gVariableCacheCount, 0u);
  }
  // The real list goes back before the last build. emptyList lives on this stack frame, and the
  // cleanup in TearDown runs after the frame is gone.
  gVariableList = list;
  gVariableListSize = size;
  EXPECT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
}

TEST_F(VariableCacheTest, ByteAccessPadsShortReadsGrowsOnWriteAndRefusesBadArguments) {
  Start({{u"Timeout", gEfiGlobalVariableGuid, kNvBsRt, Bytes{1, 2, 3, 4, 5, 6, 7, 8}}});
  const uint32_t index = VAR_INDEX_BOOT_TIMEOUT;

  struct ReadCase {
    UINTN offset, size;
    Bytes expected;
  } reads[] = {
      {0, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
      {6, 4, {7, 8, 0, 0}},
      {8, 4, {0, 0, 0, 0}},
      {100, 2, {0, 0}},
  };
  for (const ReadCase &c : reads) {
    // The buffer starts as 0xEE so that padding has to be written. Reading 4 bytes at offset 6 of
    // the 8-byte value gives 7, 8 and then two zeros, and a read wholly past the end still
    // succeeds with zeros.
    Bytes out(c.size, 0xEE);
    EXPECT_EQ(ReadVariableBytes(index, c.offset, c.size, out.data(), FALSE), EFI_SUCCESS) << c.offset;
    EXPECT_EQ(out, c.expected) << c.offset;
  }

  UINT8 value[2] = {0xAA, 0xBB};
  // Writing 2 bytes at offset 10 grows the entry from 8 to 12 bytes. The gap at offsets 8 and 9 is
  // filled with zeros.
  ASSERT_EQ(WriteVariableBytes(index, 10, 2, value), EFI_SUCCESS);
  EXPECT_EQ(EntryBytes(gVariableCache, index), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0xAA, 0xBB}));
  // An entry without a value is created by a write.
  ASSERT_EQ(gVariableCache[VAR_INDEX_PASSWORDS].Size, 0u);
  ASSERT_EQ(WriteVariableBytes(VAR_INDEX_PASSWORDS, 3, 2, value), EFI_SUCCESS);
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_PASSWORDS), (Bytes{0, 0, 0, 0xAA, 0xBB}));

  UINT8 out[4];
  struct BadCase {
    uint32_t index;
    UINTN offset, size;
    VOID *buffer;
  } bad[] = {
      {emu::board::kBoardVariableCount, 0, 2, out},
      {index, 0, 0, out},
      {index, 0, 2, nullptr},
      {index, ~(UINTN)0, 2, out},                 // offset + size wraps
      {VAR_INDEX_USER_DEFAULTS, 0, 2, out},       // read of an entry that storage cannot fill
  };
  // These calls go to AccessCachedVariable directly with FALSE for a read. The wrapping case
  // matters because ~0 + 2 comes out as 1, which a plain end-of-range comparison would accept.
  for (const BadCase &c : bad) {
    EXPECT_EQ(AccessCachedVariable(FALSE, gVariableCache, c.index, c.offset, c.size, c.buffer), EFI_INVALID_PARAMETER)
        << c.index << " " << c.offset << " " << c.size;
  }
  EXPECT_EQ(AccessCachedVariable(TRUE, gVariableCache, index, ~(UINTN)0, 2, value), EFI_INVALID_PARAMETER);

  // Copies: at most the asked size, 0 asks for all; the storage fallback for an empty entry.
  UINTN size = 3;
  // The size goes in as the limit and comes back as the number of bytes copied. The copy belongs
  // to the caller, hence the FreePool.
  VOID *copy = CopyCachedVariable(index, &size);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(copy, "\x01\x02\x03", 3), 0);
  FreePool(copy);
  // Stored only now, after the cache was built, so the cached entry is empty and the value can
  // come only from storage. The size still holds 3 on entry and comes back as 2, the real length.
  emu::runtime::Put(u"UserDefaults", emu::board::kBoardSetupVariableGuid, kNvBsRt, Bytes{9, 9});
  copy = GetVariableCachedOrStored(VAR_INDEX_USER_DEFAULTS, &size);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(size, 2u);
  FreePool(copy);
}

// A reserved entry is what writes up to its end would have made of it, and later writes inside
// it keep its buffer: a stored value grows by zeros, a missing one starts as zeros, an entry
// that storage cannot fill stays as it is.
TEST_F(VariableCacheTest, ReservedEntriesTakeTheirLengthOnceAndKeepTheirContent) {
  Start({{u"Timeout", gEfiGlobalVariableGuid, kNvBsRt, Bytes{1, 2, 3}}});
  const uint32_t timeout = VAR_INDEX_BOOT_TIMEOUT;
  ASSERT_EQ(ReserveCachedVariable(gVariableCache, timeout, 8), EFI_SUCCESS);
  EXPECT_EQ(EntryBytes(gVariableCache, timeout), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
  // The address is kept to show that the later write at offset 6 for 2 bytes, which ends exactly
  // at the reserved 8, reuses this buffer. Callers that hold the pointer depend on that.
  const VOID *buffer = gVariableCache[timeout].Buffer;
  UINT8 value[2] = {0xAA, 0xBB};
  ASSERT_EQ(AccessCachedVariable(TRUE, gVariableCache, timeout, 6, 2, value), EFI_SUCCESS);
  EXPECT_EQ(gVariableCache[timeout].Buffer, buffer);
  EXPECT_EQ(EntryBytes(gVariableCache, timeout), (Bytes{1, 2, 3, 0, 0, 0, 0xAA, 0xBB}));
  ASSERT_EQ(ReserveCachedVariable(gVariableCache, timeout, 4), EFI_SUCCESS);   // never shrinks
  EXPECT_EQ(gVariableCache[timeout].Size, 8u);

  ASSERT_EQ(gVariableCache[VAR_INDEX_PASSWORDS].Buffer, nullptr);
  ASSERT_EQ(ReserveCachedVariable(gVariableCache, VAR_INDEX_PASSWORDS, 3), EFI_SUCCESS);
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_PASSWORDS), (Bytes{0, 0, 0}));

  VARIABLE_CACHE_ENTRY &empty = gVariableCache[VAR_INDEX_USER_DEFAULTS];
  // The current buffer is released before the field is overwritten, otherwise the leak check could
  // count it.
  FreePool(empty.Buffer);
  // A non-null buffer with size 0 differs from a null one. The null entry above is filled with
  // zeros when reserved, but this state is refused and its size stays 0.
  empty.Buffer = AllocateZeroPool(1);
  empty.Size = 0;
  EXPECT_EQ(ReserveCachedVariable(gVariableCache, VAR_INDEX_USER_DEFAULTS, 4), EFI_INVALID_PARAMETER);
  EXPECT_EQ(empty.Size, 0u);
  EXPECT_EQ(ReserveCachedVariable(gVariableCache, timeout, 0), EFI_INVALID_PARAMETER);
  // One byte above the maximum is the first length refused at the upper end; 0 is refused at the
  // lower end.
  EXPECT_EQ(ReserveCachedVariable(gVariableCache, timeout, MAX_VARIABLE_VALUE_SIZE + 1), EFI_INVALID_PARAMETER);
}

TEST_F(VariableCacheTest, OnlySuccessfulValueWritesInvokeTheHookAndMarkTheCache) {
  Start();
  // The counts column says whether a write to that index should raise gCacheModified and
  // gSetupValueChangeCount. The value itself must reach the cache in both kinds of case, which the
  // check of byte 1 confirms.
  struct Case {
    uint32_t index;
    bool counts;
  } cases[] = {{2, true}, {VAR_INDEX_SETUP, true}, {4, false}, {9, false}, {15, false}, {16, true},
               {17, false}, {20, false}, {21, true}, {22, false}, {24, false}, {30, false}};
  UINT8 value[2] = {1, 2};
  for (const Case &c : cases) {
    gCacheModified = 0;
    // The counter keeps running across the cases, so the difference is compared. gCacheModified is
    // a flag and is reset for each case instead.
    const UINT32 before = gSetupValueChangeCount;
    ASSERT_EQ(WriteVariableBytes(c.index, 0, 2, value), EFI_SUCCESS) << c.index;
    EXPECT_EQ(EntryBytes(gVariableCache, c.index).at(1), 2) << c.index;
    EXPECT_EQ(gCacheModified, c.counts ? 1 : 0) << c.index;
    EXPECT_EQ(gSetupValueChangeCount - before, c.counts ? 1u : 0u) << c.index;
  }
  // A refused write and a quiet write change neither.
  gCacheModified = 0;
  const UINT32 before = gSetupValueChangeCount;
  // Two ways to be refused: an index equal to the variable count, one past the last entry, and a
  // size of 0 on a valid index.
  EXPECT_EQ(WriteVariableBytes(emu::board::kBoardVariableCount, 0, 2, value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(WriteVariableBytes(2, 0, 0, value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(WriteVariableBytesQuietly(2, 0, 2, value), EFI_SUCCESS);
  EXPECT_EQ(gCacheModified, 0);
  EXPECT_EQ(gSetupValueChangeCount, before);
}

TEST_F(VariableCacheTest, LanguageReadsAsPositionAndAWriteStoresTheCodeAtOnce) {
  Start({{u"PlatformLang", gEfiGlobalVariableGuid, kNvBsRt, Ascii("fr-FR")}});
  LANGUAGE_ENTRY languages[3] = {};
  languages[0].AsciiCode = const_cast<CHAR8 *>("en-US");
  languages[1].AsciiCode = const_cast<CHAR8 *>("fr-FR");
  languages[2].AsciiCode = const_cast<CHAR8 *>("zh-Hans");
  // The table is a local array. TearDown clears the pointer before the engine is cleaned up, so it
  // is not used after this function ends.
  gLanguages = languages;
  gLanguageCount = 3;

  UINT8 position[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // The cache holds the text "fr-FR", but a read yields its position in gLanguages. Position 1
  // read as 4 bytes gives 1, 0, 0, 0, so the 0xEE filling must be overwritten in full.
  ASSERT_EQ(ReadVariableBytes(VAR_INDEX_LANGUAGE, 0, 4, position, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Bytes(position, position + 4), (Bytes{1, 0, 0, 0}));

  // The last entry: stored in "PlatformLang" at once, and read back as its position.
  UINT16 last = 2;
  gCacheModified = 0;
  ASSERT_EQ(WriteVariableBytes(VAR_INDEX_LANGUAGE, 0, 2, &last), EFI_SUCCESS);
  // No SetNvramVariableByIndex call comes before this check: the cache write alone must have put
  // the code into storage.
  EXPECT_EQ(Stored(u"PlatformLang", gEfiGlobalVariableGuid), Ascii("zh-Hans"));
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_LANGUAGE), Ascii("zh-Hans"));
  EXPECT_EQ(gCacheModified, 1);
  UINT16 read = 0;
  ASSERT_EQ(ReadVariableBytes(VAR_INDEX_LANGUAGE, 0, 2, &read, FALSE), EFI_SUCCESS);
  EXPECT_EQ(read, 2);

  // Refused: a position at the count, and a store that storage refuses. Nothing changes.
  struct Refused {
    UINT16 position;
    int failWritesAfter;
    EFI_STATUS expected;
  } refused[] = {{3, -1, EFI_INVALID_PARAMETER}, {0xFFFF, -1, EFI_INVALID_PARAMETER}, {0, 0, EFI_DEVICE_ERROR}};
  // Position 3 equals the language count and is the first one out of range. Position 0 is valid,
  // but with a limit of 0 the next storage write fails, so that case tests that the cache is left
  // alone when the store is refused.
  for (const Refused &c : refused) {
    gCacheModified = 0;
    emu::runtime::FailWriteAfter(c.failWritesAfter);
    UINT16 value = c.position;
    EXPECT_EQ(WriteVariableBytes(VAR_INDEX_LANGUAGE, 0, 2, &value), c.expected) << c.position;
    // Failure injection is switched off at once, so it cannot affect the next case or the cleanup.
    emu::runtime::FailWriteAfter(-1);
    EXPECT_EQ(Stored(u"PlatformLang", gEfiGlobalVariableGuid), Ascii("zh-Hans")) << c.position;
    EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_LANGUAGE), Ascii("zh-Hans")) << c.position;
    EXPECT_EQ(gCacheModified, 0) << c.position;
  }
}

TEST_F(VariableCacheTest, AStorageRefusalLeavesTheEntryReloadedFromStorage) {
  Start({{u"Timeout", gEfiGlobalVariableGuid, kNvBsRt, Bytes{5, 0}}});
  UINT8 edited[2] = {9, 0};
  ASSERT_EQ(WriteVariableBytes(VAR_INDEX_BOOT_TIMEOUT, 0, 2, edited), EFI_SUCCESS);
  ASSERT_EQ(EntryBytes(gVariableCache, VAR_INDEX_BOOT_TIMEOUT), (Bytes{9, 0}));

  // With 0 the very next storage write fails. The cache holds the edited 9 while storage still
  // holds 5, so the two can be told apart afterwards.
  emu::runtime::FailWriteAfter(0);
  EXPECT_EQ(SetNvramVariableByIndex(VAR_INDEX_BOOT_TIMEOUT, edited, 2), EFI_DEVICE_ERROR);
  emu::runtime::FailWriteAfter(-1);
  // The unsaved edit is lost on purpose: after a refusal the cache shows what storage really
  // holds.
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_BOOT_TIMEOUT), (Bytes{5, 0}));

  // An accepted write shows in both; a never-written variable does not reach storage.
  EXPECT_EQ(SetNvramVariableByIndex(VAR_INDEX_BOOT_TIMEOUT, edited, 2), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"Timeout", gEfiGlobalVariableGuid), (Bytes{9, 0}));
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_BOOT_TIMEOUT), (Bytes{9, 0}));
  // The call reports success for a variable that is not kept in storage, so a caller cannot take
  // EFI_SUCCESS as proof that the value was persisted.
  EXPECT_EQ(SetNvramVariableByIndex(9, edited, 2), EFI_SUCCESS);
  EXPECT_FALSE(emu::runtime::Find(u"BootOptionEdit", emu::board::kBoardSetupVariableGuid).has_value());
  EXPECT_EQ(SetNvramVariableByIndex(VAR_INDEX_BOOT_TIMEOUT, nullptr, 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SetNvramVariableByIndex(emu::board::kBoardVariableCount, edited, 2), EFI_INVALID_PARAMETER);
}

TEST_F(VariableCacheTest, InactiveOptionsReadAsTheMarkerAfterABuildOrAReload) {
  Start({{u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt, OrderBytes({1, 2, 3, 4, 7})}});
  // 2 inactive, 4 inactive but hidden, 7 names no loaded option.
  LoadBootOptions({{1, LOAD_OPTION_ACTIVE}, {2, 0}, {3, LOAD_OPTION_ACTIVE}, {4, LOAD_OPTION_HIDDEN}});
  // The first build ran without these options, so the order is converted by building again. Option
  // 2 is inactive and becomes the marker; hidden option 4 and unknown 7 keep their numbers.
  ASSERT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(CachedOrder(), (Order{1, kMarker, 3, 4, 7}));

  UINT8 stored[] = {2, 0, 1, 0};
  // Storage receives the plain numbers 2, 1. The marker appears only in the cached form, so it
  // must not find its way into the stored BootOrder.
  ASSERT_EQ(SetNvramVariableByIndex(VAR_INDEX_BOOT_ORDER, stored, sizeof stored), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"BootOrder", gEfiGlobalVariableGuid), OrderBytes({2, 1}));
  EXPECT_EQ(CachedOrder(), (Order{kMarker, 1}));
}

TEST_F(VariableCacheTest, LegacyGroupsMarkDisabledDevicesOnlyWithinValidGroups) {
  // A group is a 4-byte type, a 2-byte length and then 16-bit entries. The length counts itself
  // and the entries but not the type, so two entries give 2 + 2 * 2 = 6.
  auto group = [](uint32_t type, uint16_t length, const Order &entries) {
    Bytes bytes(6);
    std::memcpy(bytes.data(), &type, 4);
    std::memcpy(bytes.data() + 4, &length, 2);
    Bytes tail = OrderBytes(entries);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  auto join = [](Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The entry 0xFF02 has 0xFF in its high byte and is converted to the marker, while 0x0003 is
  // left as it is.
  const Bytes good = group(2, 6, {0xFF02, 0x0003});
  const Bytes goodConverted = group(2, 6, {kMarker, 0x0003});
  // Conversion stops at the first malformed group and keeps what was done before it. A length of 0
  // therefore leaves even the good group after it unconverted. A length of 10 claims four entries
  // where only one exists, so that group stays raw while the earlier one is converted. Five
  // trailing bytes cannot hold the 6-byte header.
  struct Case {
    const char *what;
    Bytes stored, expected;
  } cases[] = {
      {"two groups", join(good, group(3, 4, {0xFF07})), join(goodConverted, group(3, 4, {kMarker}))},
      {"odd length", group(2, 5, {0xFF02, 0xFF03}), group(2, 5, {0xFF02, 0xFF03})},
      {"length 0", join(group(2, 0, {}), good), join(group(2, 0, {}), good)},
      {"group past the end", join(good, group(3, 10, {0xFF07})), join(goodConverted, group(3, 10, {0xFF07}))},
      {"cut header", join(good, Bytes{1, 0, 0, 0, 0xFF}), join(goodConverted, Bytes{1, 0, 0, 0, 0xFF})},
  };
  Start();
  gDisabledBootValue = kMarker;
  for (const Case &c : cases) {
    emu::runtime::Put(u"LegacyDevOrder", kLegacyOrderGuid, kNvBsRt, c.stored);
    ASSERT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_LEGACY_DEV_ORDER), c.expected) << c.what;
  }
  // A legacy-group edit has no filter yet: refused, nothing changes.
  UINT16 value = 3;
  // Offset 6 is the first entry of the first group, directly after its header. The comparison
  // below uses cases[4] because that was the last value built.
  EXPECT_TRUE(EFI_ERROR(WriteVariableBytes(VAR_INDEX_LEGACY_DEV_ORDER, 6, 2, &value)));
  EXPECT_EQ(EntryBytes(gVariableCache, VAR_INDEX_LEGACY_DEV_ORDER), cases[4].expected);
}

TEST_F(VariableCacheTest, OrderEditsBuildTheWholeNewOrder) {
  constexpr uint16_t M = kMarker;
  // The offset is in bytes, so 2 means the second slot. Disabling the first of 1, 2, 3 removes 1,
  // moves 2 and 3 up and puts the marker last. With 3 hidden and kept apart, the marker goes
  // before it: 2, M, 3. Choosing 3 in the first slot swaps it with 1. Choosing 1 for the marker
  // slot of 1, 2, M moves it there, giving 2, 1, M. The short order 1 is first padded to three
  // slots, one per loaded option.
  struct Case {
    const char *what;
    Order before;
    bool thirdHiddenApart;
    UINTN offset;
    uint16_t chosen;
    Order after;
  } cases[] = {
      {"disable the first", {1, 2, 3}, false, 0, M, {2, 3, M}},
      {"disable before a hidden tail", {1, 2, 3}, true, 0, M, {2, M, 3}},
      {"disable the middle", {1, 2, 3}, false, 2, M, {1, 3, M}},
      {"exchange", {1, 2, 3}, false, 0, 3, {3, 2, 1}},
      {"same value", {1, 2, 3}, false, 2, 2, {1, 2, 3}},
      {"enable one in the order", {1, 2, M}, false, 4, 1, {2, 1, M}},
      {"enable one not in the order", {2, M, M}, false, 2, 3, {2, 3, M}},
      {"enable the last on an earlier slot", {M, 2, 3}, false, 0, 3, {3, 2, M}},
      {"enable a hidden tail option", {1, M, 3}, true, 2, 3, {1, 3, M}},
      {"short cached order padded", {1}, false, 2, 2, {1, 2, M}},
  };
  Start();
  for (const Case &c : cases) {
    LoadBootOptions({{1, LOAD_OPTION_ACTIVE},
                     {2, LOAD_OPTION_ACTIVE},
                     {3, LOAD_OPTION_ACTIVE | (c.thirdHiddenApart ? LOAD_OPTION_HIDDEN : 0u)}});
    gKeepHiddenOptionsApart = c.thirdHiddenApart ? 1 : 0;
    // The starting order is placed in the entry directly, since a normal write would itself be
    // treated as an edit of the order.
    SetCacheEntry(VAR_INDEX_BOOT_ORDER, OrderBytes(c.before));
    UINT16 chosen = c.chosen;
    EXPECT_EQ(WriteVariableBytes(VAR_INDEX_BOOT_ORDER, c.offset, 2, &chosen), EFI_SUCCESS) << c.what;
    EXPECT_EQ(CachedOrder(), c.after) << c.what;
  }
  gKeepHiddenOptionsApart = 0;

  // The driver order edits with the driver options and their own marker.
  BOOT_OPTION drivers[2] = {};
  drivers[0].OptionNumber = 0x10;
  drivers[1].OptionNumber = 0x11;
  gDriverOptions = drivers;
  gDriverOptionCount = 2;
  // The driver marker differs from kMarker, so the result shows that the driver order uses its own
  // value and not the boot one.
  gDisabledDriverValue = 0xFFFE;
  SetCacheEntry(VAR_INDEX_DRIVER_ORDER, OrderBytes({0x10, 0x11}));
  UINT16 disable = 0xFFFE;
  EXPECT_EQ(WriteVariableBytes(VAR_INDEX_DRIVER_ORDER, 0, 2, &disable), EFI_SUCCESS);
  EXPECT_EQ(CachedOrder(VAR_INDEX_DRIVER_ORDER), (Order{0x11, 0xFFFE}));
}

TEST_F(VariableCacheTest, OrderEditsOutsideTheOrderAreRefusedAndChangeNothing) {
  Start();
  LoadBootOptions({{1, LOAD_OPTION_ACTIVE}, {2, LOAD_OPTION_ACTIVE}, {3, LOAD_OPTION_ACTIVE}});
  SetCacheEntry(VAR_INDEX_BOOT_ORDER, OrderBytes({1, 2, 3}));
  // Offset 6 is the first slot past three 2-byte entries. In the last two cases the slot is valid
  // but the value is not: 9 names no loaded option, and 0xFFFF is neither an option nor the
  // current marker 0xFFFD.
  struct Case {
    UINTN offset;
    uint16_t chosen;
  } cases[] = {{6, 1}, {1000, kMarker}, {0, 9}, {0, 0xFFFF}};
  for (const Case &c : cases) {
    gCacheModified = 0;
    UINT16 chosen = c.chosen;
    EXPECT_EQ(WriteVariableBytes(VAR_INDEX_BOOT_ORDER, c.offset, 2, &chosen), EFI_INVALID_PARAMETER) << c.offset;
    EXPECT_EQ(CachedOrder(), (Order{1, 2, 3}));
    EXPECT_EQ(gCacheModified, 0);
  }
  // Without loaded options there is no order to edit.
  gBootOptions = nullptr;
  gBootOptionCount = 0;
  UINT16 chosen = 1;
  EXPECT_EQ(WriteVariableBytes(VAR_INDEX_BOOT_ORDER, 0, 2, &chosen), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CachedOrder(), (Order{1, 2, 3}));
}

TEST_F(VariableCacheTest, SnapshotIsReusedWhileSetupRunsAndFollowsThePageCount) {
  Start({{u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt, OrderBytes({1})},
         {u"DynamicPageCount", emu::board::kBoardSetupVariableGuid, kNvBsRt, Bytes{3, 0}}});
  // The board routes the page count; here it is read from storage like an EFI varstore.
  GetVariableInfo(VAR_INDEX_DYNAMIC_PAGE_COUNT)->Flags |= VARIABLE_FLAG_EFI_VARSTORE;
  // Built again because the flag above was set after driver start. This build also leaves a
  // snapshot holding boot order 1, before storage is changed below.
  ASSERT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(EntryBytes(gVariableCache, VAR_INDEX_DYNAMIC_PAGE_COUNT), (Bytes{3, 0}));
  UINT8 pages[2] = {7, 0};
  ASSERT_EQ(WriteVariableBytesQuietly(VAR_INDEX_DYNAMIC_PAGE_COUNT, 0, 2, pages), EFI_SUCCESS);
  // Storage is changed behind the cache. A boot order of 1 in a copy then means the old snapshot
  // was reused, and 2 means storage was read again.
  emu::runtime::Put(u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt, OrderBytes({2}));

  struct Case {
    UINT64 postStatus;
    Order bootOrder;
  } cases[] = {{POST_STATUS_SETUP_RUNNING, {1}}, {POST_STATUS_LOADED, {2}}};
  for (const Case &c : cases) {
    gPostStatus = c.postStatus;
    VARIABLE_CACHE_ENTRY *copy = nullptr;
    ASSERT_EQ(LoadNvramSnapshot(&copy), EFI_SUCCESS);
    EXPECT_EQ(EntryBytes(copy, VAR_INDEX_BOOT_ORDER), OrderBytes(c.bootOrder)) << c.postStatus;
    // The page count is the working cache's, not the stored one.
    EXPECT_EQ(EntryBytes(copy, VAR_INDEX_DYNAMIC_PAGE_COUNT), (Bytes{7, 0})) << c.postStatus;
    // The caller owns the copied array and the buffers in it, so each round frees its own before
    // asking for the next.
    FreeCacheArray(copy, GetVariableCount());
  }
  gPostStatus = POST_STATUS_LOADED;
  FreeNvramSnapshot();
  EXPECT_EQ(gNvramSnapshot, nullptr);
  EXPECT_EQ(gNvramSnapshotCount, 0u);
}

TEST_F(VariableCacheTest, NeverReadVariablesLiveOnlyInTheWorkingCache) {
  Start();
  UINT8 value[2] = {4, 2};
  ASSERT_EQ(WriteVariableBytes(9, 0, 2, value), EFI_SUCCESS);
  UINTN size = 0;
  VOID *copy = GetNvramVariableByIndex(9, &size);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(size, 2u);
  FreePool(copy);
  // A refresh normally reloads from storage. For this variable storage has nothing to offer, so
  // the refresh must keep the working value instead of emptying it.
  RefreshCachedVariable(9);
  EXPECT_EQ(EntryBytes(gVariableCache, 9), (Bytes{4, 2}));
  // After the teardown the next refresh builds the cache again, without the value.
  CleanupSetupEngine(EFI_SUCCESS);
  RefreshCachedVariable(9);
  ASSERT_NE(gVariableCache, nullptr);
  // The value existed only in the cache that was torn down, so the rebuilt entry is empty, and the
  // lookup below returns null with size 0.
  EXPECT_EQ(gVariableCache[9].Size, 0u);
  EXPECT_EQ(GetNvramVariableByIndex(9, &size), nullptr);
  EXPECT_EQ(size, 0u);

  UINT32 index = 0;
  // The variable is found by its VarStoreId. No record carries the id at first, so the result is
  // null until record 20 is given it.
  EXPECT_EQ(FindSetupChangedVariable(&index), nullptr);
  GetVariableInfo(20)->VarStoreId = SETUP_CHANGED_VARIABLE_ID;
  EXPECT_EQ(FindSetupChangedVariable(&index), GetVariableInfo(20));
  EXPECT_EQ(index, 20u);
}

// Routed variables go through the emulator's Config Routing to the advanced board driver.
TEST_F(VariableCacheTest, RoutedVariableIsReadAndWrittenThroughConfigRouting) {
  // The board drivers may already be installed. The test installs them only if they are absent and
  // at the end removes only what it installed itself.
  const bool installHere = emu::board::BoardDriverHandles().advanced.hiiHandle == nullptr;
  if (installHere) emu::board::InstallBoardDrivers();
  Start();
  // Variable 16 becomes the advanced driver's buffer store.
  VARIABLE_INFO *record = GetVariableInfo(16);
  ASSERT_NE(record, nullptr);
  ASSERT_FALSE(IsDirectVariable(16, record));
  // The name is copied without its terminator. Clearing the field first supplies the zero and
  // removes the rest of a longer old name.
  std::memset(record->Name, 0, sizeof record->Name);
  std::memcpy(record->Name, emu::board::kAdvancedConfigName, 2 * std::char_traits<char16_t>::length(emu::board::kAdvancedConfigName));
  record->VendorGuid = emu::board::kAdvancedConfigGuid;
  record->Size = sizeof(emu::board::AdvancedConfig);
  record->HiiHandle = reinterpret_cast<UINT64>(emu::board::BoardDriverHandles().advanced.hiiHandle);

  RefreshCachedVariable(16);
  EXPECT_EQ(EntryBytes(gVariableCache, 16), emu::board::AdvancedConfigBytes());

  Bytes edited = emu::board::AdvancedConfigBytes();
  // The two bytes form the little-endian value 0x1234. The driver's own configuration must then
  // equal the edited bytes, which shows the write arrived through routing.
  edited[0x1A] = 0x34;
  edited[0x1B] = 0x12;
  ASSERT_EQ(SetNvramVariableByIndex(16, edited.data(), edited.size()), EFI_SUCCESS);
  EXPECT_EQ(emu::board::AdvancedConfigBytes(), edited);
  EXPECT_EQ(EntryBytes(gVariableCache, 16), edited);

  // A refused route leaves the cache showing what the driver still holds.
  Bytes refused = edited;
  refused[4] ^= 1;
  // The changed byte is put into the cache first. Without this the cache would already equal the
  // driver's data, and the reload after the refusal could not be observed.
  ASSERT_EQ(WriteVariableBytes(16, 4, 1, &refused[4]), EFI_SUCCESS);
  emu::board::RefuseNextAdvancedRoute(EFI_ACCESS_DENIED);
  EXPECT_EQ(SetNvramVariableByIndex(16, refused.data(), refused.size()), EFI_ACCESS_DENIED);
  EXPECT_EQ(EntryBytes(gVariableCache, 16), edited);

  // The engine is cleaned up while the drivers behind the routed variable are still installed, and
  // only then are they removed.
  CleanupSetupEngine(EFI_SUCCESS);
  if (installHere) emu::board::UninstallBoardDrivers();
}

TEST_F(VariableCacheTest, ExtendGrowsTheCachesForAVariableAddedAtRunTime) {
  Start({{u"Extra", emu::board::kBoardSetupVariableGuid, kNvBsRt, Bytes{1, 2, 3}}});
  const UINT32 previous = GetVariableCount();
  // The variable list with one more record, an EFI varstore "Extra".
  std::vector<VARIABLE_INFO> records;
  for (UINT32 i = 0; i < previous; ++i) records.push_back(*GetVariableInfo(i));
  records.push_back(setupdata::SetupDataBuilder::MakeVariable(emu::board::kBoardSetupVariableGuid, u"Extra", kNvBsRt,
                                                              VARIABLE_FLAG_EFI_VARSTORE, 3));
  const UINT32 count = static_cast<UINT32>(records.size());
  // The list is a 4-byte count, one 4-byte offset per record, then the records. Offsets are
  // measured from the start of the list, so with n records the first lies at 4 + 4n.
  std::vector<uint8_t> list(4 + 4 * count + sizeof(VARIABLE_INFO) * count);
  std::memcpy(list.data(), &count, 4);
  for (UINT32 i = 0; i < count; ++i) {
    const UINT32 offset = 4 + 4 * count + i * sizeof(VARIABLE_INFO);
    std::memcpy(list.data() + 4 + 4 * i, &offset, 4);
    std::memcpy(list.data() + offset, &records[i], sizeof(VARIABLE_INFO));
  }
  UINT8 *savedList = gVariableList;
  const UINTN savedSize = gVariableListSize;
  gVariableList = list.data();
  gVariableListSize = list.size();

  // Both defaults caches exist, one entry of them holding a value.
  gOptimizedDefaults = static_cast<VARIABLE_CACHE_ENTRY *>(AllocateZeroPool(previous * sizeof(VARIABLE_CACHE_ENTRY)));
  // Both arrays come from the pool and have the old entry count, as ExtendVariableCaches is
  // expected to replace them with longer ones. They are zeroed so that unused entries have null
  // buffers.
  gFailSafeDefaults = static_cast<VARIABLE_CACHE_ENTRY *>(AllocateZeroPool(previous * sizeof(VARIABLE_CACHE_ENTRY)));
  gOptimizedDefaultsCount = gFailSafeDefaultsCount = previous;
  gOptimizedDefaults[2].Buffer = AllocateZeroPool(2);
  gOptimizedDefaults[2].Size = 2;
  // The address is remembered to show that growing the array carries existing buffers over and
  // does not copy or reload their contents.
  VOID *keptWorking = gVariableCache[VAR_INDEX_SETUP].Buffer;

  // A top-level page of the handle without a parent gets the default parent; a pending reopen
  // request is served and cleared.
  const UINT64 handle = 0x4242;
  PAGE_INFO *page = GetPageInfo(2);
  ASSERT_NE(page, nullptr);
  page->HiiHandle = handle;
  page->Flags |= PAGE_FLAG_TOP_LEVEL;
  page->ParentPageIndex = 0;
  gDefaultParentPage = 1;
  gReopenRequest = REOPEN_REQUEST{handle, page->FormId, 1};

  // The second argument is the count before the list grew, so the entries from that index on are
  // the new ones. Here that is the single record "Extra", whose stored bytes 1, 2, 3 must appear
  // in the working cache and in both defaults caches.
  ExtendVariableCaches(reinterpret_cast<EFI_HII_HANDLE>(handle), previous);
  EXPECT_EQ(gVariableCacheCount, count);
  EXPECT_EQ(gOptimizedDefaultsCount, count);
  EXPECT_EQ(gFailSafeDefaultsCount, count);
  EXPECT_EQ(EntryBytes(gVariableCache, previous), (Bytes{1, 2, 3}));
  EXPECT_EQ(EntryBytes(gOptimizedDefaults, previous), (Bytes{1, 2, 3}));
  EXPECT_EQ(EntryBytes(gFailSafeDefaults, previous), (Bytes{1, 2, 3}));
  EXPECT_EQ(gVariableCache[VAR_INDEX_SETUP].Buffer, keptWorking);
  EXPECT_EQ(gOptimizedDefaults[2].Size, 2u);
  EXPECT_EQ(page->ParentPageIndex, 1);
  EXPECT_EQ(gReopenRequest.Pending, 0);

  // Freed with the updated counts, because the arrays are now one entry longer and the old count
  // would miss the buffer of the added entry.
  FreeCacheArray(gOptimizedDefaults, gOptimizedDefaultsCount);
  FreeCacheArray(gFailSafeDefaults, gFailSafeDefaultsCount);
  gOptimizedDefaults = gFailSafeDefaults = nullptr;
  gOptimizedDefaultsCount = gFailSafeDefaultsCount = 0;
  // Cleanup runs while the extended list is still in place, so the record count and the cache
  // length agree. The saved list is restored before the local vector behind the extended one is
  // destroyed.
  CleanupSetupEngine(EFI_SUCCESS);
  gVariableList = savedList;
  gVariableListSize = savedSize;
}

}  // namespace
