// The board's platform "Setup" kept consistent before a save (CSM with Secure Boot) and after
// defaults (the TPM's own settings and PCR banks), on the emulated board with its platform
// settings form set.
#include "tests/post/BoardHooksFixture.h"

#include "engine/NamedEvents.h"
#include "engine/SaveFlows.h"

namespace boardtest {
namespace {

constexpr EFI_GUID kDefaultBootOrderGuid = {0x45CF35F6, 0x0D6E, 0x4D04, {0x85, 0x6A, 0x03, 0x70, 0xA5, 0xB1, 0x6F, 0x53}};
constexpr EFI_GUID kDefaultLegacyDevOrderGuid = {0x3C4EAD08, 0x45AE, 0x4315, {0x8D, 0x15, 0xA6, 0x0E, 0xAA, 0x8C, 0xAF, 0x69}};

// The first five fields set up NVRAM and the cache, the last three say what the save must leave.
// In the state byte 1 is CSM on and 2 is off; request 0 leaves the choice to Secure Boot.
struct CsmCase {
  const char *name;
  uint8_t storedState;   // byte 432 in NVRAM when the front end is built
  uint8_t request;       // byte 431 in the cache
  uint8_t secureBoot;    // "SecureBootSetup" byte 0
  bool forceCsm;         // "ForceCsmEnable" exists
  uint8_t savedState;    // byte 432 after the save
  bool dependentsSet;    // bytes 437-441 = 0, 5, 5, 2, 5
  bool defaultOrdersDeleted;
};

class CsmDefaults : public BoardHooksTest, public ::testing::WithParamInterface<CsmCase> {};

TEST_P(CsmDefaults, AreAppliedToTheCacheAndSavedWithIt) {
  const CsmCase &c = GetParam();
  Bytes stored = emu::board::DefaultPlatformSetup();
  stored[SETUP_CSM_STATE_OFFSET] = c.storedState;
  // The stored state has to be in NVRAM before the refresh below, which brings it into the cache
  // that the test then edits.
  emu::runtime::Put(u"Setup", gBoardPlatformSetupGuid, 7, stored);
  if (c.forceCsm) emu::runtime::Put(u"ForceCsmEnable", gBoardPlatformSetupGuid, 7, {1});
  emu::runtime::Put(u"VgaNotFoundFlag", gBoardPlatformSetupGuid, 7, {1});
  // Both default orders exist in every case, so a missing one after the save can only have been
  // deleted.
  emu::runtime::Put(u"DefaultBootOrder", kDefaultBootOrderGuid, 7, {0, 0});
  emu::runtime::Put(u"DefaultLegacyDevOrder", kDefaultLegacyDevOrderGuid, 7, {2, 0});
  RefreshCachedVariable(setupIndex_);
  // 9 is not among the values the save may write here (0, 5, 5, 2, 5), so dependents left alone
  // still read as five nines.
  for (size_t i = 0; i < SETUP_CSM_DEPENDENTS_COUNT; ++i) SetCachedSetup(SETUP_CSM_DEPENDENTS_OFFSET + i, 9);
  SetCachedSetup(SETUP_CSM_REQUEST_OFFSET, c.request);
  SetCachedSecureBoot(c.secureBoot);

  // The front end's build: the CSM handler, then the board services it looks up at save.
  InitCsmSetupState();
  InstallBoardServicesProtocol();
  // Checked ahead of the save: the flag must already be gone once the build is done.
  EXPECT_FALSE(Stored(u"VgaNotFoundFlag", gBoardPlatformSetupGuid));
  ASSERT_TRUE(SaveAllChanges());

  Bytes saved = *Stored(u"Setup", gBoardPlatformSetupGuid);
  EXPECT_EQ(saved[SETUP_CSM_STATE_OFFSET], c.savedState);
  const Bytes dependents(saved.begin() + SETUP_CSM_DEPENDENTS_OFFSET,
                         saved.begin() + SETUP_CSM_DEPENDENTS_OFFSET + SETUP_CSM_DEPENDENTS_COUNT);
  const Bytes expected = c.dependentsSet ? Bytes{0, 5, 5, 2, 5} : Bytes{9, 9, 9, 9, 9};
  EXPECT_EQ(dependents, expected);
  EXPECT_EQ(!Stored(u"DefaultBootOrder", kDefaultBootOrderGuid), c.defaultOrdersDeleted);
  EXPECT_EQ(!Stored(u"DefaultLegacyDevOrder", kDefaultLegacyDevOrderGuid), c.defaultOrdersDeleted);
}

// The first and last rows differ only in "ForceCsmEnable": with Secure Boot on and request 0 the
// state is 2, and the variable turns it into 1. The third row takes request 2 over the stored 1
// and leaves the dependents and both orders alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsmDefaults,
    ::testing::Values(CsmCase{"SecureBootOnAutoTurnsCsmOff", 2, 0, 1, false, 2, true, false},
                      CsmCase{"SecureBootOffAutoTurnsCsmOnAndDropsTheDefaultOrders", 2, 0, 0, false, 1, true, true},
                      CsmCase{"AChosenCsmStateIsTaken", 1, 2, 1, false, 2, false, false},
                      CsmCase{"ForcedCsmWinsOverSecureBoot", 2, 0, 1, true, 1, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BoardHooksTest, EachFrontEndBuildLeavesOneBeforeSaveNotification) {
  InstallBoardServicesProtocol();
  // Counted after the board services are installed, so that the difference below comes from
  // InitCsmSetupState alone. If each build kept its own event, three builds would give events + 3.
  const size_t events = emu::core::LiveEventCount();
  InitCsmSetupState();
  InitCsmSetupState();
  InitCsmSetupState();
  EXPECT_EQ(emu::core::LiveEventCount(), events + 1);
  SetCachedSetup(SETUP_CSM_REQUEST_OFFSET, 0);
  SetCachedSecureBoot(1);
  SignalNamedEvent(&gBeforeSaveEventGuid);
  EXPECT_EQ(CachedSetup(SETUP_CSM_STATE_OFFSET), 2);
  // Applied once: the notification closed itself.
  EXPECT_EQ(emu::core::LiveEventCount(), events);
}

TEST_F(BoardHooksTest, WithoutTheBoardServicesTheSaveLeavesCsmAsItIs) {
  // 7 is neither on (1) nor off (2), so a state computed by the handler could not be mistaken for
  // the untouched one.
  SetCachedSetup(SETUP_CSM_STATE_OFFSET, 7);
  InitCsmSetupState();
  SignalNamedEvent(&gBeforeSaveEventGuid);
  EXPECT_EQ(CachedSetup(SETUP_CSM_STATE_OFFSET), 7);
}

struct TpmCase {
  const char *name;
  uint8_t tpmEnabled;     // Setup byte 40
  uint8_t tpmRegister;    // the byte at 0xFED40000
  uint8_t absentFlag;     // Setup byte 18 afterwards
};

class TpmValues : public BoardHooksTest, public ::testing::WithParamInterface<TpmCase> {};

TEST_P(TpmValues, FollowTheTpmRecordAndThePcrBitmap) {
  const TpmCase &c = GetParam();
  TPM_SETTINGS_RECORD &record = emu::board::TpmSettings();
  // Each byte carries its own index, so a copied value tells where it came from: Setup byte 20
  // must read 0x40 + 19 = 0x53.
  for (size_t i = 0; i < sizeof record.Settings; ++i) record.Settings[i] = static_cast<uint8_t>(0x40 + i);
  record.PcrBanks = 0x1B;   // bits 0, 1, 3, 4
  Bytes pcr(20, 0);
  pcr[0] = 0x15;            // bits 0, 2, 4
  emu::runtime::Put(u"PCRBitmap", {0x70FFF0FF, 0xA543, 0x45B9, {0x8B, 0xE3, 0x1B, 0xDB, 0x90, 0x41, 0x20, 0x80}}, 7, pcr);
  emu::board::SetMmioByte(0xFED40000, c.tpmRegister);
  SetCachedSetup(SETUP_TPM_ENABLED_OFFSET, c.tpmEnabled);
  // Cleared after the cache writes above, so that a 1 at the end belongs to ApplyTpmSetupValues.
  gCacheModified = 0;

  ApplyTpmSetupValues();

  // Setup byte <- TPM record byte.
  const std::pair<size_t, size_t> copied[] = {{20, 19}, {17, 3}, {9, 4},   {16, 8},  {10, 9}, {11, 10},
                                              {12, 11}, {14, 12}, {15, 13}, {19, 14}, {25, 23}};
  for (auto [setup, byte] : copied) EXPECT_EQ(CachedSetup(setup), 0x40 + byte) << "Setup byte " << setup;
  EXPECT_EQ(CachedSetup(18), c.absentFlag);
  // Each bank byte keeps its bit in place: 0x15 gives 1, 0, 4, 0, 0x10.
  const uint8_t pcrBanks[] = {0x01, 0x00, 0x04, 0x00, 0x10};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(CachedSetup(28 + i), pcrBanks[i]) << "Setup byte " << 28 + i;
  // These follow 0x1B from the record: bits 0, 1 and 3 keep their place (1, 2, 8), bit 2 is clear,
  // and bit 4 gives 1 instead of 0x10.
  const uint8_t features[] = {1, 2, 0, 8, 1};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(CachedSetup(33 + i), features[i]) << "Setup byte " << 33 + i;
  EXPECT_EQ(gCacheModified, 1) << "the writes are tracked as the user's";
}

// A register reading 0xFF sets the absent flag only while the TPM is enabled, which is why the
// last row expects 0.
INSTANTIATE_TEST_SUITE_P(Cases, TpmValues,
                         ::testing::Values(TpmCase{"TpmAnswers", 1, 0xA1, 0}, TpmCase{"NoTpmBehindItsRegisters", 1, 0xFF, 1},
                                           TpmCase{"TpmSwitchedOff", 0, 0xFF, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boardtest
