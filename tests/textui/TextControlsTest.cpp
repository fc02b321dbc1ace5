// The question controls' rules, case by case, typed into the demo form set: numeric bases,
// ranges and steps; date and time steps over month ends and leap years; the repair of a one-of
// value that matches no option; and the password dialog.
#include <cstring>

#include "emulator/runtime/Runtime.h"
#include "engine/SetupPassword.h"
#include "tests/textui/TextBrowserFixture.h"

namespace textbrowser {
namespace {

// ---- Numeric ----------------------------------------------------------------------------------

struct NumericCase {
  const char *name;
  const char16_t *prompt;
  uint16_t at;
  uint8_t width;
  // The low `width` bytes of this number are written to the variable before the keys are typed, so
  // on a little-endian host one 64-bit field serves the 1, 2, 4 and 8 byte questions.
  uint64_t start;
  std::vector<std::string> keys;
  // Raw bytes zero-extended to 64 bits, so a negative result is written as two's complement of the
  // question's own width: -25 in one byte is 256 - 25 = 231, or 0xE7.
  uint64_t stored;
  bool refused;  // the "Invalid Input Range" box came up
};

// Each row writes a start value, opens the question, plays the keys and compares the stored bytes,
// so the rows do not depend on one another. The rows that expect a refusal end with one more
// Enter, for the error box, and expect the start value back.
TEST_F(TextBrowserTest, NumericEditsFollowTheDisplayBaseTheRangeAndTheStep) {
  const uint64_t top = ~0ull;
  // The rows rest on the questions' limits: the fan steps by 100 up to 5000, so 4950 would become
  // 5050 and stays put. The voltage offset steps by 5 down to -50, stored as 0xCE. The counter
  // steps by 0x4000000000000000, so a step from 0xC000000000000000 would reach 2^64 and wrap to 0.
  const NumericCase cases[] = {
      {"typed digits replace the value", u"Fan Target (rpm)", kFanTargetAt, 2, 1200, {"3", "1", "0", "0", "Enter"}, 3100, false},
      {"decimal refuses letters", u"Fan Target (rpm)", kFanTargetAt, 2, 1200, {"1", "a", "5", "F", "0", "0", "Enter"}, 1500,
       false},
      {"above the maximum", u"Fan Target (rpm)", kFanTargetAt, 2, 1200, {"6", "0", "0", "0", "Enter", "Enter"}, 1200, true},
      {"increase at the maximum", u"Fan Target (rpm)", kFanTargetAt, 2, 5000, {"+"}, 5000, false},
      {"a step that would pass the maximum", u"Fan Target (rpm)", kFanTargetAt, 2, 4950, {"+"}, 4950, false},
      {"decrease by the step", u"Fan Target (rpm)", kFanTargetAt, 2, 1200, {"-"}, 1100, false},
      // A minus sign is typed once an edit runs (before it, '-' steps the value down).
      {"signed: a negative number", u"Voltage Offset (mV)", kVoltageAt, 1, 0, {"Backspace", "-", "2", "5", "Enter"}, 0xE7,
       false},
      {"signed: below the minimum", u"Voltage Offset (mV)", kVoltageAt, 1, 0,
       {"Backspace", "-", "5", "5", "Enter", "Enter"}, 0, true},
      {"signed: past the width", u"Voltage Offset (mV)", kVoltageAt, 1, 0,
       {"Backspace", "-", "3", "0", "0", "Enter", "Enter"}, 0, true},
      {"signed: two minus signs commit the minimum", u"Voltage Offset (mV)", kVoltageAt, 1, 0,
       {"Backspace", "-", "-", "Enter"}, 0xCE, false},
      {"signed: step below zero", u"Voltage Offset (mV)", kVoltageAt, 1, 0, {"-"}, 0xFB, false},
      {"signed: no step past the minimum", u"Voltage Offset (mV)", kVoltageAt, 1, 0xCE, {"-"}, 0xCE, false},
      {"hexadecimal digits of either case", u"Memory Base", kMemoryBaseAt, 4, 0, {"f", "E", "d", "0", "Enter"}, 0xFED0, false},
      {"hexadecimal refuses other letters", u"Memory Base", kMemoryBaseAt, 4, 0, {"1", "g", "2", "Enter"}, 0x12, false},
      {"unsigned 64-bit: the largest number", u"Counter", kCounterAt, 8, 0,
       {"1", "8", "4", "4", "6", "7", "4", "4", "0", "7", "3", "7", "0", "9", "5", "5", "1", "6", "1", "5", "Enter"}, top, false},
      {"unsigned 64-bit: one more overflows", u"Counter", kCounterAt, 8, 0,
       {"1", "8", "4", "4", "6", "7", "4", "4", "0", "7", "3", "7", "0", "9", "5", "5", "1", "6", "1", "6", "Enter", "Enter"},
       0, true},
      {"unsigned 64-bit: a step that would wrap", u"Counter", kCounterAt, 8, 0xC000000000000000ull, {"+"},
       0xC000000000000000ull, false},
      {"unsigned 64-bit: a step into the top quarter", u"Counter", kCounterAt, 8, 0x8000000000000000ull, {"+"},
       0xC000000000000000ull, false},
  };
  uint32_t demo = DemoStore();
  for (const NumericCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The const_cast is there because the write call takes a non-const pointer, while the table
    // rows are const.
    ASSERT_EQ(WriteVariableBytes(demo, c.at, c.width, const_cast<uint64_t *>(&c.start)), EFI_SUCCESS);
    Open(u"Demo", c.prompt);
    auto &typed = Type(c.keys);
    // Zeroed first because the read fills `width` bytes and leaves the rest alone; leftover upper
    // bytes would spoil the 64-bit comparison below.
    uint64_t stored = 0;
    ASSERT_EQ(ReadVariableBytes(demo, c.at, c.width, &stored, FALSE), EFI_SUCCESS);
    EXPECT_EQ(stored, c.stored);
    // Compared in both directions: a row that expects no refusal also fails when the box shows up.
    EXPECT_EQ(typed.Seen(u"Invalid Input Range"), c.refused);
    EXPECT_EQ(Focused()->State, 0);  // nothing is left half-typed
  }
  // Shown as the base says: signed, unsigned and hexadecimal.
  SetCached<uint8_t>(demo, kVoltageAt, 0xFF);
  // As a signed number this value would read -1, so the 20-digit text expected below proves that
  // the counter is drawn unsigned.
  SetCached<uint64_t>(demo, kCounterAt, top);
  SetCached<uint32_t>(demo, kMemoryBaseAt, 0xBEEF);
  Show();
  // The search stays on the question's own row, and the blanks around -1 keep a longer number such
  // as -10 from matching. An unsigned reading of 0xFF would show 255 instead.
  EXPECT_NE(emu::console::TextRow(ControlPrompted(u"Voltage Offset (mV)")->Row).find(u" -1 "), std::u16string::npos);
  EXPECT_TRUE(ScreenShows(u"18446744073709551615"));
  // Typing takes hexadecimal digits in either case, but the screen shows them in lower case.
  EXPECT_TRUE(ScreenShows(u"beef"));
}

// No Enter is typed in either half, so the new number can reach the cache only through the key
// that ends the edit, first Down and then Escape.
TEST_F(TextBrowserTest, NumericTypingIsCommittedByLeavingTheFieldAndRevertedOnlyWhenRefused) {
  uint32_t demo = DemoStore();
  SetCached<uint16_t>(demo, kFanTargetAt, 1200);
  Open(u"Demo", u"Fan Target (rpm)");
  Type({"2", "5", "0", "0", "Down"});  // commits, then the focus moves on
  EXPECT_EQ(CachedValue<uint16_t>(demo, kFanTargetAt), 2500);
  // The question after the fan target has the focus, so Down did both jobs with one key press: it
  // stored 2500 and moved on.
  EXPECT_EQ(PromptOf(Focused()), u"Voltage Offset (mV)");
  Open(u"Demo", u"Fan Target (rpm)");
  Type({"7", "0", "0", "Esc"});  // Escape commits the typed number too
  EXPECT_EQ(CachedValue<uint16_t>(demo, kFanTargetAt), 700);
  // Escape ended the edit and went no further: the browser is still on the Demo page.
  EXPECT_EQ(CurrentTitle(), u"Demo");
}

// ---- Date and time ----------------------------------------------------------------------------

struct DateCase {
  const char *name;
  EFI_TIME start;   // Year, Month, Day
  std::vector<std::string> keys;
  EFI_TIME stored;
};

// Fields other than the year, month and day stay zero; the date tests do not look at them.
EFI_TIME Date(uint16_t year, uint8_t month, uint8_t day) {
  EFI_TIME t{};
  t.Year = year;
  t.Month = month;
  t.Day = day;
  return t;
}

// Steps work on one field and do not carry into the next: December plus one gives January of the
// same year. When the new month or year has no such day, stepping down takes the last day of the
// month and stepping up takes day 1.
TEST_F(TextBrowserTest, DateStepsWrapTheFieldsAndKeepDaysInsideTheMonth) {
  // The focus starts on the month; one Tab reaches the day and two reach the year. That is why the
  // month rows have no Tab.
  const DateCase cases[] = {
      {"day 31 plus one is day 1 of the same month", Date(2024, 1, 31), {"Tab", "+"}, Date(2024, 1, 1)},
      {"day 1 minus one is 31", Date(2024, 1, 1), {"Tab", "-"}, Date(2024, 1, 31)},
      {"31 March, month down: 29 February in a leap year", Date(2024, 3, 31), {"-"}, Date(2024, 2, 29)},
      {"31 March, month down: 28 February otherwise", Date(2023, 3, 31), {"-"}, Date(2023, 2, 28)},
      {"31 January, month up: day 1 of February", Date(2023, 1, 31), {"+"}, Date(2023, 2, 1)},
      {"29 February, year up: day 1", Date(2024, 2, 29), {"Tab", "Tab", "+"}, Date(2025, 2, 1)},
      {"month 12 plus one is 1", Date(2024, 12, 5), {"+"}, Date(2024, 1, 5)},
      {"year 9999 plus one is 0", Date(9999, 6, 1), {"Tab", "Tab", "+"}, Date(0, 6, 1)},
      {"year 0 minus one is 9999", Date(0, 6, 1), {"Tab", "Tab", "-"}, Date(9999, 6, 1)},
      {"typed digits shift into the year", Date(2024, 6, 1), {"Tab", "Tab", "1", "9", "9", "8", "Tab"}, Date(1998, 6, 1)},
      {"Escape drops the typed digits", Date(2024, 6, 1), {"Tab", "3", "Esc"}, Date(2024, 6, 1)},
  };
  uint32_t demo = DemoStore();
  for (const DateCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The variable holds the year low byte first, then month and day: 2024 is 0x07E8, so the bytes
    // start with E8 07. The array is built by hand because EFI_TIME has further fields that are
    // not part of these four bytes.
    UINT8 bytes[4] = {(UINT8)c.start.Year, (UINT8)(c.start.Year >> 8), c.start.Month, c.start.Day};
    ASSERT_EQ(WriteVariableBytes(demo, kInstallDateAt, 4, bytes), EFI_SUCCESS);
    Open(u"Demo", u"Install Date");
    Type(c.keys);
    Bytes stored = Cached(demo, kInstallDateAt, 4);
    // The shift binds tighter than the OR, so this is low byte plus high byte times 256: 0xE8 |
    // 0x07 << 8 gives 2024.
    EXPECT_EQ(stored[0] | stored[1] << 8, c.stored.Year);
    EXPECT_EQ(stored[2], c.stored.Month);
    EXPECT_EQ(stored[3], c.stored.Day);
  }
}

// The first part steps and types into a time kept in a variable. The second part uses a date kept
// in the runtime clock, where the final write can fail and the old value has to survive.
TEST_F(TextBrowserTest, TimeFieldsWrapTakeTypedDigitsAndAClockRefusalKeepsTheOldDate) {
  uint32_t demo = DemoStore();
  struct TimeCase {
    const char *name;
    Bytes start;   // hour, minute, second
    std::vector<std::string> keys;
    // The three bytes are compared together, so a row also fails when a step carries into a
    // neighbour: 23:00:00 plus one hour must leave minute and second at 0.
    Bytes stored;
  } cases[] = {
      {"hour 23 plus one is 0", {23, 0, 0}, {"+"}, {0, 0, 0}},
      {"second 0 minus one is 59", {6, 30, 0}, {"Tab", "Tab", "-"}, {6, 30, 59}},
      {"typing 1 2 shows 12, Tab commits", {6, 30, 0}, {"1", "2", "Tab"}, {12, 30, 0}},
      {"a third digit keeps the last two", {6, 30, 0}, {"1", "2", "3", "Tab"}, {23, 30, 0}},
      {"Escape leaves the value", {6, 30, 0}, {"1", "2", "Esc"}, {6, 30, 0}},
  };
  for (const TimeCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(WriteVariableBytes(demo, kAlarmAt, 3, const_cast<uint8_t *>(c.start.data())), EFI_SUCCESS);
    Open(u"Demo", u"Alarm Time");
    Type(c.keys);
    EXPECT_EQ(Cached(demo, kAlarmAt, 3), c.stored);
  }

  // The board's date lives in the clock, which refuses year 0: the old date stays.
  EFI_TIME clock{};
  // The clock is read first so that the fields not set below, such as hour and time zone, go back
  // to SetTime() with values the clock itself reported.
  ASSERT_EQ(gRT->GetTime(&clock, nullptr), EFI_SUCCESS);
  clock.Year = 9999;
  clock.Month = 12;
  clock.Day = 31;
  ASSERT_EQ(gRT->SetTime(&clock), EFI_SUCCESS);
  Open(u"Main", u"System Date");
  // Two Tabs reach the year, and plus wraps 9999 to 0, the year that the clock will not take.
  Type({"Tab", "Tab", "+"});
  EFI_TIME after{};
  // The clock is read again rather than the screen, which shows that the refused write left no
  // part of the new date behind.
  ASSERT_EQ(gRT->GetTime(&after, nullptr), EFI_SUCCESS);
  EXPECT_EQ(after.Year, 9999);
  EXPECT_EQ(after.Month, 12);
  EXPECT_EQ(after.Day, 31);
}

// Sunday counts as 0, as Tuesday 2 and Saturday 6 show. The rows for year 0 lie on both sides of
// the end of February, because January and February are reckoned with the year before.
TEST_F(TextBrowserTest, DayNamesFollowTheDate) {
  const struct {
    EFI_TIME date;
    UINT8 weekday;
  } cases[] = {
      {Date(2024, 3, 5), 2},   // Tuesday
      {Date(2000, 1, 1), 6},   // Saturday
      {Date(2024, 2, 29), 4},  // Thursday
      {Date(0, 1, 1), 6},      // year 0 in January: the year before counts as -1
      {Date(0, 3, 1), 3},
  };
  // The unary plus turns the one-byte month into an int, so a failure prints a number and not a
  // character.
  for (const auto &c : cases) EXPECT_EQ(GetDayOfWeek(&c.date), c.weekday) << c.date.Year << "-" << +c.date.Month;
}

// ---- One-of repair ----------------------------------------------------------------------------

TEST_F(TextBrowserTest, AOneOfValueThatMatchesNoOptionIsRepairedAtItsWholeWidth) {
  uint32_t demo = DemoStore();
  struct RepairCase {
    const char16_t *prompt;
    uint16_t at;
    uint8_t width;
    uint64_t stored;
    // Values are compared at full width. If a repair wrote just two bytes of 0x200 over
    // 0xAB000200, the result would still be 0xAB000200 and the row would fail.
    uint64_t repaired;
  } cases[] = {
      // The low 16 bits match an option: the whole value must not.
      {u"Curve 16", kCurve16At, 2, 0x0300, 0x200},
      {u"Curve 32", kCurve32At, 4, 0xAB000200, 0x200},
      {u"Curve 64", kCurve64At, 8, 0xCD00000000000100ull, 0x200},
      // No default: the smallest option.
      {u"Profile", kProfileAt, 1, 0x05, 0x04},
  };
  app_->CurrentPage = PageTitled(u"Fan Details");
  for (const RepairCase &c : cases) {
    // The trace wants a narrow string, so each char16_t is cut to a char; that works because these
    // prompts are plain ASCII.
    SCOPED_TRACE(std::string(c.prompt, c.prompt + std::char_traits<char16_t>::length(c.prompt)));
    Bytes guard(8, 0x5A);
    // A marker goes into the byte right after the value, for the check at the end of the loop. One
    // byte of the eight is written.
    ASSERT_EQ(WriteVariableBytes(demo, c.at + c.width, 1, guard.data()), EFI_SUCCESS);
    ASSERT_EQ(WriteVariableBytes(demo, c.at, c.width, const_cast<uint64_t *>(&c.stored)), EFI_SUCCESS);
    Show();
    uint64_t value = 0;
    ASSERT_EQ(ReadVariableBytes(demo, c.at, c.width, &value, FALSE), EFI_SUCCESS);
    EXPECT_EQ(value, c.repaired);
    EXPECT_EQ(Cached(demo, c.at + c.width, 1)[0], 0x5A);  // nothing beyond the width
  }
}

// ---- Password dialog --------------------------------------------------------------------------

TEST_F(TextBrowserTest, ThePasswordDialogSetsChecksAndClearsTheSetupPassword) {
  struct Step {
    const char *name;
    std::vector<std::string> keys;
    // Null means that no box is checked for, not that none may appear.
    const char16_t *box;       // a box that must come up, or null
    bool setAfter;
    // The password is set as "secret" but verified once as "SECRET", and a later step types
    // "Secret" as the current one, so letter case must not matter.
    const char16_t *verifies;  // a text that must then be the password, or null
  } steps[] = {
      {"no password: an empty new one is refused", {"Enter", "Enter", "Enter"}, u"Invalid Password", false, nullptr},
      {"too short for the minimum, before any confirmation", {"Enter", "a", "b", "Enter", "Enter"}, u"Invalid Input Range",
       false, nullptr},
      {"set in lower case", {"Enter", "s", "e", "c", "r", "e", "t", "Enter", "s", "e", "c", "r", "e", "t", "Enter"}, nullptr, true,
       u"SECRET"},
      {"a wrong current password", {"Enter", "w", "r", "o", "n", "g", "Enter", "Enter"}, u"Invalid Password", true, u"secret"},
      {"a mismatched confirmation",
       {"Enter", "S", "e", "c", "r", "e", "t", "Enter", "n", "e", "w", "1", "Enter", "n", "e", "w", "2", "Enter", "Enter"},
       u"Invalid Password", true, u"secret"},
      {"empty and No: asked again, then cancelled",
       {"Enter", "s", "e", "c", "r", "e", "t", "Enter", "Enter", "Right", "Enter", "Esc"}, u"Clear Old Password", true,
       u"secret"},
      {"empty and Yes clears it", {"Enter", "s", "e", "c", "r", "e", "t", "Enter", "Enter", "Enter"}, u"Clear Old Password",
       false, nullptr},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    Open(u"Demo", u"Administrator Password");
    auto &typed = Type(step.keys);
    if (step.box != nullptr) EXPECT_TRUE(typed.Seen(step.box));
    // The state is checked from two sides, the control's own flag and the installed-passwords
    // bits, which must agree after each step.
    EXPECT_EQ(IsPasswordControlSet(Focused()), step.setAfter);
    EXPECT_EQ((GetInstalledPasswords() & PASSWORD_INSTALLED_ADMIN) != 0, step.setAfter);
    if (step.verifies != nullptr) {
      std::u16string text = step.verifies;
      // The size is in bytes and includes the terminating null: "secret" gives (6 + 1) * 2 = 14.
      EXPECT_TRUE(VerifySetupPassword(SETUP_PASSWORD_ADMIN, reinterpret_cast<const CHAR16 *>(text.c_str()),
                                      (text.size() + 1) * sizeof(CHAR16)));
    }
  }
}

}  // namespace
}  // namespace textbrowser
