// Key strokes and pointer events turned into action codes, and the POST hot keys that set the
// POST flow's request state, read from the emulated console's key-code input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "emulator/console/Console.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/SimpleText.h"
#include "post/ConsoleStartup.h"
#include "post/HotKeys.h"
#include "post/PostFlow.h"
#include "post/PostServices.h"
#include "textui/TextDraw.h"

namespace {

// Checks how key strokes and pointer events become action codes, how the POST poll turns hot keys
// into request state, and what the driver does with the OS indications variables when it loads.
// The mapping tests need no machine and call the hooks directly. The poll tests load the driver,
// push named keys into the emulated console, call the poll and read gSetupRequested and gBootFlow,
// which must be zero beforehand because a pending request stops the poll from reading keys. The
// driver-start tests prepare variables first and load the driver afterwards, since the load is
// what they observe.
constexpr UINT32 kValid = EFI_SHIFT_STATE_VALID;

// --- Action mapping ----------------------------------------------------------------------------

struct KeyCase {
  const char *what;
  UINT16 scan;
  CHAR16 ch;
  UINT32 shift;
  UINT32 action;
};

TEST(HotKeysMapping, KeyTableThroughTheHook) {
  // The case of the character, not the shift state, picks between the special letters and the
  // plain letter action: 'K' is a letter even with shift, and 'k' with shift is still
  // KEY_ACTION_KEY_K. With Alt held, 'k' loses its own row and falls back to the letter action.
  // Keys identified by scan code lose their action as soon as shift is held.
  const KeyCase cases[] = {
      {"Enter", SCAN_NULL, CHAR_CARRIAGE_RETURN, kValid, KEY_ACTION_SELECT},
      {"Tab", SCAN_NULL, CHAR_TAB, kValid, KEY_ACTION_NEXT},
      {"Shift+Tab (left)", SCAN_NULL, CHAR_TAB, kValid | EFI_LEFT_SHIFT_PRESSED, KEY_ACTION_PREVIOUS},
      {"Shift+Tab (right only)", SCAN_NULL, CHAR_TAB, kValid | EFI_RIGHT_SHIFT_PRESSED, KEY_ACTION_PREVIOUS},
      {"Ctrl+Tab", SCAN_NULL, CHAR_TAB, kValid | EFI_LEFT_CONTROL_PRESSED, KEY_ACTION_NONE},
      {"Backspace", SCAN_NULL, CHAR_BACKSPACE, 0, KEY_ACTION_BACKSPACE},
      {"-", SCAN_NULL, '-', 0, KEY_ACTION_DECREASE},
      // Shift does not take a character's row away ('+' is typed with it), Ctrl does.
      {"+ typed with shift", SCAN_NULL, '+', kValid | EFI_RIGHT_SHIFT_PRESSED, KEY_ACTION_INCREASE},
      {"+", SCAN_NULL, '+', kValid, KEY_ACTION_INCREASE},
      {"Ctrl++", SCAN_NULL, '+', kValid | EFI_LEFT_CONTROL_PRESSED, KEY_ACTION_NONE},
      {"Shift+Enter", SCAN_NULL, CHAR_CARRIAGE_RETURN, kValid | EFI_LEFT_SHIFT_PRESSED, KEY_ACTION_SELECT},
      {"Shift+Left", SCAN_LEFT, 0, kValid | EFI_LEFT_SHIFT_PRESSED, KEY_ACTION_NONE},
      {"Space", SCAN_NULL, ' ', 0, KEY_ACTION_SPACE},
      {"Left", SCAN_LEFT, 0, 0, KEY_ACTION_LEFT},
      {"Right", SCAN_RIGHT, 0, 0, KEY_ACTION_RIGHT},
      {"Up", SCAN_UP, 0, 0, KEY_ACTION_UP},
      {"Down", SCAN_DOWN, 0, kValid, KEY_ACTION_DOWN},
      {"Esc", SCAN_ESC, 0, 0, KEY_ACTION_ESCAPE},
      {"PgUp", SCAN_PAGE_UP, 0, 0, KEY_ACTION_PAGE_UP},
      {"PgDn", SCAN_PAGE_DOWN, 0, 0, KEY_ACTION_PAGE_DOWN},
      {"Home", SCAN_HOME, 0, 0, KEY_ACTION_HOME},
      {"End", SCAN_END, 0, 0, KEY_ACTION_END},
      {"k", SCAN_NULL, 'k', 0, KEY_ACTION_KEY_K},
      {"K", SCAN_NULL, 'K', kValid | EFI_LEFT_SHIFT_PRESSED, KEY_ACTION_LETTER},
      {"Shift+k (caps lock)", SCAN_NULL, 'k', kValid | EFI_LEFT_SHIFT_PRESSED, KEY_ACTION_KEY_K},
      {"m", SCAN_NULL, 'm', 0, KEY_ACTION_KEY_M},
      {"Alt+k", SCAN_NULL, 'k', EFI_LEFT_ALT_PRESSED, KEY_ACTION_LETTER},
      {"z", SCAN_NULL, 'z', 0, KEY_ACTION_LETTER},
      {"5", SCAN_NULL, '5', 0, KEY_ACTION_DIGIT},
      {"F1", SCAN_F1, 0, 0, KEY_ACTION_NONE},
      {"Del", SCAN_DELETE, 0, 0, KEY_ACTION_NONE},
      {"?", SCAN_NULL, '?', 0, KEY_ACTION_NONE},
  };
  for (const KeyCase &c : cases) {
    KEY_INPUT_RECORD key{};
    key.ScanCode = c.scan;
    key.UnicodeChar = c.ch;
    key.ShiftState = c.shift;
    EXPECT_EQ(MapKeyActionHook(&key), c.action) << c.what;
    EXPECT_EQ(key.ShiftState, c.shift) << c.what << ": the caller's record is not changed";
  }
  // The translation itself accepts a null record and answers with no action, apart from the path
  // through the hook.
  EXPECT_EQ(TranslateKeyToAction(nullptr), (UINT32)KEY_ACTION_NONE);
}

TEST(HotKeysMapping, ShiftStatePairs) {
  // A wanted value with both bits of a left/right pair accepts either or both keys. The pairs are
  // 0x3 shift, 0xC control, 0x30 alt and 0xC0 logo. Wanted 0x3C against actual 0x24, right control
  // with left alt, matches because each pair has a key down. Actual 0x9 against wanted 0x3 fails:
  // shift is satisfied, but the control bit 0x8 was not asked for.
  const struct {
    UINT32 actual, wanted;
    UINT8 match;
  } cases[] = {
      {kValid, 0, 1},                                              // bit 31 is ignored
      {0, kValid, 1},
      {EFI_RIGHT_SHIFT_PRESSED, kValid | 0x3, 1},                  // either shift key does
      {EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED, 0x3, 1},
      {0, 0x3, 0},
      {EFI_LEFT_CONTROL_PRESSED, 0x3, 0},
      {EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_CONTROL_PRESSED, 0x3, 0},  // the rest must be equal
      {EFI_RIGHT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED, 0xC | 0x30, 1},
      {EFI_RIGHT_LOGO_PRESSED, 0xC0, 1},
      {EFI_LEFT_SHIFT_PRESSED, EFI_RIGHT_SHIFT_PRESSED, 0},          // a single wanted key must be that key
      {EFI_LEFT_SHIFT_PRESSED, 0, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IsShiftStateMatch(c.actual, c.wanted), c.match) << std::hex << c.actual << " / " << c.wanted;
}

TEST(HotKeysMapping, PointerKindsAndColours) {
  const struct {
    UINT32 kind, action;
  } cases[] = {{1, KEY_ACTION_ESCAPE},     {2, KEY_ACTION_POINTER_20}, {4, KEY_ACTION_SELECT},
               {6, KEY_ACTION_POINTER_21}, {9, KEY_ACTION_POINTER_22}, {0, KEY_ACTION_NONE},
               {3, KEY_ACTION_NONE},       {5, KEY_ACTION_NONE},       {0xFFFFFFFF, KEY_ACTION_NONE}};
  for (const auto &c : cases) {
    // Only the kind changes between cases; the other fields stay fixed, and kinds without an
    // action, such as 3 and 5, give KEY_ACTION_NONE.
    POINTER_EVENT_RECORD event{c.kind, 3, 4, 1};
    EXPECT_EQ(MapMouseActionHook(&event), c.action) << c.kind;
  }
  EXPECT_EQ(MapMouseActionHook(nullptr), (UINT32)KEY_ACTION_NONE);

  UINT8 colors[15];
  // 0xEE does not occur among the expected colours, so a byte that was not written stays
  // recognisable.
  std::memset(colors, 0xEE, sizeof colors);
  UINT8 *p[15];
  for (int i = 0; i < 15; ++i) p[i] = &colors[i];
  p[4] = nullptr;  // an out-argument the caller does not want
  EXPECT_EQ(GetControlColorsHook(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12],
                                 p[13], p[14]),
            EFI_SUCCESS);
  // The fifth byte stays 0xEE because its pointer was null. The outputs after it must still be
  // filled, so a null pointer skips one colour and does not end the call.
  const UINT8 expected[15] = {0x70, 0x08, 0x70, 0x01, 0xEE, 0x0F, 0x70, 0x01,
                              0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};
  EXPECT_EQ(std::memcmp(colors, expected, sizeof colors), 0);
}

// --- POST hot keys -----------------------------------------------------------------------------

int gPostMessages;
std::u16string gLastPostMessage;
// Copies the text into a string, so the test can compare it after the poll has returned.
EFI_STATUS EFIAPI CountPostMessage(CHAR16 *Text) {
  ++gPostMessages;
  gLastPostMessage = reinterpret_cast<const char16_t *>(Text);
  return EFI_SUCCESS;
}

class PostHotKeys : public ::testing::Test {
 protected:
  // The message service is a global table entry, so the old pointer is kept for TearDown. Both
  // request variables are zeroed because a value left by an earlier test would make the poll leave
  // its keys unread.
  void SetUp() override {
    ASSERT_EQ(machine_.LoadDriver(), EFI_SUCCESS);
    savedMessage_ = gPostServices.ShowPostMessage;
    gPostServices.ShowPostMessage = CountPostMessage;
    gPostMessages = 0;
    gBootFlow = 0;
    gSetupRequested = 0;
  }
  // A test may point gHotKeys at an array on its own stack. That array is gone once the test body
  // returns, so the pointer and count are cleared before another test can poll.
  void TearDown() override {
    gPostServices.ShowPostMessage = savedMessage_;
    gHotKeys = nullptr;
    gHotKeyCount = 0;
  }
  emu::Machine machine_;
  POST_SERVICES_SHOW_POST_MESSAGE savedMessage_ = nullptr;
};

struct PollCase {
  const char *key;  // PushKeyByName; empty: no key
  UINT8 setup;
  UINT32 bootFlow;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it the struct would be shown as raw bytes.
void PrintTo(const PollCase &c, std::ostream *os) { *os << (c.key[0] ? c.key : "no key"); }

class PostHotKeyPoll : public PostHotKeys, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PostHotKeyPoll, SetsTheRequestState) {
  const PollCase &c = GetParam();
  // The assertion catches a key name the console does not know, which would otherwise look like a
  // key that does nothing.
  if (c.key[0] != 0) ASSERT_TRUE(emu::console::PushKeyByName(c.key));
  const EFI_STATUS status = PollPostHotKeys(nullptr, nullptr);
  EXPECT_EQ(gSetupRequested, c.setup);
  EXPECT_EQ(gBootFlow, c.bootFlow);
  // None of these keys may touch the access level, and the next check shows that a key is consumed
  // even when it has no effect. Only an empty queue gives EFI_NOT_READY.
  EXPECT_EQ(gAccessLevel, 0u);
  EXPECT_EQ(emu::console::PendingKeys(), 0u);
  if (c.key[0] == 0) EXPECT_EQ(status, EFI_NOT_READY);
}

INSTANTIATE_TEST_SUITE_P(Keys, PostHotKeyPoll,
                         ::testing::Values(PollCase{"Del", 1, 0}, PollCase{"F2", 1, 0}, PollCase{".", 1, 0},
                                           PollCase{"F8", 0, BOOT_FLOW_BOOT_MENU}, PollCase{"Shift+F2", 0, 0},
                                           PollCase{"Ctrl+Del", 0, 0}, PollCase{"Alt+F8", 0, 0},
                                           PollCase{"F12", 0, 0}, PollCase{"Enter", 0, 0}, PollCase{"", 0, 0}),
                         [](const ::testing::TestParamInfo<PollCase> &info) {
                           std::string name = info.param.key[0] ? info.param.key : "NoKey";
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name, and names must be unique. "Shift+F2" becomes "Shift_F2" and "."
                           // becomes "_", so a second key that is a single punctuation mark would
                           // clash with it.
                           for (char &ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(PostHotKeys, BootMenuMessageIsWrittenOnce) {
  ASSERT_TRUE(emu::console::PushKeyByName("F8"));
  PollPostHotKeys(nullptr, nullptr);
  EXPECT_EQ(gBootFlow, BOOT_FLOW_BOOT_MENU);
  EXPECT_EQ(gLastPostMessage, u"Entering Boot Menu...");
  // The request has to be cleared first, or the second F8 would stay unread. The flow is then set
  // again while the message count remains 1.
  gBootFlow = 0;
  ASSERT_TRUE(emu::console::PushKeyByName("F8"));
  PollPostHotKeys(nullptr, nullptr);
  EXPECT_EQ(gBootFlow, BOOT_FLOW_BOOT_MENU);
  EXPECT_EQ(gPostMessages, 1);
}

TEST_F(PostHotKeys, PendingRequestLeavesTheKeysUnread) {
  // Either request blocks the poll. The boot flow is tried first, then gSetupRequested alone; the
  // same F2 stays queued through both calls.
  gBootFlow = BOOT_FLOW_BOOT_SAVED_OPTION;
  ASSERT_TRUE(emu::console::PushKeyByName("F2"));
  EXPECT_EQ(PollPostHotKeys(nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gSetupRequested, 0);
  EXPECT_EQ(emu::console::PendingKeys(), 1u);
  gBootFlow = 0;
  gSetupRequested = 1;
  PollPostHotKeys(nullptr, nullptr);
  EXPECT_EQ(emu::console::PendingKeys(), 1u);
}

TEST_F(PostHotKeys, OneKeyIsTakenPerBurst) {
  // F8 is taken; the keys behind it in the same burst are dropped, not acted on.
  ASSERT_TRUE(emu::console::PushKeyByName("Enter"));
  // Enter is read first and requests nothing. F2 alone would set gSetupRequested, so a 0 together
  // with an empty queue shows that it was discarded and not kept for the next poll.
  ASSERT_TRUE(emu::console::PushKeyByName("F2"));
  PollPostHotKeys(nullptr, nullptr);
  EXPECT_EQ(gSetupRequested, 0);
  EXPECT_EQ(emu::console::PendingKeys(), 0u);
}

TEST_F(PostHotKeys, BootOptionHotKeyChoosesItsOption) {
  // Both rows share the scan code and differ in the shift state. F11 without Ctrl must pass over
  // the first row and take the second, which gives option number 3 instead of 1.
  HOT_KEY keys[] = {{SCAN_F11, 0, kValid | EFI_LEFT_CONTROL_PRESSED, 0x0001, 0},
                    {SCAN_F11, 0, kValid, 0x0003, 0}};
  gHotKeys = keys;
  gHotKeyCount = 2;
  ASSERT_TRUE(emu::console::PushKeyByName("F11"));
  PollPostHotKeys(nullptr, nullptr);
  EXPECT_EQ(gBootFlow, BOOT_FLOW_BOOT_SAVED_OPTION);
  EXPECT_EQ(gSavedBootOptionNumber, 3u);
  EXPECT_EQ(gSetupRequested, 0);
}

TEST_F(PostHotKeys, TabLeavesTheLogoScreen) {
  ASSERT_NE(gGraphicsOutput, nullptr);
  const UINT32 white = 0x00FFFFFF;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel;
  // The four bytes of 0x00FFFFFF fill blue, green and red with 0xFF and leave the reserved byte 0.
  // Later comparisons mask the top byte, since it carries no colour.
  std::memcpy(&pixel, &white, sizeof pixel);
  // Paints a white square at the origin, so the first frame pixel tells whether the screen has
  // been cleared.
  gGraphicsOutput->Blt(gGraphicsOutput, &pixel, EfiBltVideoFill, 0, 0, 0, 0, 16, 16, 0);
  ASSERT_EQ(emu::console::FramePixels()[0] & 0xFFFFFF, white);

  gQuietBoot = 0;
  ASSERT_TRUE(emu::console::PushKeyByName("Tab"));
  PollPostHotKeys(nullptr, nullptr);
  EXPECT_EQ(emu::console::FramePixels()[0] & 0xFFFFFF, white) << "Tab does nothing on the text screen";

  // With the flag set, the same key clears the flag and turns the probe pixel black, without
  // requesting setup or a boot flow.
  gQuietBoot = 1;
  ASSERT_TRUE(emu::console::PushKeyByName("Tab"));
  PollPostHotKeys(nullptr, nullptr);
  EXPECT_EQ(gQuietBoot, 0);
  EXPECT_EQ(emu::console::FramePixels()[0] & 0xFFFFFF, 0u);
  EXPECT_EQ(gSetupRequested, 0);
  EXPECT_EQ(gBootFlow, 0u);
}

// The POST timer runs the poll through HOOK_CHECK_POST_KEY on the virtual clock.
TEST_F(PostHotKeys, PostTimerTakesTheKeyThroughTheHook) {
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CheckPostKeyHook, nullptr, &timer),
            EFI_SUCCESS);
  // SetTimer counts in units of 100 ns while Stall counts in microseconds. The ticks fall at 0.5 s
  // and 1.0 s. The key is pushed at 0.6 s, is still unread at 0.8 s and has been taken by 1.2 s.
  ASSERT_EQ(gBS->SetTimer(timer, TimerPeriodic, 5000000), EFI_SUCCESS);  // 0.5 s
  gBS->Stall(600000);
  EXPECT_EQ(gSetupRequested, 0);
  ASSERT_TRUE(emu::console::PushKeyByName("Del"));
  gBS->Stall(200000);
  EXPECT_EQ(gSetupRequested, 0) << "not before the next tick";
  gBS->Stall(400000);
  EXPECT_EQ(gSetupRequested, 1);
  // The timer is periodic and would go on signalling the hook if the event stayed open.
  gBS->CloseEvent(timer);
}

// --- Driver start ------------------------------------------------------------------------------

UINT64 ReadU64(const std::u16string &name, uint32_t *attributes = nullptr) {
  auto variable = emu::runtime::Find(name, gEfiGlobalVariableGuid);
  // A missing variable or one of another size reads as all ones, a value no test expects, so the
  // comparison fails. The attributes output is then left as it was.
  if (!variable || variable->data.size() != 8) return ~0ull;
  if (attributes) *attributes = variable->attributes;
  UINT64 value;
  std::memcpy(&value, variable->data.data(), 8);
  return value;
}

std::vector<uint8_t> U64Bytes(UINT64 value) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

TEST(HotKeysDriverStart, BootToFirmwareUiBecomesBootFlowFour) {
  emu::Machine machine;
  constexpr uint32_t kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  // The variables must exist before LoadDriver. The capsule bit is set next to the request bit so
  // that the test can see the driver change one bit and keep the other.
  emu::runtime::Put(u"OsIndications", gEfiGlobalVariableGuid, kNvBsRt,
                    U64Bytes(EFI_OS_INDICATIONS_BOOT_TO_FW_UI | EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED));
  emu::runtime::Put(u"OsIndicationsSupported", gEfiGlobalVariableGuid,
                    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                    U64Bytes(EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED));
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);

  uint32_t attributes = 0;
  // The driver adds its own bit to the supported mask and keeps the bit that was already there;
  // below, only the request bit is taken out of OsIndications.
  EXPECT_EQ(ReadU64(u"OsIndicationsSupported", &attributes),
            EFI_OS_INDICATIONS_BOOT_TO_FW_UI | EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED);
  EXPECT_EQ(attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
  EXPECT_EQ(ReadU64(u"OsIndications", &attributes), EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED);
  EXPECT_EQ(attributes, kNvBsRt);
  auto bootFlow = emu::runtime::Find(u"BootFlow", gBootFlowVariableGuid);
  ASSERT_TRUE(bootFlow.has_value());
  EXPECT_EQ(bootFlow->attributes, (uint32_t)EFI_VARIABLE_BOOTSERVICE_ACCESS);
  // The flow number is stored as a 32-bit little-endian value, so 4 becomes 4, 0, 0, 0. Created by
  // the driver, the variable has boot-service access only.
  EXPECT_EQ(bootFlow->data, (std::vector<uint8_t>{4, 0, 0, 0}));
  // The POST text area of an 80x25 screen.
  EXPECT_EQ(gPostTextBottom, 24u);
  // The bottom is one less than the 25 rows, while the right edge is the full column count.
  EXPECT_EQ(gPostTextRight, 80u);
}

TEST(HotKeysDriverStart, BootToFirmwareUiKeepsTheAttributesOfAnExistingBootFlow) {
  emu::Machine machine;
  constexpr uint32_t kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  emu::runtime::Put(u"OsIndications", gEfiGlobalVariableGuid, kNvBsRt, U64Bytes(EFI_OS_INDICATIONS_BOOT_TO_FW_UI));
  // Another driver keeps "BootFlow" non-volatile; a write with other attributes is refused.
  emu::runtime::Put(u"BootFlow", gBootFlowVariableGuid, kNvBsRt, {0, 0, 0, 0});
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  auto bootFlow = emu::runtime::Find(u"BootFlow", gBootFlowVariableGuid);
  ASSERT_TRUE(bootFlow.has_value());
  // The value is updated under the attributes the variable already had, not the boot-service-only
  // set used when the driver creates it.
  EXPECT_EQ(bootFlow->attributes, kNvBsRt);
  EXPECT_EQ(bootFlow->data, (std::vector<uint8_t>{4, 0, 0, 0}));
  EXPECT_EQ(ReadU64(u"OsIndications"), 0u) << "the request is taken once";
}

TEST(HotKeysDriverStart, AbsentOsIndicationsIsCreatedAsZero) {
  emu::Machine machine;
  // Removes the variable whatever the machine starts with, so the load has to create it.
  emu::runtime::Erase(u"OsIndications", gEfiGlobalVariableGuid);
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  uint32_t attributes = 0;
  EXPECT_EQ(ReadU64(u"OsIndications", &attributes), 0u);
  EXPECT_EQ(attributes, (uint32_t)(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                   EFI_VARIABLE_RUNTIME_ACCESS));
  EXPECT_EQ(ReadU64(u"OsIndicationsSupported"), EFI_OS_INDICATIONS_BOOT_TO_FW_UI);
  // Without a request no BootFlow variable is created, not even one holding zero.
  EXPECT_FALSE(emu::runtime::Find(u"BootFlow", gBootFlowVariableGuid).has_value());
}

}  // namespace
