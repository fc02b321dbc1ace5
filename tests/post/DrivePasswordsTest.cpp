// Drive passwords on the emulated board's secured SATA disks: the prompt at POST, the protocol's
// password buffer, setting and clearing passwords for the setup pages with the kept password,
// the "IDESecDev" record, and the list that the drive driver can read.
#include <deque>

#include "emulator/storage/DriveSecurity.h"
#include "engine/FormBrowser.h"
#include "engine/HiiStrings.h"
#include "platform/Ifr.h"
#include "post/DrivePasswords.h"
#include "post/PasswordBox.h"
#include "tests/post/PasswordFixture.h"

namespace pwtest {
namespace {

using emu::storage::DriveSecuritySpec;
using emu::storage::FindDriveSecurity;

// The text is a drive index, then options after a colon, as in "0:user=DiskPw,level=maximum". A
// bad text fails the test through EXPECT, since ASSERT cannot be used in a function that returns a
// value, and a default spec lets the caller go on.
DriveSecuritySpec Drive(const std::string &text) {
  std::string error;
  auto spec = emu::storage::ParseDriveSecuritySpec(text, &error);
  EXPECT_TRUE(spec.has_value()) << error;
  return spec.value_or(DriveSecuritySpec{});
}

emu::MachineOptions WithDrives(std::vector<std::string> specs) {
  emu::MachineOptions options;
  for (const std::string &s : specs) options.driveSecurity.push_back(Drive(s));
  return options;
}

// The text comes back in a pool buffer that this function has to free, so it is copied out first.
std::u16string DriveText(EFI_STRING_ID token) {
  CHAR16 *text = GetHiiString(ENGINE_STRINGS_HANDLE, token, nullptr);
  std::u16string out = text != nullptr ? std::u16string(text) : u"";
  FreePool(text);
  return out;
}

// --- At POST -----------------------------------------------------------------------------------

struct UnlockCase {
  const char *name;
  std::string drive;
  // From the second try on, an <Enter> comes before the next password to dismiss the message about
  // the refused one.
  std::vector<Batch> keys;
  const char16_t *shownFirst;  // on the screen when the first keys are typed
  bool unlocked;
  bool withMaster;
  unsigned refused;     // refused unlocks the drive counted
  bool reportedLocked;  // token 157 and the error code
};

// GoogleTest finds this through the parameter's namespace and prints the case name in its messages
// instead of the struct's raw bytes.
void PrintTo(const UnlockCase &c, std::ostream *os) { *os << c.name; }

class DriveUnlockAtPost : public PasswordMachine, public ::testing::WithParamInterface<UnlockCase> {};

const Batch kDismiss = {"<Enter>"};

TEST_P(DriveUnlockAtPost, AsksTheUserThenTheMasterPassword) {
  const UnlockCase &c = GetParam();
  // Drops the fixture's machine first. Otherwise the assignment below would build the new machine
  // while the old one still exists.
  machine_ = nullptr;
  bool shown = false;
  emu::MachineOptions options = WithDrives({c.drive});
  machine_ = std::make_unique<emu::Machine>(options);
  // The look at the screen is scheduled before the driver is loaded, because the prompt opens and
  // closes inside LoadDriver and would be gone by the time that returns.
  At(99'000'000ull, [&] { shown = emu::console::ScreenContains(c.shownFirst); });
  Type(c.keys);
  // Starts as an error, so a run that stops before LoadDriver returns cannot pass for a success.
  EFI_STATUS status = EFI_NOT_STARTED;
  Run([&] { status = machine_->LoadDriver(); });
  ASSERT_EQ(ended_, -1);
  ASSERT_EQ(status, EFI_SUCCESS);

  EXPECT_TRUE(shown) << "not on screen: "
                     << std::string(c.shownFirst, c.shownFirst + std::char_traits<char16_t>::length(c.shownFirst));
  auto drive = FindDriveSecurity(0);
  ASSERT_TRUE(drive.has_value());
  // The lock is checked on the emulated drive here and in the driver's own list below, so the two
  // cannot disagree unnoticed.
  EXPECT_EQ(drive->locked, !c.unlocked);
  EXPECT_EQ(drive->failedAttempts, c.refused);
  ASSERT_EQ(gSecuredDriveCount, 1u);
  EXPECT_EQ(gSecuredDrives[0].Locked, c.unlocked ? 0 : 1);
  EXPECT_EQ(gSecuredDrives[0].UnlockedWithMaster, c.withMaster ? 1 : 0);
  EXPECT_EQ(gSecuredDrives[0].AskedAtPost, 1);
  EXPECT_EQ(TraceCount("status: error 0x03051004 type 0x80000002"), c.reportedLocked ? 1u : 0u);
  EXPECT_TRUE(Signalled(gDrivePromptOpenedEventGuid));
  EXPECT_TRUE(Signalled(gDrivePromptClosedEventGuid));
  // Asked once per boot: a later announcement asks nothing.
  emu::ClearTrace();
  Run([] { UnlockDrivesAtPost(); });
  // The answer comes from the trace, which was cleared above. Without that, the prompt during the
  // driver's load would still count.
  EXPECT_FALSE(Signalled(gDrivePromptOpenedEventGuid));
}

// User and master tries share a budget of five, at most three of them for the user password. u1,
// u2, u3, m1 and m2 make five refusals and leave the drive locked, while a right master password
// as the fifth try unlocks it with four counted. Esc at the first prompt leaves all five to the
// master password. Case does not matter: "diskpw" opens a drive set up with "DiskPw". In the last
// row 33 characters are typed and the field drops the last, so the 32 that remain match.
INSTANTIATE_TEST_SUITE_P(
    Table, DriveUnlockAtPost,
    ::testing::Values(
        UnlockCase{
            "UserPassword", "0:user=DiskPw", {{"diskpw", "<Enter>"}}, u"Enter User password:", true, false, 0, false},
        UnlockCase{"EscThenMaster",
                   "0:user=DiskPw,master=MasterPw",
                   {{"<Esc>"}, {"MASTERPW", "<Enter>"}},
                   u"Press ESC To Enter Master Password",
                   true,
                   true,
                   0,
                   false},
        UnlockCase{"EscGivesFiveMasterTries",
                   "0:user=DiskPw,master=MasterPw",
                   {{"<Esc>"},
                    {"m1", "<Enter>"},
                    {"<Enter>", "m2", "<Enter>"},
                    {"<Enter>", "m3", "<Enter>"},
                    {"<Enter>", "m4", "<Enter>"},
                    {"<Enter>", "masterpw", "<Enter>"}},
                   u"HDD0:BVX SATA Disk 0",
                   true,
                   true,
                   4,
                   false},
        UnlockCase{"ThreeWrongUserLeaveTwoMaster",
                   "0:user=DiskPw,master=MasterPw",
                   {{"u1", "<Enter>"},
                    {"<Enter>", "u2", "<Enter>"},
                    {"<Enter>", "u3", "<Enter>"},
                    {"<Enter>"},
                    {"m1", "<Enter>"},
                    {"<Enter>", "m2", "<Enter>"},
                    {},
                    kDismiss},
                   u"Enter User password:",
                   false,
                   false,
                   5,
                   true},
        UnlockCase{"MasterOnTheLastTry",
                   "0:user=DiskPw,master=MasterPw",
                   {{"u1", "<Enter>"},
                    {"<Enter>", "u2", "<Enter>"},
                    {"<Enter>", "u3", "<Enter>"},
                    {"<Enter>"},
                    {"m1", "<Enter>"},
                    {"<Enter>", "masterpw", "<Enter>"}},
                   u"Enter User password:",
                   true,
                   true,
                   4,
                   false},
        UnlockCase{"ExpiredCountIsShownAndNotReported",
                   "0:user=DiskPw,failed=5",
                   {kDismiss},
                   u"Power-off the system and then power it on to unlock the drive",
                   false,
                   false,
                   5,
                   false},
        UnlockCase{"NoMasterPromptAtLevelMaximum",
                   "0:user=DiskPw,master=MasterPw,level=maximum",
                   {{"<Esc>"}, kDismiss},
                   u"Enter User password:",
                   false,
                   false,
                   0,
                   true},
        UnlockCase{"TheFieldTakesThirtyTwoCharacters",
                   "0:user=" + std::string(32, 'Q'),
                   {{std::string(33, 'q'), "<Enter>"}},
                   u"Enter User password:",
                   true,
                   false,
                   0,
                   false}),
    [](const ::testing::TestParamInfo<UnlockCase> &info) { return std::string(info.param.name); });

// --- The protocol's password buffer ------------------------------------------------------------

TEST(DrivePasswordBuffer, LowBytesUpperCasedAtMostThirtyTwoZeroFilled) {
  // U+0141 has the low byte 0x41, which is 'A', so the second row gives "AX". In the third, 33
  // letters are cut to 32 and the last byte of the buffer stays zero.
  struct Row {
    const char *name;
    std::u16string text;
    std::string bytes;  // what the 33 bytes start with; the rest are zero
  } rows[] = {
      {"letters upper-cased, digits and signs kept", u"aZ9-b~", "AZ9-B~"},
      {"low byte of a wide character", u"\u0141x", "AX"},
      {"33 characters keep 32", std::u16string(33, u'k'), std::string(32, 'K')},
      {"empty", u"", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    UINT8 buffer[DRIVE_PASSWORD_BUFFER_SIZE];
    // Filled with a value that is not zero, so a tail the function failed to clear would show up
    // in the comparison.
    memset(buffer, 0xEE, sizeof buffer);
    BuildDrivePasswordBuffer(row.text.c_str(), buffer);
    std::string expected = row.bytes;
    // Padded to the full 33 bytes, so that the comparison covers the zero fill as well as the
    // text.
    expected.resize(DRIVE_PASSWORD_BUFFER_SIZE, '\0');
    EXPECT_EQ(std::string((const char *)buffer, sizeof buffer), expected);
  }
}

// --- Setting and clearing ----------------------------------------------------------------------

class DrivePasswordChange : public PasswordMachine {
 protected:
  // By default the drive starts locked and is unlocked at POST with its user password, which
  // leaves that password kept for the tests that follow. A drive without a password needs an empty
  // key list.
  void BootUnlocked(const std::string &spec = "0:user=DiskPw", std::vector<Batch> keys = {{"diskpw", "<Enter>"}}) {
    Boot(WithDrives({spec}), keys);
  }
  // An empty text clears the password; user is 1 for the user password and 0 for the master
  // password. The result starts at 9, which is neither success (1) nor refusal (0), so a call that
  // never finished is noticed.
  UINT8 Set(UINT16 index, const std::u16string &text, UINT8 user) {
    UINT8 done = 9;
    Run([&] { done = SetDrivePassword(index, text.c_str(), user); });
    return done;
  }
};

TEST_F(DrivePasswordChange, ClearingUsesThePasswordThatUnlockedTheDrive) {
  BootUnlocked();
  // No password is passed in, so the drive can only have accepted the one kept from the prompt at
  // POST.
  EXPECT_EQ(Set(0, u"", 1), 1);
  EXPECT_FALSE(FindDriveSecurity(0)->enabled);
  // Nothing is kept after a clear: a second clear has nothing to prove itself with.
  EXPECT_EQ(Set(0, u"", 1), 0);
}

TEST_F(DrivePasswordChange, AfterASetTheNewPasswordIsTheKeptOne) {
  BootUnlocked();
  EXPECT_EQ(Set(0, u"second", 1), 1);
  EXPECT_EQ(FindDriveSecurity(0)->userPassword, "SECOND");
  // The drive now expects "SECOND". If the password from POST were still the kept one, this clear
  // would be refused.
  EXPECT_EQ(Set(0, u"", 1), 1);
  EXPECT_FALSE(FindDriveSecurity(0)->enabled);
}

TEST_F(DrivePasswordChange, SettingOnADriveWithoutPasswordEnablesItsSecurity) {
  BootUnlocked("0", {});
  EXPECT_EQ(Set(0, u"fresh", 1), 1);
  EXPECT_TRUE(FindDriveSecurity(0)->enabled);
  // Setting the master password must not replace the kept user password; the clear further down
  // depends on that.
  EXPECT_EQ(Set(0, u"newmaster", 0), 1);
  EXPECT_EQ(FindDriveSecurity(0)->masterPassword, "NEWMASTER");
  EXPECT_TRUE(FindDriveSecurity(0)->masterChanged);
  // The kept user password still clears the user password.
  EXPECT_EQ(Set(0, u"", 1), 1);
  EXPECT_FALSE(FindDriveSecurity(0)->enabled);
}

TEST_F(DrivePasswordChange, TheKeptPasswordIsGoneAfterSetup) {
  BootUnlocked();
  Run([] { RunSetupFrontEnd(); });
  // The same call returns 1 straight after the boot, so the refusal comes from the setup run in
  // between.
  EXPECT_EQ(Set(0, u"", 1), 0);
  EXPECT_TRUE(FindDriveSecurity(0)->enabled);
}

TEST_F(DrivePasswordChange, TheKeptPasswordIsGoneAtExitBootServices) {
  BootUnlocked();
  EFI_EVENT event = nullptr;
  // Signalling one event of a group signals the whole group, so the driver's own handler runs
  // while the boot services stay usable for the Set call below. The empty function is there
  // because a notify event needs one.
  ASSERT_EQ(gBS->CreateEventEx(
                EVT_NOTIFY_SIGNAL, TPL_CALLBACK, [](EFI_EVENT, VOID *) EFIAPI {}, nullptr,
                &emu::core::kEventGroupExitBootServices, &event),
            EFI_SUCCESS);
  gBS->SignalEvent(event);
  EXPECT_EQ(Set(0, u"", 1), 0);
  EXPECT_TRUE(FindDriveSecurity(0)->enabled);
}

TEST_F(DrivePasswordChange, ALockedDriveOrAMissingOneIsRefused) {
  // At level maximum Esc leads to no master prompt, so the drive stays locked after the boot.
  Boot(WithDrives({"0:user=DiskPw,level=maximum"}), {{"<Esc>"}, kDismiss});
  ASSERT_TRUE(FindDriveSecurity(0)->locked);
  EXPECT_EQ(Set(0, u"other", 1), 0);
  EXPECT_EQ(FindDriveSecurity(0)->userPassword, "DISKPW");
  // No drive at that index: the message box says so until Enter.
  bool told = false;
  // The look at the box and the Enter are both queued before Set is called, since Set does not
  // return until the box is dismissed. The look has to come first, while the box is still up.
  At(emu::Clock::NowNs() + 300'000'000ull,
     [&] { told = emu::console::ScreenContains(u"Setting password is not supported"); });
  Type({kDismiss}, 500);
  EXPECT_EQ(Set(7, u"other", 1), 0);
  EXPECT_TRUE(told);
}

// --- "IDESecDev" -------------------------------------------------------------------------------

struct StateCase {
  const char *name;
  std::string drive;
  std::vector<Batch> keys;
  bool freeze;
  // Absent and present with a value other than 1 are separate cases, and both must leave offset 16
  // alone.
  int boardItemByte21;  // -1: "SIBoardItemControl" absent
  // Offsets 2 to 16 in order.
  std::vector<UINT16> fields;
};

void PrintTo(const StateCase &c, std::ostream *os) { *os << c.name; }

class DriveSecurityRecordState : public PasswordMachine, public ::testing::WithParamInterface<StateCase> {};

// Neither 0 nor 1, so a field that still holds it was not written.
constexpr UINT16 kUntouched = 0x7777;

TEST_P(DriveSecurityRecordState, FillsOffsetsTwoToSixteen) {
  const StateCase &c = GetParam();
  Boot(WithDrives({c.drive}), c.keys);
  // Freezing comes after the boot, once the drive is in the list.
  if (c.freeze) MarkDrivePromptsSkipped();
  if (c.boardItemByte21 >= 0) {
    UINT8 control[BOARD_ITEM_CONTROL_SIZE] = {};
    control[BOARD_ITEM_CONTROL_MASTER_BYTE] = (UINT8)c.boardItemByte21;
    gRT->SetVariable((CHAR16 *)u"SIBoardItemControl", &gBoardItemControlVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                     sizeof control, control);
  }
  DRIVE_SECURITY_RECORD record;
  memset(&record, 0, sizeof record);
  record.MasterOffered = kUntouched;
  // A wrong index on purpose: the 0 expected after the call shows that it makes the requested
  // drive the current one.
  gCurrentDriveIndex = 9;
  GetDriveSecurityState(&record, 0);
  EXPECT_EQ(gCurrentDriveIndex, 0);
  const std::vector<UINT16> fields = {record.Supported,     record.Enabled,       record.Locked,
                                      record.Frozen,        record.MasterChanged, record.MasterUsable,
                                      record.PasswordCheck, record.MasterOffered};
  EXPECT_EQ(fields, c.fields);
}

// MasterUsable is 0 only at level maximum, and where the board's byte is 1 MasterOffered has the
// same value. MasterChanged is 1 just in the row whose drive is given a master password.
// PasswordCheck is 0 after an unlock with the user password, but 1 after one with the master
// password and for the drive left locked.
INSTANTIATE_TEST_SUITE_P(
    Table, DriveSecurityRecordState,
    ::testing::Values(
        StateCase{"NoPassword", "0", {}, false, -1, {1, 0, 0, 0, 0, 1, 0, kUntouched}},
        StateCase{"Frozen", "0", {}, true, -1, {1, 0, 0, 1, 0, 1, 0, kUntouched}},
        StateCase{"UnlockedWithTheUserPassword",
                  "0:user=Pw",
                  {{"pw", "<Enter>"}},
                  false,
                  -1,
                  {1, 1, 0, 0, 0, 1, 0, kUntouched}},
        StateCase{"UnlockedWithAChangedMasterPassword",
                  "0:user=Pw,master=Mp",
                  {{"<Esc>"}, {"mp", "<Enter>"}},
                  false,
                  1,
                  {1, 1, 0, 0, 1, 1, 1, 1}},
        StateCase{"LeftLockedAtLevelMaximum",
                  "0:user=Pw,level=maximum",
                  {{"<Esc>"}, kDismiss},
                  false,
                  1,
                  {1, 1, 1, 0, 0, 0, 1, 0}},
        StateCase{"BoardItemByteNotOneLeavesOffsetSixteen", "0", {}, false, 0, {1, 0, 0, 0, 0, 1, 0, kUntouched}}),
    [](const ::testing::TestParamInfo<StateCase> &info) { return std::string(info.param.name); });

class DriveSecurityVariable : public PasswordMachine {};

TEST_F(DriveSecurityVariable, StorageNeverGetsThePasswordQuestionBytes) {
  Boot(WithDrives({"0:user=Pw"}), {{"pw", "<Enter>"}});
  std::vector<uint8_t> value(sizeof(DRIVE_SECURITY_RECORD));
  // The pattern runs from 0x40 to 0x59 and never gives zero, so zeros found in storage were put
  // there by the write.
  for (size_t i = 0; i < value.size(); ++i) value[i] = (uint8_t)(0x40 + i % 26);
  ASSERT_EQ(SetNvramVariableByIndex(VAR_INDEX_DRIVE_SECURITY, value.data(), value.size()), EFI_SUCCESS);
  // Read straight from the emulated variable store, so the driver's own reading code cannot hide
  // what was stored.
  auto stored = emu::runtime::Find(u"IDESecDev", gDriveSecurityVariableGuid);
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->data.size(), value.size());
  // The first 18 bytes, the drive count and the state fields up to offset 16, pass through
  // unchanged. The 128 bytes of the password questions follow.
  EXPECT_EQ(std::vector<uint8_t>(stored->data.begin(), stored->data.begin() + 18),
            std::vector<uint8_t>(value.begin(), value.begin() + 18));
  EXPECT_EQ(std::vector<uint8_t>(stored->data.begin() + 18, stored->data.end()), std::vector<uint8_t>(128, 0));
  // Without the non-volatile and runtime attributes the variable does not outlast a reset and is
  // out of the operating system's reach.
  EXPECT_EQ(stored->attributes, (uint32_t)EFI_VARIABLE_BOOTSERVICE_ACCESS);

  // The drive's state written for the setup page, with its name for the item.
  const EFI_STRING_ID display = SaveDriveSecurityState(0);
  EXPECT_EQ(DriveText(display), u"HDD0:BVX SATA Disk 0");
  stored = emu::runtime::Find(u"IDESecDev", gDriveSecurityVariableGuid);
  DRIVE_SECURITY_RECORD record;
  memcpy(&record, stored->data.data(), sizeof record);
  EXPECT_EQ(record.DriveCount, 1);
  EXPECT_EQ(record.Enabled, 1);
  EXPECT_EQ(record.Locked, 0);
  for (UINT8 b : record.PasswordQuestions) EXPECT_EQ(b, 0);
}

// --- The questions of the setup page -----------------------------------------------------------

// A typed text as the pages hand it over (a writable buffer).
CHAR16 *Mutable(const char16_t *text) {
  // A deque does not move its elements when it grows at the end. In a vector, growth would move
  // the strings, and a short text stored inside its string object would then change address under
  // a pointer already handed out.
  static std::deque<std::u16string> kept;  // stable addresses
  kept.emplace_back(text);
  return kept.back().data();
}

// A password question of variable 6 whose value is stored at Offset.
struct PasswordQuestion {
  // The offset goes in low byte first, so 82 becomes 0x52, 0. The opcode names variable 6 whatever
  // the second argument is; that argument only reaches the control's VariableIndex.
  explicit PasswordQuestion(UINT16 offset, UINT32 variable = VAR_INDEX_DRIVE_SECURITY) {
    const UINT8 op[16] = {EFI_IFR_PASSWORD_OP,  16, 1, 0, 2, 0, 0x21, 0, 6, 0, (UINT8)offset,
                          (UINT8)(offset >> 8), 0,  1, 0, 32};
    memcpy(opcode, op, sizeof op);
    memset(&control, 0, sizeof control);
    control.VariableIndex = variable;
    // The control points into this same object, so the question has to outlive its use and must
    // not be copied: a copy's control would still point at the first object's opcode.
    control.OpcodeAddress = (UINT64)(UINTN)opcode;
  }
  UINT8 opcode[16];
  CONTROL_INFO control;
};

TEST_F(DrivePasswordChange, TheQuestionsCheckAndChangeTheCurrentDrive) {
  BootUnlocked("0:user=DiskPw,master=MasterPw");
  RefreshDriveSecurityState();
  // The master question sits at 82, which is 18 + 64, halfway through the password bytes. The
  // third question has offset 18 too, but belongs to another variable.
  PasswordQuestion user(DRIVE_SECURITY_USER_QUESTION_OFFSET), master(82), other(18, VAR_INDEX_SETUP);
  EXPECT_EQ(CheckDrivePassword(&user.control, Mutable(u"wrong"), 0), EFI_SUCCESS);  // mode 0 does not unlock
  // The drive is already unlocked from POST, yet mode 1 still tells a wrong password from a right
  // one.
  EXPECT_EQ(CheckDrivePassword(&user.control, Mutable(u"wrong"), 1), EFI_UNSUPPORTED);
  EXPECT_EQ(CheckDrivePassword(&user.control, Mutable(u"diskpw"), 1), EFI_SUCCESS);
  EXPECT_EQ(CheckDrivePassword(&master.control, Mutable(u"masterpw"), 1), EFI_SUCCESS);

  // Refused because of its variable, even though 18 is an offset inside the password bytes of the
  // drive record.
  EXPECT_EQ(ChangeDrivePassword(&other.control, Mutable(u"x")), EFI_UNSUPPORTED);
  EXPECT_EQ(ChangeDrivePassword(&user.control, Mutable(u"third")), EFI_SUCCESS);
  EXPECT_EQ(FindDriveSecurity(0)->userPassword, "THIRD");
  EXPECT_EQ(ChangeDrivePassword(&user.control, Mutable(u"")), EFI_SUCCESS);
  EXPECT_FALSE(FindDriveSecurity(0)->enabled);
  // Without security enabled neither question checks anything.
  RefreshDriveSecurityState();
  // "third" was the user password until the clear, so the refusal is due to the disabled security
  // and not to a wrong text.
  EXPECT_EQ(CheckDrivePassword(&user.control, Mutable(u"third"), 1), EFI_UNSUPPORTED);
}

TEST_F(DrivePasswordChange, NoMasterQuestionWhereTheMasterPasswordCannotUnlock) {
  BootUnlocked("0:user=DiskPw,level=maximum");
  RefreshDriveSecurityState();
  PasswordQuestion master(82);
  // Mode 0 accepts even a wrong text for a user question, so this refusal comes from the security
  // level and not from the password.
  EXPECT_EQ(CheckDrivePassword(&master.control, Mutable(u"bvxfactory"), 0), EFI_UNSUPPORTED);
}

// --- The list ----------------------------------------------------------------------------------

class SecuredDriveList : public PasswordMachine {};

TEST_F(SecuredDriveList, NamesTheDrivesAndHandsTheDriverAListWithoutPasswords) {
  emu::MachineOptions options = WithDrives({"0:user=DiskPw,model=ACME SSD 1TB", "1:ide"});
  // The spec with index 1 needs a second disk to belong to.
  options.disks.push_back({DiskFolder(), false, false});
  Boot(options, {{"diskpw", "<Enter>"}});
  ASSERT_EQ(gSecuredDriveCount, 2u);
  EXPECT_EQ(DriveText(gSecuredDrives[0].DisplayToken), u"HDD0:ACME SSD 1TB");
  EXPECT_EQ(DriveText(gSecuredDrives[0].ModelToken), u"ACME SSD 1TB");
  // The "ide" option changes the prefix from HDD to P; the number is still the drive's index.
  EXPECT_EQ(DriveText(gSecuredDrives[1].DisplayToken), u"P1:BVX SATA Disk 1");

  DRIVE_SECURITY_PROTOCOL *security = gSecuredDrives[0].Interface;
  // The protocol holds the addresses of the driver's own count and list pointer and not copies, so
  // whoever reads through it sees the current list. That is why the entries themselves must not
  // contain a password.
  EXPECT_EQ(security->SecuredDriveCount, &gSecuredDriveCount);
  EXPECT_EQ(security->SecuredDriveList, (VOID **)&gSecuredDrives);
  const auto *bytes = (const uint8_t *)gSecuredDrives;
  const std::string secret = "DISKPW";
  // std::search returns the end of the range when nothing is found. The text looked for is the
  // upper-cased form in which the drive takes the password, and this drive has just been unlocked
  // with it.
  EXPECT_EQ(std::search(bytes, bytes + gSecuredDriveCount * sizeof(SECURED_DRIVE), secret.begin(), secret.end()),
            bytes + gSecuredDriveCount * sizeof(SECURED_DRIVE));

  // The same drives: the list is kept as it is.
  SECURED_DRIVE *list = gSecuredDrives;
  // Besides the count, the address must stay the same: pointers to entries taken earlier would
  // dangle if an unchanged set of drives led to a new list.
  EXPECT_EQ(BuildSecuredDriveList(), 2u);
  EXPECT_EQ(gSecuredDrives, list);
}

TEST_F(SecuredDriveList, ALaterAnnouncementIsMarkedAndReinstallsTheCompletionProtocol) {
  Boot(WithDrives({"0"}));
  EXPECT_EQ(TraceCount("protocol: install {" + GuidText(gDriveSecurityDoneProtocolGuid) + "}"), 1u);
  EXPECT_EQ(TraceCount("protocol: install {" + GuidText(gDriveSecurityHandledProtocolGuid) + "}"), 1u);
  // A new handle carrying the ready protocol acts as a second announcement after the one during
  // the boot. The interface may be null, since the protocol serves as a signal only.
  EFI_HANDLE announcer = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&announcer, &gDriveSecurityReadyProtocolGuid, EFI_NATIVE_INTERFACE, nullptr),
            EFI_SUCCESS);
  // Reinstalling notifies those who registered for the protocol once more, without adding a second
  // instance of it.
  EXPECT_EQ(TraceCount("protocol: reinstall {" + GuidText(gDriveSecurityDoneProtocolGuid) + "}"), 1u);
  VOID *marker = nullptr;
  // The marker has to be on the announcing handle itself, which tells an announcement already
  // dealt with from a new one.
  EXPECT_EQ(gBS->HandleProtocol(announcer, &gDriveSecurityHandledProtocolGuid, &marker), EFI_SUCCESS);
}

TEST_F(SecuredDriveList, OnceTheBoardSkipsThePromptsNoDriveIsAsked) {
  emu::MachineOptions options = WithDrives({"0", "1:user=DiskPw,level=maximum"});
  options.disks.push_back({DiskFolder(), false, false});
  // Esc leaves drive 1 locked at level maximum, so there is still a drive that could be asked for
  // later on.
  Boot(options, {{"<Esc>"}, kDismiss});
  ASSERT_EQ(gSecuredDrives[1].Locked, 1);
  // The drive without password takes the freeze (the locked one cannot).
  MarkDrivePromptsSkipped();
  EXPECT_EQ(gDrivePromptsSkipped, 1);
  EXPECT_TRUE(FindDriveSecurity(0)->frozen);
  EXPECT_FALSE(FindDriveSecurity(1)->frozen);
  // POST has set this to 1, which alone would suppress a second prompt. With it cleared, only
  // gDrivePromptsSkipped can keep the still locked drive from being asked.
  gSecuredDrives[1].AskedAtPost = 0;
  emu::ClearTrace();
  Run([] { UnlockDrivesAtPost(); });
  EXPECT_FALSE(Signalled(gDrivePromptOpenedEventGuid));
}

}  // namespace
}  // namespace pwtest
