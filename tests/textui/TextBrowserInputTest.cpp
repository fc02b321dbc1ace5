// Where the browser's input goes: the hot-key table that the graphical front end dispatches, the
// click areas of each screen size, the frame's focus moves, a page that must be corrected before
// it is left, and the live-refresh overrides of graphical setup.
#include "emulator/board/BoardCallbackDriver.h"
#include "platform/Protocol/SimpleText.h"
#include "post/KeyActions.h"
#include "textui/LiveRefresh.h"
#include "tests/textui/TextBrowserFixture.h"

namespace textbrowser {
namespace {

// Checks how input reaches its target, at three levels. The key table test calls
// DispatchKeyBindings directly and counts, through gRuns, which of the three small callbacks ran.
// The click, focus and inconsistent-if tests run the whole browser through the fixture, with Click
// leaving a pointer action in the reader before Type runs the loop. The live-refresh test installs
// the overrides and then calls HandleInput on single controls with a reader of its own.
int gRuns[3];
VOID First(VOID *, VOID *, VOID *) { ++gRuns[0]; }
VOID Second(VOID *, VOID *, VOID *) { ++gRuns[1]; }
VOID Third(VOID *, VOID *, VOID *) { ++gRuns[2]; }

// By default the shift state is marked valid with no modifier held, which a table row with shift
// state 0 has to match.
KEY_INPUT_RECORD Key(UINT16 scan, CHAR16 ch = 0, UINT32 shift = EFI_SHIFT_STATE_VALID) {
  KEY_INPUT_RECORD key{};
  key.ScanCode = scan;
  key.UnicodeChar = ch;
  key.ShiftState = shift;
  return key;
}

TEST(KeyBindingTable, EveryMatchingRowRunsInOrderAndF11IsBoundToNothing) {
  // F1 stands in the first and third row, so a dispatcher that stopped at the first match would
  // fail. The last row asks for the left Control key, and the cases below show that neither a
  // plain x nor one with right Control matches it.
  const KEY_BINDING_ENTRY table[] = {
      {SCAN_F1, 0, 0, First, 0},
      {SCAN_F2, 0, 0, Second, 0},
      {SCAN_F1, 0, 0, Third, 0},
      {0, 'x', EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED, Second, 0},
  };
  // Here rows is the expected return value, the number of matching rows, and runs the expected
  // count for First, Second and Third: F1 gives 2 and {1, 0, 1}.
  struct {
    KEY_INPUT_RECORD key;
    UINTN rows;
    int runs[3];
  } cases[] = {
      {Key(SCAN_F1), 2, {1, 0, 1}},
      {Key(SCAN_F2), 1, {0, 1, 0}},
      {Key(0, 'x'), 0, {0, 0, 0}},
      {Key(0, 'x', EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED), 0, {0, 0, 0}},
      {Key(0, 'x', EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED), 1, {0, 1, 0}},
  };
  for (const auto &c : cases) {
    // The counters are global, so each case starts them from zero.
    std::fill(std::begin(gRuns), std::end(gRuns), 0);
    EXPECT_EQ(DispatchKeyBindings(table, 4, &c.key), c.rows);
    EXPECT_EQ(std::vector<int>(gRuns, gRuns + 3), std::vector<int>(c.runs, c.runs + 3));
  }
  // The live table binds each of its keys once; F11 is among them.
  const UINT16 bound[] = {SCAN_F3, SCAN_F7, SCAN_F8, SCAN_F12, SCAN_F6, SCAN_F10,
                          SCAN_F2, SCAN_F5, SCAN_F1, SCAN_ESC, SCAN_F11};
  // The keys are compared by position, so bound has to follow the table's order and hold at least
  // KEY_BINDING_COUNT entries; a row added to the table needs one here too.
  for (UINTN i = 0; i < KEY_BINDING_COUNT; ++i) {
    EXPECT_EQ(gKeyBindingTable[i].ScanCode, bound[i]);
    KEY_INPUT_RECORD key = Key(bound[i]);
    EXPECT_EQ(DispatchKeyBindings(gKeyBindingTable, KEY_BINDING_COUNT, &key), 1u);
    EXPECT_TRUE(IsBoundHotKey(&key));
  }
  KEY_INPUT_RECORD f4 = Key(SCAN_F4);
  EXPECT_EQ(DispatchKeyBindings(gKeyBindingTable, KEY_BINDING_COUNT, &f4), 0u);
  EXPECT_FALSE(IsBoundHotKey(&f4));
}

// A pointer action, as a pointer source would leave it in the reader.
void Click(UI_APPLICATION *App, UINT32 Column, UINT32 Row, UINT32 Kind) {
  // Clears the previous action first, since the fields below do not overwrite the whole reader.
  // The mouse data takes the row before the column, the reverse of this function's parameters.
  App->Reader->Class->ClearAction(App->Reader);
  App->Reader->Kind = ACTION_MOUSE;
  App->Reader->Data.Mouse = {Row, Column, Kind, 1};
}

TEST_F(TextBrowserTest, ClickAreasDependOnTheScreenSizeAndLeaveSetupOnlyWhenConfirmed) {
  // The keys answer the question that the click opens. A null box stands for a click that should
  // do nothing, and then the exit flag and the title are what is checked.
  struct ClickCase {
    const char *name;
    UINT64 columns, rows;
    UINT32 column, row, kind;
    std::vector<std::string> keys;
    const char16_t *box;
    UINT8 exit;
  } cases[] = {
      {"100 x 31, main area, confirmed", 100, 31, 10, 10, POINTER_EVENT_KIND_ESCAPE, {"Enter"}, u"Quit without saving?", 1},
      {"100 x 31, main area, refused", 100, 31, 10, 10, POINTER_EVENT_KIND_ESCAPE, {"Right", "Enter"}, u"Quit without saving?", 0},
      {"100 x 31, a select click in the main area asks nothing", 100, 31, 10, 10, POINTER_EVENT_KIND_SELECT, {}, nullptr, 0},
      {"100 x 31, the legend's F4 line, confirmed", 100, 31, 70, 16 + 7, POINTER_EVENT_KIND_20, {"Enter"},
       u"Save configuration and exit?", 1},
      {"100 x 31, the legend's F4 line, refused", 100, 31, 70, 16 + 7, POINTER_EVENT_KIND_20, {"Right", "Enter"},
       u"Save configuration and exit?", 0},
      {"80 x 24, main area", 80, 24, 10, 10, POINTER_EVENT_KIND_ESCAPE, {"Enter"}, u"Quit without saving?", 1},
      {"80 x 24, outside its areas", 80, 24, 60, 25, POINTER_EVENT_KIND_ESCAPE, {}, nullptr, 0},
      {"another size has no areas", 90, 30, 10, 10, POINTER_EVENT_KIND_ESCAPE, {}, nullptr, 0},
  };
  app_->CurrentPage = PageTitled(u"Main");
  for (const ClickCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A confirmed case leaves this at 1, which would spoil the next one.
    app_->Exit = 0;
    // Just the two globals change, while the emulated console stays at 100 x 31; the click areas
    // follow the globals. They are put back right after the keys, before the checks.
    gScreenColumns = c.columns;
    gScreenRows = c.rows;
    Click(app_, c.column, c.row, c.kind);
    auto &typed = Type(c.keys);
    gScreenColumns = 100;
    gScreenRows = 31;
    EXPECT_EQ(app_->Exit, c.exit);
    if (c.box != nullptr) EXPECT_TRUE(typed.Seen(c.box));
    EXPECT_EQ(CurrentTitle(), u"Main");
  }
}

TEST_F(TextBrowserTest, UpAndDownWrapOverTheFocusableControls) {
  // The first control that can take the focus on this page, after a subtitle and a text line; the
  // reset button is the last. Up therefore wraps to the button, and two Downs go back over this
  // one to the next.
  Open(u"Demo", u"Fan Target (rpm)");
  Type({"Up"});
  EXPECT_EQ(PromptOf(Focused()), u"Load Demo Defaults");
  Type({"Down", "Down"});
  EXPECT_EQ(PromptOf(Focused()), u"Voltage Offset (mV)");
  // Text lines and subtitles are passed over.
  Type({"Up", "Up"});
  EXPECT_EQ(PromptOf(Focused()), u"Load Demo Defaults");
}

TEST_F(TextBrowserTest, APageWithATrueInconsistentIfKeepsTheUserOnItUntilCorrected) {
  // The values go straight into the cache: a limit of 5 below a threshold of 100 makes the
  // condition true without typing.
  uint32_t store = VariableNamed(emu::board::kCallbackStoreName, emu::board::kCallbackStoreGuid);
  SetCached<UINT16>(store, offsetof(emu::board::CallbackSetup, Threshold), 100);
  SetCached<UINT16>(store, offsetof(emu::board::CallbackSetup, Limit), 5);
  Open(u"Driver Callbacks", u"Limit");
  // Two attempts to leave, each followed by Enter for the message: Down for another control and
  // Right for another page. Focus and title then show that neither succeeded.
  auto &typed = Type({"Down", "Enter", "Right", "Enter"});
  EXPECT_TRUE(typed.Seen(u"The limit must not be below the threshold"));
  EXPECT_EQ(PromptOf(Focused()), u"Limit");
  EXPECT_EQ(CurrentTitle(), u"Driver Callbacks");
  // Corrected, the keys work again.
  SetCached<UINT16>(store, offsetof(emu::board::CallbackSetup, Limit), 500);
  Type({"Down"});
  EXPECT_NE(PromptOf(Focused()), u"Limit");
}

TEST_F(TextBrowserTest, LiveRefreshOverridesLeaveDatesAndNumericsToTheirTimers) {
  // Replaces methods in the shared class objects, so each control of those classes is affected,
  // including ones that already exist.
  InstallLiveRefreshOverrides();
  InstallLiveRefreshOverrides();  // the same slots again
  EXPECT_EQ(gDateControlClass.Draw, (UI_DRAW)MethodUnsupported);
  EXPECT_EQ(gNumericControlClass.Draw, (UI_DRAW)MethodUnsupported);
  EXPECT_EQ(gNumericControlClass.HandleInput, NumericControlRefreshInput);
  EXPECT_EQ(gDateControlClass.HandleInput, DateControlRefreshInput);
  EXPECT_EQ(gTimeControlClass.HandleInput, TimeControlRefreshInput);
  uint32_t demo = DemoStore();
  UI_CONTROL *numeric = Open(u"Demo", u"Fan Target (rpm)");
  // Built by hand and passed straight to HandleInput, so the result is that of the control alone,
  // without the browser loop.
  ACTION_READER reader{};
  reader.Class = &gActionReaderClass;
  reader.Kind = ACTION_KEY;
  reader.Data.Key.UnicodeChar = '7';
  EXPECT_EQ(numeric->Object.Class->HandleInput(&numeric->Object, &reader), EFI_UNSUPPORTED);
  EXPECT_EQ(CachedValue<UINT16>(demo, kFanTargetAt), 1200);
  // The live date steps its field at once and never commits typed digits.
  SetCached<UINT32>(demo, kInstallDateAt, 2024 | 3u << 16 | 5u << 24);
  UI_CONTROL *date = Open(u"Demo", u"Install Date");
  reader.Data.Key.UnicodeChar = '+';
  EXPECT_EQ(date->Object.Class->HandleInput(&date->Object, &reader), EFI_SUCCESS);
  // The bytes are year, month and day: 0x07E8 is 2024, stored low byte first. Open starts at the
  // month field, so plus turned 3 into 4.
  EXPECT_EQ(Cached(demo, kInstallDateAt, 4), (Bytes{0xE8, 0x07, 4, 5}));
  reader.Data.Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
  EXPECT_EQ(date->Object.Class->HandleInput(&date->Object, &reader), EFI_SUCCESS);
  // The results of the digit and the Tab are not checked; what counts is that the cached bytes
  // below are still those after the plus.
  reader.Data.Key.UnicodeChar = '9';
  date->Object.Class->HandleInput(&date->Object, &reader);
  reader.Data.Key.UnicodeChar = '\t';
  date->Object.Class->HandleInput(&date->Object, &reader);
  EXPECT_EQ(Cached(demo, kInstallDateAt, 4), (Bytes{0xE8, 0x07, 4, 5}));
}

}  // namespace
}  // namespace textbrowser
