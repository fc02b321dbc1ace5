// The setup-password record on the emulated board: which passwords it reports installed, the
// salted hash written for a password and checked against what is typed, and old scrambled slots
// that still verify and are rewritten in the hashed form.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulator/board/BoardSetupData.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "engine/SetupPassword.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/Rng.h"

// Counts the constant-time comparisons that the driver makes, and passes them on to libcrypto.
static int gCryptoMemcmpCalls;
// Length passed to the latest comparison; the tests use it to tell that a whole derived key was
// compared.
static size_t gCryptoMemcmpLastLength;
// The definition carries libcrypto's own symbol name with C linkage, so that calls bound to that
// name arrive here. Both counters are plain statics, so a test resets the call count before the
// step it measures.
extern "C" int CRYPTO_memcmp(const volatile void *a, const volatile void *b, size_t len) {
  using Real = int (*)(const volatile void *, const volatile void *, size_t);
  // RTLD_NEXT looks for the next definition after this one; a plain lookup could return this
  // function and recurse without end. The static keeps the result, so the lookup runs once.
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "CRYPTO_memcmp"));
  ++gCryptoMemcmpCalls;
  gCryptoMemcmpLastLength = len;
  return real(a, b, len);
}

namespace {

constexpr uint32_t kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// A 20-character slot holding Text, zero-padded.
std::vector<CHAR16> SlotText(const std::u16string &text) {
  // The size is in bytes, hence the division: 40 bytes give 20 characters. The copy has no bound
  // of its own, so text may have at most 20 characters.
  std::vector<CHAR16> slot(SETUP_PASSWORD_SLOT_SIZE / 2, 0);
  std::copy(text.begin(), text.end(), slot.begin());
  return slot;
}

// The scramble runs over the whole slot, padding included, so the zero characters after a short
// password are also changed in the returned bytes.
std::vector<uint8_t> LegacySlot(const std::u16string &text) {
  std::vector<CHAR16> slot = SlotText(text);
  EncodePasswordLegacy(slot.data(), SETUP_PASSWORD_SLOT_SIZE);
  std::vector<uint8_t> bytes(SETUP_PASSWORD_SLOT_SIZE);
  std::memcpy(bytes.data(), slot.data(), bytes.size());
  return bytes;
}

// Builds the 81-byte layout: user slot at 0, administrator slot at 40, quiet-boot byte at 80. Each
// slot argument is expected to be 40 bytes long.
std::vector<uint8_t> Record(const std::vector<uint8_t> &user, const std::vector<uint8_t> &admin, uint8_t quiet) {
  std::vector<uint8_t> record(SETUP_PASSWORD_RECORD_SIZE, 0);
  std::copy(user.begin(), user.end(), record.begin());
  std::copy(admin.begin(), admin.end(), record.begin() + SETUP_PASSWORD_SLOT_SIZE);
  record[80] = quiet;
  return record;
}

std::vector<uint8_t> StoredRecord() {
  // An absent variable comes back as an empty vector, so a size check on the result also catches a
  // missing record.
  auto variable = emu::runtime::Find(u"OLMBVXSetup", emu::board::kBoardSetupVariableGuid);
  return variable ? variable->data : std::vector<uint8_t>{};
}

// The board's machine with "OLMBVXSetup" as given (empty: absent) before the driver loads.
class PasswordMachine : public ::testing::Test {
 protected:
  // Starts a fresh machine and puts the record in place before the driver loads. Passing false for
  // rng gives a machine without a firmware random number source.
  void Load(const std::vector<uint8_t> &record, bool rng = true) {
    emu::MachineOptions options;
    options.rng = rng;
    machine_ = std::make_unique<emu::Machine>(options);
    emu::runtime::Erase(u"OLMBVXSetup", emu::board::kBoardSetupVariableGuid);
    if (!record.empty()) emu::runtime::Put(u"OLMBVXSetup", emu::board::kBoardSetupVariableGuid, kNvBsRt, record);
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    // Confirms that the password index leads to the very variable written above; otherwise the
    // tests would change one record and check another.
    VARIABLE_INFO *info = GetVariableInfo(VAR_INDEX_PASSWORDS);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(std::memcmp(&info->VendorGuid, &emu::board::kBoardSetupVariableGuid, sizeof(EFI_GUID)), 0);
    ASSERT_EQ(std::u16string(info->Name), u"OLMBVXSetup");
    // The mark is taken last, so allocations made while the driver loaded are not counted as leaks
    // of the test.
    mark_ = emu::core::PoolMark();
  }
  void TearDown() override {
    // The working cache owns what its reloads allocated; anything else would be a leak.
    FreeVariableCache();
    // Tests that skip do so before Load and have no machine, hence the null check.
    if (machine_) EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
  }
  std::unique_ptr<emu::Machine> machine_;
  uint64_t mark_ = 0;
};

// --- Installed passwords -----------------------------------------------------------------------

struct RecordCase {
  const char *name;
  std::vector<uint8_t> record;  // empty: no variable
  UINT32 installed;
  const char *report;  // the debug report expected, or null
};

// Lets GoogleTest print a failing case by its name instead of dumping the bytes of the structure.
void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.name; }

class PasswordRecordStates : public PasswordMachine, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(PasswordRecordStates, GetInstalledPasswordsReportsEachSlot) {
  const RecordCase &c = GetParam();
  Load(c.record);
  EXPECT_EQ(GetInstalledPasswords(), c.installed);
  // With a report, that text must be in the trace. Without one, the trace must hold no damage
  // report about the record at all.
  if (c.report != nullptr) EXPECT_TRUE(emu::TraceContains(c.report));
  else EXPECT_FALSE(emu::TraceContains("password record of"));
}

// Works in both directions: from 81 bytes, size 80 drops the quiet-boot byte, while size 82
// appends one byte of 0x5A.
std::vector<uint8_t> Truncated(std::vector<uint8_t> record, size_t size) {
  record.resize(size, 0x5A);
  return record;
}

// A slot in the old scrambled form is enough here, because the installed check asks only whether a
// slot is set.
const std::vector<uint8_t> kSet = LegacySlot(u"PASS");
const std::vector<uint8_t> kUnset(SETUP_PASSWORD_SLOT_SIZE, 0);

// The two damaged cases sit one byte either side of the valid 81: 80 is 0x50 and 82 is 0x52, as
// the reports print them. Their slots are all zero, so reading them as a normal record would
// report no password.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordRecordStates,
    ::testing::Values(RecordCase{"Absent", {}, 0, nullptr},
                      RecordCase{"NoPassword", Record(kUnset, kUnset, 1), 0, nullptr},
                      RecordCase{"UserOnly", Record(kSet, kUnset, 0), PASSWORD_INSTALLED_USER, nullptr},
                      RecordCase{"AdminOnly", Record(kUnset, kSet, 0), PASSWORD_INSTALLED_ADMIN, nullptr},
                      RecordCase{"Both", Record(kSet, kSet, 0), PASSWORD_INSTALLED_USER | PASSWORD_INSTALLED_ADMIN, nullptr},
                      // A damaged record must not open setup: it counts as both set.
                      RecordCase{"ShortAllZero", Truncated(Record(kUnset, kUnset, 0), 80), 3,
                                 "password record of 0x0050 bytes is damaged"},
                      RecordCase{"LongAllZero", Truncated(Record(kUnset, kUnset, 0), 82), 3,
                                 "password record of 0x0052 bytes is damaged"}),
    [](const ::testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

TEST_F(PasswordMachine, DamagedRecordVerifiesNothing) {
  Load(Truncated(Record(kUnset, kUnset, 0), 80));
  // In a valid record an empty slot matches empty text, so this refusal must come from the wrong
  // record size.
  EXPECT_FALSE(VerifySetupPassword(SETUP_PASSWORD_USER, u"", 0));
  std::vector<CHAR16> typed = SlotText(u"PASS");
  EXPECT_FALSE(VerifySetupPassword(SETUP_PASSWORD_ADMIN, typed.data(), SETUP_PASSWORD_SLOT_SIZE));
}

// --- The hashed form ---------------------------------------------------------------------------

TEST_F(PasswordMachine, HashedSlotRoundTrip) {
  // The skip comes before Load, so TearDown finds no machine and leaves out its leak check.
  if (SETUP_PASSWORD_LEGACY_ENCODING) GTEST_SKIP() << "this build writes the old scrambled form";
  Load(Record(kUnset, kUnset, 0));
  std::vector<CHAR16> typed = SlotText(u"Secret-9");
  // For a password that is not empty the result is a new pool buffer and the typed text stays
  // usable, which is why the same input can be encoded twice. The caller frees each result.
  CHAR16 *first = EncodePasswordCopy(typed.data(), SETUP_PASSWORD_SLOT_SIZE);
  CHAR16 *second = EncodePasswordCopy(typed.data(), SETUP_PASSWORD_SLOT_SIZE);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, typed.data());
  const auto *a = reinterpret_cast<const SETUP_PASSWORD_HASH_SLOT *>(first);
  const auto *b = reinterpret_cast<const SETUP_PASSWORD_HASH_SLOT *>(second);
  EXPECT_TRUE(IsHashedPasswordSlot(reinterpret_cast<const UINT8 *>(first)));
  EXPECT_EQ(a->Iterations, SETUP_PASSWORD_ITERATIONS);
  // A fresh salt each time, so equal passwords do not give equal slots.
  EXPECT_NE(std::memcmp(a->Salt, b->Salt, sizeof a->Salt), 0);
  EXPECT_NE(std::memcmp(a->Hash, b->Hash, sizeof a->Hash), 0);
  // The typed text is nowhere in the slot.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(first), 20).find(u"Secret"), std::u16string::npos);

  // Case is folded, so three spellings match. The others differ in the last character, lack one,
  // have one too many or are empty, so a comparison of the common prefix alone would fail here.
  struct {
    std::u16string typed;
    bool match;
  } checks[] = {{u"Secret-9", true}, {u"SECRET-9", true}, {u"secret-9", true},
                {u"Secret-8", false}, {u"Secret-", false}, {u"Secret-99", false}, {u"", false}};
  for (const auto &check : checks) {
    std::vector<CHAR16> text = SlotText(check.typed);
    gCryptoMemcmpCalls = 0;
    // Starts as TRUE so that the check below proves VerifyPasswordSlot writes FALSE itself, for
    // mismatches as well as matches.
    BOOLEAN legacy = TRUE;
    EXPECT_EQ(VerifyPasswordSlot(reinterpret_cast<const UINT8 *>(first), text.data(), SETUP_PASSWORD_SLOT_SIZE,
                                 &legacy) != FALSE,
              check.match)
        << std::string(check.typed.begin(), check.typed.end());
    EXPECT_FALSE(legacy);
    // Empty text is left out, since the test makes no demand on how that refusal is reached.
    if (!check.typed.empty()) {
      // The derived keys are compared in constant time.
      EXPECT_EQ(gCryptoMemcmpCalls, 1);
      EXPECT_EQ(gCryptoMemcmpLastLength, static_cast<size_t>(SETUP_PASSWORD_HASH_SIZE));
    }
  }
  // Both copies come from the pool and would count as live allocations in TearDown.
  FreePool(first);
  FreePool(second);
}

TEST_F(PasswordMachine, EncodingEdgesNeverLeaveAnOpenSlot) {
  if (SETUP_PASSWORD_LEGACY_ENCODING) GTEST_SKIP() << "this build writes the old scrambled form";
  Load(Record(kUnset, kUnset, 0));
  // An empty password is returned as it is and an empty slot matches only the empty text.
  CHAR16 empty[20] = {};
  // The result is the input pointer itself, here a stack array, so callers must compare the
  // pointers before freeing.
  EXPECT_EQ(EncodePasswordCopy(empty, sizeof empty), empty);
  std::vector<CHAR16> typed = SlotText(u"X");
  EXPECT_TRUE(VerifyPasswordSlot(kUnset.data(), empty, sizeof empty, nullptr));
  EXPECT_FALSE(VerifyPasswordSlot(kUnset.data(), typed.data(), SETUP_PASSWORD_SLOT_SIZE, nullptr));

  // A buffer too short for the hashed form is left set but unusable, never all zero.
  CHAR16 shortBuffer[4] = {'A', 'B', 'C', 0};
  // Four characters are 8 bytes, far less than the 40 that a slot needs. The failure still
  // overwrites the typed text, so a caller that ignores the status stores neither the plain
  // password nor an empty slot.
  EXPECT_EQ(EncodePassword(shortBuffer, sizeof shortBuffer), EFI_BUFFER_TOO_SMALL);
  for (CHAR16 c : shortBuffer) EXPECT_EQ(c, 0xFFFF);

  // A longer buffer keeps only the slot; the rest is cleared.
  std::vector<CHAR16> longBuffer(30, 'Q');
  // The zero at index 10 ends the password after ten characters. The Q characters behind it must
  // not count, which the check with exactly ten of them confirms.
  longBuffer[10] = 0;
  EXPECT_EQ(EncodePassword(longBuffer.data(), longBuffer.size() * 2), EFI_SUCCESS);
  // The slot takes indexes 0 to 19, so 20 to 29 of the 30 characters must be zero.
  for (size_t i = SETUP_PASSWORD_SLOT_SIZE / 2; i < longBuffer.size(); ++i) EXPECT_EQ(longBuffer[i], 0) << i;
  std::vector<CHAR16> ten = SlotText(u"QQQQQQQQQQ");
  EXPECT_TRUE(VerifyPasswordSlot(reinterpret_cast<const UINT8 *>(longBuffer.data()), ten.data(),
                                 SETUP_PASSWORD_SLOT_SIZE, nullptr));

  // A slot whose iteration count was tampered with beyond the bound matches nothing.
  auto *slot = reinterpret_cast<SETUP_PASSWORD_HASH_SLOT *>(longBuffer.data());
  // The text is the one that verified just above; only the count in the slot has changed, to one
  // more than the allowed maximum.
  slot->Iterations = SETUP_PASSWORD_MAX_ITERATIONS + 1;
  EXPECT_FALSE(VerifyPasswordSlot(reinterpret_cast<const UINT8 *>(slot), ten.data(), SETUP_PASSWORD_SLOT_SIZE,
                                  nullptr));
}

// A firmware RNG that answers with one byte over and over.
EFI_STATUS EFIAPI PatternRng(EFI_RNG_PROTOCOL *, EFI_RNG_ALGORITHM *, UINTN Length, UINT8 *Value) {
  // A constant answer makes the salt predictable, so the test can recognise it in the slot.
  std::memset(Value, 0x5A, Length);
  return EFI_SUCCESS;
}

TEST_F(PasswordMachine, SaltsComeFromTheFirmwaresRngAndWithoutOneNoPasswordIsStored) {
  if (SETUP_PASSWORD_LEGACY_ENCODING) GTEST_SKIP() << "this build writes the old scrambled form";
  Load(Record(kUnset, kUnset, 0), false);
  std::vector<CHAR16> slot = SlotText(u"Secret-9");
  // With no random source there can be no salt, so encoding fails and fills the slot with 0xFFFF.
  EXPECT_EQ(EncodePassword(slot.data(), SETUP_PASSWORD_SLOT_SIZE), EFI_NOT_FOUND);
  for (CHAR16 c : slot) EXPECT_EQ(c, 0xFFFF);   // set and matched by nothing

  EFI_RNG_PROTOCOL rng = {nullptr, PatternRng};
  // A null handle asks the firmware to create a new one for the protocol.
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &gEfiRngProtocolGuid, EFI_NATIVE_INTERFACE, &rng), EFI_SUCCESS);
  // The failed call destroyed the typed text in this buffer, so it is filled again before the
  // second attempt.
  slot = SlotText(u"Secret-9");
  EXPECT_EQ(EncodePassword(slot.data(), SETUP_PASSWORD_SLOT_SIZE), EFI_SUCCESS);
  const auto *hashed = reinterpret_cast<const SETUP_PASSWORD_HASH_SLOT *>(slot.data());
  // The salt must be exactly the bytes that PatternRng returned, which shows that they are used as
  // delivered.
  EXPECT_EQ(std::vector<uint8_t>(hashed->Salt, hashed->Salt + sizeof hashed->Salt),
            std::vector<uint8_t>(SETUP_PASSWORD_SALT_SIZE, 0x5A));
  std::vector<CHAR16> typed = SlotText(u"Secret-9");
  EXPECT_TRUE(VerifyPasswordSlot(reinterpret_cast<const UINT8 *>(slot.data()), typed.data(), SETUP_PASSWORD_SLOT_SIZE,
                                 nullptr));
  // The protocol structure lives on this test's stack, so it has to be withdrawn before the
  // function returns.
  gBS->UninstallProtocolInterface(handle, &gEfiRngProtocolGuid, &rng);
}

// --- The old scrambled form --------------------------------------------------------------------

TEST(SetupPasswordLegacy, ScrambleFoldsCaseAndDependsOnPositionOnly) {
  std::vector<CHAR16> lower = SlotText(u"abc1");
  std::vector<CHAR16> upper = SlotText(u"ABC1");
  EncodePasswordLegacy(lower.data(), SETUP_PASSWORD_SLOT_SIZE);
  EncodePasswordLegacy(upper.data(), SETUP_PASSWORD_SLOT_SIZE);
  EXPECT_EQ(lower, upper);
  // Character j is XORed with j * key.
  EXPECT_EQ(upper[0], (CHAR16)('A' ^ SETUP_PASSWORD_LEGACY_KEY));
  // Position 19 is padding, and zero XORed with 20 times the key leaves just that product, cut to
  // 16 bits.
  EXPECT_EQ(upper[19], (CHAR16)((20 * SETUP_PASSWORD_LEGACY_KEY) & 0xFFFF));
  std::vector<CHAR16> shorter = SlotText(u"ABC1");
  // A length of 8 bytes covers four characters. They come out as in the full slot, so the length
  // does not affect the result, and the fifth character is untouched.
  EncodePasswordLegacy(shorter.data(), 8);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.begin() + 4, upper.begin()));
  EXPECT_EQ(shorter[4], 0);
}

TEST_F(PasswordMachine, LegacySlotVerifiesAndIsRewrittenHashed) {
  if (SETUP_PASSWORD_LEGACY_ENCODING) GTEST_SKIP() << "this build writes the old scrambled form";
  const std::vector<uint8_t> user = LegacySlot(u"USER1");
  Load(Record(user, LegacySlot(u"BOSS"), 1));

  // The failed attempt comes first, while both slots are still scrambled, so that a rewrite
  // without a match would show in storage.
  std::vector<CHAR16> wrong = SlotText(u"boss2");
  EXPECT_FALSE(VerifySetupPassword(SETUP_PASSWORD_ADMIN, wrong.data(), SETUP_PASSWORD_SLOT_SIZE));
  EXPECT_EQ(StoredRecord(), Record(user, LegacySlot(u"BOSS"), 1)) << "a failed check rewrites nothing";

  // Lower-case text must open the slot made from BOSS, since case is folded before comparing.
  std::vector<CHAR16> typed = SlotText(u"boss");
  ASSERT_TRUE(VerifySetupPassword(SETUP_PASSWORD_ADMIN, typed.data(), SETUP_PASSWORD_SLOT_SIZE));
  std::vector<uint8_t> stored = StoredRecord();
  ASSERT_EQ(stored.size(), static_cast<size_t>(SETUP_PASSWORD_RECORD_SIZE));
  // The administrator slot starts at byte 40; only the slot that was verified changes form.
  EXPECT_TRUE(IsHashedPasswordSlot(stored.data() + SETUP_PASSWORD_SLOT_SIZE));
  EXPECT_TRUE(std::equal(user.begin(), user.end(), stored.begin())) << "the other slot stays as it was";
  EXPECT_EQ(stored[80], 1);

  // The working copy shows the new slot too, and the password still opens it.
  UINTN size = 0;
  // Returns a pool copy that the caller owns, so it is freed after the comparison.
  auto *cached = static_cast<UINT8 *>(CopyCachedVariable(VAR_INDEX_PASSWORDS, &size));
  ASSERT_EQ(size, static_cast<UINTN>(SETUP_PASSWORD_RECORD_SIZE));
  EXPECT_EQ(std::memcmp(cached, stored.data(), SETUP_PASSWORD_RECORD_SIZE), 0);
  FreePool(cached);
  // The same text is checked again, this time against the hashed slot, so the rewrite must have
  // kept the password.
  EXPECT_TRUE(VerifySetupPassword(SETUP_PASSWORD_ADMIN, typed.data(), SETUP_PASSWORD_SLOT_SIZE));
  EXPECT_FALSE(VerifySetupPassword(SETUP_PASSWORD_ADMIN, wrong.data(), SETUP_PASSWORD_SLOT_SIZE));
  // The record now mixes forms, a scrambled user slot and a hashed administrator slot, and both
  // still count as installed.
  EXPECT_EQ(GetInstalledPasswords(), PASSWORD_INSTALLED_USER | PASSWORD_INSTALLED_ADMIN);
}

}  // namespace

namespace {

// At POST the working cache may not exist yet: storage alone is rewritten and no cache is built.
TEST_F(PasswordMachine, LegacySlotMigratesWithoutWorkingCache) {
  if (SETUP_PASSWORD_LEGACY_ENCODING) GTEST_SKIP() << "this build writes the old scrambled form";
  Load(Record(LegacySlot(u"USER1"), kUnset, 0));
  // Loading can leave a working cache behind, so it is dropped to get the state the test needs.
  // TearDown frees it again, which must be harmless when there is none.
  FreeVariableCache();
  std::vector<CHAR16> typed = SlotText(u"user1");
  ASSERT_TRUE(VerifySetupPassword(SETUP_PASSWORD_USER, typed.data(), SETUP_PASSWORD_SLOT_SIZE));
  // Verification must have read the record from storage without leaving a cache behind.
  EXPECT_EQ(gVariableCache, nullptr);
  std::vector<uint8_t> stored = StoredRecord();
  ASSERT_EQ(stored.size(), static_cast<size_t>(SETUP_PASSWORD_RECORD_SIZE));
  EXPECT_TRUE(IsHashedPasswordSlot(stored.data()));
  // With no cache, the second check works from the rewritten record, so it proves that the stored
  // hash is usable.
  EXPECT_TRUE(VerifySetupPassword(SETUP_PASSWORD_USER, typed.data(), SETUP_PASSWORD_SLOT_SIZE));
}

}  // namespace
