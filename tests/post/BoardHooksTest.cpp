// The board hooks that reach hardware, the legacy region and the boot path, on the emulated
// board: the CMOS flag's port sequence and the fixed-MTRR accesses as the register file records
// them, the ACPI and SMBIOS hand-over, a legacy boot retried over its group, the OS boot
// manager before a BootOrder boot, the counters and flags, and the promoted setup pages.
#include "tests/post/BoardHooksFixture.h"

#include <algorithm>

#include "emulator/board/BoardAcpiEntryPoints.h"
#include "emulator/board/BoardBootOptions.h"
#include "emulator/board/BoardLegacyBios.h"
#include "emulator/core/RunEnd.h"
#include "emulator/storage/BootImages.h"
#include "platform/Guid/GlobalVariable.h"
#include "post/BootOptions.h"
#include "post/PostFlowRun.h"
#include "tests/support/SmallSetupMachine.h"

namespace boardtest {
namespace {

using emu::board::HardwareAccess;
using emu::board::HardwareAccessKind;
using Kind = HardwareAccessKind;

// The seed 0x07 has bits 0 to 2 set, so the expected 0x05 proves that the hook reads the byte,
// drops bit 1 alone and writes the rest back.
TEST_F(BoardHooksTest, TheCmosFlagIsClearedThroughTheExtendedBank) {
  emu::board::SetCmosExtended(0x84, 0x07);
  // Cleared after the seeding: the vectors are compared whole, so an extra, missing or reordered
  // access fails the test.
  emu::board::ClearHardwareAccessLog();
  InvokeHook(HOOK_BEFORE_SYSTEM_RESET, nullptr);
  EXPECT_EQ(emu::board::HardwareAccessLog(), (std::vector<HardwareAccess>{
                                                 {Kind::kIoWrite, 0x72, 0x84},
                                                 {Kind::kIoRead, 0x73, 0x07},
                                                 {Kind::kIoWrite, 0x73, 0x05},
                                             }));
  EXPECT_EQ(emu::board::CmosExtended(0x84), 0x05);
}

// The legacy copy of the RSDP is wiped before a legacy boot when CSM is the only way left.
class LegacyRegion : public BoardHooksTest {
 protected:
  // The order matters: the hand-over comes first because it sets the address and size of the copy,
  // then the variable is stored, and the log is emptied last so that it holds the accesses of the
  // wipe alone.
  void HandOverAndMarkLegacy() {
    ReportAcpiRegions();
    ASSERT_NE(gLegacyRsdpCopyAddress, 0u);
    Bytes setup = emu::board::DefaultPlatformSetup();
    // One byte of the full default image changes, so the stored variable keeps its normal size.
    setup[SETUP_CSM_STATE_OFFSET] = 1;
    emu::runtime::Put(u"Setup", gBoardPlatformSetupGuid, 7, setup);
    emu::board::ClearHardwareAccessLog();
  }
  // An empty range would satisfy all_of, hence the separate check that there are bytes to look at.
  bool CopyIsZero() const {
    Bytes copy = emu::board::LegacyRegionBytes(gLegacyRsdpCopyAddress, gLegacyRsdpCopySize);
    return !copy.empty() && std::all_of(copy.begin(), copy.end(), [](uint8_t b) { return b == 0; });
  }
};

TEST_F(LegacyRegion, IsOpenedByTheFixedMtrrsThroughThePlatformSequence) {
  // With the service unable to unlock the region, the hook has to fall back on the MTRRs.
  emu::board::InstallPlatformServices({.legacyRegionUnlock = false});
  HandOverAndMarkLegacy();
  InvokeHook(HOOK_BEFORE_LEGACY_BOOT, nullptr);
  EXPECT_TRUE(CopyIsZero());
  const uint64_t syscfg = emu::board::kPowerOnSyscfg;
  // Bits 18 and 19 are added (0xC0000) for as long as the range registers are being written; each
  // pass then puts the saved value back.
  const uint64_t open = syscfg | (3ull << 18);
  const uint64_t rom = emu::board::kPowerOnLegacyRegionMtrr;
  // A fixed-range MTRR holds eight one-byte fields, so 0x18 is repeated eight times. Registers
  // 0x26C to 0x26F cover 0xE0000 to 0xFFFFF in 4 KB steps.
  const uint64_t dram = 0x1818181818181818ull;
  const unsigned cpus = emu::board::kBoardProcessorCount;
  // Two passes, each bracketed by an update begin and end carrying the processor count. The first
  // saves all five registers and opens the region; the second reads only 0xC0010010 again and
  // restores the range values saved by the first. The wipe has to fall between them, while the
  // region takes writes.
  EXPECT_EQ(emu::board::HardwareAccessLog(),
            (std::vector<HardwareAccess>{
                {Kind::kMsrRead, 0xC0010010, syscfg}, {Kind::kMsrRead, 0x26E, rom},     {Kind::kMsrRead, 0x26F, rom},
                {Kind::kMsrRead, 0x26C, rom},         {Kind::kMsrRead, 0x26D, rom},     {Kind::kMtrrUpdateBegin, cpus, 0},
                {Kind::kMsrWrite, 0xC0010010, open},  {Kind::kMsrWrite, 0x26E, dram},   {Kind::kMsrWrite, 0x26F, dram},
                {Kind::kMsrWrite, 0x26C, dram},       {Kind::kMsrWrite, 0x26D, dram},   {Kind::kMsrWrite, 0xC0010010, syscfg},
                {Kind::kMtrrUpdateEnd, cpus, 0},      {Kind::kMsrRead, 0xC0010010, syscfg}, {Kind::kMtrrUpdateBegin, cpus, 0},
                {Kind::kMsrWrite, 0xC0010010, open},  {Kind::kMsrWrite, 0x26E, rom},    {Kind::kMsrWrite, 0x26F, rom},
                {Kind::kMsrWrite, 0x26C, rom},        {Kind::kMsrWrite, 0x26D, rom},    {Kind::kMsrWrite, 0xC0010010, syscfg},
                {Kind::kMtrrUpdateEnd, cpus, 0},
            }));
  EXPECT_EQ(emu::board::Msr(0x26C), rom);
}

// Here the platform services are the default ones. One unlock must be matched by one lock, and the
// region must end locked, or later code could still write to it.
TEST_F(LegacyRegion, IsOpenedByTheServiceWhenItCanAndNoMtrrIsTouched) {
  HandOverAndMarkLegacy();
  ClearRegionBeforeLegacyBoot();
  EXPECT_TRUE(CopyIsZero());
  EXPECT_TRUE(emu::board::HardwareAccessLog().empty());
  EXPECT_EQ(emu::board::PlatformCalls().unlocks, 1u);
  EXPECT_EQ(emu::board::PlatformCalls().locks, 1u);
  EXPECT_FALSE(emu::board::LegacyRegionUnlocked());
}

// The "Setup" variable is left as the board stores it, so the hand-over is the same as in the
// other tests and only the CSM state differs.
TEST_F(LegacyRegion, StaysWhileUefiBootsAreStillPossible) {
  ReportAcpiRegions();
  ClearRegionBeforeLegacyBoot();   // the stored CSM state is 2
  EXPECT_FALSE(CopyIsZero());
}

// One hand-over: the inputs, then the RSDP length expected from them. Revision 0 has the 20-byte
// structure, revision 2 the 36-byte one, and -1 stands for a board without ACPI.
struct AcpiCase {
  const char *name;
  int revision;
  bool exitFlag;
  size_t rsdpBytes;   // 0: nothing handed over
};

class AcpiHandOver : public BoardHooksTest, public ::testing::WithParamInterface<AcpiCase> {
  // Called from SetUp, when the parameter is already available; Start then turns the platform
  // forms on by itself.
  emu::MachineOptions MachineOptions() override {
    emu::MachineOptions options;
    options.acpiRsdpRevision = GetParam().revision;
    return options;
  }
};

TEST_P(AcpiHandOver, CopiesTheEntryPointsAsLongAsTheyAre) {
  const AcpiCase &c = GetParam();
  // Stored after the driver has loaded and before the hook runs, so the hook must look the flag up
  // at boot time.
  if (c.exitFlag) emu::runtime::Put(u"Exitflag", gLegacyRegionServiceProtocolGuid, 7, {1});
  InvokeHook(HOOK_BEFORE_EFI_BOOT, nullptr);
  const auto &blocks = emu::board::LegacyRegionBlocks();
  // A skipped hand-over leaves no block at all, not even the SMBIOS one; returning here also keeps
  // the indexing below within bounds.
  if (c.rsdpBytes == 0) {
    EXPECT_TRUE(blocks.empty());
    return;
  }
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].bytes, emu::board::BoardRsdpBytes());
  EXPECT_EQ(blocks[0].bytes.size(), c.rsdpBytes);
  // Legacy systems search for the RSDP on 16-byte boundaries, so a copy at any other address would
  // not be found.
  EXPECT_EQ(blocks[0].address % 16, 0u);
  EXPECT_EQ(blocks[1].bytes, (Bytes{'I', 'F', 'E', '$', 0}));
  const auto *smbios = reinterpret_cast<const uint8_t *>(emu::board::BoardSmbiosEntryPoint());
  // 31 bytes (0x1F) is the length of the 32-bit SMBIOS entry point.
  EXPECT_EQ(blocks[2].bytes, Bytes(smbios, smbios + 31));
  // The wipe before a legacy boot depends on this size: a fixed 36 would overrun a 20-byte copy.
  EXPECT_EQ(gLegacyRsdpCopySize, c.rsdpBytes);
}

// Revision 0 ends at a guard page: reading 36 bytes of it would fault.
INSTANTIATE_TEST_SUITE_P(Cases, AcpiHandOver,
                         ::testing::Values(AcpiCase{"Revision2", 2, false, 36}, AcpiCase{"Revision0", 0, false, 20},
                                           AcpiCase{"ExitFlagSet", 2, true, 0}, AcpiCase{"NoAcpi", -1, false, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BoardHooksTest, ALegacyBootIsRetriedOverTheThreeDevicesOfItsGroup) {
  // A third hard disk in the BBS table and in the hard-disk group of "LegacyDevOrder".
  BBS_TABLE *bbs = emu::board::BbsTable();
  // Slot 3 becomes a twin of the existing hard disk; the last index in the group stored below
  // refers to it.
  bbs[3] = bbs[emu::board::kBbsLegacyHardDisk];
  emu::runtime::Put(u"LegacyDevOrder", emu::board::kLegacyDevOrderGuid, 7, {2, 0, 0, 0, 8, 0, 0, 0, 1, 0, 3, 0});
  emu::runtime::Put(u"LastBoot", {0xB540A530, 0x6978, 0x4DA7, {0x91, 0xCB, 0x72, 0x07, 0xD7, 0x64, 0xD2, 0x62}}, 7, {1});
  // The options are loaded after both the table and the order variable are in place. The device
  // count is checked first because the number of launches expected below rests on it.
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(FindBootOption(3)->DeviceCount, 3u);
  // Each launch fails and returns, which is what lets the retry reach the next device.
  emu::board::SetLegacyBootResult(EFI_NOT_FOUND);
  emu::ClearTrace();
  BootByOptionNumber(3, nullptr, 0);
  size_t launches = 0;
  // rfind with position 0 matches only at the start of the line, and the comparison adds 1 or 0 to
  // the count.
  for (const std::string &line : emu::TraceLines()) launches += line.rfind("boot: legacy BBS(", 0) == 0;
  EXPECT_EQ(launches, 3u) << "the first try and two more";
  EXPECT_FALSE(Stored(u"LastBoot", {0xB540A530, 0x6978, 0x4DA7, {0x91, 0xCB, 0x72, 0x07, 0xD7, 0x64, 0xD2, 0x62}}));
  // Takes the forced result off again, so that it does not stay set for later boots.
  emu::board::SetLegacyBootResult(std::nullopt);
}

// ---- The OS boot manager before a BootOrder boot ----

struct BootManagerCase {
  const char *name;
  std::u16string directory;
  bool bootOrderLaunch;
  bool pickedFromMenu;
  bool started;
};

class BootManager : public BoardHooksTest, public ::testing::WithParamInterface<BootManagerCase> {};

TEST_P(BootManager, StartsOnlyFromASafeDirectoryBeforeANormalBoot) {
  const BootManagerCase &c = GetParam();
  BOOT_MANAGER_RECORD &record = emu::board::BootManagerRecord();
  record.Enabled = 1;
  // The record is packed: its name is written byte-wise.
  std::u16string name(BOOT_MANAGER_DIRECTORY_CHARS, u'A');
  // The filler after the name is not zero: "Microsoft" takes indexes 0 to 8, the terminator index
  // 9, and 'A' the rest, so code that reads past the terminator gets a wrong path. A name that
  // fills the whole field gets no terminator, which is the "Unterminated" case.
  name.replace(0, c.directory.size(), c.directory);
  if (c.directory.size() < BOOT_MANAGER_DIRECTORY_CHARS) name[c.directory.size()] = 0;
  std::memcpy(reinterpret_cast<uint8_t *>(&record) + offsetof(BOOT_MANAGER_RECORD, Directory), name.data(),
              sizeof record.Directory);
  emu::storage::SetDefaultBootResult(EFI_SUCCESS);
  EFI_HANDLE marker = nullptr;
  // Only the presence of the protocol counts, so its interface is null; the null handle makes the
  // call create a new one.
  if (c.pickedFromMenu) gBS->InstallProtocolInterface(&marker, &gBootListLaunchGuid, EFI_NATIVE_INTERFACE, nullptr);
  gBootOrderLaunch = c.bootOrderLaunch;
  LaunchWindowsBootManager();
  // A global flag: lowered before the checks, since the ones below can leave the test early.
  gBootOrderLaunch = FALSE;
  const auto &started = emu::storage::StartedImages();
  if (!c.started) {
    EXPECT_TRUE(started.empty());
    return;
  }
  ASSERT_EQ(started.size(), 1u) << "the system disk only: the USB stick is removable";
  EXPECT_NE(started[0].path.find("Sata(0x0"), std::string::npos);
  EXPECT_NE(started[0].path.find("\\EFI\\Microsoft\\Boot\\bootmgfw.efi"), std::string::npos);
  EXPECT_TRUE(emu::TraceContains("install {3677770F-EFB2-43B2-B8AE-B302E9604882}"));
}

// Only the first case starts the boot manager. Each of the others changes exactly one input of it,
// so a failure points at the condition that was missed.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootManager,
    ::testing::Values(BootManagerCase{"BootOrderBoot", u"Microsoft", true, false, true},
                      BootManagerCase{"BootNextOrAnotherRoad", u"Microsoft", false, false, false},
                      BootManagerCase{"PickedInTheBootMenu", u"Microsoft", true, true, false},
                      BootManagerCase{"NoSuchDirectory", u"Other", true, false, false},
                      BootManagerCase{"ParentDirectory", u"..", true, false, false},
                      BootManagerCase{"TwoComponents", u"Microsoft\\Boot", true, false, false},
                      BootManagerCase{"Unterminated", std::u16string(BOOT_MANAGER_DIRECTORY_CHARS, u'M'), true, false,
                                      false},
                      BootManagerCase{"Empty", u"", true, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Counters, flags and the platform's protocols ----

TEST_F(BoardHooksTest, CountersFlagsAndPlatformCallsFollowTheirHooks) {
  const EFI_GUID countGuid = {0x81C76078, 0xBFDE, 0x4368, {0x97, 0x90, 0x57, 0x09, 0x14, 0xC0, 0x1A, 0x65}};
  const EFI_GUID bootMenuGuid = {0xB540A530, 0x6978, 0x4DA7, {0x91, 0xCB, 0x72, 0x07, 0xD7, 0x64, 0xD2, 0x62}};
  // A missing counter counts as zero: the first save stores 1 as four little-endian bytes, the
  // second 2.
  EXPECT_FALSE(Stored(u"SetUpdateCountVar", countGuid));
  AfterSaveChangesHook();
  EXPECT_EQ(*Stored(u"SetUpdateCountVar", countGuid), (Bytes{1, 0, 0, 0}));
  AfterSaveChangesHook();
  EXPECT_EQ(*Stored(u"SetUpdateCountVar", countGuid), (Bytes{2, 0, 0, 0}));
  // 7 is non-volatile, boot-service and runtime access together, so the count survives a reset.
  EXPECT_EQ(emu::runtime::Find(u"SetUpdateCountVar", countGuid)->attributes, 7u);

  BootMenuSelectionHook();
  auto marker = emu::runtime::Find(u"BbsPopupCalled", bootMenuGuid);
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->data, (Bytes{0xAA, 0x55, 0xAA, 0x55}));
  // Without the non-volatile and runtime bits the marker is gone after a reset and cannot be seen
  // once boot services end.
  EXPECT_EQ(marker->attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);

  // A copy, because the counters move on while the four hooks run; each hook must raise its own
  // counter by exactly one.
  const emu::board::PlatformServiceCalls before = emu::board::PlatformCalls();
  CheckPostKeyHook(nullptr, nullptr);
  BeforeSetupHook();
  BeforeEfiBootHook();
  AfterEfiBootHook();
  const emu::board::PlatformServiceCalls &after = emu::board::PlatformCalls();
  EXPECT_EQ(after.initPolls, before.initPolls + 1);
  EXPECT_EQ(after.beforeSetup, before.beforeSetup + 1);
  EXPECT_EQ(after.beforeEfiBoot, before.beforeEfiBoot + 1);
  EXPECT_EQ(after.afterEfiBoot, before.afterEfiBoot + 1);

  // 0xEE is a value neither output can take (at most 0x0F and 1), so an output left unwritten
  // shows up. A register value of 0xA5, for example, would give 5 and 1.
  UINT8 nibble = 0xEE, bit7 = 0xEE;
  EXPECT_EQ(ReadPlatformRegisterByte(&nibble, &bit7), EFI_SUCCESS);
  EXPECT_EQ(nibble, emu::board::kBoardIdRegisterValue & 0x0F);
  EXPECT_EQ(bit7, emu::board::kBoardIdRegisterValue >> 7);
}

TEST_F(BoardHooksTest, APendingResetOfAnotherDriverHappensAtTheLogo) {
  PerformPendingReset();   // nothing pending
  emu::board::PendingReset() = {1, EfiResetWarm};
  // A reset does not return to its caller: the emulator ends the run by throwing, and the kind and
  // code tell which reset was asked for.
  try {
    PerformPendingReset();
    ADD_FAILURE() << "the reset came back";
  } catch (const emu::RunEnded &end) {
    EXPECT_EQ(end.kind, emu::RunEnded::kReset);
    EXPECT_EQ(end.code, EfiResetWarm);
  }
  // The request is already taken back when the exception arrives, so the same reset would not be
  // repeated at the next call.
  EXPECT_EQ(emu::board::PendingReset().Pending, 0);
}

// ---- Setup pages promoted before the front end builds its pages ----

constexpr EFI_GUID kSetupFormSet = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};

// Builds a package list with one form set whose forms each hold a single subtitle. The string
// table is added last, when every string has its number.
Bytes FormSetWithForms(const EFI_GUID &guid, const std::vector<EFI_FORM_ID> &forms, uint32_t listNumber) {
  tools::StringTable strings;
  tools::IfrBuilder b;
  b.FormSet(guid, strings.Add("Forms"), strings.Add("Forms"));
  for (EFI_FORM_ID id : forms) b.Form(id, strings.Add("Form")).Subtitle(strings.Add("Item")).EndScope();
  EFI_GUID listGuid = kPlatformListGuid;
  // Gives each list its own GUID, since two lists in one machine would otherwise share
  // kPlatformListGuid.
  listGuid.Data1 += listNumber;
  tools::PackageListBuilder list(listGuid);
  list.AddForms(b.Finish());
  list.AddStrings(strings);
  return list.Build();
}

TEST(SetupPages, TheBoardsFormsHangUnderTheRootOrBecomeTopLevelPages) {
  emu::MachineOptions options = testsupport::SmallSetupMachineOptions();
  options.extraPackageLists = {FormSetWithForms(kSetupFormSet, {0x2711, 0x2713, 0x2719, 0x2800}, 1),
                               FormSetWithForms(kPlatformFormSetGuid, {0, 1}, 2)};
  emu::Machine machine(options);
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  // Pages are found by form set GUID and form number, so the test does not depend on the order in
  // which the form sets were parsed.
  auto page = [](const EFI_GUID &guid, EFI_FORM_ID form) -> PAGE_INFO * {
    for (uint32_t i = 0; i < GetPageCount(); ++i) {
      PAGE_INFO *p = GetPageInfo(i);
      FORMSET_GUID_INFO *formSet = p != nullptr ? GetFormSetGuidInfo(p->FormSetGuidIndex) : nullptr;
      if (formSet != nullptr && p->FormId == form && std::memcmp(&formSet->Guid, &guid, sizeof guid) == 0) return p;
    }
    return nullptr;
  };
  struct Row {
    const EFI_GUID &guid;
    EFI_FORM_ID form;
    uint16_t parent;
    uint32_t flags;
  };
  // Three outcomes: 0x2711 and the platform's form 0 are hidden but keep their parent, 0x2713 and
  // 0x2719 move to parent 0, and 0x2800 and the platform's form 1 stay untouched.
  const Row rows[] = {
      {kSetupFormSet, 0x2711, 5, PAGE_FLAG_HIDDEN},        {kSetupFormSet, 0x2713, 0, PAGE_FLAG_TOP_LEVEL},
      {kSetupFormSet, 0x2719, 0, PAGE_FLAG_TOP_LEVEL},     {kSetupFormSet, 0x2800, 5, PAGE_FLAG_TOP_LEVEL},
      {kPlatformFormSetGuid, 0, 5, PAGE_FLAG_HIDDEN},      {kPlatformFormSetGuid, 1, 5, PAGE_FLAG_TOP_LEVEL},
  };
  for (const Row &row : rows) {
    PAGE_INFO *p = page(row.guid, row.form);
    ASSERT_NE(p, nullptr) << row.form;
    // Every page starts from the same parent and flags, so each difference found afterwards comes
    // from the hook.
    p->ParentPageIndex = 5;
    p->Flags = PAGE_FLAG_TOP_LEVEL;
  }
  InvokeHook(HOOK_ADJUST_SETUP_ITEMS, nullptr);
  for (const Row &row : rows) {
    PAGE_INFO p;   // the records are packed: read a copy
    std::memcpy(&p, page(row.guid, row.form), sizeof p);
    EXPECT_EQ(p.ParentPageIndex, row.parent) << "form " << row.form;
    EXPECT_EQ(p.Flags, row.flags) << "form " << row.form;
  }
  EXPECT_FALSE(gTopLevelFormList.Installed) << "the board has no hidden-form-set groups";
  // The parsed state is freed while the machine still exists; the machine itself goes at the end
  // of the scope.
  testsupport::FreeParsedEngineState();
}

TEST(TopLevelFormList, TakesTheGroupOfTheBootFlowElseTheDefaultGroupOnce) {
  emu::Machine machine(testsupport::SmallSetupMachineOptions());
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  // In a row that opens a group the value is the boot flow the group is for; in the rows after it,
  // a form number.
  auto row = [](const EFI_GUID &guid, uint16_t value) {
    BOARD_FORM_ROW r{};
    r.FormSetGuid = guid;
    r.FormId = value;
    return r;
  };
  const BOARD_FORM_ROW table[] = {row(gHiddenFormSetGroupGuid, 0), row(kSetupFormSet, 0x2711), row(kSetupFormSet, 0x2712),
                                  row(gHiddenFormSetGroupGuid, 3), row(kSetupFormSet, 0x2721),   BOARD_FORM_ROW{}};
  // Copies the numbers out before the rows are freed, then resets the hook state so that the next
  // build can fill the list again.
  auto forms = [] {
    std::vector<uint16_t> ids;
    for (UINTN i = 0; i < gTopLevelFormList.Count; ++i) ids.push_back(gTopLevelFormList.Rows[i].FormId);
    FreePool(const_cast<TOP_LEVEL_FORM_ROW *>(gTopLevelFormList.Rows));
    ResetBoardHookState();
    return ids;
  };
  BuildTopLevelFormList(table, 3);
  EXPECT_EQ(forms(), (std::vector<uint16_t>{0x2721}));
  // No group is marked 5, so the group marked 0 serves as the default.
  BuildTopLevelFormList(table, 5);
  EXPECT_EQ(forms(), (std::vector<uint16_t>{0x2711, 0x2712}));
  BuildTopLevelFormList(table, 0);
  // The list still holds the group taken for flow 0, so this call must not replace it with 0x2721.
  BuildTopLevelFormList(table, 3);   // filled once
  EXPECT_EQ(forms(), (std::vector<uint16_t>{0x2711, 0x2712}));
  const BOARD_FORM_ROW empty[] = {BOARD_FORM_ROW{}};
  // A table with nothing but its zero end row installs no list, so there are no rows to free.
  BuildTopLevelFormList(empty, 3);
  EXPECT_FALSE(gTopLevelFormList.Installed);
}

}  // namespace
}  // namespace boardtest
