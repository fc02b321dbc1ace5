// The setup-password prompt on the emulated board: which level each typed password grants at
// POST and before setup, the tries and ESC, the line editor, the board policy's gate, and the
// hand-over to the alternative front end.
#include "emulator/board/BoardPolicy.h"
#include "platform/Protocol/AltFrontEnd.h"
#include "post/BoardHooks.h"
#include "post/PasswordBox.h"
#include "post/PostServices.h"
#include "tests/post/PasswordFixture.h"

namespace pwtest {
namespace {

// The stored passwords mix cases while the tests that enter them type lower case, so a grant also
// shows that upper and lower case count as the same.
constexpr char16_t kUser[] = u"Us3rPass";
constexpr char16_t kAdmin[] = u"Adm1nPass";

// --- The level matrix --------------------------------------------------------------------------

enum Installed { kNone, kUserOnly, kAdminOnly, kBoth };
// Chooses the entry point under test: kAtPost calls CheckPasswordAtPost, kBeforeSetup calls
// CheckPasswordBeforeSetup. The alternative front end receives the same distinction as mode 0 or
// 1.
enum Moment { kAtPost, kBeforeSetup };

struct LevelCase {
  const char *name;
  Installed installed;
  const char *typed;  // typed in lower case; nullptr: nothing is asked
  Moment moment;
  int level;         // -1: the machine halts
  int systemAccess;  // -1: not written
  // Compared by address with the two granted-event globals, so it has to point at one of them and
  // not at a copy; nullptr means that neither event may be signalled.
  const EFI_GUID *event;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const LevelCase &c, std::ostream *os) { *os << c.name; }

class PasswordLevels : public PasswordMachine, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(PasswordLevels, GrantTheLevelOfTheMatchingPassword) {
  const LevelCase &c = GetParam();
  Boot();
  SetPasswords(c.installed == kUserOnly || c.installed == kBoth ? kUser : u"",
               c.installed == kAdminOnly || c.installed == kBoth ? kAdmin : u"");
  // Events and status codes are counted over the whole trace, so whatever booting left there has
  // to go before the run.
  emu::ClearTrace();
  // The batches arrive 100, 500 and 900 ms from now, enough for all three tries. The Enter that
  // opens the second and third dismisses the error left by the wrong password before it; a right
  // password ends the prompt at the first batch.
  if (c.typed != nullptr)
    Type({{c.typed, "<Enter>"}, {"<Enter>", c.typed, "<Enter>"}, {"<Enter>", c.typed, "<Enter>"}});
  UINT8 asked = 0;
  // A refused password ends in a machine halt, which unwinds out of the call as an exception. Run
  // catches it and keeps its kind, so the checks below still execute; asked then stays 0.
  Run([&] {
    if (c.moment == kAtPost)
      asked = CheckPasswordAtPost();
    else
      CheckPasswordBeforeSetup();
  });

  EXPECT_EQ(Signalled(gPasswordPromptOpenedEventGuid), c.typed != nullptr);
  // Three wrong tries must give one error status in total, not one for each try. The return skips
  // the checks that apply to a granted or unasked run.
  if (c.level < 0) {
    EXPECT_TRUE(Halted());
    EXPECT_TRUE(Signalled(gPasswordTriesFailedEventGuid));
    EXPECT_EQ(TraceCount("status: error 0x03051001 type 0x80000002"), 1u);
    EXPECT_EQ(gAccessLevel, 0u);
    return;
  }
  // -1 means that the call returned by itself; both a halt and the watchdog would have left
  // another value here.
  EXPECT_EQ(ended_, -1);
  EXPECT_EQ(gAccessLevel, (UINT32)c.level);
  // The variable runs opposite to the level: user level 1 stores 1, admin level 2 stores 0. It
  // stays absent when no level was granted.
  EXPECT_EQ(SystemAccess(), c.systemAccess);
  if (c.moment == kAtPost) EXPECT_EQ(asked, c.typed != nullptr ? 1 : 0);
  // Both events are checked in every run that gets here, so signalling the wrong one, or both,
  // fails as surely as signalling none.
  EXPECT_EQ(Signalled(gUserAccessGrantedEventGuid), c.event == &gUserAccessGrantedEventGuid);
  EXPECT_EQ(Signalled(gAdminAccessGrantedEventGuid), c.event == &gAdminAccessGrantedEventGuid);
  if (c.typed != nullptr) {
    EXPECT_TRUE(Signalled(gPasswordPromptClosedEventGuid));
    EXPECT_EQ(TraceCount("status: progress 0x03051006"), 1u);
  }
}

const EFI_GUID *kUserEvent = &gUserAccessGrantedEventGuid;
const EFI_GUID *kAdminEvent = &gAdminAccessGrantedEventGuid;

// A user password standing alone grants admin; it grants only user level once an admin password
// exists too. An admin password alone is not asked for at POST, only before setup. With nothing
// installed, entering setup grants admin and writes SystemAccess 0, yet signals no event because
// no prompt ran.
INSTANTIATE_TEST_SUITE_P(
    Matrix, PasswordLevels,
    ::testing::Values(
        LevelCase{"NoneAtPostAsksNothing", kNone, nullptr, kAtPost, 0, -1, nullptr},
        LevelCase{"NoneBeforeSetupGrantsAdmin", kNone, nullptr, kBeforeSetup, 2, 0, nullptr},
        LevelCase{"UserOnlyAtPostUserGrantsAdmin", kUserOnly, "us3rpass", kAtPost, 2, 0, kAdminEvent},
        LevelCase{"UserOnlyAtPostAdminTextHalts", kUserOnly, "adm1npass", kAtPost, -1, -1, nullptr},
        LevelCase{"UserOnlyAtPostWrongHalts", kUserOnly, "nothing", kAtPost, -1, -1, nullptr},
        LevelCase{"UserOnlyBeforeSetupAsksAndGrantsAdmin", kUserOnly, "us3rpass", kBeforeSetup, 2, 0, kAdminEvent},
        LevelCase{"UserOnlyBeforeSetupWrongHalts", kUserOnly, "nothing", kBeforeSetup, -1, -1, nullptr},
        LevelCase{"AdminOnlyAtPostAsksNothing", kAdminOnly, nullptr, kAtPost, 0, -1, nullptr},
        LevelCase{"AdminOnlyBeforeSetupAdminGrantsAdmin", kAdminOnly, "adm1npass", kBeforeSetup, 2, 0, kAdminEvent},
        LevelCase{"AdminOnlyBeforeSetupUserTextHalts", kAdminOnly, "us3rpass", kBeforeSetup, -1, -1, nullptr},
        LevelCase{"AdminOnlyBeforeSetupWrongHalts", kAdminOnly, "nothing", kBeforeSetup, -1, -1, nullptr},
        LevelCase{"BothAtPostUserGrantsUser", kBoth, "us3rpass", kAtPost, 1, 1, kUserEvent},
        LevelCase{"BothAtPostAdminGrantsAdmin", kBoth, "adm1npass", kAtPost, 2, 0, kAdminEvent},
        LevelCase{"BothAtPostWrongHalts", kBoth, "nothing", kAtPost, -1, -1, nullptr},
        LevelCase{"BothBeforeSetupUserGrantsUser", kBoth, "us3rpass", kBeforeSetup, 1, 1, kUserEvent},
        LevelCase{"BothBeforeSetupAdminGrantsAdmin", kBoth, "adm1npass", kBeforeSetup, 2, 0, kAdminEvent},
        LevelCase{"BothBeforeSetupWrongHalts", kBoth, "nothing", kBeforeSetup, -1, -1, nullptr}),
    [](const ::testing::TestParamInfo<LevelCase> &info) { return std::string(info.param.name); });

// --- Tries and ESC -----------------------------------------------------------------------------

class PasswordTries : public PasswordMachine {};

// The batches fall at 100, 500, 900, 1300, 1700, 2100 and 2500 ms; an empty one types nothing and
// only lets 400 ms pass. The prompt is called directly because CheckPasswordAtPost would not ask
// with only an admin password installed.
TEST_F(PasswordTries, WrongTriesWaitForEnterButTheLastAndEscCostsNone) {
  Boot();
  SetPasswords(u"", kAdmin);
  // ESC twice first: no try is spent. Then two wrong passwords, each shown until Enter, and the
  // right one.
  Type({{"<Esc>"},
        {"abc", "<Esc>"},
        {"wrong1", "<Enter>"},
        {},
        {"<Enter>", "wrong2", "<Enter>"},
        {},
        {"<Enter>", "adm1npass", "<Enter>"}});
  bool errorShownWhileWaiting = false;
  // 1450 ms lies between the first wrong password at 900 ms and the Enter that dismisses its error
  // at 1700 ms, so the message has to be on screen then.
  At(emu::Clock::NowNs() + 1'450'000'000ull,
     [&] { errorShownWhileWaiting = emu::console::ScreenContains(u"Invalid Password"); });
  UINT64 tries = 3;
  UINT32 level = 0;
  Run([&] { level = PromptSetupPassword(0, &tries); });
  EXPECT_EQ(ended_, -1);
  EXPECT_EQ(level, 2u);
  // Counted down from 3 by the two wrong passwords alone: neither ESC nor the right password takes
  // a try.
  EXPECT_EQ(tries, 1u);
  EXPECT_TRUE(errorShownWhileWaiting);
}

// The prompt only returns level 0 here; the halt seen in the level matrix comes from the functions
// that call it. If it waited for Enter after the last try, the watchdog would end the run and
// ended_ would no longer be -1.
TEST_F(PasswordTries, TheThirdWrongPasswordDoesNotWaitAndLeavesTheErrorOnScreen) {
  Boot();
  SetPasswords(kUser, u"");
  // No Enter follows the third wrong password: the prompt must end without one.
  Type({{"one", "<Enter>"}, {"<Enter>", "two", "<Enter>"}, {"<Enter>", "three", "<Enter>"}});
  UINT64 tries = 3;
  // Starts at a value that is no level, so the 0 checked below must come from the prompt.
  UINT32 level = 9;
  Run([&] { level = PromptSetupPassword(0, &tries); });
  EXPECT_EQ(ended_, -1);
  EXPECT_EQ(level, 0u);
  EXPECT_EQ(tries, 0u);
  EXPECT_TRUE(emu::console::ScreenContains(u"Invalid Password"));
  EXPECT_TRUE(Signalled(gPasswordTriesFailedEventGuid));
  EXPECT_EQ(gAccessLevel, 0u);
  EXPECT_EQ(SystemAccess(), -1);
}

TEST_F(PasswordTries, NoPoolBufferIsFreedHoldingTheTypedPassword) {
  Boot();
  SetPasswords(kUser, kAdmin);
  static const std::u16string kTyped = u"SECRETWORD";
  // The replacement is stored as a plain function pointer and so cannot capture; what it needs has
  // to be static. Static values outlive a test run, hence the fresh assignments below.
  static EFI_FREE_POOL realFreePool = nullptr;
  static int freedWithSecret = 0;
  realFreePool = machine_->BootServices()->FreePool;
  freedWithSecret = 0;
  // Pool blocks are scanned for the text (as typed or upper-cased, UCS-2) as they are freed.
  machine_->BootServices()->FreePool = [](VOID *Buffer) EFIAPI -> EFI_STATUS {
    // The scan has to come before the real free, after which the block's contents can no longer be
    // relied on.
    const size_t size = emu::core::PoolBlockSize(Buffer);
    const uint8_t *bytes = static_cast<const uint8_t *>(Buffer);
    for (const std::u16string &form : {kTyped, std::u16string(u"secretword")}) {
      const auto *needle = reinterpret_cast<const uint8_t *>(form.data());
      const size_t length = form.size() * 2;
      // The search goes byte by byte, so the 20 bytes of the ten-character text are found at any
      // offset, even inside a larger structure.
      if (size >= length && std::search(bytes, bytes + size, needle, needle + length) != bytes + size)
        ++freedWithSecret;
    }
    return realFreePool(Buffer);
  };
  // The text searched for is a wrong password, so its buffers also pass through the error and
  // retry path. The right one then ends the prompt at user level, which proves that the run went
  // all the way through.
  Type({{"secretword", "<Enter>"}, {"<Enter>", "us3rpass", "<Enter>"}});
  UINT64 tries = 3;
  Run([&] { PromptSetupPassword(0, &tries); });
  // Put back before the fixture tears the machine down, so that later frees go straight to the
  // real function.
  machine_->BootServices()->FreePool = realFreePool;
  EXPECT_EQ(gAccessLevel, 1u);
  EXPECT_EQ(freedWithSecret, 0);
}

// --- The line editor ---------------------------------------------------------------------------

struct LineCase {
  const char *name;
  std::vector<Batch> keys;
  UINTN maxChars;
  EFI_STATUS status;
  std::u16string text;
};

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class PasswordLine : public PasswordMachine, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PasswordLine, EditsOnlyPrintableCharactersWithinTheField) {
  const LineCase &c = GetParam();
  Boot();
  UINTN column = 0, row = 0;
  // Must come first: it supplies the column and row at which the line is read and at which the
  // stars are looked for.
  DrawPasswordPromptBox(PASSWORD_TITLE_NONE, c.maxChars, &column, &row);
  Type(c.keys);
  // One element more than the field holds, for the terminator. The '?' filling means that the
  // terminator ending the text has to be written by ReadPasswordLine.
  std::vector<CHAR16> buffer(c.maxChars + 1, u'?');
  EFI_STATUS status = EFI_NOT_READY;
  Run([&] { status = ReadPasswordLine(buffer.data(), c.maxChars, column, row, 0); });
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(std::u16string(buffer.data()), c.text);
  // The field shows one '*' per character kept.
  if (c.status == EFI_SUCCESS)
    EXPECT_EQ(emu::console::TextRow((int)row).substr(column, c.maxChars),
              std::u16string(c.text.size(), u'*') + std::u16string(c.maxChars - c.text.size(), u' '));
}

// In a field of 20, "xy" and a Backspace leave "x", shown as one star and 19 spaces. A character
// past the limit is dropped, but the Enter after it still ends the line. Case comes back as typed,
// so the case-blind match of passwords is not this function's doing.
INSTANTIATE_TEST_SUITE_P(
    Keys, PasswordLine,
    ::testing::Values(
        LineCase{"TheTwentyFirstCharacterIsIgnored",
                 {{"abcdefghijklmnopqrstu", "<Enter>"}},
                 20,
                 EFI_SUCCESS,
                 u"abcdefghijklmnopqrst"},
        LineCase{"TheThirtyThirdIsIgnoredOnADriveField",
                 {{std::string(33, 'd'), "<Enter>"}},
                 32,
                 EFI_SUCCESS,
                 std::u16string(32, u'd')},
        LineCase{"BackspaceOnAnEmptyFieldDoesNothing",
                 {{"<Backspace>", "xy", "<Backspace>", "<Enter>"}},
                 20,
                 EFI_SUCCESS,
                 u"x"},
        LineCase{
            "NonPrintableKeysAreIgnored", {{"<F1>", "<Tab>", "<Up>", "k", "\x7f", "<Enter>"}}, 20, EFI_SUCCESS, u"k"},
        LineCase{"LowerCaseIsKeptAsTyped", {{"MiXed", "<Enter>"}}, 20, EFI_SUCCESS, u"MiXed"},
        LineCase{"EscEmptiesTheBuffer", {{"abc", "<Esc>"}}, 20, EFI_ABORTED, u""}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// --- The board policy's gate -------------------------------------------------------------------

struct GateCase {
  // Byte 0 of the record asks for the check to be skipped; byte 69 and the CheckUserPSW variable
  // can each overrule that. An absent variable (-1) and one holding 0 are kept as separate cases.
  const char *name;
  bool policy;       // the record is located
  UINT8 skip;        // byte 0
  UINT8 force;       // byte 69
  int checkUserPsw;  // -1: absent
  bool asks;
};

void PrintTo(const GateCase &c, std::ostream *os) { *os << c.name; }

class PasswordPolicy : public PasswordMachine, public ::testing::WithParamInterface<GateCase> {};

TEST_P(PasswordPolicy, DecidesWhetherPostAsksForTheUserPassword) {
  const GateCase &c = GetParam();
  Boot();
  // The driver must have located this very record, or the bytes written through
  // BoardPolicyRecord() below would not be the ones the hook reads.
  ASSERT_EQ(gBoardPolicyRecord, &emu::board::BoardPolicyRecord());
  SetPasswords(kUser, u"");
  // A null pointer stands for a board without the record. That case still sets the skip byte, to
  // show that it has no effect when the record is not located.
  if (!c.policy) gBoardPolicyRecord = nullptr;
  emu::board::BoardPolicyRecord().SkipPostPasswordCheck = c.skip;
  emu::board::BoardPolicyRecord().ForcePostPasswordCheck = c.force;
  if (c.checkUserPsw >= 0) {
    UINT8 value = (UINT8)c.checkUserPsw;
    gRT->SetVariable((CHAR16 *)u"CheckUserPSW", &gCheckUserPasswordVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1,
                     &value);
  }
  // Nothing is typed when no question is expected: a prompt that opened anyway would wait until
  // the watchdog, leaving answer at 9.
  if (c.asks) Type({{"us3rpass", "<Enter>"}});
  UINT8 answer = 9;
  Run([&] { answer = CheckUserPasswordHook(); });
  EXPECT_EQ(answer, c.asks ? 1 : 0);
  EXPECT_EQ(Signalled(gPasswordPromptOpenedEventGuid), c.asks);
}

// The check is skipped only with a located record, byte 0 set, byte 69 clear and the variable
// absent or 0. With skip 1 and force 0, a variable of 1 makes POST ask and one of 0 does not.
INSTANTIATE_TEST_SUITE_P(Gate, PasswordPolicy,
                         ::testing::Values(GateCase{"NoPolicyRecordAsks", false, 1, 0, -1, true},
                                           GateCase{"ByteZeroClearAsks", true, 0, 0, -1, true},
                                           GateCase{"TheBoardSkipsTheCheck", true, 1, 0, -1, false},
                                           GateCase{"ByteSixtyNineForcesIt", true, 1, 1, -1, true},
                                           GateCase{"CheckUserPswForcesIt", true, 1, 0, 1, true},
                                           GateCase{"CheckUserPswZeroLeavesTheSkip", true, 1, 0, 0, false}),
                         [](const ::testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

// With both passwords installed either call would normally prompt. User level already counts as
// answered, even before setup, where the admin password could have granted more.
TEST_F(PasswordTries, AGrantedLevelIsNotAskedAgain) {
  Boot();
  SetPasswords(kUser, kAdmin);
  gAccessLevel = ACCESS_LEVEL_USER;
  Run([&] {
    EXPECT_EQ(CheckPasswordAtPost(), 0);
    CheckPasswordBeforeSetup();
  });
  EXPECT_FALSE(Signalled(gPasswordPromptOpenedEventGuid));
  EXPECT_EQ(gAccessLevel, 1u);
}

// --- The alternative front end -----------------------------------------------------------------

struct AltCall {
  // A number by which each stub below marks its own calls; the tests use it to tell which function
  // was reached and in what order.
  int slot;
  std::vector<UINT64> arguments;
};
// The protocol's functions receive no context pointer, so the stubs record through globals.
// InstallAlt empties this list but leaves gAltAnswer alone; a test that depends on the answer sets
// it itself.
std::vector<AltCall> gAltCalls;
UINTN gAltAnswer = 0;

// Hands back a fixed position, 7 and 8, so that seeing those numbers in the later calls proves
// that the box's results reached the caller.
VOID EFIAPI AltDrawBox(EFI_STRING_ID Title, UINTN Width, UINTN *Column, UINTN *Row) {
  gAltCalls.push_back({10, {Title, Width}});
  *Column = 7;
  *Row = 8;
}
EFI_STATUS EFIAPI AltReadLine(CHAR16 *Buffer, UINTN Max, UINTN Column, UINTN Row, UINTN Initial) {
  gAltCalls.push_back({9, {Max, Column, Row, Initial}});
  return EFI_SUCCESS;
}
VOID EFIAPI AltShowError(UINTN Width, EFI_STRING_ID Token, UINTN Column, UINTN Row, UINT8 Wait) {
  gAltCalls.push_back({11, {Width, Token, Column, Row, Wait}});
}
// This and AltSetData record nothing, so calls to them cannot disturb the counts and positions
// that the tests expect in gAltCalls.
EFI_STATUS EFIAPI AltInitialize(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI AltSetData(UINT64, UINT8, VOID *, VOID *) { return EFI_SUCCESS; }
UINTN EFIAPI AltCheckPassword(UINTN Mode, UINT64 *Tries, UINTN Reserved) {
  // Stores the number of tries by value at the moment of the call, and leaves the caller's counter
  // untouched.
  gAltCalls.push_back({15, {Mode, *Tries, Reserved}});
  return gAltAnswer;
}

class AltFrontEnd : public PasswordMachine {
 protected:
  // Call it after Boot, which builds the machine whose boot services are used here. The functions
  // are filled in before the install, since the protocol is visible to others from then on.
  void InstallAlt() {
    alt_.ReadPasswordLine = AltReadLine;
    alt_.DrawPasswordBox = AltDrawBox;
    alt_.ShowPasswordError = AltShowError;
    alt_.Initialize = AltInitialize;
    alt_.SetData = AltSetData;
    alt_.CheckPassword = AltCheckPassword;
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(machine_->BootServices()->InstallProtocolInterface(&handle, &gAltFrontEndProtocolGuid,
                                                                 EFI_NATIVE_INTERFACE, &alt_),
              EFI_SUCCESS);
    gAltCalls.clear();
  }
  // Installed by address, not copied, so the machine uses this very object. Members that
  // InstallAlt does not set stay zero.
  ALT_FRONT_END_PROTOCOL alt_{};
};

TEST_F(AltFrontEnd, TheBoxLineAndErrorPassTheirArgumentsUnchanged) {
  Boot();
  InstallAlt();
  UINTN column = 0, row = 0;
  CHAR16 buffer[21];
  DrawPasswordPromptBox(19, 24, &column, &row);
  EXPECT_EQ(ReadPasswordLine(buffer, 20, column, row, 3), EFI_SUCCESS);
  ShowPasswordError(20, 20, column, row, 1);
  ASSERT_EQ(gAltCalls.size(), 3u);
  EXPECT_EQ(gAltCalls[0].slot, 10);
  EXPECT_EQ(gAltCalls[0].arguments, (std::vector<UINT64>{19, 24}));
  EXPECT_EQ(gAltCalls[1].arguments, (std::vector<UINT64>{20, 7, 8, 3}));
  EXPECT_EQ(gAltCalls[2].arguments, (std::vector<UINT64>{20, 20, 7, 8, 1}));
}

struct AltCase {
  const char *name;
  UINTN answer;
  Moment moment;
  int level;  // -1: halts
  int systemAccess;
};

void PrintTo(const AltCase &c, std::ostream *os) { *os << c.name; }

class AltFrontEndLevels : public AltFrontEnd, public ::testing::WithParamInterface<AltCase> {};

// Both passwords are installed so that either moment has a reason to ask. The front end replaces
// the whole prompt: it gets the mode, the 3 tries and a 0, and the built-in prompt never opens.
TEST_P(AltFrontEndLevels, TheAnsweredLevelGoesThroughSetSystemAccessLevel) {
  const AltCase &c = GetParam();
  Boot();
  SetPasswords(kUser, kAdmin);
  InstallAlt();
  gAltAnswer = c.answer;
  Run([&] {
    if (c.moment == kAtPost)
      CheckPasswordAtPost();
    else
      CheckPasswordBeforeSetup();
  });
  // Has to stop the test when the list is empty, as the next lines read its first entry.
  ASSERT_FALSE(gAltCalls.empty());
  EXPECT_EQ(gAltCalls[0].slot, 15);
  EXPECT_EQ(gAltCalls[0].arguments, (std::vector<UINT64>{c.moment == kAtPost ? 0u : 1u, 3, 0}));
  EXPECT_FALSE(Signalled(gPasswordPromptOpenedEventGuid));
  if (c.level < 0) {
    EXPECT_TRUE(Halted());
    EXPECT_EQ(gAccessLevel, 0u);
    return;
  }
  EXPECT_EQ(gAccessLevel, (UINT32)c.level);
  EXPECT_EQ(SystemAccess(), c.systemAccess);
}

// Only 1 and 2 are accepted as levels. A 0, an error status or a 3 all count as a refusal and halt
// the machine, so an answer above admin cannot pass as admin. SystemAccess is not compared in the
// halting cases.
INSTANTIATE_TEST_SUITE_P(Answers, AltFrontEndLevels,
                         ::testing::Values(AltCase{"UserAtPost", 1, kAtPost, 1, 1},
                                           AltCase{"AdminBeforeSetup", 2, kBeforeSetup, 2, 0},
                                           AltCase{"RefusedHalts", 0, kBeforeSetup, -1, -1},
                                           AltCase{"AnErrorStatusIsNoLevel", 0x800000000000000Eull, kAtPost, -1, -1},
                                           AltCase{"AboveTheLevelsIsNoLevel", 3, kBeforeSetup, -1, -1}),
                         [](const ::testing::TestParamInfo<AltCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pwtest
