// The text page browser driven with keys on the emulated board's form sets: moving between
// pages and back through the history, editing each kind of question, loading defaults from a
// reset button and running an action; and what a page looks like on the text console.
#include "emulator/runtime/Runtime.h"
#include "engine/Defaults.h"
#include "tests/textui/TextBrowserFixture.h"

namespace textbrowser {
namespace {

using emu::board::BoardSetup;
#define SETUP_AT(field) offsetof(BoardSetup, field)

TEST_F(TextBrowserTest, MenuBarLinksAndEscWalkThePagesAndTheHistoryBack) {
  app_->CurrentPage = PageTitled(u"Main");
  Type({"Left"});
  EXPECT_EQ(CurrentTitle(), u"Driver Callbacks");  // left of the first title is the last
  Type({"Right", "Right", "Right", "Right", "Right"});
  EXPECT_EQ(CurrentTitle(), u"Advanced");
  Type({"Enter"});
  EXPECT_EQ(CurrentTitle(), u"CPU Configuration");
  Type({"Down", "Down", "Down", "Down", "Enter"});
  EXPECT_EQ(CurrentTitle(), u"Memory");
  EXPECT_EQ(PageHistoryCount(), 3u);
  // On a sub-page the bar shows only its top-level title.
  EXPECT_TRUE(ScreenShows(u" Advanced "));
  EXPECT_FALSE(ScreenShows(u" Boot "));
  Type({"Esc"});
  EXPECT_EQ(CurrentTitle(), u"CPU Configuration");
  EXPECT_EQ(PageHistoryCount(), 2u);  // going back cut the history after the page
  Type({"Esc"});
  EXPECT_EQ(CurrentTitle(), u"Advanced");
  Type({"Down", "Enter", "Esc", "Down", "Enter"});
  EXPECT_EQ(CurrentTitle(), u"Power Management");
  EXPECT_EQ(PageHistoryCount(), 2u);
}

TEST_F(TextBrowserTest, AMenuBarTooNarrowForItsTitlesShowsThePartWithTheCurrentOneAndArrows) {
  app_->CurrentPage = PageTitled(u"Advanced");
  UI_OBJECT *bar = &PageFrame(CurrentTextPage(), FRAME_KIND_MENU_BAR)->Controls[0]->Object;
  bar->Class->SetSize(bar, 32, 1);
  Show();
  std::u16string strip = emu::console::TextRow(1);
  EXPECT_EQ(strip.find(u"\u25C4 Exit  Advanced  Demo "), 2u);  // earlier titles exist
  EXPECT_EQ(strip.find(u"Main"), std::u16string::npos);
  EXPECT_EQ(strip[99], u'\u25BA');                             // and later ones
  // From the last title of the part, right opens the next top-level page.
  Type({"Right", "Right"});
  EXPECT_EQ(CurrentTitle(), u"Driver Callbacks");
}

TEST_F(TextBrowserTest, EditsOfEachQuestionKindLandInTheVariableCache) {
  // Numeric: typed digits replace the value and Enter commits them; out of range is refused.
  Open(u"CPU Configuration", u"Power Limit 1 (W)");
  Type({"2", "0", "0", "Enter"});
  EXPECT_EQ(CachedValue<UINT16>(VAR_INDEX_SETUP, SETUP_AT(PowerLimit1W)), 200);
  auto &refused = Type({"9", "9", "9", "Enter", "Enter"});
  EXPECT_TRUE(refused.Seen(u"Invalid Input Range"));
  EXPECT_EQ(CachedValue<UINT16>(VAR_INDEX_SETUP, SETUP_AT(PowerLimit1W)), 200);
  EXPECT_TRUE(ScreenShows(u"200"));

  // One-of: the option list, then increase and decrease around the ends.
  Open(u"Boot", u"Boot Mode");
  auto &chosen = Type({"Enter", "Down", "Enter"});
  EXPECT_TRUE(chosen.Seen(u"UEFI and legacy"));
  EXPECT_EQ(CachedValue<UINT8>(VAR_INDEX_SETUP, SETUP_AT(BootMode)), 1);
  EXPECT_TRUE(ScreenShows(u"[Legacy only]"));
  Type({"+", "+"});
  EXPECT_EQ(CachedValue<UINT8>(VAR_INDEX_SETUP, SETUP_AT(BootMode)), 0);
  Type({"-"});
  EXPECT_EQ(CachedValue<UINT8>(VAR_INDEX_SETUP, SETUP_AT(BootMode)), 2);
  EXPECT_EQ(gResetOnExit, 1);  // Boot Mode asks for a reset

  // A checkbox has the two fixed options.
  Open(u"Boot", u"NumLock On");
  Type({"-"});
  EXPECT_EQ(CachedValue<UINT8>(VAR_INDEX_SETUP, SETUP_AT(NumLockOn)), 0);
  EXPECT_TRUE(ScreenShows(u"[Disabled]"));

  // Ordered list: the second entry moved up.
  Open(u"Boot", u"Boot Device Class Order");
  Type({"Enter", "Down", "+", "Enter"});
  EXPECT_EQ(Cached(VAR_INDEX_SETUP, SETUP_AT(BootClassOrder), 4), (Bytes{2, 1, 3, 4}));

  // String of a name/value store.
  Open(u"Onboard Devices", u"Asset Tag");
  uint32_t assetTag = VariableNamed(u"AssetTag", emu::board::kPlatformNvGuid);
  // The entry starts with the stored "ASSET-0001"; it is cleared before the new text.
  std::vector<std::string> keys{"Enter"};
  keys.insert(keys.end(), 10, "Backspace");
  keys.insert(keys.end(), {"T", "A", "G", "-", "7", "Enter"});
  Type(keys);
  Bytes tag = Cached(assetTag, 0, 12);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(tag.data()), 6), std::u16string(u"TAG-7", 6));
  EXPECT_TRUE(ScreenShows(u"TAG-7"));

  // Date in the real-time clock: the year field stepped up.
  EFI_TIME before{};
  ASSERT_EQ(gRT->GetTime(&before, nullptr), EFI_SUCCESS);
  Open(u"Main", u"System Date");
  Type({"Tab", "Tab", "+"});
  EFI_TIME after{};
  ASSERT_EQ(gRT->GetTime(&after, nullptr), EFI_SUCCESS);
  EXPECT_EQ(after.Year, before.Year + 1);
  EXPECT_EQ(after.Month, before.Month);
}

TEST_F(TextBrowserTest, AResetButtonLoadsThePageDefaultsAndAnActionReachesItsDriver) {
  uint32_t demo = DemoStore();
  Open(u"Demo", u"Fan Target (rpm)");
  Type({"3", "0", "0", "0", "Enter"});
  ASSERT_EQ(CachedValue<UINT16>(demo, kFanTargetAt), 3000);
  Open(u"Demo", u"Load Demo Defaults");
  Type({"Enter"});
  EXPECT_EQ(CachedValue<UINT16>(demo, kFanTargetAt), 1200);

  // An action that asks for a reset.
  gResetOnExit = 0;
  Open(u"Demo", u"Apply Fan Settings");
  Type({"Enter"});
  EXPECT_EQ(gResetOnExit, 1);

  // An interactive action runs its driver's callback, which asks the browser to submit.
  emu::board::BoardCallbackLog().clear();
  Open(u"Driver Callbacks", u"Apply and Save");
  Type({"Enter"});
  bool called = false;
  for (const auto &call : emu::board::BoardCallbackLog())
    called = called || (call.questionId == emu::board::kQApply && call.action == EFI_BROWSER_ACTION_CHANGING);
  EXPECT_TRUE(called);
  EXPECT_EQ(gLastActionRequest, EFI_BROWSER_ACTION_REQUEST_SUBMIT);
}

TEST_F(TextBrowserTest, APageWithEveryControlKindLooksLikeATextSetupPage) {
  uint32_t demo = DemoStore();
  const char16_t owner[12] = u"J. Smith";
  ASSERT_EQ(WriteVariableBytes(demo, kOwnerAt, sizeof owner, const_cast<char16_t *>(owner)), EFI_SUCCESS);
  Open(u"Demo", u"Fan Mode");
  Show();
  // Title, menu bar with the current title, prompts left and values at the value column, help,
  // key legend and version line.
  EXPECT_NE(emu::console::TextRow(0).find(u"Demo"), std::u16string::npos);
  EXPECT_NE(emu::console::TextRow(1).find(u"Advanced  Demo  Driver Callbacks"), std::u16string::npos);
  std::u16string fanMode = emu::console::TextRow(ControlPrompted(u"Fan Mode")->Row);
  EXPECT_EQ(fanMode.find(u"Fan Mode"), 3u);
  EXPECT_EQ(fanMode.find(u"[Standard]"), 40u);
  EXPECT_NE(emu::console::TextRow(3).find(u"How the fans follow"), std::u16string::npos);  // its help
  EXPECT_TRUE(ScreenShows(u"[Tuesday 03/05/2024]"));
  EXPECT_TRUE(ScreenShows(u"[06:30:00]"));
  EXPECT_TRUE(ScreenShows(u"J. Smith"));
  EXPECT_TRUE(ScreenShows(u"\u25BA Fan Details"));
  EXPECT_TRUE(ScreenShows(u"ESC: Exit"));
  EXPECT_NE(emu::console::TextRow(30).find(u"Version"), std::u16string::npos);
  // The focused option is white, other values blue, on the grey of the main area.
  EXPECT_EQ(emu::console::TextAttributeAt(40, ControlPrompted(u"Fan Mode")->Row), 0x7F);
  EXPECT_EQ(emu::console::TextAttributeAt(40, ControlPrompted(u"Wake on LAN")->Row), 0x71);
  ASSERT_TRUE(machine_->SaveScreenshot("text-browser-every-control.png"));

  // Enter opens the option list over the page; Esc closes it and the page is back.
  Type({"Enter"});
  EXPECT_TRUE(ScreenShows(u"Silent"));
  EXPECT_TRUE(ScreenShows(u"Turbo"));
  ASSERT_TRUE(machine_->SaveScreenshot("text-browser-option-list.png"));
  Type({"Esc"});
  EXPECT_FALSE(ScreenShows(u"Turbo"));
  EXPECT_TRUE(ScreenShows(u"[Standard]"));
}

TEST_F(TextBrowserTest, AQuestionWithoutAVariableStoreKeepsItsPasswordOutOfTheSetupVariable) {
  Bytes before = Cached(VAR_INDEX_SETUP, 0, 48);
  Open(u"Security", u"Administrator Password");
  auto &typed = Type({"Enter", "p", "a", "s", "s", "Enter", "p", "a", "s", "s", "Enter"});
  EXPECT_TRUE(typed.Seen(u"Create New Password"));
  EXPECT_TRUE(typed.Seen(u"Confirm New Password"));
  EXPECT_EQ(Cached(VAR_INDEX_SETUP, 0, 48), before);
  EXPECT_FALSE(IsPasswordControlSet(Focused()));
}

}  // namespace
}  // namespace textbrowser
