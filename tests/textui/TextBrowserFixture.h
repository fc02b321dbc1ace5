// The text page browser on the emulated board: the board's form sets, its callback driver and a
// demo form set with a question of every kind, parsed as setup entry does when it is given the
// form sets (SendForm), the variable and defaults caches built, and the text application created
// on the 100 x 31 text console. Keys are typed as virtual time passes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/board/BoardCallbackDriver.h"
#include "emulator/board/BoardDrivers.h"
#include "emulator/board/BoardSetupData.h"
#include "emulator/console/Console.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/CallbackContext.h"
#include "engine/FormBrowser.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/IfrAccessors.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/HiiPackages.h"
#include "platform/Protocol/HiiDatabase.h"
#include "post/ConsoleStartup.h"
#include "post/PostFlow.h"
#include "tests/support/KeyFeeder.h"
#include "tests/support/ParsedEngineState.h"
#include "textui/PostTextPopups.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"
#include "tools/ifr/IfrBuilder.h"

// Puts a running text browser behind a gtest fixture, so that a test can type keys and then look
// at the screen, the focus and the variable cache. DemoFormPackageList builds the demo form set;
// SetUp adds it to the emulated machine, fills the parse globals through HandAllFormSets,
// initializes the engine data and creates the application, in that order. Open picks a page and a
// control, Type and Show run the application loop, and Cached, CachedValue and ScreenShows read
// the outcome. TearDown releases what was built and fails the test when pool allocated since mark_
// is still live.
EFI_STATUS InitializeEngineData();

namespace textbrowser {

using Bytes = std::vector<uint8_t>;

inline constexpr EFI_GUID kDemoFormSetGuid = {0x9E3B7A10, 0x4C2D, 0x4A7F, {0xB1, 0x5E, 0x60, 0x2C, 0x8D, 0x13, 0xF4, 0x01}};
inline constexpr EFI_GUID kDemoStoreGuid = {0x9E3B7A10, 0x4C2D, 0x4A7F, {0xB1, 0x5E, 0x60, 0x2C, 0x8D, 0x13, 0xF4, 0x02}};
inline constexpr const char16_t *kDemoStoreName = u"TextDemo";
inline constexpr UINT32 kDemoAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// The demo store's layout.
inline constexpr uint16_t kFanTargetAt = 0;       // u16 500..5000, step 100, default 1200
// Byte 3 stays unused, which puts the 32-bit value after it on a multiple of four.
inline constexpr uint16_t kVoltageAt = 2;         // i8 -50..50, step 5, signed display
inline constexpr uint16_t kMemoryBaseAt = 4;      // u32 in hexadecimal
inline constexpr uint16_t kCounterAt = 8;         // u64, the whole range
inline constexpr uint16_t kFanModeAt = 16;        // one-of 0 silent, 1 standard (default), 2 turbo
inline constexpr uint16_t kWakeOnLanAt = 17;      // checkbox
// Takes bytes 18 to 20, one per entry; byte 21 is unused, so the string after it begins at an even
// offset.
inline constexpr uint16_t kFanOrderAt = 18;       // ordered list of three u8 entries
inline constexpr uint16_t kOwnerAt = 22;          // string of 12 characters (24 bytes)
// The string before it ends at 22 + 24 = 46, so a longer owner name would run into this date. The
// date fills bytes 46 to 49.
inline constexpr uint16_t kInstallDateAt = 46;    // date, in the store
inline constexpr uint16_t kAlarmAt = 50;          // time, in the store
inline constexpr uint16_t kDutyAt = 60;          // u16 on the second page
// One-of questions of each width on the second page; the last has no default.
// One spare byte follows each.
inline constexpr uint16_t kCurve16At = 64;
// 64 + 2 value bytes + 1 spare = 67, an odd offset. A 32-bit value here is unaligned, so tests
// read it by copying bytes and not through a cast pointer.
inline constexpr uint16_t kCurve32At = 67;
inline constexpr uint16_t kCurve64At = 72;
inline constexpr uint16_t kProfileAt = 81;
// Has to stay above the last offset in use: the profile is one byte at 81, so anything below 82
// would cut it off.
inline constexpr uint16_t kDemoStoreSize = 96;
inline constexpr EFI_QUESTION_ID kQAdminPassword = 0x70B;
inline constexpr EFI_QUESTION_ID kQApplyFans = 0x70C;

// Strings go into the table while the questions are built, because each opcode carries the token
// that Add returns; the forms and the strings therefore belong in the same package list. A
// question header gives prompt, help, question id, store id, offset in the store and flags, in
// that order.
inline Bytes DemoFormPackageList() {
  tools::StringTable s;
  tools::IfrBuilder b;
  b.FormSet(kDemoFormSetGuid, s.Add("Demo"), s.Add("Every question kind"));
  b.VarstoreEfi(1, kDemoStoreGuid, kDemoAttributes, kDemoStoreSize, "TextDemo");
  // A second store, the board's own setup variable, which the password question below names by its
  // id 2. Its 81 bytes are enough for that question: 20 characters of two bytes from offset 40 end
  // at 80.
  b.VarstoreEfi(2, emu::board::kBoardSetupVariableGuid, 7, 81, "OLMBVXSetup");
  b.Form(1, s.Add("Fan and Owner"));
  b.Subtitle(s.Add("Question kinds"));
  b.Text(s.Add("Firmware"), s.Add("The firmware build"), s.Add("1.00.0042"));
  b.NumericU16({s.Add("Fan Target (rpm)"), s.Add("500 to 5000 in steps of 100"), 0x701, 1, kFanTargetAt, 0}, 500, 5000, 100)
      .With([](tools::IfrBuilder &q) { q.Default(EFI_HII_DEFAULT_CLASS_STANDARD, tools::IfrValue::U16(1200)); });
  // The limits are raw bytes of a signed value: 0xCE is 206, and 206 - 256 = -50, while 0x32 is
  // 50. Read as unsigned, the minimum would lie above the maximum.
  b.Numeric({s.Add("Voltage Offset (mV)"), s.Add("Signed, -50 to 50"), 0x702, 1, kVoltageAt, 0},
            EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_INT_DEC, 0xCE, 0x32, 5)
      .With([](tools::IfrBuilder &q) { q.Default(EFI_HII_DEFAULT_CLASS_STANDARD, tools::IfrValue::U8(0)); });
  b.Numeric({s.Add("Memory Base"), s.Add("Hexadecimal"), 0x703, 1, kMemoryBaseAt, 0},
            EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_HEX, 0, 0xFFFFFFFF, 0x1000);
  // The step is a quarter of the 64-bit range: from 0, three steps reach 0xC000000000000000 and a
  // fourth would pass the maximum and overflow to 0. This exercises the limit checks at full
  // width.
  b.Numeric({s.Add("Counter"), s.Add("Unsigned 64-bit"), 0x704, 1, kCounterAt, 0},
            EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_UINT_DEC, 0, ~0ull, 0x4000000000000000ull);
  // The default comes from the flags on the Standard option, for both the standard and the
  // manufacturing class, so no separate Default opcode is needed.
  b.OneOf({s.Add("Fan Mode"), s.Add("How the fans follow the temperature"), 0x705, 1, kFanModeAt, 0},
          EFI_IFR_NUMERIC_SIZE_1)
      .OneOfOption(s.Add("Silent"), 0, tools::IfrValue::U8(0))
      .OneOfOption(s.Add("Standard"), EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, tools::IfrValue::U8(1))
      .OneOfOption(s.Add("Turbo"), 0, tools::IfrValue::U8(2))
      .EndScope();
  b.Checkbox({s.Add("Wake on LAN"), s.Add("Wake the system from the network"), 0x706, 1, kWakeOnLanAt, 0});
  b.OrderedList({s.Add("Fan Order"), s.Add("Which fan speeds up first"), 0x707, 1, kFanOrderAt, 0}, 3)
      .OneOfOption(s.Add("CPU Fan"), 0, tools::IfrValue::U8(1))
      .OneOfOption(s.Add("Pump"), 0, tools::IfrValue::U8(2))
      .OneOfOption(s.Add("System Fan"), 0, tools::IfrValue::U8(3))
      .EndScope();
  // Accepts 2 to 12 characters; at two bytes each, the longest fills the 24 bytes reserved at
  // kOwnerAt.
  b.String({s.Add("Owner Name"), s.Add("Up to 12 characters"), 0x708, 1, kOwnerAt, 0}, 2, 12);
  b.Date({s.Add("Install Date"), s.Add("Month/day/year"), 0x709, 1, kInstallDateAt, 0}, QF_DATE_STORAGE_NORMAL)
      .With([](tools::IfrBuilder &q) { q.Default(EFI_HII_DEFAULT_CLASS_STANDARD, tools::IfrValue::Date(2024, 3, 5)); });
  b.Time({s.Add("Alarm Time"), s.Add("Hour:minute:second"), 0x70A, 1, kAlarmAt, 0}, QF_TIME_STORAGE_NORMAL)
      .With([](tools::IfrBuilder &q) { q.Default(EFI_HII_DEFAULT_CLASS_STANDARD, tools::IfrValue::Time(6, 30, 0)); });
  b.Password({s.Add("Administrator Password"), s.Add("Set the setup password"), kQAdminPassword, 2, 40, 0}, 3, 20);
  b.Ref({s.Add("Fan Details"), s.Add("Per-fan settings"), 0x70D, 0, 0, 0}, 2);
  // Store id 0 means that the action has no value in a store. What a test can observe is the
  // reset-required flag, which shows up in gResetOnExit.
  b.Action({s.Add("Apply Fan Settings"), s.Add("Takes effect after a reset"), kQApplyFans, 0, 0, EFI_IFR_FLAG_RESET_REQUIRED},
           0);
  b.ResetButton(s.Add("Load Demo Defaults"), s.Add("The standard defaults of this page"), EFI_HII_DEFAULT_CLASS_STANDARD);
  // Closes form 1; without it, form 2 would open inside the scope of the first form.
  b.EndScope();
  b.Form(2, s.Add("Fan Details"));
  b.Subtitle(s.Add("CPU fan"));
  b.NumericU16({s.Add("Minimum Duty (%)"), 0, 0x710, 1, kDutyAt, 0}, 0, 100, 5);
  struct Curve {
    const char *prompt;
    EFI_QUESTION_ID id;
    uint16_t at;
    uint8_t size;
  };
  // Both option values have a low byte of zero: 0x100 and 0x200 differ only from the second byte
  // on. Code that compared or stored a single byte would take Flat and Steep for the same value.
  for (const Curve &c : {Curve{"Curve 16", 0x711, kCurve16At, EFI_IFR_NUMERIC_SIZE_2},
                         Curve{"Curve 32", 0x712, kCurve32At, EFI_IFR_NUMERIC_SIZE_4},
                         Curve{"Curve 64", 0x713, kCurve64At, EFI_IFR_NUMERIC_SIZE_8}}) {
    b.OneOf({s.Add(c.prompt), 0, c.id, 1, c.at, 0}, c.size)
        .OneOfOption(s.Add("Flat"), 0, tools::IfrValue::OfSize(c.size, 0x100))
        .OneOfOption(s.Add("Steep"), EFI_IFR_OPTION_DEFAULT, tools::IfrValue::OfSize(c.size, 0x200))
        .EndScope();
  }
  // The values 7, 4 and 9 are neither in order nor equal to the option positions, so a mix-up of
  // value and list index becomes visible: Normal is at index 1 but stores 4.
  b.OneOf({s.Add("Profile"), 0, 0x714, 1, kProfileAt, 0}, EFI_IFR_NUMERIC_SIZE_1)
      .OneOfOption(s.Add("Quiet"), 0, tools::IfrValue::U8(7))
      .OneOfOption(s.Add("Normal"), 0, tools::IfrValue::U8(4))
      .OneOfOption(s.Add("Loud"), 0, tools::IfrValue::U8(9))
      .EndScope();
  b.EndScope();
  tools::PackageListBuilder list(kDemoFormSetGuid);
  list.AddForms(b);
  list.AddStrings(s);
  return list.Build();
}

class TextBrowserTest : public ::testing::Test {
 protected:
  // The order matters: the extra package list has to be in the options before the machine is
  // constructed, and the driver has to be loaded before its globals and functions are used.
  void SetUp() override {
    emu::MachineOptions options;
    options.extraPackageLists.push_back(DemoFormPackageList());
    machine_ = std::make_unique<emu::Machine>(options);
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    std::strcpy(gCurrentLanguage, "en-US");
    emu::board::InstallBoardCallbackDriver();
    // Languages, the version line and the glyph widths are prepared once per boot and kept; the
    // POST key poll would take the test's keys.
    if (!gPostScreenReady) {
      InitPostScreen();
      gPostScreenReady = 1;
    }
    ClosePostPollTimer();
    UpdateVersionAndYearStrings();
    // Called for its side effect, as the result is dropped: the glyph widths are prepared now,
    // before the pool mark, and do not count as a leak later.
    GetStringDisplayWidth(u"x");
    // The layout is computed from these two globals, so they are set before InitScreenLayout; the
    // check after it confirms that the emulated console has the same width.
    gScreenColumns = 100;
    gScreenRows = 31;
    InitScreenLayout();
    ASSERT_EQ(emu::console::TextColumns(), 100);
    // Taken after the preparations that are kept across tests and before the parse handles are
    // allocated, so the check in TearDown covers what this test's engine data and application
    // allocate.
    mark_ = emu::core::PoolMark();
    // Has to run before InitializeEngineData, which works from the handles stored here.
    HandAllFormSets();
    ASSERT_EQ(InitializeEngineData(), EFI_SUCCESS);
    UI_OBJECT *app = nullptr;
    ASSERT_EQ(gUiApplicationClass.Create(&app), EFI_SUCCESS);
    app_ = (UI_APPLICATION *)app;
    ASSERT_EQ(app->Class->Initialize(app, gPageList), EFI_SUCCESS);
    ASSERT_EQ(gTextApplication, app_);
    ClearScreen();
  }

  // Takes things down against the order of SetUp: the application goes while the parsed data
  // behind its pages still exists, then the engine state and the handle array. The pool check has
  // to come after these releases, or memory still in use would be reported as leaked.
  void TearDown() override {
    feeder_.reset();
    DestroyTextApplication(app_);
    EXPECT_EQ(gTextApplication, nullptr);
    EXPECT_EQ(gActionReader, nullptr);
    testsupport::FreeParsedEngineState();
    FreePoolAndClear((VOID **)&gParseHandles);
    gParseHandleCount = 0;
    gParseInSendForm = FALSE;
    ResetCallbackContext();
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
    emu::board::ClearBoardCallbackScripts();
    emu::board::UninstallBoardCallbackDriver();
  }

  // Every package list with forms, as a caller of SendForm would hand them over: their pages
  // are the browser's top-level pages.
  static void HandAllFormSets() {
    // The usual two calls: with a size of 0 the first fails and returns the needed size in bytes,
    // and the second fills a buffer of that size. The count follows from the bytes, for example 48
    // / 8 = 6 handles on a 64-bit build.
    UINTN size = 0;
    EFI_HII_HANDLE probe = nullptr;
    ASSERT_EQ(gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_FORMS, nullptr, &size, &probe),
              EFI_BUFFER_TOO_SMALL);
    gParseHandles = (EFI_HII_HANDLE *)AllocateZeroPool(size);
    ASSERT_EQ(gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_FORMS, nullptr, &size, gParseHandles),
              EFI_SUCCESS);
    gParseHandleCount = size / sizeof(EFI_HII_HANDLE);
    gParseFormSetGuid = nullptr;
    gParseInSendForm = TRUE;
  }

  // Types the keys while the browser runs, until the last one was taken.
  testsupport::KeyFeeder &Type(std::vector<std::string> keys) {
    // The old feeder is destroyed first; the assignment alone would construct the new one while
    // the old one still existed. It also ends the life of the reference returned by the previous
    // Type, so a test has to check that before typing again.
    feeder_.reset();
    feeder_ = std::make_unique<testsupport::KeyFeeder>(std::move(keys));
    // Both counts must reach zero, since a key that has left the feeder can still wait in the
    // console. The pass limit ends the loop when the browser stops taking keys.
    for (int pass = 0; pass < 100000 && (feeder_->Remaining() != 0 || emu::console::PendingKeys() != 0); ++pass)
      RunTextApplicationOnce(app_);
    // One more pass lets the application act on the state after the last key. With an empty key
    // list it is the sole pass, which is how a click without a question is handled.
    RunTextApplicationOnce(app_);
    EXPECT_FALSE(feeder_->Rescued());
    return *feeder_;
  }

  // Draws the current page now (after the test changed what it shows).
  void Show() {
    app_->Redraw = 1;
    RunTextApplicationOnce(app_);
  }

  // GetHiiString hands back pool memory, which is copied and freed here so that the leak check in
  // TearDown stays at zero. A missing string becomes an empty one.
  static std::u16string Text(EFI_HII_HANDLE handle, EFI_STRING_ID token) {
    CHAR16 *text = GetHiiString(handle, token, nullptr);
    std::u16string result = text != nullptr ? std::u16string(reinterpret_cast<char16_t *>(text)) : u"";
    FreePool(text);
    return result;
  }
  // The page whose form title is Title.
  uint32_t PageTitled(const std::u16string &title) const {
    // The first match wins, and null slots in the page array are skipped. When nothing matches,
    // the test is marked failed but continues with page 0.
    for (uint32_t i = 0; i < app_->PageCount; ++i) {
      UI_PAGE *page = app_->Pages[i];
      if (page != nullptr && Text((EFI_HII_HANDLE)(UINTN)page->Head.HiiHandle, page->Head.TitleToken) == title) return i;
    }
    ADD_FAILURE() << "no page titled " << std::string(title.begin(), title.end());
    return 0;
  }
  std::u16string CurrentTitle() const {
    UI_PAGE *page = CurrentTextPage();
    return page == nullptr ? u"" : Text((EFI_HII_HANDLE)(UINTN)page->Head.HiiHandle, page->Head.TitleToken);
  }
  UI_FRAME *MainFrame() const { return PageFrame(CurrentTextPage(), FRAME_KIND_MAIN); }
  // The main-frame control of the current page with that prompt.
  UI_CONTROL *ControlPrompted(const std::u16string &prompt) const {
    UI_FRAME *main = MainFrame();
    for (uint32_t i = 0; main != nullptr && i < main->ControlCount; ++i) {
      UI_CONTROL *control = main->Controls[i];
      // The text is a pool copy, so it is freed on each round, before the match returns.
      CHAR16 *text = GetControlPromptText(control);
      bool match = text != nullptr && std::u16string(reinterpret_cast<char16_t *>(text)) == prompt;
      FreePool(text);
      if (match) return control;
    }
    ADD_FAILURE() << "no control " << std::string(prompt.begin(), prompt.end());
    return nullptr;
  }
  // Opens the page and focuses the control, as the user's arrow keys would.
  UI_CONTROL *Open(const std::u16string &page, const std::u16string &prompt) {
    // Set directly instead of by keys, so the page is reached whatever page the test was on.
    // ControlPrompted and MainFrame look at the current page and therefore have to come after
    // this.
    app_->CurrentPage = PageTitled(page);
    app_->Redraw = 1;
    UI_CONTROL *control = ControlPrompted(prompt);
    UI_FRAME *main = MainFrame();
    // Arriving afresh: nothing half-edited, and a date or time starts at its first field.
    if (control != nullptr) {
      control->State = 0;
      control->Object.Class->SetFocus(&control->Object, 0);
    }
    // FrameFocusControl takes an index, so the control's position in the frame is looked up by its
    // pointer. With no control found the loop is skipped and null is returned.
    for (uint32_t i = 0; control != nullptr && i < main->ControlCount; ++i) {
      if (main->Controls[i] == control) EXPECT_TRUE(FrameFocusControl(main, i));
    }
    return control;
  }
  UI_CONTROL *Focused() const { return FrameFocusedControl(MainFrame()); }
  // A null control gives an empty string, so a comparison fails with a readable message instead of
  // a crash.
  static std::u16string PromptOf(UI_CONTROL *control) {
    CHAR16 *text = control != nullptr ? GetControlPromptText(control) : nullptr;
    std::u16string result = text != nullptr ? std::u16string(reinterpret_cast<char16_t *>(text)) : u"";
    FreePool(text);
    return result;
  }

  // Name and GUID must both match, because the same name can exist under different GUIDs. The 0
  // returned on failure is also a valid index, so the recorded failure is what tells them apart.
  static uint32_t VariableNamed(const char16_t *name, const EFI_GUID &guid) {
    for (uint32_t i = 0; i < GetVariableCount(); ++i) {
      VARIABLE_INFO *record = GetVariableInfo(i);
      if (record != nullptr && std::u16string(reinterpret_cast<const char16_t *>(record->Name)) == name &&
          std::memcmp(&record->VendorGuid, &guid, sizeof guid) == 0)
        return i;
    }
    ADD_FAILURE() << "no variable";
    return 0;
  }
  static uint32_t DemoStore() { return VariableNamed(kDemoStoreName, kDemoStoreGuid); }
  static Bytes Cached(uint32_t index, size_t offset, size_t size) {
    Bytes bytes(size);
    EXPECT_EQ(ReadVariableBytes(index, offset, size, bytes.data(), FALSE), EFI_SUCCESS);
    return bytes;
  }
  // The size of T decides how many bytes are read, so it has to match the field: UINT16 for
  // kFanTargetAt, for example. Copying into a local also works at unaligned offsets. EXPECT is
  // used because ASSERT needs a function that returns void.
  template <typename T>
  static T CachedValue(uint32_t index, size_t offset) {
    T value{};
    EXPECT_EQ(ReadVariableBytes(index, offset, sizeof value, &value, FALSE), EFI_SUCCESS);
    return value;
  }
  // Writes past the controls, so no key handling or range check of a question takes part; tests
  // use it to create states that typing might refuse.
  template <typename T>
  static void SetCached(uint32_t index, size_t offset, T value) {
    ASSERT_EQ(WriteVariableBytes(index, offset, sizeof value, &value), EFI_SUCCESS);
  }
  static bool ScreenShows(const std::u16string &text) { return emu::console::ScreenContains(text); }

  // Declared before the feeder, so it is destroyed after it.
  std::unique_ptr<emu::Machine> machine_;
  UI_APPLICATION *app_ = nullptr;
  std::unique_ptr<testsupport::KeyFeeder> feeder_;
  uint64_t mark_ = 0;
};

}  // namespace textbrowser
