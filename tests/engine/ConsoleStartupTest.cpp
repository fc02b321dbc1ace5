// POST console start-up on the emulated machine: console arrivals before and after the driver
// preparing the POST screen once, what does not count as an arrival, the console-in handle left
// alone, the text mode, the 0.5-second poll, the platform languages and the version line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/console/PointerDevice.h"
#include "emulator/core/Clock.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/EdidActive.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/PlatformData.h"
#include "post/ConsoleStartup.h"
#include "post/KeyCodeInput.h"
#include "post/Languages.h"
#include "post/PostFlow.h"
#include "textui/PostTextPopups.h"
#include "textui/ScreenBuffer.h"

namespace {

constexpr UINT32 kAllFive = CONSOLE_BIT_GRAPHICS_OUTPUT | CONSOLE_BIT_CONSOLE_CONTROL | CONSOLE_BIT_TEXT_INPUT |
                            CONSOLE_BIT_TEXT_OUTPUT | CONSOLE_BIT_POINTER;

std::u16string Str(const CHAR16 *text) { return text ? std::u16string(text) : std::u16string(u"<null>"); }

// Consoles present at load, or installed after it: the POST screen is prepared exactly once,
// and later console arrivals do not prepare it again.
class ConsoleArrivalOrder : public ::testing::TestWithParam<bool> {};

TEST_P(ConsoleArrivalOrder, PreparesThePostScreenOnceWhicheverComesFirst) {
  const bool consolesFirst = GetParam();
  emu::MachineOptions options;
  options.installConsoles = consolesFirst;
  emu::Machine machine(options);
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  if (!consolesFirst) {
    EXPECT_EQ(gConsoleArrivalMask, 0u);
    EXPECT_EQ(gPostScreenPreparations, 0u);
    EXPECT_EQ(gPostPollTimer, nullptr);
    machine.InstallConsoles();
  }
  EXPECT_EQ(gConsoleArrivalMask, kAllFive);
  EXPECT_EQ(gPostScreenPreparations, 1u);
  EXPECT_EQ(gPostScreenReady, 1);
  EXPECT_NE(gPostPollTimer, nullptr);
  EXPECT_NE(gGraphicsOutput, nullptr);
  EXPECT_NE(gConsoleControl, nullptr);
  EXPECT_EQ(gPostStatus, (UINT64)POST_STATUS_TEXT_SCREEN);
  // The console-in handle stays the firmware's, and the key reader is found on it.
  EXPECT_NE(gST->ConsoleInHandle, gST->ConsoleOutHandle);
  KEY_CODE_INPUT_PROTOCOL *keys = nullptr;
  EXPECT_EQ(LocateKeyCodeInput(&keys), EFI_SUCCESS);

  // Another text output later: recorded, not prepared again.
  EFI_HANDLE extra = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&extra, &gEfiSimpleTextOutProtocolGuid, EFI_NATIVE_INTERFACE, gST->ConOut),
            EFI_SUCCESS);
  EXPECT_EQ(gPostScreenPreparations, 1u);
}

INSTANTIATE_TEST_SUITE_P(BeforeAndAfterTheDriver, ConsoleArrivalOrder, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "ConsolesFirst" : "DriverFirst"; });

TEST(ConsoleStartup, GraphicsWithoutADevicePathAndArrivalsAfterPostAreNotCounted) {
  emu::MachineOptions options;
  options.installConsoles = false;
  emu::Machine machine(options);
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  // A Graphics Output on a handle without a device path does not count.
  EFI_GRAPHICS_OUTPUT_PROTOCOL lonely{};
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &gEfiGraphicsOutputProtocolGuid, EFI_NATIVE_INTERFACE, &lonely),
            EFI_SUCCESS);
  EXPECT_EQ(gConsoleArrivalMask & CONSOLE_BIT_GRAPHICS_OUTPUT, 0u);
  EXPECT_EQ(gGraphicsOutput, nullptr);
  ASSERT_EQ(gBS->UninstallProtocolInterface(handle, &gEfiGraphicsOutputProtocolGuid, &lonely), EFI_SUCCESS);

  // Once setup or booting has begun, consoles are ignored.
  gPostStatus = POST_STATUS_ENTERING_SETUP;
  machine.InstallConsoles();
  EXPECT_EQ(gConsoleArrivalMask, 0u);
  EXPECT_EQ(gPostScreenPreparations, 0u);
}

TEST(ConsoleStartup, TheConsolesPointerDeviceAndEdidAreThere) {
  emu::Machine machine;
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  auto *pointer = (POINTER_DEVICE_PROTOCOL *)gConsoleNotifyRecords[4]->Interface;
  ASSERT_NE(pointer, nullptr);
  ASSERT_EQ(pointer->SetBounds(pointer, 0, 0, 1024, 768), EFI_SUCCESS);
  emu::console::MovePointer(2000, 100);
  emu::console::SetPointerButtons(POINTER_BUTTON_LEFT_DOWN);
  INT32 x = 0, y = 0, z = 0;
  UINT32 buttons = 0;
  ASSERT_EQ(pointer->GetPosition(pointer, &x, &y, &z), EFI_SUCCESS);
  EXPECT_EQ(x, 1023);
  EXPECT_EQ(y, 100);
  ASSERT_EQ(pointer->GetButtons(pointer, &buttons), EFI_SUCCESS);
  EXPECT_EQ(buttons, (UINT32)POINTER_BUTTON_LEFT_DOWN);
  EXPECT_EQ(pointer->Poll(nullptr), 1);
  ASSERT_EQ(pointer->Suspend(pointer), EFI_SUCCESS);
  EXPECT_EQ(pointer->GetPosition(pointer, &x, &y, &z), EFI_NOT_READY);

  // EDID Active on the Graphics Output handle: preferred timing 1920 x 1080, valid checksum.
  EFI_EDID_ACTIVE_PROTOCOL *edid = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(gConsoleNotifyRecords[0]->Handle, &gEfiEdidActiveProtocolGuid, (VOID **)&edid),
            EFI_SUCCESS);
  ASSERT_EQ(edid->SizeOfEdid, 128u);
  const UINT8 *e = edid->Edid;
  UINT8 sum = 0;
  for (int i = 0; i < 128; ++i) sum = UINT8(sum + e[i]);
  EXPECT_EQ(sum, 0);
  EXPECT_NE(e[24] & 0x02, 0);
  EXPECT_EQ((e[58] >> 4) * 256 + e[56], 1920);
  EXPECT_EQ((e[61] >> 4) * 256 + e[59], 1080);
}

TEST(ConsoleStartup, PollTimerRunsEveryHalfSecondOfVirtualTime) {
  emu::Machine machine;
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  ASSERT_NE(gPostPollTimer, nullptr);
  // Each poll takes one waiting key stroke; "x" means nothing at POST.
  const uint64_t start = emu::Clock::NowNs();
  ASSERT_TRUE(emu::console::PushKeyByName("x"));
  ASSERT_EQ(emu::console::PendingKeys(), 1u);
  // The first periodic poll is due half a second after the timer was armed (at load).
  emu::Clock::Advance(400'000'000);
  EXPECT_EQ(emu::console::PendingKeys(), 1u);
  emu::Clock::Advance(100'000'000 + emu::core::kTimerTickNs);
  EXPECT_EQ(emu::console::PendingKeys(), 0u);
  ASSERT_TRUE(emu::console::PushKeyByName("x"));
  emu::Clock::Advance(480'000'000);
  EXPECT_EQ(emu::console::PendingKeys(), 1u);
  emu::Clock::Advance(40'000'000);
  EXPECT_EQ(emu::console::PendingKeys(), 0u);
  EXPECT_GE(emu::Clock::NowNs() - start, 1'000'000'000u);
  // F2 at the next poll asks for setup.
  ASSERT_TRUE(emu::console::PushKeyByName("F2"));
  emu::Clock::Advance(500'000'000);
  EXPECT_EQ(gSetupRequested, 1);
}

TEST(ConsoleStartup, TextScreenFollowsTheConsoleMode) {
  emu::Machine machine;
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  // The console starts at 80 x 25, smaller than the 100 x 31 text screen: the screen shrinks.
  EXPECT_EQ(gScreenColumns, 80u);
  EXPECT_EQ(gScreenRows, 25u);

  // A text screen the console offers is selected.
  gScreenColumns = 100;
  gScreenRows = 31;
  EXPECT_EQ(SelectTextMode(), EFI_SUCCESS);
  EXPECT_EQ(emu::console::TextColumns(), 100);
  EXPECT_EQ(emu::console::TextRows(), 31);

  // A console larger than the text screen (quiet boot off) is set to the text screen's size.
  gScreenColumns = 80;
  gScreenRows = 25;
  InitPostScreen();
  EXPECT_EQ(emu::console::TextColumns(), 80);
  EXPECT_EQ(gScreenColumns, 80u);
}

TEST(ConsoleStartup, WithoutTheWantedModeTheScreenFallsBackTo80By24) {
  emu::MachineOptions options;
  options.textMode100x31 = false;
  emu::Machine machine(options);
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  gScreenColumns = 100;
  gScreenRows = 31;
  EXPECT_EQ(SelectTextMode(), EFI_SUCCESS);
  EXPECT_EQ(gScreenColumns, 80u);
  EXPECT_EQ(gScreenRows, 24u);
  EXPECT_EQ(emu::console::TextColumns(), 80);
  EXPECT_EQ(gST->ConOut->Mode->Mode, 0);
}

// ---- Platform languages ------------------------------------------------------------------------

struct LanguageCase {
  const char *name;
  std::vector<uint8_t> codes;  // "PlatformLangCodes" bytes; empty: absent
  std::vector<uint8_t> lang;   // "PlatformLang" bytes; empty: absent
  std::vector<std::string> expected;
};

std::vector<uint8_t> Bytes(const char *text, bool terminated = true) {
  std::vector<uint8_t> v(text, text + std::strlen(text));
  if (terminated) v.push_back(0);
  return v;
}

class PlatformLanguages : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(PlatformLanguages, AreBuiltFromTheVariables) {
  const LanguageCase &c = GetParam();
  emu::Machine machine;
  emu::runtime::Erase(u"PlatformLangCodes", gEfiGlobalVariableGuid);
  emu::runtime::Erase(u"PlatformLang", gEfiGlobalVariableGuid);
  const UINT32 attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  if (!c.codes.empty()) emu::runtime::Put(u"PlatformLangCodes", gEfiGlobalVariableGuid, attributes, c.codes);
  if (!c.lang.empty()) emu::runtime::Put(u"PlatformLang", gEfiGlobalVariableGuid, attributes, c.lang);
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  ASSERT_EQ(gLanguageCount, c.expected.size());
  for (size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_EQ(std::string(gLanguages[i].AsciiCode), c.expected[i]) << i;
    EXPECT_EQ(std::u16string(gLanguages[i].UnicodeCode), std::u16string(c.expected[i].begin(), c.expected[i].end()));
  }
  // Built once per boot.
  LANGUAGE_ENTRY *table = gLanguages;
  InitPlatformLanguages();
  EXPECT_EQ(gLanguages, table);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PlatformLanguages,
    ::testing::Values(
        LanguageCase{"ThreeInOrder", Bytes("en-US;fr-FR;ja-JP"), {}, {"en-US", "fr-FR", "ja-JP"}},
        LanguageCase{"EmptyCodesSkipped", Bytes(";en-US;;de-DE;"), {}, {"en-US", "de-DE"}},
        LanguageCase{"UnterminatedOddSize", Bytes("de-DE;ru-RU", false), {}, {"de-DE", "ru-RU"}},
        LanguageCase{"StopsAtNul", {'e', 'n', '-', 'U', 'S', 0, 'x', 'x'}, {}, {"en-US"}},
        LanguageCase{"OnlySeparatorsFallBackToPlatformLang", Bytes(";;"), Bytes("es-ES"), {"es-ES"}},
        LanguageCase{"MissingFallsBackToPlatformLang", {}, Bytes("ko-KR", false), {"ko-KR"}},
        LanguageCase{"NothingGivesEnglish", {}, {}, {"en-US"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ConsoleStartup, EachLanguageHasItsOwnNameUnderATokenOfEveryLanguage) {
  emu::Machine machine;
  emu::runtime::Put(u"PlatformLangCodes", gEfiGlobalVariableGuid,
                    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Bytes("en-US;fr-FR;ja-JP"));
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  ASSERT_EQ(gLanguageCount, 3u);
  EXPECT_EQ(Str(gLanguages[0].DisplayName), u"English");
  EXPECT_NE(Str(gLanguages[1].DisplayName), u"English");
  EXPECT_NE(Str(gLanguages[2].DisplayName), Str(gLanguages[1].DisplayName));
  for (UINTN i = 0; i < 3; ++i) {
    ASSERT_NE(gLanguages[i].NameToken, 0);
    // The Japanese name reads the same whatever language the package is asked in.
    CHAR16 *inGerman = GetHiiString(ENGINE_STRINGS_HANDLE, gLanguages[i].NameToken, u"de-DE");
    EXPECT_EQ(Str(inGerman), Str(gLanguages[i].DisplayName)) << i;
    FreePool(inGerman);
  }
}

// ---- Version line ------------------------------------------------------------------------------

CONST CHAR8 *gVersionText = nullptr;
EFI_STATUS EFIAPI FakeGetItem(PLATFORM_DATA_PROTOCOL *, UINTN Item, VOID **Data, UINTN *Size) {
  if (Item != PLATFORM_DATA_ITEM_VERSION_TEXT) return EFI_NOT_FOUND;
  *Data = (VOID *)gVersionText;
  *Size = std::strlen(gVersionText);
  return EFI_SUCCESS;
}
PLATFORM_DATA_PROTOCOL gPlatformData = {nullptr, nullptr, nullptr, FakeGetItem};

struct VersionCase {
  const char *name;
  const char *platformText;  // null: no platform data protocol
  std::u16string line;
};

class VersionLine : public ::testing::TestWithParam<VersionCase> {};

// Both writers of the version line: at setup entry, and at POST with the banner line.
void CheckVersionLine(const VersionCase &c, VOID (*Update)()) {
  emu::Machine machine;
  emu::runtime::Put(u"PlatformLangCodes", gEfiGlobalVariableGuid,
                    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Bytes("en-US;de-DE"));
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  if (c.platformText != nullptr) {
    gVersionText = c.platformText;
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &gPlatformDataProtocolGuid, EFI_NATIVE_INTERFACE, &gPlatformData),
              EFI_SUCCESS);
  }
  Update();
  CHAR16 *english = GetHiiString(ENGINE_STRINGS_HANDLE, VERSION_LINE_TOKEN, u"en-US");
  EXPECT_EQ(Str(english), c.line);
  FreePool(english);
  CHAR16 *german = GetHiiString(ENGINE_STRINGS_HANDLE, VERSION_LINE_TOKEN, u"de-DE");
  EXPECT_EQ(Str(german).find(u"%"), std::u16string::npos) << "placeholders left in de-DE";
  FreePool(german);
}

TEST_P(VersionLine, IsWrittenInEveryLanguageAtSetupEntry) { CheckVersionLine(GetParam(), UpdateVersionString); }
TEST_P(VersionLine, IsWrittenInEveryLanguageAtPost) { CheckVersionLine(GetParam(), UpdateVersionAndYearStrings); }

INSTANTIATE_TEST_SUITE_P(
    Platform, VersionLine,
    ::testing::Values(VersionCase{"FromThePlatform", "1.05.0123.2024", u"Version 1.05.0123  Build 2024"},
                      VersionCase{"NoPlatformData", nullptr, u"Version 2.17.1246  Build 2019"},
                      VersionCase{"ShortTextFallsBack", "1.05.0123.20", u"Version 2.17.1246  Build 2019"},
                      VersionCase{"NonDigitFallsBack", "1.0Z.0123.2024", u"Version 2.17.1246  Build 2019"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ConsoleStartup, HexPlaceholdersAreSizedForTheirResult) {
  emu::Machine machine;
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  const UINT64 values[2] = {0xABCDEF123, 7};
  CHAR16 *text = FormatHexPlaceholders(u"[%04x|%02x|%x|%%]", values, 2);
  EXPECT_EQ(Str(text), u"[abcdef123|07|0|%]");
  FreePool(text);
}

}  // namespace
