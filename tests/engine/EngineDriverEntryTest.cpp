// The driver's start on the emulated machine: the setup-data section search, the protocols on
// the post-services handle, the console notifications, and failed entries that leave nothing
// allocated behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/FormBrowser.h"
#include "engine/Globals.h"
#include "engine/ModuleEntry.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/FormBrowser2.h"
#include "post/ConsoleStartup.h"
#include "post/PostFlow.h"
#include "post/PostServices.h"
#include "textui/ScreenBuffer.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace {

// SmallSetupData stamps this GUID into the header, the variables and the form set, so a test that
// finds it in gSetupDataHeader knows the driver mapped the section given to the machine.
constexpr EFI_GUID kOwnFormSet = {0x0BADF00D, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};
constexpr EFI_GUID kOtherSubType = {0x12345678, 0x9ABC, 0xDEF0, {1, 1, 2, 2, 3, 3, 4, 4}};

// Builds the smallest image these tests need: two variables, one page and one form set. The
// default tokens 7, 8 and 9 all differ from the 3, 4 and 22 that the driver writes over them, so a
// check of the application record fails if the writing is skipped.
std::vector<uint8_t> SmallSetupData(uint16_t title = 7, uint16_t header = 8, uint16_t third = 9) {
  setupdata::SetupDataBuilder builder;
  builder.SetFormSetGuid(kOwnFormSet);
  builder.SetApplicationTokens(title, header, third);
  builder.AddVariable(kOwnFormSet, u"Setup", 7, VARIABLE_FLAG_EFI_VARSTORE, 16);
  builder.AddVariable(kOwnFormSet, u"PlatformLang", 7, 0, 6);
  // The empty page is needed: a page list with no root page is refused as corrupt.
  builder.AddPage(setupdata::PageSpec{});
  builder.AddFormSet(kOwnFormSet);
  return builder.Build();
}

// Compares GUIDs as 16 raw bytes, and gives false for a handle that carries no protocols.
bool HasProtocol(EFI_HANDLE handle, const EFI_GUID &guid) {
  auto protocols = emu::core::ProtocolsOnHandle(handle);
  return std::any_of(protocols.begin(), protocols.end(),
                     [&](const EFI_GUID &g) { return std::memcmp(&g, &guid, sizeof guid) == 0; });
}

// Loads the driver and checks that a failed entry leaves no pool allocation and no protocol of
// the driver behind.
EFI_STATUS LoadExpectingCleanFailure(emu::Machine &machine) {
  // The mark is taken after the machine is built, so only what LoadDriver itself allocates counts
  // as left behind.
  const uint64_t mark = emu::core::PoolMark();
  EFI_STATUS status = machine.LoadDriver();
  // EXPECT is used here because a gtest ASSERT returns without a value and so cannot stand in a
  // function that returns a status. The caller still gets the status and compares it with the one
  // it expects.
  EXPECT_TRUE(EFI_ERROR(status));
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u) << emu::core::DescribeLivePool(mark);
  EXPECT_TRUE(emu::core::HandlesWithProtocol(gPostServicesProtocolGuid).empty());
  EXPECT_TRUE(emu::core::HandlesWithProtocol(gLogoInvalidateProtocolGuid).empty());
  return status;
}

TEST(EngineDriverEntry, GoodEntryInstallsThreeProtocolsOnOneHandleAndWatchesTheConsoles) {
  emu::MachineOptions options;
  options.setupData = SmallSetupData();
  emu::Machine machine(options);
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);

  // The count is asserted before handles[0] is read, since an empty list would make the next lines
  // index past its end.
  auto handles = emu::core::HandlesWithProtocol(gPostServicesProtocolGuid);
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0], gPostServicesHandle);
  // The addresses are compared, so the installed interfaces must be the driver's own globals and
  // not copies of them.
  EXPECT_EQ(emu::core::FindInterface(handles[0], gEfiFormBrowser2ProtocolGuid), &gFormBrowser2);
  EXPECT_EQ(emu::core::FindInterface(handles[0], gLogoInvalidateProtocolGuid), &gLogoInvalidate);
  // The consoles were there at load, so the text POST screen is already prepared.
  EXPECT_EQ(gPostStatus, (UINT32)POST_STATUS_TEXT_SCREEN);
  EXPECT_NE(gEngineHiiHandle, nullptr);

  // The compiled data is mapped from the section and the tokens are forced.
  EXPECT_EQ(std::memcmp(&gSetupDataHeader->FormSetGuid, &kOwnFormSet, sizeof(EFI_GUID)), 0);
  // SmallSetupData gave 7, 8 and 9 here; all three fields must now hold the forced values.
  EXPECT_EQ(gApplicationRecord->PageTitleToken, 3);
  EXPECT_EQ(gApplicationRecord->HeaderLineToken, 4);
  EXPECT_EQ(gApplicationRecord->ThirdTextToken, 22);
  EXPECT_EQ(GetVariableCount(), 2u);
  // The cache has one entry for each of the two variables in the image.
  EXPECT_EQ(gVariableCacheCount, 2u);
  EXPECT_NE(gProgressBarState, nullptr);

  // Five arrival notifications, each signalled once: the consoles already present arrived.
  for (UINTN i = 0; i < CONSOLE_NOTIFY_RECORD_COUNT; ++i) {
    EXPECT_NE(gConsoleNotifyRecords[i]->Event, nullptr) << i;
    EXPECT_NE(gConsoleNotifyRecords[i]->Registration, nullptr) << i;
  }
  // Each bit is tested by itself, so the mask may hold other consoles' bits without failing the
  // test.
  EXPECT_NE(gConsoleArrivalMask & CONSOLE_BIT_TEXT_OUTPUT, 0u);
  EXPECT_NE(gConsoleArrivalMask & CONSOLE_BIT_TEXT_INPUT, 0u);

  // SendForm reaches the setup entry, which answers that graphics is not ready.
  EFI_HII_HANDLE hii = gEngineHiiHandle;
  EXPECT_EQ(gFormBrowser2.SendForm(&gFormBrowser2, &hii, 1, nullptr, 0, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(gFormBrowser2.SendForm(&gFormBrowser2, nullptr, 0, nullptr, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // Both refused calls must leave the flag at 0, the one that got as far as the setup entry as
  // well as the one stopped at its arguments.
  EXPECT_EQ(gInSetup, 0);

  // The engine's teardown frees the cache; the tables stay mapped.
  EXPECT_EQ(CleanupSetupEngine(EFI_ABORTED), EFI_ABORTED);
  EXPECT_EQ(gVariableCache, nullptr);
  EXPECT_EQ(GetVariableCount(), 2u);
}

// ForceApplicationTokens returns how many fields it wrote. With 3, 9 and 22 only the middle one
// differs, so the first call writes 4 and returns 1, and the second finds nothing to change and
// returns 0. The function works on a bare record, so no machine is started.
TEST(EngineDriverEntry, ApplicationTokensAreWrittenOnlyWhereTheyDiffer) {
  SETUP_APPLICATION_RECORD record{};
  record.PageTitleToken = 3;
  record.HeaderLineToken = 9;
  record.ThirdTextToken = 22;
  EXPECT_EQ(ForceApplicationTokens(&record), 1u);
  EXPECT_EQ(record.HeaderLineToken, 4);
  EXPECT_EQ(ForceApplicationTokens(&record), 0u);
}

TEST(EngineDriverEntry, SectionSearchTakesTheFirstMatchingSubTypeWhateverItsInstance) {
  emu::MachineOptions options;
  options.setupData = SmallSetupData();
  // The two foreign sections have different sizes, so that a leftover buffer of either one can be
  // told by its length in the pool listing.
  options.extraSections = {{kOtherSubType, std::vector<uint8_t>(333, 0xEE)}, {kOtherSubType, std::vector<uint8_t>(77, 1)}};
  emu::Machine machine(options);
  const uint64_t mark = emu::core::PoolMark();
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  // The size counts the subtype GUID in front of the data: 16 bytes plus the image.
  EXPECT_EQ(gSetupDataSectionSize, sizeof(EFI_GUID) + options.setupData.size());
  EXPECT_EQ(std::memcmp(&gSetupDataHeader->FormSetGuid, &kOwnFormSet, sizeof(EFI_GUID)), 0);
  // The two foreign sections were freed again: none of the live buffers holds their bytes.
  EXPECT_GT(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u);
  // Leaks are looked for by size: 333 + 16 = 349 and 77 + 16 = 93. The space before each number
  // keeps 93 from matching the tail of a longer one such as 1093.
  const std::string live = emu::core::DescribeLivePool(mark);
  EXPECT_EQ(live.find(" 349 bytes"), std::string::npos) << live;
  EXPECT_EQ(live.find(" 93 bytes"), std::string::npos) << live;
}

TEST(EngineDriverEntry, NoSetupDataSectionFailsWithTheLastReadsStatus) {
  emu::MachineOptions options;
  options.omitSetupDataSection = true;
  // One foreign section is present, so the search reads a section that does not match before it
  // runs out. The status expected below is that of the read that found no more.
  options.extraSections = {{kOtherSubType, std::vector<uint8_t>(24, 0)}};
  emu::Machine machine(options);
  EXPECT_EQ(LoadExpectingCleanFailure(machine), EFI_NOT_FOUND);
  EXPECT_EQ(gSetupData, nullptr);
}

TEST(EngineDriverEntry, MissingConfigRoutingFailsAfterThePackageListWasRegistered) {
  emu::MachineOptions options;
  options.configRouting = false;
  emu::Machine machine(options);
  EXPECT_EQ(LoadExpectingCleanFailure(machine), EFI_NOT_FOUND);
  // A handle that is set shows how far the entry got: the failure came after registration, while
  // the helper has already checked that no pool block was left.
  EXPECT_NE(gEngineHiiHandle, nullptr);
  EXPECT_EQ(gScreenBuffer, nullptr);
}

TEST(EngineDriverEntry, CorruptSetupDataFailsCleanly) {
  const auto good = SmallSetupData();
  std::vector<std::vector<uint8_t>> corrupted;
  corrupted.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 30));  // shorter than a header
  auto pagesOut = good;
  // The image's size is the smallest offset that lies outside it, so a bounds check that is off by
  // one would let it through.
  const uint32_t past = static_cast<uint32_t>(good.size());
  std::memcpy(pagesOut.data() + offsetof(SETUP_DATA_HEADER, PageListOffset), &past, 4);
  corrupted.push_back(pagesOut);
  auto variablesOut = good;
  std::memcpy(variablesOut.data() + offsetof(SETUP_DATA_HEADER, VariableListOffset), &past, 4);
  corrupted.push_back(variablesOut);
  // Each image gets a machine of its own, so no case starts from what the one before it left.
  for (const auto &data : corrupted) {
    emu::MachineOptions options;
    options.setupData = data;
    emu::Machine machine(options);
    EXPECT_EQ(LoadExpectingCleanFailure(machine), EFI_VOLUME_CORRUPTED);
    EXPECT_EQ(gSetupDataHeader, nullptr);
  }
}

// Runs on the emulated board's own setup data.
TEST(EngineDriverEntry, EarlierFormBrowserIsReplacedByOurs) {
  emu::MachineOptions options;
  options.foreignFormBrowser = true;
  emu::Machine machine(options);
  // Makes sure the foreign browser is really there before the load; without it the checks below
  // would pass with nothing to replace.
  ASSERT_NE(emu::core::FindInterface(machine.ForeignFormBrowserHandle(), gEfiFormBrowser2ProtocolGuid), nullptr);
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  auto handles = emu::core::HandlesWithProtocol(gEfiFormBrowser2ProtocolGuid);
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0], gPostServicesHandle);
  // The old handle must have lost the protocol, so a lookup by GUID can find only the driver's
  // browser.
  EXPECT_FALSE(HasProtocol(machine.ForeignFormBrowserHandle(), gEfiFormBrowser2ProtocolGuid));
  EXPECT_TRUE(HasProtocol(gPostServicesHandle, gPostServicesProtocolGuid));
}

}  // namespace
