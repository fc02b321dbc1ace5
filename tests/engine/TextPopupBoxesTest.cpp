// The text popups behind the post-services protocol on the emulated machine: each box's keys,
// the input box's editing and limits, the POST menu, the key-code reader and the object model
// underneath, and boxes opened from a notification (above TPL_APPLICATION).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/core/Clock.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/Globals.h"
#include "platform/Protocol/HiiString.h"
#include "post/KeyCodeInput.h"
#include "post/PostFlow.h"
#include "post/PostServices.h"
#include "textui/ActionReader.h"
#include "textui/PopupWindow.h"
#include "textui/PostTextPopups.h"
#include "platform/Protocol/SimpleText.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"
#include "SetupStringTokens.h"
#include "tests/support/KeyFeeder.h"

namespace {

using testsupport::KeyFeeder;

class TextPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<emu::Machine>();
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    GetStringDisplayWidth(u"x");  // the glyph-width cache is allocated once and kept
    // The console in the 100 x 31 mode that the POST console start-up selects.
    for (UINTN mode = 0; mode < (UINTN)gST->ConOut->Mode->MaxMode; ++mode) {
      UINTN columns = 0, rows = 0;
      if (gST->ConOut->QueryMode(gST->ConOut, mode, &columns, &rows) == EFI_SUCCESS && columns == 100 && rows == 31)
        ASSERT_EQ(gST->ConOut->SetMode(gST->ConOut, mode), EFI_SUCCESS);
    }
    ASSERT_EQ(emu::console::TextColumns(), 100);
    gScreenColumns = 100;
    gScreenRows = 31;
    mark_ = emu::core::PoolMark();
  }
  void TearDown() override {
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
  }
  // Queues keys at once (the reader takes the first and drops the rest).
  static void PushNow(std::initializer_list<const char *> names) {
    for (const char *name : names) ASSERT_TRUE(emu::console::PushKeyByName(name)) << name;
  }
  // Types keys one by one while the box runs; a later call replaces the earlier typist.
  KeyFeeder &Keys(std::vector<std::string> names) {
    feeder_.reset();
    feeder_ = std::make_unique<KeyFeeder>(std::move(names));
    return *feeder_;
  }
  std::unique_ptr<KeyFeeder> feeder_;
  // Rows of the text screen that contain the text.
  static int RowWith(const std::u16string &text) {
    for (int r = 0; r < emu::console::TextRows(); ++r)
      if (emu::console::TextRow(r).find(text) != std::u16string::npos) return r;
    return -1;
  }
  std::unique_ptr<emu::Machine> machine_;
  uint64_t mark_ = 0;
};

// ---- Key-code input and the action reader ---------------------------------------------------

TEST_F(TextPopupTest, KeyReadDropsTheRepeatsOfAStrokeButNotWhatFollowsAModifierRecord) {
  KEY_CODE_INPUT_PROTOCOL *input = nullptr;
  ASSERT_EQ(LocateKeyCodeInput(&input), EFI_SUCCESS);
  KEY_INPUT_RECORD key{};
  // Key, key: the second is a repeat and is dropped.
  PushNow({"a", "a"});
  ASSERT_EQ(ReadKeyWithTimeout(&key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'a');
  EXPECT_EQ(emu::console::PendingKeys(), 0u);
  // Key, shift-only record, key: the drain stops at the empty record, so "c" is kept.
  PushNow({"b"});
  emu::console::PushKey(EFI_KEY_DATA{{0, 0}, {EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED, EFI_TOGGLE_STATE_VALID}});
  PushNow({"c"});
  ASSERT_EQ(ReadKeyWithTimeout(&key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'b');
  ASSERT_EQ(ReadKeyWithTimeout(&key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'c');
  // A shift-only record alone is no key stroke; nothing waiting times out after 50 ms.
  emu::console::PushKey(EFI_KEY_DATA{{0, 0}, {EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED, EFI_TOGGLE_STATE_VALID}});
  EXPECT_EQ(ReadKeyWithTimeout(&key), EFI_NOT_READY);
  EXPECT_EQ(ReadKeyWithTimeout(&key), EFI_NOT_READY);
}

TEST_F(TextPopupTest, ReaderGivesCountedTicksBeforeAWaitingKeyAndKeepsAPendingAction) {
  ACTION_READER *reader = nullptr;
  ASSERT_EQ(CreateActionReader(&reader), EFI_SUCCESS);
  gBS->Stall(350000);  // three 100 ms ticks
  PushNow({"x"});
  ASSERT_EQ(reader->Class->GetAction(reader), EFI_SUCCESS);
  EXPECT_EQ(reader->Kind, ACTION_TIMER);
  EXPECT_EQ(reader->Data.Ticks, 3u);
  // Pending until cleared: the key stays queued.
  ASSERT_EQ(reader->Class->GetAction(reader), EFI_SUCCESS);
  EXPECT_EQ(reader->Kind, ACTION_TIMER);
  reader->Class->ClearAction(reader);
  ASSERT_EQ(reader->Class->GetAction(reader), EFI_SUCCESS);
  ASSERT_EQ(reader->Kind, ACTION_KEY);
  EXPECT_EQ(reader->Data.Key.UnicodeChar, u'x');
  DestroyActionReader(&reader);
  EXPECT_EQ(reader, nullptr);
}

TEST_F(TextPopupTest, ControlBaseChainsCreateRefusesInactiveRecordsAndKeepsZeroColours) {
  UI_OBJECT *object = nullptr;
  ASSERT_EQ(gMessageBoxClass.Create(&object), EFI_SUCCESS);
  EXPECT_EQ(object->Class, &gMessageBoxClass);
  // Create on an existing object reuses it and stores the class's table last.
  UI_OBJECT *same = object;
  ASSERT_EQ(gPopupWindowClass.Create(&same), EFI_SUCCESS);
  EXPECT_EQ(same, object);
  EXPECT_EQ(object->Class, &gPopupWindowClass);
  object->Class = &gMessageBoxClass;

  UI_CONTROL *control = reinterpret_cast<UI_CONTROL *>(object);
  CONTROL_INFO record{};
  record.OpcodeAddress = 0x1000;  // active flag clear
  EXPECT_EQ(gUiControlClass.Initialize(object, &record), EFI_UNSUPPORTED);
  EXPECT_EQ(control->Record.OpcodeAddress, 0u);
  record.Flags = CONTROL_FLAG_PARSED;
  record.OpcodeAddress = 0;
  EXPECT_EQ(gUiControlClass.Initialize(object, &record), EFI_UNSUPPORTED);

  control->Foreground = 0x0E;
  control->Background = 0x10;
  object->Class->SetColors(object, 0, 0x40);
  EXPECT_EQ(control->Foreground, 0x0E);
  EXPECT_EQ(control->Background, 0x40);
  UiDestroy(object, 1);
}

TEST_F(TextPopupTest, TextAreaJustifyAcceptsOnlyTheThreeModes) {
  UI_OBJECT *area = nullptr;
  ASSERT_EQ(gTextAreaClass.Create(&area), EFI_SUCCESS);
  EXPECT_EQ(area->Class->Specific11(area, 2), EFI_SUCCESS);
  EXPECT_EQ(area->Class->Specific11(area, 3), EFI_INVALID_PARAMETER);
  EXPECT_EQ(reinterpret_cast<TEXT_AREA_CONTROL *>(area)->Justify, 2);
  UiDestroy(area, 1);
}

// ---- Message boxes --------------------------------------------------------------------------

struct ButtonCase {
  UINT32 style;
  std::vector<const char *> keys;
  UINT8 expected;
};

TEST_F(TextPopupTest, MessageBoxButtonsFollowArrowsEnterAndEsc) {
  const ButtonCase cases[] = {
      {MSGBOX_STYLE_YES_NO, {"Enter"}, 0},
      {MSGBOX_STYLE_YES_NO, {"Right", "Enter"}, 1},
      {MSGBOX_STYLE_YES_NO, {"Right", "Right", "Left", "Enter"}, 0},
      {MSGBOX_STYLE_YES_NO, {"Esc"}, 1},
      {MSGBOX_STYLE_OK_CANCEL, {"x", "Right", "Enter"}, 1},
      {MSGBOX_STYLE_OK, {"Right", "Enter"}, 0},
  };
  for (const ButtonCase &c : cases) {
    KeyFeeder &feed = Keys(std::vector<std::string>(c.keys.begin(), c.keys.end()));
    UINT8 chosen = 0xAA;
    EXPECT_EQ(gPostServices.ShowMessageBox((CHAR16 *)u"Question", (CHAR16 *)u"Save changes?", c.style, &chosen),
              EFI_SUCCESS);
    EXPECT_EQ(chosen, c.expected) << "style " << c.style << ", first key " << c.keys[0];
    EXPECT_EQ(feed.Remaining(), 0u);
    EXPECT_FALSE(feed.Rescued());
  }
  EXPECT_GE(RowWith(u"Save changes?"), 0);
  EXPECT_EQ(gActionReader, nullptr);
}

TEST_F(TextPopupTest, LongMessageMakesABoxOf45ColumnsThatWrapsItsBody) {
  std::u16string message(60, u'w');
  message[29] = u' ';
  Keys({"Enter"});
  UINT8 chosen = 0;
  ASSERT_EQ(gPostServices.ShowMessageBox((CHAR16 *)u"T", (CHAR16 *)message.c_str(), MSGBOX_STYLE_OK, &chosen),
            EFI_SUCCESS);
  int top = RowWith(u"\u2500 T \u2500");
  ASSERT_GE(top, 0);
  std::u16string row = emu::console::TextRow(top);
  size_t left = row.find(u'\u250C'), right = row.find(u'\u2510');
  ASSERT_NE(left, std::u16string::npos);
  EXPECT_EQ(right - left + 1, 45u);
  // Both halves of the message are shown, on two rows.
  int first = RowWith(std::u16string(29, u'w')), second = RowWith(std::u16string(30, u'w'));
  EXPECT_GE(first, 0);
  EXPECT_EQ(second, first + 1);
}

TEST_F(TextPopupTest, ExtendedBoxChecksItsArguments) {
  EFI_STRING_ID tokens[5] = {56, 57, 58, 59, 56};
  POST_HOT_KEY hot = {SCAN_F10, 0, 0};
  struct {
    CHAR16 *title;
    UINT32 style;
    EFI_STRING_ID *tokens;
    UINT16 count;
    POST_HOT_KEY *hot;
    UINT16 hotCount;
    EFI_STATUS expected;
  } cases[] = {
      {nullptr, 1, nullptr, 0, nullptr, 0, EFI_INVALID_PARAMETER},
      {(CHAR16 *)u"T", MSGBOX_STYLE_CUSTOM, nullptr, 0, nullptr, 0, EFI_INVALID_PARAMETER},
      {(CHAR16 *)u"T", 1, nullptr, 2, nullptr, 0, EFI_INVALID_PARAMETER},
      {(CHAR16 *)u"T", 1, nullptr, 0, nullptr, 1, EFI_INVALID_PARAMETER},
      {(CHAR16 *)u"T", MSGBOX_STYLE_CUSTOM, tokens, 5, &hot, 1, EFI_UNSUPPORTED},
  };
  for (auto &c : cases)
    EXPECT_EQ(gPostServices.ShowMessageBoxEx(c.title, (CHAR16 *)u"M", nullptr, 0, c.style, c.tokens, c.count, c.hot,
                                             c.hotCount, nullptr, nullptr),
              c.expected);
}

TEST_F(TextPopupTest, ExtendedBoxEndsAtTheFirstKeyOrOnlyAtItsHotKeys) {
  // Without buttons and hot keys: the first key closes it and no button is reported.
  Keys({"q"});
  UINT8 chosen = 0x42;
  EXPECT_EQ(gPostServices.ShowMessageBoxEx((CHAR16 *)u"Note", (CHAR16 *)u"Any key", (CHAR16 *)u"Press a key", 3, 0,
                                           nullptr, 0, nullptr, 0, &chosen, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(chosen, 0x42);
  EXPECT_GE(RowWith(u" Press a key "), 0);

  // With hot keys: Enter and letters go by (Enter chooses nothing in a box without buttons),
  // Shift+F10 is not F10, and F10 ends the box and comes back.
  POST_HOT_KEY hot[2] = {{SCAN_F10, 0, 0}, {SCAN_NULL, u'y', 0}};
  Keys({"n", "Enter", "Shift+F10", "F10", "y"});
  POST_HOT_KEY pressed = {};
  EXPECT_EQ(gPostServices.ShowMessageBoxEx((CHAR16 *)u"Hot", (CHAR16 *)u"F10 or y", nullptr, 4, 0, nullptr, 0, hot, 2,
                                           &chosen, &pressed),
            EFI_SUCCESS);
  EXPECT_EQ(pressed.ScanCode, SCAN_F10);
  EXPECT_EQ(feeder_->Remaining(), 1u);  // "y" was not needed
  EXPECT_EQ(chosen, 0x42);

  // Custom buttons: the third of three.
  EFI_STRING_ID tokens[3] = {58, 59, 57};
  Keys({"Right", "Right", "Right", "Enter"});
  EXPECT_EQ(gPostServices.ShowMessageBoxEx((CHAR16 *)u"Pick", (CHAR16 *)u"Choose", nullptr, 6, MSGBOX_STYLE_CUSTOM,
                                           tokens, 3, nullptr, 0, &chosen, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(chosen, 2);
}

TEST_F(TextPopupTest, CustomButtonLabelsGetTheRoomTheyNeed) {
  // A short message with two labels longer than the box it alone would make.
  EFI_STRING_ID tokens[2] = {STR_SAVE_FAILED_TITLE, STR_TOKEN_CANCEL};
  Keys({"Enter"});
  UINT8 chosen = 0x42;
  ASSERT_EQ(gPostServices.ShowMessageBoxEx((CHAR16 *)u"Pick", (CHAR16 *)u"Choose", nullptr, 0, MSGBOX_STYLE_CUSTOM,
                                           tokens, 2, nullptr, 0, &chosen, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(chosen, 0);
  int row = RowWith(u"Save Failed");
  ASSERT_GE(row, 0) << "the first label was cut";
  EXPECT_NE(emu::console::TextRow(row).find(u"Cancel"), std::u16string::npos);
}

TEST_F(TextPopupTest, BoxWithoutATitleHasAWholeTopBorder) {
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(gPostServices.ShowInfoBox(nullptr, (CHAR16 *)u"No title here", 0, &timer), EFI_SUCCESS);
  int message = RowWith(u"No title here");
  ASSERT_GT(message, 0);
  int top = message - 1;
  while (top > 0 && emu::console::TextRow(top).find(u'\u250C') == std::u16string::npos) --top;
  std::u16string border = emu::console::TextRow(top);
  size_t left = border.find(u'\u250C'), right = border.find(u'\u2510');
  ASSERT_NE(left, std::u16string::npos);
  ASSERT_NE(right, std::u16string::npos);
  EXPECT_EQ(border.substr(left + 1, right - left - 1), std::u16string(right - left - 1, u'\u2500'));
  UiDestroy(gInfoBox, 1);
  gInfoBox = nullptr;
}

TEST_F(TextPopupTest, ProgressBoxShowsPercentReusesItsTokenAndReportsAKey) {
  VOID *box = nullptr;
  CHAR16 footer[] = u"Do not power off";
  ASSERT_EQ(gPostServices.ShowProgressBox(POST_PROGRESS_BOX_OPEN, (CHAR16 *)u"Flash", (CHAR16 *)u"Erasing block 0",
                                          footer, 0, &box, nullptr),
            EFI_SUCCESS);
  ASSERT_NE(box, nullptr);
  EFI_STRING_ID before = AddStringAllLanguages(nullptr, u"probe");
  POST_HOT_KEY key = {};
  for (int i = 1; i <= 40; ++i) {
    std::u16string message = u"Erasing block " + std::u16string(1, u'0' + i % 10);
    ASSERT_EQ(gPostServices.ShowProgressBox(POST_PROGRESS_BOX_UPDATE, nullptr, (CHAR16 *)message.c_str(), nullptr,
                                            37, &box, &key),
              EFI_SUCCESS);
  }
  EXPECT_EQ(AddStringAllLanguages(nullptr, u"probe"), before + 1);  // no string was added per update
  EXPECT_GE(RowWith(u"37%"), 0);
  EXPECT_GE(RowWith(u"Erasing block 0"), 0);
  EXPECT_GE(RowWith(u" Do not power off "), 0);
  EXPECT_EQ(key.ScanCode, 0);
  PushNow({"Esc"});
  ASSERT_EQ(gPostServices.ShowProgressBox(POST_PROGRESS_BOX_UPDATE, nullptr, nullptr, nullptr, 100, &box, &key),
            EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_ESC);
  EXPECT_GE(RowWith(u"100%"), 0);
  EXPECT_EQ(gPostServices.ShowProgressBox(POST_PROGRESS_BOX_UPDATE, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
            EFI_UNSUPPORTED);
  EXPECT_EQ(gPostServices.ShowProgressBox(POST_PROGRESS_BOX_CLOSE, nullptr, nullptr, nullptr, 0, &box, nullptr),
            EFI_SUCCESS);
}

TEST_F(TextPopupTest, InfoBoxStaysWithoutTimeoutAndGoesWhenItsTimerFires) {
  size_t events = emu::core::LiveEventCount();
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(gPostServices.ShowInfoBox((CHAR16 *)u"Info", (CHAR16 *)u"Checking drives", 0, &timer), EFI_SUCCESS);
  EXPECT_EQ(timer, nullptr);
  EXPECT_EQ(emu::core::LiveEventCount(), events);
  EXPECT_NE(gInfoBox, nullptr);
  EXPECT_GE(RowWith(u"Checking drives"), 0);

  // A second box replaces the first; after 2 s its timer has closed it and itself.
  ASSERT_EQ(gPostServices.ShowInfoBox((CHAR16 *)u"Info", (CHAR16 *)u"Two seconds", 2, &timer), EFI_SUCCESS);
  EXPECT_NE(timer, nullptr);
  gBS->Stall(1900000);
  EXPECT_NE(gInfoBox, nullptr);
  gBS->Stall(200000);
  EXPECT_EQ(gInfoBox, nullptr);
  EXPECT_EQ(emu::core::LiveEventCount(), events);
}

// ---- Input box ------------------------------------------------------------------------------

struct InputFixture {
  CHAR16 name[9] = u"old";
  CHAR16 pin[5] = u"";
  CHAR16 secret[7] = u"";
  POST_INPUT_FIELD fields[3] = {};
  InputFixture() {
    fields[0] = {STR_TOKEN_OK, 8, 0, 0, {0}, name};
    fields[1] = {STR_TOKEN_YES, 4, POST_INPUT_DIGITS, 0, {0}, pin};
    fields[2] = {STR_TOKEN_NO, 6, POST_INPUT_LETTERS, 1, {0}, secret};
  }
};

TEST_F(TextPopupTest, InputBoxEditsThreeFieldsAndCopiesThemBackOnlyWhenAccepted) {
  InputFixture f;
  // Field 1: Backspace three times, "Bob", Enter moves on; field 2: letters are refused, five
  // digits stop at four; field 3 is hidden and takes letters; Enter on the last field accepts.
  Keys({"Backspace", "Backspace", "Backspace", "B", "o", "b", "Enter", "a", "1", "2", "3", "4", "5", "Enter", "x",
        "y", "Enter"});
  ASSERT_EQ(gPostServices.ShowInputBox(gEngineHiiHandle, STR_TOKEN_PROGRESS_TITLE, f.fields, 3, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(f.name), u"Bob");
  EXPECT_EQ(std::u16string(f.pin), u"1234");
  EXPECT_EQ(std::u16string(f.secret), u"xy");
  EXPECT_FALSE(feeder_->Rescued());

  // ESC leaves the box: nothing is copied back.
  InputFixture g;
  Keys({"z", "Down", "9", "Esc"});
  EXPECT_EQ(gPostServices.ShowInputBox(gEngineHiiHandle, STR_TOKEN_PROGRESS_TITLE, g.fields, 3, nullptr), EFI_ABORTED);
  EXPECT_EQ(std::u16string(g.name), u"old");
  EXPECT_EQ(std::u16string(g.pin), u"");
}

UINT8 EFIAPI OnlyVowels(UINT16 Field, CHAR16 Character, CHAR16 *Text) {
  return std::u16string_view(u"aeiou").find(Character) != std::u16string_view::npos;
}

TEST_F(TextPopupTest, InputBoxMovesBetweenFieldsAndAsksTheCallbackForClassFour) {
  InputFixture f;
  f.fields[0].AcceptedChars = POST_INPUT_BY_CALLBACK;
  // Down twice, Up once: field 2; End: field 3; Home: field 1, where only vowels are taken.
  Keys({"Down", "Down", "Up", "7", "End", "q", "Home", "Backspace", "Backspace", "Backspace", "b", "a", "e", "Tab",
        "Tab", "Enter"});
  ASSERT_EQ(gPostServices.ShowInputBox(gEngineHiiHandle, STR_TOKEN_PROGRESS_TITLE, f.fields, 3, OnlyVowels),
            EFI_SUCCESS);
  EXPECT_EQ(std::u16string(f.name), u"ae");
  EXPECT_EQ(std::u16string(f.pin), u"7");
  EXPECT_EQ(std::u16string(f.secret), u"q");
}

TEST_F(TextPopupTest, InputBoxRefusesBadFieldsAndBoxesLargerThanTheScreen) {
  InputFixture f;
  EXPECT_EQ(gPostServices.ShowInputBox(nullptr, 1, f.fields, 3, nullptr), EFI_UNSUPPORTED);
  f.fields[1].Text = nullptr;
  EXPECT_EQ(gPostServices.ShowInputBox(gEngineHiiHandle, 1, f.fields, 3, nullptr), EFI_INVALID_PARAMETER);
  f.fields[1].Text = f.pin;
  f.fields[2].MaxLength = 0;
  EXPECT_EQ(gPostServices.ShowInputBox(gEngineHiiHandle, 1, f.fields, 3, nullptr), EFI_INVALID_PARAMETER);
  std::vector<CHAR16> wide(200, 0);
  POST_INPUT_FIELD big = {STR_TOKEN_OK, 150, 0, 0, {0}, wide.data()};
  EXPECT_EQ(gPostServices.ShowInputBox(gEngineHiiHandle, 1, &big, 1, nullptr), EFI_UNSUPPORTED);
}

// ---- POST menu ------------------------------------------------------------------------------

POST_MENU_ITEM Item(EFI_STRING_ID token, UINT8 type = POST_MENU_ITEM_NORMAL, UINT16 scan = 0, CHAR16 ch = 0) {
  POST_MENU_ITEM item{};
  item.TextToken = token;
  item.Type = type;
  item.HotKeyScanCode = scan;
  item.HotKeyUnicodeChar = ch;
  return item;
}

TEST_F(TextPopupTest, PostMenuSkipsSeparatorsAndDisabledItemsAndWraps) {
  gPostStatus = POST_STATUS_INITIALISED;
  POST_MENU_ITEM items[] = {Item(STR_TOKEN_OK), Item(POST_MENU_TOKEN_SEPARATOR), Item(STR_TOKEN_YES, 1),
                            Item(STR_TOKEN_NO), Item(STR_TOKEN_CANCEL)};
  struct {
    std::vector<const char *> keys;
    UINT16 selection;
  } cases[] = {
      {{"Down", "Enter"}, 3},          // over the separator and the disabled item
      {{"Up", "Enter"}, 4},            // wraps to the last
      {{"Down", "Down", "Down", "Enter"}, 0},
      {{"Down", "Up", "Enter"}, 0},
  };
  for (auto &c : cases) {
    Keys(std::vector<std::string>(c.keys.begin(), c.keys.end()));
    UINT16 selection = 0;
    EXPECT_EQ(gPostServices.ShowPostMenu(nullptr, STR_TOKEN_PROGRESS_TITLE, 0, items, 5, &selection), EFI_SUCCESS);
    EXPECT_EQ(selection, c.selection) << c.keys[0] << " x" << c.keys.size();
  }
  UINT16 selection = 0;
  Keys({"Esc"});
  EXPECT_EQ(gPostServices.ShowPostMenu(nullptr, STR_TOKEN_PROGRESS_TITLE, 0, items, 5, &selection), EFI_ABORTED);
  gPostStatus = 2;
  EXPECT_EQ(gPostServices.ShowPostMenu(nullptr, STR_TOKEN_PROGRESS_TITLE, 0, items, 5, &selection), EFI_NOT_READY);
}

TEST_F(TextPopupTest, PostMenuHotKeysHiddenItemsAndTheStartingSelection) {
  gPostStatus = POST_STATUS_INITIALISED;
  POST_MENU_ITEM items[] = {Item(STR_TOKEN_OK, 0, 0, u'o'), Item(1, 0, SCAN_F5), Item(STR_TOKEN_YES),
                            Item(STR_TOKEN_NO, POST_MENU_ITEM_HOT_KEY_ONLY, SCAN_F12), Item(STR_TOKEN_CANCEL)};
  // Token 1 turns the item hidden in the caller's array; its hot key still selects it.
  UINT16 selection = 2;
  Keys({"F5"});
  EXPECT_EQ(gPostServices.ShowPostMenu(nullptr, STR_TOKEN_PROGRESS_TITLE, 0, items, 5, &selection), EFI_SUCCESS);
  EXPECT_EQ(items[1].Type, POST_MENU_ITEM_HIDDEN);
  EXPECT_EQ(selection, 1);
  // The selection index starts the highlight (list order: 0, 2, 4, then the hidden ones).
  selection = 1;
  Keys({"Enter"});
  EXPECT_EQ(gPostServices.ShowPostMenu(nullptr, STR_TOKEN_PROGRESS_TITLE, 0, items, 5, &selection), EFI_SUCCESS);
  EXPECT_EQ(selection, 2);
  // A visible item's hot key chooses it; a hot-key-only item's ends the menu as aborted.
  Keys({"o"});
  EXPECT_EQ(gPostServices.ShowPostMenu(nullptr, STR_TOKEN_PROGRESS_TITLE, 0, items, 5, &selection), EFI_SUCCESS);
  EXPECT_EQ(selection, 0);
  Keys({"F12"});
  EXPECT_EQ(gPostServices.ShowPostMenu(nullptr, STR_TOKEN_PROGRESS_TITLE, 0, items, 5, &selection), EFI_ABORTED);
  // Nothing to show.
  POST_MENU_ITEM hidden[] = {Item(1), Item(STR_TOKEN_NO, POST_MENU_ITEM_HOT_KEY_ONLY)};
  EXPECT_EQ(gPostServices.ShowPostMenu(nullptr, STR_TOKEN_PROGRESS_TITLE, 0, hidden, 2, &selection), EFI_UNSUPPORTED);
  // Nothing that a highlight could rest on: every shown item is disabled or a separator.
  POST_MENU_ITEM greyed[] = {Item(STR_TOKEN_OK, POST_MENU_ITEM_DISABLED), Item(POST_MENU_TOKEN_SEPARATOR),
                             Item(STR_TOKEN_NO, POST_MENU_ITEM_DISABLED)};
  selection = 0;
  EXPECT_EQ(gPostServices.ShowPostMenu(nullptr, STR_TOKEN_PROGRESS_TITLE, 0, greyed, 3, &selection), EFI_UNSUPPORTED);
  EXPECT_EQ(selection, 0);
}

EFI_STATUS EFIAPI DisableSelf(VOID *Context, VOID *List, UINT16 *Index) {
  auto *items = static_cast<POST_MENU_ITEM *>(Context);
  items[*Index].Type = POST_MENU_ITEM_DISABLED;  // the menu picks the change up and moves on
  return EFI_SUCCESS;
}

TEST_F(TextPopupTest, PostMenuItemCallbackRunsAndTheMenuTakesOverItsChanges) {
  gPostStatus = POST_STATUS_INITIALISED;
  POST_MENU_ITEM items[] = {Item(STR_TOKEN_OK), Item(STR_TOKEN_YES), Item(STR_TOKEN_NO)};
  items[0].Callback = DisableSelf;
  items[0].CallbackContext = items;
  UINT16 selection = 0;
  Keys({"Enter", "Enter"});
  EXPECT_EQ(gPostServices.ShowPostMenu(nullptr, STR_TOKEN_PROGRESS_TITLE, 0, items, 3, &selection), EFI_SUCCESS);
  EXPECT_EQ(items[0].Type, POST_MENU_ITEM_DISABLED);
  EXPECT_EQ(selection, 1);
}

// ---- Boxes opened from a notification --------------------------------------------------------

TEST_F(TextPopupTest, BoxesAboveApplicationLevelPollForKeys) {
  // At TPL_CALLBACK the typist still runs: Stall moves virtual time.
  EFI_TPL old = gBS->RaiseTPL(TPL_CALLBACK);
  Keys({"Right", "Enter"});
  UINT8 chosen = 0;
  EXPECT_EQ(gPostServices.ShowMessageBox((CHAR16 *)u"Notify", (CHAR16 *)u"From a callback", MSGBOX_STYLE_YES_NO,
                                         &chosen),
            EFI_SUCCESS);
  EXPECT_EQ(chosen, 1);
  // The input box runs at TPL_APPLICATION and gives the caller's level back.
  InputFixture f;
  Keys({"Enter", "Enter", "Enter"});
  EXPECT_EQ(gPostServices.ShowInputBox(gEngineHiiHandle, STR_TOKEN_PROGRESS_TITLE, f.fields, 3, nullptr), EFI_SUCCESS);
  EXPECT_EQ(emu::core::CurrentTpl(), TPL_CALLBACK);
  gBS->RestoreTPL(old);
}

TEST_F(TextPopupTest, VersionLineIsFilledInEveryLanguage) {
  UpdateVersionAndYearStrings();
  for (const char *language : {"en-US", "de-DE", "ja-JP"}) {
    UINTN size = 400;
    CHAR16 text[200] = {};
    ASSERT_EQ(gHiiString->GetString(gHiiString, language, gEngineHiiHandle, STR_TOKEN_VERSION_LINE, text, &size,
                                    nullptr),
              EFI_SUCCESS);
    std::u16string line(text);
    EXPECT_NE(line.find(u"2.17.1246"), std::u16string::npos) << language;
    EXPECT_NE(line.find(u"2019"), std::u16string::npos) << language;
  }
}

}  // namespace
