// The key queue behind Simple Text Input and Input Ex: reading, shift state, the wait events,
// key notifications and the push helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/core/Core.h"

namespace {

// Each test pushes keys through the emu::console helpers and reads them back through the protocol
// interfaces that Install returned, so pushes and reads meet in one queue. The fixture builds the
// system table before the console and takes both down in reverse order. Key notify callbacks get
// no context argument, so what they receive is collected in this file-level list, which SetUp
// empties to keep one test's keys out of the next.
std::vector<EFI_KEY_DATA> gNotified;
// Stores a copy, so the assertions do not depend on how long the pointer stays valid after the
// callback.
EFI_STATUS EFIAPI RecordKey(EFI_KEY_DATA *key) {
  gNotified.push_back(*key);
  return EFI_SUCCESS;
}
// A second function address with the same effect, so two registrations can use different callbacks
// and still log into one list in call order.
EFI_STATUS EFIAPI OtherRecordKey(EFI_KEY_DATA *key) { return RecordKey(key); }

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::core::CreateSystemTable();
    consoles_ = emu::console::Install();
    in_ = consoles_.conIn;
    ex_ = consoles_.conInEx;
    gNotified.clear();
  }
  void TearDown() override {
    emu::console::Uninstall();
    emu::core::DestroySystemTable();
  }
  EFI_STATUS Check(EFI_EVENT event) { return emu::core::BootServices()->CheckEvent(event); }

  emu::console::Consoles consoles_;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in_ = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *ex_ = nullptr;
};

TEST_F(Keys, NamesGiveScanCodesCharactersAndShiftState) {
  struct Case {
    const char *name;
    // In each row either the scan code or the character is zero: a key is reported as one or the
    // other.
    UINT16 scan;
    CHAR16 ch;
    UINT32 shift;  // besides EFI_SHIFT_STATE_VALID
  } cases[] = {
      {"F2", SCAN_F2, 0, 0},
      {"f12", SCAN_F12, 0, 0},
      {"Del", SCAN_DELETE, 0, 0},
      {"DEL", SCAN_DELETE, 0, 0},
      {"Enter", 0, CHAR_CARRIAGE_RETURN, 0},
      {"Esc", SCAN_ESC, 0, 0},
      {"Tab", 0, CHAR_TAB, 0},
      {"Backspace", 0, CHAR_BACKSPACE, 0},
      {"Up", SCAN_UP, 0, 0},
      {"PgDn", SCAN_PAGE_DOWN, 0, 0},
      {"Home", SCAN_HOME, 0, 0},
      {".", 0, u'.', 0},
      {"+", 0, u'+', EFI_LEFT_SHIFT_PRESSED},
      {"Q", 0, u'Q', EFI_LEFT_SHIFT_PRESSED},
      {"Shift+Tab", 0, CHAR_TAB, EFI_LEFT_SHIFT_PRESSED},
      {"Ctrl+Alt+Del", SCAN_DELETE, 0, EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED},
      {"ctrl+s", 0, u's', EFI_LEFT_CONTROL_PRESSED},
  };
  for (const Case &c : cases) {
    // Each key is read back before the next is pushed, so the read below must return this case's
    // key.
    ASSERT_TRUE(emu::console::PushKeyByName(c.name)) << c.name;
    EFI_KEY_DATA key{};
    ASSERT_EQ(ex_->ReadKeyStrokeEx(ex_, &key), EFI_SUCCESS) << c.name;
    EXPECT_EQ(key.Key.ScanCode, c.scan) << c.name;
    EXPECT_EQ(key.Key.UnicodeChar, c.ch) << c.name;
    // Compared as a whole, so a stray modifier fails too. Ctrl+Alt+Del must give the valid bit
    // plus left control and left alt, and plain F2 the valid bit alone.
    EXPECT_EQ(key.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | c.shift) << c.name;
    EXPECT_TRUE(key.KeyState.KeyToggleState & EFI_TOGGLE_STATE_VALID) << c.name;
  }
  // Refused are an empty name, a function key past F12, an unknown word, a modifier with no key
  // after it, and two characters that are not a key name. The empty queue afterwards shows that a
  // refused name leaves nothing behind.
  for (const char *bad : {"", "F13", "Bogus", "Shift+", "ab"}) EXPECT_FALSE(emu::console::PushKeyByName(bad)) << bad;
  EXPECT_EQ(emu::console::PendingKeys(), 0u);
}

TEST_F(Keys, BothProtocolsReadOneQueue) {
  EFI_INPUT_KEY key;
  EFI_KEY_DATA data;
  EXPECT_EQ(in_->ReadKeyStroke(in_, &key), EFI_NOT_READY);
  EXPECT_EQ(ex_->ReadKeyStrokeEx(ex_, &data), EFI_NOT_READY);

  // Text is turned into keystrokes: the capital B carries left shift and the newline arrives as a
  // carriage return. The reads alternate between the protocols to show that each takes the front
  // key away from the other as well.
  emu::console::PushText(u"aB\n");
  ASSERT_EQ(in_->ReadKeyStroke(in_, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'a');
  ASSERT_EQ(ex_->ReadKeyStrokeEx(ex_, &data), EFI_SUCCESS);
  EXPECT_EQ(data.Key.UnicodeChar, u'B');
  EXPECT_EQ(data.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED);
  ASSERT_EQ(in_->ReadKeyStroke(in_, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(ex_->ReadKeyStrokeEx(ex_, &data), EFI_NOT_READY);

  // Either Reset empties the queue.
  emu::console::PushText(u"xy");
  // The verification flag is FALSE here and TRUE for the Ex protocol below; the queue is emptied
  // either way.
  EXPECT_EQ(in_->Reset(in_, FALSE), EFI_SUCCESS);
  EXPECT_EQ(ex_->ReadKeyStrokeEx(ex_, &data), EFI_NOT_READY);
  emu::console::PushText(u"xy");
  EXPECT_EQ(ex_->Reset(ex_, TRUE), EFI_SUCCESS);
  EXPECT_EQ(in_->ReadKeyStroke(in_, &key), EFI_NOT_READY);
}

TEST_F(Keys, WaitEventsAreSignalledWhileAKeyIsQueued) {
  EXPECT_EQ(Check(in_->WaitForKey), EFI_NOT_READY);
  EXPECT_EQ(Check(ex_->WaitForKeyEx), EFI_NOT_READY);
  emu::console::PushKeyByName("F2");
  EXPECT_EQ(Check(in_->WaitForKey), EFI_SUCCESS);
  EXPECT_EQ(Check(ex_->WaitForKeyEx), EFI_SUCCESS);
  // Still queued: signalled again.
  EXPECT_EQ(Check(in_->WaitForKey), EFI_SUCCESS);
  EFI_INPUT_KEY key;
  // Reading, not checking, is what consumes the key, so both events go quiet after this one read.
  ASSERT_EQ(in_->ReadKeyStroke(in_, &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_F2);
  EXPECT_EQ(Check(in_->WaitForKey), EFI_NOT_READY);
  EXPECT_EQ(Check(ex_->WaitForKeyEx), EFI_NOT_READY);

  // WaitForEvent returns at once when a key is there.
  emu::console::PushKeyByName("Esc");
  // 99 is no index into a one-entry list, so the 0 expected below proves that the call wrote it.
  UINTN index = 99;
  EFI_EVENT events[] = {ex_->WaitForKeyEx};
  EXPECT_EQ(emu::core::BootServices()->WaitForEvent(1, events, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
}

TEST_F(Keys, PartialKeysAndToggleState) {
  // Scan code and character both stay zero, which makes this a partial key: a change of shift
  // state alone.
  EFI_KEY_DATA shiftOnly{};
  shiftOnly.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED;
  shiftOnly.KeyState.KeyToggleState = EFI_TOGGLE_STATE_VALID;

  // Not exposed: a lone shift press is never read, and does not signal the waits.
  emu::console::PushKey(shiftOnly);
  EXPECT_EQ(Check(ex_->WaitForKeyEx), EFI_NOT_READY);
  EFI_KEY_DATA data;
  EXPECT_EQ(ex_->ReadKeyStrokeEx(ex_, &data), EFI_NOT_READY);

  EFI_KEY_TOGGLE_STATE state = EFI_CAPS_LOCK_ACTIVE;
  // The state lacks EFI_TOGGLE_STATE_VALID, so it is refused even though the caps lock bit is a
  // known one.
  EXPECT_EQ(ex_->SetState(ex_, &state), EFI_UNSUPPORTED);
  EXPECT_EQ(ex_->SetState(ex_, nullptr), EFI_INVALID_PARAMETER);
  state = EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED | EFI_CAPS_LOCK_ACTIVE;
  ASSERT_EQ(ex_->SetState(ex_, &state), EFI_SUCCESS);

  // Exposed: the Ex reader gets it, the plain reader still skips it.
  emu::console::PushKey(shiftOnly);
  emu::console::PushKeyByName("a");
  // The partial key is first in the queue, yet the plain event is signalled because "a" waits
  // behind it.
  EXPECT_EQ(Check(in_->WaitForKey), EFI_SUCCESS);
  ASSERT_EQ(ex_->ReadKeyStrokeEx(ex_, &data), EFI_SUCCESS);
  // A zero character shows that this read returned the partial key and not the "a".
  EXPECT_EQ(data.Key.UnicodeChar, 0);
  EXPECT_EQ(data.KeyState.KeyShiftState, shiftOnly.KeyState.KeyShiftState);
  ASSERT_EQ(ex_->ReadKeyStrokeEx(ex_, &data), EFI_SUCCESS);
  EXPECT_EQ(data.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID | EFI_CAPS_LOCK_ACTIVE);  // pushed keys carry it
  emu::console::PushKey(shiftOnly);
  EFI_INPUT_KEY key;
  EXPECT_EQ(in_->ReadKeyStroke(in_, &key), EFI_NOT_READY);
}

TEST_F(Keys, KeyNotifyCallsForMatchingKeys) {
  // The shift state stays zero, without its valid bit, so this registration matches F2 under
  // whatever modifiers are held.
  EFI_KEY_DATA f2{};
  f2.Key.ScanCode = SCAN_F2;
  VOID *handle = nullptr;
  ASSERT_EQ(ex_->RegisterKeyNotify(ex_, &f2, RecordKey, &handle), EFI_SUCCESS);
  ASSERT_NE(handle, nullptr);
  VOID *again = nullptr;
  ASSERT_EQ(ex_->RegisterKeyNotify(ex_, &f2, RecordKey, &again), EFI_SUCCESS);
  EXPECT_EQ(again, handle);  // the same registration

  // With a valid shift state only that exact state matches.
  EFI_KEY_DATA ctrlS{};
  ctrlS.Key.UnicodeChar = u's';
  ctrlS.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
  VOID *ctrlHandle = nullptr;
  ASSERT_EQ(ex_->RegisterKeyNotify(ex_, &ctrlS, OtherRecordKey, &ctrlHandle), EFI_SUCCESS);

  emu::console::PushKeyByName("F8");
  emu::console::PushKeyByName("F2");
  emu::console::PushKeyByName("Shift+F2");  // shift state not part of the F2 registration
  emu::console::PushKeyByName("s");
  emu::console::PushKeyByName("Ctrl+s");
  // Of the five keys, F2 and Shift+F2 match the first registration and Ctrl+s the second; F8
  // matches neither, and plain s lacks the control bit. This is an ASSERT because the entries are
  // indexed next.
  ASSERT_EQ(gNotified.size(), 3u);
  EXPECT_EQ(gNotified[0].Key.ScanCode, SCAN_F2);
  EXPECT_EQ(gNotified[1].KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED);
  EXPECT_EQ(gNotified[2].Key.UnicodeChar, u's');
  EXPECT_EQ(emu::console::PendingKeys(), 5u);  // a notification does not take the key

  EXPECT_EQ(ex_->UnregisterKeyNotify(ex_, handle), EFI_SUCCESS);
  EXPECT_EQ(ex_->UnregisterKeyNotify(ex_, handle), EFI_INVALID_PARAMETER);
  // A pointer that RegisterKeyNotify never handed out is refused just like the handle already
  // given back above.
  EXPECT_EQ(ex_->UnregisterKeyNotify(ex_, &f2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ex_->RegisterKeyNotify(ex_, &f2, nullptr, &handle), EFI_INVALID_PARAMETER);
  gNotified.clear();
  emu::console::PushKeyByName("F2");
  EXPECT_TRUE(gNotified.empty());
}

TEST_F(Keys, LockedInputSwallowsKeysUntilThePasswordIsTyped) {
  auto *cc = consoles_.consoleControl;
  ASSERT_EQ(cc->LockStdIn(cc, const_cast<CHAR16 *>(u"pw")), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
  BOOLEAN locked = FALSE;
  cc->GetMode(cc, &mode, nullptr, &locked);
  EXPECT_TRUE(locked);
  // None of these keys completes "pw", so all are swallowed. The last p still counts as the first
  // letter of the password, which is why the w pushed next unlocks the input despite the wrong
  // keys before it.
  emu::console::PushText(u"xpp");
  EXPECT_EQ(Check(in_->WaitForKey), EFI_NOT_READY);
  emu::console::PushText(u"wa");  // "pw" completes the password; only "a" is a key
  EFI_INPUT_KEY key;
  ASSERT_EQ(in_->ReadKeyStroke(in_, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'a');
  EXPECT_EQ(in_->ReadKeyStroke(in_, &key), EFI_NOT_READY);
}

}  // namespace
