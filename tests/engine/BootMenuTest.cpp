// The boot menu at POST on the emulated board: the boot-now list, the boot of the chosen entry
// before the others, the shown names, and the text "BBS MENU" with its window of eight rows.
#include "tests/engine/BootOptionsFixture.h"

#include "emulator/board/BoardLegacyBios.h"
#include "emulator/console/Console.h"
#include "emulator/core/Trace.h"
#include "emulator/storage/BootImages.h"
#include "engine/FormBrowser.h"
#include "post/BootMenu.h"
#include "post/PostFlow.h"
#include "post/PostFlowRun.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"

namespace bootopts {
namespace {

class BootMenuTest : public BootOptionsTest {
 protected:
  void SetUp() override {
    BootOptionsTest::SetUp();
    // Launches come back, so that every one of a sequence is seen.
    emu::storage::SetDefaultBootResult(EFI_SUCCESS);
    emu::board::SetLegacyBootResult(EFI_DEVICE_ERROR);
    gSetupRequested = 0;
  }
  void TearDown() override {
    FreeBootNowList();
    FreeScreenBuffers();
    FreePoolAndClear((VOID **)&gGlyphWidthCache);
    BootOptionsTest::TearDown();
  }
  // The launches in order: the file an EFI image came from, or the BBS entry a legacy boot took.
  static std::vector<std::string> Launches() {
    std::vector<std::string> launches;
    for (const std::string &line : emu::TraceLines()) {
      if (line.rfind("boot: start ", 0) == 0) launches.push_back(line.substr(line.rfind('\\') + 1));
      else if (line.rfind("boot: legacy BBS(", 0) == 0) launches.push_back("BBS " + line.substr(line.rfind(' ') + 1));
    }
    return launches;
  }
  static CHAR16 Cell(UINT64 column, UINT64 row) { return gScreenBuffer->Character[row * gScreenColumns + column]; }
  static std::u16string RowText(UINT64 column, UINT64 row, UINTN length) {
    std::u16string text;
    for (UINTN i = 0; i < length; ++i) text += static_cast<char16_t>(Cell(column + i, row));
    return text;
  }
};

TEST_F(BootMenuTest, TheChosenEntryBootsFirstThenTheOthersThatAreEnabledInTableOrder) {
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  FindBootOption(2)->Attributes &= ~LOAD_OPTION_ACTIVE;   // the network option is disabled
  // Entries in table order: 0 Windows, 1 USB, 2 PXE, 3-6 the legacy devices (BBS 0, 1, 2, 3).
  struct Case {
    const char *name;
    UINT32 selection;
    std::vector<std::string> launches;
  } cases[] = {
      {"the stick's legacy device chosen", 4, {"BBS 1", "bootmgfw.efi", "BOOTX64.EFI", "BBS 0", "BBS 2", "BBS 3"}},
      {"Windows chosen", 0, {"bootmgfw.efi", "BOOTX64.EFI", "BBS 0", "BBS 1", "BBS 2", "BBS 3"}},
      {"nothing chosen", BOOT_MENU_NO_SELECTION, {"bootmgfw.efi", "BOOTX64.EFI", "BBS 0", "BBS 1", "BBS 2", "BBS 3"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    emu::ClearTrace();
    gBootMenuSelection = c.selection;
    BootSelectedThenRest();
    EXPECT_EQ(Launches(), c.launches);
  }
  // Setup was asked for: nothing boots.
  emu::ClearTrace();
  gSetupRequested = 1;
  gBootMenuSelection = 0;
  BootSelectedThenRest();
  EXPECT_TRUE(Launches().empty());
}

TEST_F(BootMenuTest, TheBootNowListHoldsEveryBootListEntryWithItsIndex) {
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(BuildBootNowList(), EFI_SUCCESS);
  ASSERT_EQ(gBootNowCount, 7u);
  for (UINT16 i = 0; i < gBootNowCount; ++i) {
    EXPECT_EQ(gBootNowList[i].Index, i);
    EXPECT_EQ(gBootNowList[i].Name, GetBootListItemName(i, FALSE));
  }
  EXPECT_EQ(Text(gBootNowList[6].Name), u"Mac: 001B215A3C7E Embedded Network");
  EXPECT_EQ(emu::runtime::Find(u"BootNowCount", gBootNowCountVariableGuid)->data, Order({7}));
  EXPECT_EQ(gScreenColumns, 100u);
  EXPECT_EQ(gScreenRows, 31u);
}

TEST_F(BootMenuTest, NamesLongerThan28CharactersAreCutTo25AndAnEllipsis) {
  struct Case {
    size_t length;
    size_t shown;
    bool ellipsis;
  } cases[] = {{28, 28, false}, {29, 28, true}, {30, 28, true}, {0, 0, false}};
  for (const Case &c : cases) {
    std::u16string name;
    for (size_t i = 0; i < c.length; ++i) name += static_cast<char16_t>(u'a' + i % 26);
    CHAR16 out[BBS_MENU_NAME_CHARS + 1];
    ShortenBootNowName(reinterpret_cast<const CHAR16 *>(name.c_str()), out);
    const std::u16string shown = Text(out);
    EXPECT_EQ(shown.size(), c.shown) << c.length;
    EXPECT_EQ(shown, c.ellipsis ? name.substr(0, 25) + u"..." : name) << c.length;
  }
}

TEST_F(BootMenuTest, TheTextMenuShowsEightRowsAndScrollsWithTheHighlight) {
  // Ten entries: the board's seven and three more EFI options.
  for (uint16_t n = 7; n <= 9; ++n) PutBoot(n, LoadOption(u"Extra Option " + std::u16string(1, u'0' + n)));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(BuildBootNowList(), EFI_SUCCESS);
  ASSERT_EQ(gBootNowCount, 10u);

  // Esc at once: the first eight entries, the lower arrow, no choice.
  ASSERT_TRUE(emu::console::PushKeyByName("Esc"));
  ShowBbsMenu();
  EXPECT_EQ(gBootMenuSelection, BOOT_MENU_NO_SELECTION);
  EXPECT_EQ(RowText(30, 8, 8), u"BBS MENU");
  EXPECT_EQ(RowText(20, 10, 20), u"Windows Boot Manager");
  EXPECT_EQ(gScreenBuffer->Attribute[10 * gScreenColumns + 20], 0x0F);   // the highlight
  EXPECT_EQ(Cell(50, 17), u'\u25BC');
  EXPECT_EQ(Cell(50, 10), u' ');
  EXPECT_EQ(Cell(17, 9), u'\u251C');
  EXPECT_EQ(Cell(51, 9), u'\u2524');

  // Nine steps down scroll the window by two; Enter takes the last entry.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(emu::console::PushKeyByName("Down"));
  ASSERT_TRUE(emu::console::PushKeyByName("Up"));
  ASSERT_TRUE(emu::console::PushKeyByName("Down"));
  ASSERT_TRUE(emu::console::PushKeyByName("Enter"));
  ShowBbsMenu();
  EXPECT_EQ(gBootMenuSelection, 9u);
  EXPECT_EQ(RowText(20, 10, 11), u"UEFI: PXE I");          // entry 2 on the window's first row
  EXPECT_EQ(RowText(20, 17, 14), u"Extra Option 9");
  EXPECT_EQ(gScreenBuffer->Attribute[17 * gScreenColumns + 20], 0x0F);
  EXPECT_EQ(Cell(50, 10), u'\u25B2');
  EXPECT_EQ(Cell(50, 17), u' ');
}

TEST_F(BootMenuTest, ThePostMenuChoiceIsKeptAndTheBootFlowCleared) {
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  gPostStatus = POST_STATUS_BOOT_MENU;   // the menu is shown once POST is initialised
  gBootFlow = 6;
  WriteStoredBootFlow(6);
  gBootMenuSelection = BOOT_MENU_NO_SELECTION;
  ASSERT_TRUE(emu::console::PushKeyByName("Enter"));
  ShowBootMenuAtPost();
  EXPECT_EQ(gBootMenuSelection, 0u);
  EXPECT_EQ(gBootFlow, 0u);
  EXPECT_EQ(ReadStoredBootFlow(), 0u);
}

}  // namespace
}  // namespace bootopts
