// HII string lookup with its language fallbacks, adding and replacing strings in one language,
// the current language from "PlatformLang", and the form-set title lookup, on the emulated
// machine with the driver loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "SetupStringTokens.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/hii/Hii.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/VariableCache.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Ifr.h"
#include "platform/Protocol/HiiDatabase.h"
#include "tools/strings/HiiPackageBuilder.h"

namespace {

constexpr EFI_GUID kListGuid = {0x4e7a1c20, 0x3b5d, 0x4f61, {0x8a, 0x12, 0x90, 0x33, 0x6c, 0x2e, 0x71, 0x05}};
constexpr EFI_STRING_ID kGreeting = 1;
constexpr EFI_STRING_ID kEnglishOnly = 2;

std::u16string Take(CHAR16 *text) {
  if (text == nullptr) return u"<null>";
  std::u16string out(text);
  FreePool(text);
  return out;
}

// As setup changes the language: through the engine's write of its variable.
void SetPlatformLang(std::vector<uint8_t> bytes) {
  ASSERT_EQ(SetNvramVariableByIndex(VAR_INDEX_LANGUAGE, bytes.data(), bytes.size()), EFI_SUCCESS);
}
std::vector<uint8_t> Ascii(const std::string &text) {
  std::vector<uint8_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

class HiiStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
    memset(gCurrentLanguage, 0, sizeof gCurrentLanguage);
    SetPlatformLang(Ascii("en-US"));
    // en-US has a string that the other languages lack.
    std::vector<hiibuild::Bytes> packages = {
        hiibuild::MakeSimpleStringPackage("en-US", {{kGreeting, u"Hello"}, {kEnglishOnly, u"Only English"}}),
        hiibuild::MakeSimpleStringPackage("fr-FR", {{kGreeting, u"Bonjour"}}),
        hiibuild::MakeSimpleStringPackage("de-DE", {{kGreeting, u"Hallo"}}),
    };
    hiibuild::Bytes list = hiibuild::MakePackageList(kListGuid, packages);
    EFI_HII_DATABASE_PROTOCOL *db = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&db)),
              EFI_SUCCESS);
    ASSERT_EQ(db->NewPackageList(db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr, &handle),
              EFI_SUCCESS);
    mark = emu::core::PoolMark();
  }
  void TearDown() override {
    FreeVariableCache();   // a language write reloads its working copy
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u) << emu::core::DescribeLivePool(mark);
  }

  emu::Machine machine;
  EFI_HII_HANDLE handle = nullptr;
  uint64_t mark = 0;
};

TEST_F(HiiStrings, OwnStringsThroughAllBitsHandleInThePlatformLanguage) {
  EXPECT_EQ(Take(GetHiiString(ENGINE_STRINGS_HANDLE, STR_DEFAULT_PAGE_TITLE, nullptr)),
            u"BIOS Setup Utility  Copyright (C) %04x");
  EXPECT_STREQ(gCurrentLanguage, "en-US");  // filled at the first lookup
}

TEST_F(HiiStrings, LanguageFallbacks) {
  struct Case {
    const char *current;        // gCurrentLanguage before the call
    const char16_t *given;      // the call's language
    const char *platformLang;
    EFI_STRING_ID token;
    std::u16string expected;
  } cases[] = {
      {"fr-FR", nullptr, "en-US", kGreeting, u"Bonjour"},
      {"fr-FR", nullptr, "en-US", kEnglishOnly, u"Only English"},  // missing in French: en-US
      {"fr-FR", u"de-DE", "en-US", kGreeting, u"Hallo"},           // given beats current and platform
      {"", u"it-IT", "de-DE", kGreeting, u"Hallo"},                // unsupported: the platform language
      {"", u"it-IT", "pt-BR", kGreeting, u"Hello"},                // then en-US
      {"fr-FR", u"fr", "en-US", kGreeting, u"Hello"},              // "fr" does not stand for fr-FR
      {"fr-FR", nullptr, "en-US", 77, u"<null>"},                  // no such token anywhere
  };
  for (const Case &c : cases) {
    strcpy(gCurrentLanguage, c.current);
    SetPlatformLang(Ascii(c.platformLang));
    EXPECT_EQ(Take(GetHiiString(handle, c.token, reinterpret_cast<const CHAR16 *>(c.given))), c.expected)
        << c.current << " / " << c.platformLang << " / token " << c.token;
  }
}

// "PlatformLang" is read by the first lookup only, and again after the language changed.
TEST_F(HiiStrings, PlatformLangIsReadOnceAndFollowedWhenItChanges) {
  auto reads = [] {
    size_t n = 0;
    for (const std::string &line : emu::TraceLines()) n += line.rfind("variable: read PlatformLang ", 0) == 0;
    return n;
  };
  strcpy(gCurrentLanguage, "it-IT");   // unsupported: the platform language decides
  emu::ClearTrace();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Take(GetHiiString(handle, kGreeting, nullptr)), u"Hello");
  EXPECT_LE(reads(), 1u);
  SetPlatformLang(Ascii("de-DE"));
  emu::ClearTrace();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Take(GetHiiString(handle, kGreeting, nullptr)), u"Hallo");
  EXPECT_EQ(reads(), 1u);
}

TEST_F(HiiStrings, SizeQueryRefusedWithNullBufferIsAskedWithAnEmptyOne) {
  emu::hii::SetGetStringRefusesNullBuffer(true);
  strcpy(gCurrentLanguage, "fr-FR");
  EXPECT_EQ(Take(GetHiiString(handle, kGreeting, nullptr)), u"Bonjour");
  EXPECT_EQ(Take(GetHiiString(handle, kEnglishOnly, nullptr)), u"Only English");
  // Nothing reported a size, but the query used the empty buffer: the empty string.
  EXPECT_EQ(Take(GetHiiString(handle, 77, nullptr)), u"");
  emu::hii::SetGetStringRefusesNullBuffer(false);
}

TEST_F(HiiStrings, PlatformLangThatDoesNotFitIsRefused) {
  const std::string longest = std::string(34, 'x') + "-abcd";  // 39 characters
  struct Case {
    std::vector<uint8_t> value;
    std::u16string expected;
    std::string current;
  } cases[] = {
      {std::vector<uint8_t>(41, 'a'), u"<null>", ""},
      {std::vector<uint8_t>(40, 'a'), u"<null>", ""},  // no room for the terminating zero
      {Ascii("de-DE"), u"Hallo", "de-DE"},
      {Ascii(longest), u"Hello", longest},              // 40 bytes with its zero: taken
  };
  for (const Case &c : cases) {
    memset(gCurrentLanguage, 0, sizeof gCurrentLanguage);
    SetPlatformLang(c.value);
    EXPECT_EQ(Take(GetHiiString(handle, kGreeting, nullptr)), c.expected) << c.value.size();
    EXPECT_EQ(std::string(gCurrentLanguage), c.current);
  }
}

TEST_F(HiiStrings, NewStringThenReplaceInOneLanguageOnly) {
  const EFI_STRING_ID token = SetHiiStringInLanguage(handle, 0, u"en-US", u"Fresh");
  ASSERT_NE(token, INVALID_STRING_TOKEN);
  EXPECT_NE(token, kGreeting);
  EXPECT_NE(token, kEnglishOnly);
  EXPECT_EQ(SetHiiStringInLanguage(handle, token, u"de-DE", u"Frisch"), token);
  EXPECT_EQ(Take(GetHiiString(handle, token, u"de-DE")), u"Frisch");
  EXPECT_EQ(Take(GetHiiString(handle, token, u"en-US")), u"Fresh");
  EXPECT_EQ(SetHiiStringInLanguage(handle, token, u"en-US", u"Fresher"), token);
  EXPECT_EQ(Take(GetHiiString(handle, token, u"en-US")), u"Fresher");
  EXPECT_EQ(Take(GetHiiString(handle, token, u"de-DE")), u"Frisch");

  EXPECT_EQ(SetHiiStringInLanguage(handle, token, u"en-US", nullptr), INVALID_STRING_TOKEN);
  EXPECT_EQ(SetHiiStringInLanguage(handle, 0, u"it-IT", u"Nuovo"), INVALID_STRING_TOKEN);
  ClearStringAllLanguages(handle, token);  // leaves the strings as they are
  EXPECT_EQ(Take(GetHiiString(handle, token, u"en-US")), u"Fresher");
}

// Forms package fixtures: 4-byte package header, then the first opcode.
std::vector<uint8_t> FormsPackage(uint8_t opcode, uint8_t opLength, uint16_t title, uint16_t help,
                                  size_t bodyBytes) {
  std::vector<uint8_t> op(bodyBytes, 0);
  if (bodyBytes > 0) op[0] = opcode;
  if (bodyBytes > 1) op[1] = opLength;
  if (bodyBytes >= 22) {
    memcpy(&op[18], &title, 2);
    memcpy(&op[20], &help, 2);
  }
  std::vector<uint8_t> package = {0, 0, 0, 0x02};
  package.insert(package.end(), op.begin(), op.end());
  const uint32_t length = uint32_t(package.size());
  package[0] = uint8_t(length);
  package[1] = uint8_t(length >> 8);
  package[2] = uint8_t(length >> 16);
  return package;
}

TEST_F(HiiStrings, FormSetTitleAndHelpOfTheFirstOpcode) {
  struct Case {
    std::vector<uint8_t> package;
    EFI_STATUS status;
  } cases[] = {
      {FormsPackage(EFI_IFR_FORM_SET_OP, 24, 0x11, 0x22, 24), EFI_SUCCESS},
      {FormsPackage(EFI_IFR_FORM_SET_OP, 20, 0x11, 0x22, 24), EFI_NOT_FOUND},  // opcode shorter than its fields
      {FormsPackage(EFI_IFR_FORM_SET_OP, 30, 0x11, 0x22, 24), EFI_NOT_FOUND},  // opcode past the package
      {FormsPackage(EFI_IFR_FORM_OP, 24, 0x11, 0x22, 24), EFI_NOT_FOUND},
      {FormsPackage(EFI_IFR_FORM_SET_OP, 24, 0x11, 0x22, 10), EFI_NOT_FOUND},  // package too short
  };
  FORMSET_ENTRY *savedEntries = gFormSetEntries;
  const UINTN savedCount = gFormSetEntryCount;
  for (Case &c : cases) {
    FORMSET_ENTRY entry = {};
    entry.Package = c.package.data();
    entry.PackageSize = c.package.size();
    entry.HiiHandle = UINT64(UINTN(handle));
    gFormSetEntries = &entry;
    gFormSetEntryCount = 1;
    EFI_STRING_ID title = 0xAAAA, help = 0xBBBB;
    EXPECT_EQ(GetFormSetTitle(handle, &title, &help), c.status);
    EXPECT_EQ(title, c.status == EFI_SUCCESS ? 0x11 : 0xAAAA);
    EXPECT_EQ(help, c.status == EFI_SUCCESS ? 0x22 : 0xBBBB);

    // A handle the table does not hold leaves the outputs as they were.
    title = 0xAAAA;
    help = 0xBBBB;
    EXPECT_EQ(GetFormSetTitle(reinterpret_cast<EFI_HII_HANDLE>(0x5150), &title, &help), EFI_INVALID_PARAMETER);
    EXPECT_EQ(title, 0xAAAA);
    EXPECT_EQ(help, 0xBBBB);
  }
  gFormSetEntries = savedEntries;
  gFormSetEntryCount = savedCount;
}

}  // namespace
