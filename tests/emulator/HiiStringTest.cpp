// HII String: every string block type read back, GetString's errors and size query, SCSU,
// NewString/SetString and the export of edited packages, languages.
#include "tests/emulator/HiiTestFixture.h"

#include <array>
#include <vector>

#include "emulator/hii/HiiStore.h"

namespace {

using namespace hiitest;
using hiibuild::MakePackageList;
using hiibuild::StringBlockWriter;

// The comments beside the blocks give the ids. They follow from position alone: a block that holds
// several strings takes several ids, and font and extension blocks take none.
TEST_F(HiiTest, GetStringDecodesEveryBlockType) {
  StringBlockWriter w;
  w.Font(3, 16, EFI_HII_FONT_STYLE_BOLD, u"wide")
      .Ucs2(u"one")                                  // 1
      .Ucs2Font(3, u"two")                           // 2
      .Ucs2Strings({u"three", u"four"})              // 3, 4
      .Ucs2StringsFont(3, {u"five", u""})            // 5, 6
      .Skip1(2)                                      // 7, 8
      .Scsu("nine")                                  // 9
      .ScsuFont(3, "ten")                            // 10
      .ScsuStrings({"eleven", "twelve"})             // 11, 12
      .ScsuStringsFont(3, {"thirteen"})              // 13
      .Ext1(0x77, {1, 2})                            // no id
      .Ext4(0x78, {3})                               // no id
      .Duplicate(3)                                  // 14
      .Skip2(300)                                    // 15..314
      .Ucs2(u"last")                                 // 315
      .End();
  EFI_HII_HANDLE h = Add(MakePackageList(MakeGuid(1), {hiibuild::MakeStringPackage("en-US", w.Blocks())}));
  // Id 6 is an empty text that exists, while 7 and 8 were skipped and are not found; the two must
  // not be confused. Both ends of the long skip (15 and 314) are asked for, as well as the ids
  // just outside the range, 0 and 316.
  struct {
    EFI_STRING_ID id;
    std::u16string text;
  } cases[] = {
      {1, u"one"},      {2, u"two"},           {3, u"three"},   {4, u"four"},       {5, u"five"},
      {6, u""},         {7, Err(EFI_NOT_FOUND)}, {8, Err(EFI_NOT_FOUND)}, {9, u"nine"}, {10, u"ten"},
      {11, u"eleven"},  {12, u"twelve"},       {13, u"thirteen"}, {14, u"three"},   {15, Err(EFI_NOT_FOUND)},
      {314, Err(EFI_NOT_FOUND)}, {315, u"last"}, {316, Err(EFI_NOT_FOUND)}, {0, Err(EFI_NOT_FOUND)},
  };
  for (const auto &c : cases) EXPECT_EQ(Get(h, "en-US", c.id), c.text) << c.id;

  // Font information comes from the SIBT_FONT block; the caller frees it (the fixture checks).
  CHAR16 buffer[16];
  // Sizes are in bytes, not characters: 32 here for 16 characters.
  UINTN size = sizeof buffer;
  EFI_FONT_INFO *info = nullptr;
  // Id 10 was written with font 3, the id that the font block at the start defines.
  ASSERT_EQ(str->GetString(str, "en-US", h, 10, buffer, &size, &info), EFI_SUCCESS);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->FontSize, 16);
  EXPECT_EQ(info->FontStyle, EFI_HII_FONT_STYLE_BOLD);
  EXPECT_EQ(emu::Ucs2FromPointer(info->FontName), u"wide");
  bs->FreePool(info);
  size = sizeof buffer;
  // Id 1 has no font. The pointer still holds the freed block from the call above, so null shows
  // that the call wrote to it.
  ASSERT_EQ(str->GetString(str, "en-US", h, 1, buffer, &size, &info), EFI_SUCCESS);
  EXPECT_EQ(info, nullptr);
}

// Calls the decoder directly, without a database or the fixture.
TEST(HiiScsu, DecodesWindowsModesAndQuotes) {
  // A byte of 0x80 or more is an offset into the active window. Window 2 starts at 0x0400, so 0x9F
  // gives 0x0400 + 0x1F = 0x041F. SD1 with 0x0B puts its window at 0x0B * 0x80 = 0x0580, so 0xD0
  // gives 0x0580 + 0x50 = 0x05D0. In Unicode mode 0xE0 is a tag, so U+E001 has to be quoted, and
  // the terminator there is two zero bytes.
  struct {
    const char *what;
    std::vector<uint8_t> bytes;
    std::u16string text;
  } cases[] = {
      {"ASCII with controls", {'a', '\t', 'b', '\n', 0}, u"a\tb\n"},
      {"high bytes in dynamic window 0 (Latin-1)", {'c', 'a', 'f', 0xE9, 0}, u"caf\u00e9"},
      {"SC2: switch to window 2 (Cyrillic)", {0x12, 0x9F, 0xE0, 0}, u"\u041f\u0460"},
      {"SQ0 quotes a static-window byte", {0x01, 0x41, 0}, u"A"},
      {"SQ2 quotes from dynamic window 2", {0x03, 0x80, 'x', 0}, u"\u0400x"},
      {"SD1 defines a window at 0x0580", {0x19, 0x0B, 0x81, 0xD0, 0}, u"\u0581\u05d0"},
      {"SQU quotes one UTF-16 unit", {0x0E, 0x4E, 0x2D, 0}, u"\u4e2d"},
      {"SCU then UC0 back to bytes", {0x0F, 0x65, 0xE5, 0x67, 0x2C, 0xE0, 'z', 0}, u"\u65e5\u672cz"},
      {"UQU quotes a tag-valued unit", {0x0F, 0xF0, 0xE0, 0x01, 0x00, 0x00}, u"\ue001"},
      // A quoted NUL: the bytes go on to the terminator, the text ends where a UCS-2 reader ends it.
      {"SQ0 quotes U+0000", {'a', 0x01, 0x00, 'b', 0}, u"a"},
      {"SQU quotes U+0000", {'a', 0x0E, 0x00, 0x00, 'b', 0}, u"a"},
  };
  for (const auto &c : cases) {
    // The position is moved past the terminator. It must reach the end of the bytes even when a
    // quoted NUL cuts the text short, because the next string block is read from there.
    size_t pos = 0;
    std::u16string out;
    ASSERT_TRUE(emu::hii::store::DecodeScsu(c.bytes.data(), pos, c.bytes.size(), out)) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
    EXPECT_EQ(pos, c.bytes.size()) << c.what;
  }
  // In order: no terminator, a quote without its byte, half a quoted unit, half a unit in Unicode
  // mode, a window defined with the reserved index 0, and the reserved tag 0x0C.
  std::vector<std::vector<uint8_t>> bad = {{'a'}, {0x01}, {0x0E, 0x4E}, {0x0F, 0x65}, {0x18, 0x00, 0}, {0x0C, 0}};
  for (const auto &b : bad) {
    size_t pos = 0;
    std::u16string out;
    EXPECT_FALSE(emu::hii::store::DecodeScsu(b.data(), pos, b.size(), out)) << int(b[0]);
  }
}

TEST_F(HiiTest, GetStringErrorsAndSizeQuery) {
  EFI_HII_HANDLE h = Add(MakePackageList(MakeGuid(1), {hiibuild::MakeSimpleStringPackage("en-US", {{1, u"Hello"}}),
                                                       hiibuild::MakeSimpleStringPackage("de-DE", {{1, u"Hallo"}})}));
  CHAR16 buffer[8];
  UINTN size = 0;
  EXPECT_EQ(str->GetString(str, "en-US", h, 1, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 12u);  // five characters and the terminator
  // One byte too few: the call fails and corrects the size to 12, which the next call then uses as
  // it is.
  size = 11;
  EXPECT_EQ(str->GetString(str, "en-US", h, 1, buffer, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(str->GetString(str, "en-US", h, 1, buffer, &size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), u"Hello");
  EXPECT_EQ(Get(h, "DE-de", 1), u"Hallo");  // language tags compare without case

  // Each row spoils one argument of a call that would otherwise succeed. A language without a
  // package has its own status, apart from an unknown handle or id.
  struct {
    const char *what;
    const char *language;
    EFI_HII_HANDLE handle;
    EFI_STRING_ID id;
    bool nullBuffer, nullSize;
    EFI_STATUS status;
  } cases[] = {
      {"no language", nullptr, h, 1, false, false, EFI_INVALID_PARAMETER},
      {"no size", "en-US", h, 1, false, true, EFI_INVALID_PARAMETER},
      {"null buffer with a size", "en-US", h, 1, true, false, EFI_INVALID_PARAMETER},
      {"unknown handle", "en-US", &size, 1, false, false, EFI_NOT_FOUND},
      {"language without a package", "fr-FR", h, 1, false, false, EFI_INVALID_LANGUAGE},
      {"unknown token", "en-US", h, 2, false, false, EFI_NOT_FOUND},
  };
  for (const auto &c : cases) {
    // The size is both input and output, so it is set again for every row.
    size = sizeof buffer;
    EXPECT_EQ(str->GetString(str, c.language, c.handle, c.id, c.nullBuffer ? nullptr : buffer, c.nullSize ? nullptr : &size,
                             nullptr),
              c.status)
        << c.what;
  }

  // With this switch on, even the size query that worked at the top of the test is refused. A real
  // buffer that is too small still gets the usual answer.
  emu::hii::SetGetStringRefusesNullBuffer(true);
  size = 0;
  EXPECT_EQ(str->GetString(str, "en-US", h, 1, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
  size = 2;
  EXPECT_EQ(str->GetString(str, "en-US", h, 1, buffer, &size, nullptr), EFI_BUFFER_TOO_SMALL);
}

TEST_F(HiiTest, NewStringReservesTheIdInEveryLanguageAndSetStringEditsOne) {
  Bytes original = MakePackageList(MakeGuid(1), {hiibuild::MakeSimpleStringPackage("en-US", {{1, u"One"}, {4, u"Four"}}),
                                                 hiibuild::MakeSimpleStringPackage("fr-FR", {{1, u"Un"}})});
  EFI_HII_HANDLE h = Add(original);
  EFI_STRING_ID id = 0;
  // The highest id is 4, in en-US, though fr-FR itself ends at 1. The new id is 5 in both, so that
  // one id means the same string in every language.
  ASSERT_EQ(str->NewString(str, h, &id, "fr-FR", nullptr, (EFI_STRING)u"Cinq", nullptr), EFI_SUCCESS);
  EXPECT_EQ(id, 5);  // past the highest id of any language
  EXPECT_EQ(Get(h, "fr-FR", 5), u"Cinq");
  EXPECT_EQ(Get(h, "en-US", 5), u"");  // reserved as an empty text
  // Only the new id is reserved. The gap from 2 to 4 in fr-FR stays a gap.
  EXPECT_EQ(Get(h, "fr-FR", 4), Err(EFI_NOT_FOUND));

  // This works because the id was reserved in en-US too: SetString changes ids that exist and does
  // not create any.
  ASSERT_EQ(str->SetString(str, h, 5, "en-US", (EFI_STRING)u"Five", nullptr), EFI_SUCCESS);
  ASSERT_EQ(str->SetString(str, h, 1, "fr-FR", (EFI_STRING)u"Premier", nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(h, "en-US", 5), u"Five");
  EXPECT_EQ(Get(h, "fr-FR", 5), u"Cinq");
  EXPECT_EQ(Get(h, "en-US", 1), u"One");
  EXPECT_EQ(str->SetString(str, h, 6, "en-US", (EFI_STRING)u"x", nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(str->SetString(str, h, 0, "en-US", (EFI_STRING)u"x", nullptr), EFI_NOT_FOUND);
  // SetString reports a missing language as not found, where GetString has a status of its own for
  // it.
  EXPECT_EQ(str->SetString(str, h, 1, "de-DE", (EFI_STRING)u"x", nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(str->SetString(str, h, 1, "en-US", nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(str->NewString(str, h, nullptr, "en-US", nullptr, (EFI_STRING)u"x", nullptr), EFI_INVALID_PARAMETER);
  // The address of the id serves as a handle that the database does not know.
  EXPECT_EQ(str->NewString(str, &id, &id, "en-US", nullptr, (EFI_STRING)u"x", nullptr), EFI_NOT_FOUND);

  // A language without a package gets one, with its printable name under a reserved id.
  ASSERT_EQ(str->NewString(str, h, &id, "de-DE", u"Deutsch", (EFI_STRING)u"Sechs", nullptr), EFI_SUCCESS);
  // The printable name took 6, so the text itself gets 7.
  EXPECT_EQ(id, 7);
  EXPECT_EQ(Get(h, "de-DE", 6), u"Deutsch");
  // The new package comes after the ones that were there.
  EXPECT_EQ(Languages(h), "en-US;fr-FR;de-DE");

  // The export carries the edits: it reads back the same in a fresh database.
  Bytes exported = Export(h);
  // The exported list has the same GUID, so it would be refused as long as the first one is
  // registered.
  ASSERT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  EFI_HII_HANDLE again = Add(exported);
  EXPECT_EQ(Export(again), exported);
  // The gaps have to survive as well as the texts: id 7 in en-US is an empty reserved text, while
  // id 2 in fr-FR and id 1 in de-DE do not exist.
  struct {
    const char *language;
    EFI_STRING_ID id;
    std::u16string text;
  } expect[] = {{"en-US", 1, u"One"},  {"en-US", 4, u"Four"}, {"en-US", 5, u"Five"},    {"en-US", 7, u""},
                {"fr-FR", 1, u"Premier"}, {"fr-FR", 5, u"Cinq"}, {"fr-FR", 2, Err(EFI_NOT_FOUND)},
                {"de-DE", 7, u"Sechs"}, {"de-DE", 1, Err(EFI_NOT_FOUND)}};
  for (const auto &e : expect) EXPECT_EQ(Get(again, e.language, e.id), e.text) << e.language << " " << e.id;
}

// Fuzz targets and benchmarks put the strings back after code that adds them, a language's
// package added since included; lists removed since are passed over.
TEST_F(HiiTest, AStringsSnapshotPutsBackTextsAndIdsOfTheListsItSaw) {
  const Bytes list = MakePackageList(MakeGuid(1), {hiibuild::MakeSimpleStringPackage("en-US", {{1, u"One"}})});
  EFI_HII_HANDLE h = Add(list);
  EFI_HII_HANDLE gone = Add(MakePackageList(MakeGuid(2), {hiibuild::MakeSimpleStringPackage("en-US", {{1, u"Gone"}})}));
  // Taken before any edit, to compare the restored list byte for byte at the end.
  const Bytes before = Export(h);
  // The strings are captured by the constructor, so the place of this declaration decides what
  // Restore brings back.
  const emu::hii::StringsSnapshot snapshot;
  EFI_STRING_ID id = 0;
  // Three kinds of change follow: a new id, a changed text and a new language package. Then one of
  // the lists that the snapshot saw goes away.
  ASSERT_EQ(str->NewString(str, h, &id, "en-US", nullptr, (EFI_STRING)u"Two", nullptr), EFI_SUCCESS);
  ASSERT_EQ(str->SetString(str, h, 1, "en-US", (EFI_STRING)u"Edited", nullptr), EFI_SUCCESS);
  ASSERT_EQ(str->NewString(str, h, &id, "fr-FR", u"Francais", (EFI_STRING)u"Trois", nullptr), EFI_SUCCESS);
  ASSERT_EQ(db->RemovePackageList(db, gone), EFI_SUCCESS);
  snapshot.Restore();
  EXPECT_EQ(Get(h, "en-US", 1), u"One");
  EXPECT_EQ(Get(h, "en-US", 2), Err(EFI_NOT_FOUND));
  EXPECT_EQ(Languages(h), "en-US") << "the package added after the snapshot is dropped";
  EXPECT_EQ(Export(h), before);
  ASSERT_EQ(str->NewString(str, h, &id, "en-US", nullptr, (EFI_STRING)u"Again", nullptr), EFI_SUCCESS);
  // The id is 2 again, so the restore gave back the ids as well as the texts.
  EXPECT_EQ(id, 2);
  // Restoring does not use the snapshot up. This second call drops "Again".
  snapshot.Restore();
  // A list installed again is not the one the first snapshot saw.
  ASSERT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  // The bytes and the GUID are the same, but this is a new registration.
  h = Add(list);
  ASSERT_EQ(str->NewString(str, h, &id, "en-US", nullptr, (EFI_STRING)u"Two", nullptr), EFI_SUCCESS);
  // Taken with "Two" already in the list, so its Restore has to keep id 2 and drop only id 3.
  const emu::hii::StringsSnapshot second;
  ASSERT_EQ(str->NewString(str, h, &id, "en-US", nullptr, (EFI_STRING)u"Three", nullptr), EFI_SUCCESS);
  second.Restore();
  EXPECT_EQ(Get(h, "en-US", 2), u"Two");
  EXPECT_EQ(Get(h, "en-US", 3), Err(EFI_NOT_FOUND));
  snapshot.Restore();  // its lists are gone: nothing to put back
  EXPECT_EQ(Get(h, "en-US", 2), u"Two");
}

TEST_F(HiiTest, EditedPackageWithAQuotedNulInItsScsuTextLoadsAgain) {
  // "a", SQ0 U+0000, "b", then a second string: the edit writes the package back in UCS-2.
  StringBlockWriter en;
  // The quoted NUL ends the text at "a", but the block runs on through "b" to the last zero.
  // Written out in UCS-2, a NUL in the middle would end the string early and leave the rest to be
  // read as the next block.
  en.Raw({hiibuild::kSibtStringScsu, 'a', 0x01, 0x00, 'b', 0}).Scsu("next").End();
  EFI_HII_HANDLE h = Add(MakePackageList(MakeGuid(1), {hiibuild::MakeStringPackage("en-US", en.Blocks())}));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Get(h, "en-US", 1), u"a");
  EXPECT_EQ(Get(h, "en-US", 2), u"next");
  // Changing id 2 makes the whole package be written again, including the text of id 1, which is
  // the one at risk.
  ASSERT_EQ(str->SetString(str, h, 2, "en-US", (EFI_STRING)u"edited", nullptr), EFI_SUCCESS);
  Bytes exported = Export(h);
  ASSERT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  EFI_HII_HANDLE again = Add(exported);
  ASSERT_NE(again, nullptr) << "the exported package was refused";
  EXPECT_EQ(Get(again, "en-US", 1), u"a");
  EXPECT_EQ(Get(again, "en-US", 2), u"edited");
}

TEST_F(HiiTest, NewStringWithFontInformationKeepsItThroughExport) {
  EFI_HII_HANDLE h = Add(MakePackageList(MakeGuid(1), {hiibuild::MakeSimpleStringPackage("en-US", {{1, u"a"}})}));
  // The font name runs past the end of the structure, so the structure is laid over a larger
  // buffer, aligned for it and filled with zeros.
  alignas(8) uint8_t raw[64] = {};
  auto *font = reinterpret_cast<EFI_FONT_INFO *>(raw);
  font->FontSize = 19;
  font->FontStyle = EFI_HII_FONT_STYLE_ITALIC;
  // Eight bytes: three characters and the terminator, two bytes each.
  memcpy(font->FontName, u"sys", 8);
  EFI_STRING_ID id = 0;
  // The text comes with a font that the package did not have, so the export must carry the font's
  // description along with the string.
  ASSERT_EQ(str->NewString(str, h, &id, "en-US", nullptr, (EFI_STRING)u"b", font), EFI_SUCCESS);
  Bytes exported = Export(h);
  ASSERT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  EFI_HII_HANDLE again = Add(exported);
  CHAR16 buffer[4];
  UINTN size = sizeof buffer;
  EFI_FONT_INFO *info = nullptr;
  ASSERT_EQ(str->GetString(str, "en-US", again, id, buffer, &size, &info), EFI_SUCCESS);
  ASSERT_NE(info, nullptr);
  // Style and name are read from the list added again, so they came through the exported bytes.
  EXPECT_EQ(info->FontStyle, EFI_HII_FONT_STYLE_ITALIC);
  EXPECT_EQ(emu::Ucs2FromPointer(info->FontName), u"sys");
  bs->FreePool(info);
}

TEST_F(HiiTest, LanguagesAndSecondaryLanguages) {
  // The first code of a package's list is its primary language and the ones after it are
  // secondary. GetLanguages gives only the primary codes, one for each package.
  EFI_HII_HANDLE h = Add(MakePackageList(MakeGuid(1), {hiibuild::MakeSimpleStringPackage("en-US;en-GB;en-AU", {{1, u"x"}}),
                                                       hiibuild::MakeSimpleStringPackage("ja-JP", {{1, u"y"}})}));
  // Without a string package there is no language to report, which is an error and not an empty
  // text.
  EFI_HII_HANDLE none = Add(MakePackageList(MakeGuid(2), {}));
  char buffer[32];
  UINTN size = 0;
  EXPECT_EQ(str->GetLanguages(str, h, nullptr, &size), EFI_BUFFER_TOO_SMALL);
  // The size counts the terminator: 11 characters and the NUL make 12. The next call passes
  // exactly this size.
  EXPECT_EQ(size, sizeof("en-US;ja-JP"));
  ASSERT_EQ(str->GetLanguages(str, h, buffer, &size), EFI_SUCCESS);
  EXPECT_STREQ(buffer, "en-US;ja-JP");
  size = sizeof buffer;
  EXPECT_EQ(str->GetLanguages(str, none, buffer, &size), EFI_NOT_FOUND);
  EXPECT_EQ(str->GetLanguages(str, h, buffer, nullptr), EFI_INVALID_PARAMETER);

  size = sizeof buffer;
  ASSERT_EQ(str->GetSecondaryLanguages(str, h, "en-US", buffer, &size), EFI_SUCCESS);
  EXPECT_STREQ(buffer, "en-GB;en-AU");
  size = sizeof buffer;
  // A package with no secondary language is a success with an empty text, unlike the unknown
  // language below.
  ASSERT_EQ(str->GetSecondaryLanguages(str, h, "ja-JP", buffer, &size), EFI_SUCCESS);
  EXPECT_STREQ(buffer, "");
  size = sizeof buffer;
  EXPECT_EQ(str->GetSecondaryLanguages(str, h, "de-DE", buffer, &size), EFI_INVALID_LANGUAGE);
  // Three bytes are too few, and the size needed comes back in the same variable.
  size = 3;
  EXPECT_EQ(str->GetSecondaryLanguages(str, h, "en-US", buffer, &size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof("en-GB;en-AU"));
  EXPECT_EQ(Get(h, "en-GB", 1), u"x");  // a secondary language finds its package
  EXPECT_EQ(Get(h, "JA-jp", 1), u"y");  // codes match without regard to case
  // A code has to match whole: "en" does not find "en-US".
  EXPECT_EQ(Get(h, "en", 1), Err(EFI_INVALID_LANGUAGE));
  EXPECT_EQ(Get(h, "en-US;en-GB", 1), Err(EFI_INVALID_LANGUAGE));  // a list is no code
}

// String calls remember which package holds a language; every change of the list's packages
// must show in the next call, and so must a code whose text changed under the same pointer.
TEST_F(HiiTest, LanguageLookupsFollowEveryChangeOfTheListsPackages) {
  EFI_HII_HANDLE h = Add(MakePackageList(MakeGuid(1), {hiibuild::MakeSimpleStringPackage("en-US", {{1, u"One"}}),
                                                       hiibuild::MakeSimpleStringPackage("fr-FR", {{1, u"Un"}})}));
  // An array and not a literal, so that its text can be changed while its address stays the same.
  char code[8] = "en-US";
  EXPECT_EQ(Get(h, code, 1), u"One");
  // Six bytes: the five characters and the terminator.
  memcpy(code, "fr-FR", 6);
  EXPECT_EQ(Get(h, code, 1), u"Un") << "same pointer, other code";

  // An update replaces the string packages: the same codes now find the new ones.
  Bytes update = MakePackageList(MakeGuid(9), {hiibuild::MakeSimpleStringPackage("fr-FR", {{1, u"Premier"}}),
                                               hiibuild::MakeSimpleStringPackage("de-DE", {{1, u"Eins"}})});
  ExactBuffer buffer(update);
  ASSERT_EQ(db->UpdatePackageList(db, h, buffer.List()), EFI_SUCCESS);
  EXPECT_EQ(Get(h, code, 1), u"Premier");
  EXPECT_EQ(Get(h, "en-US", 1), Err(EFI_INVALID_LANGUAGE));
  EXPECT_EQ(Get(h, "de-DE", 1), u"Eins");

  // More codes, each under its own pointer, than the list remembers: every one, asked again,
  // still finds its own package.
  std::vector<std::array<char, 8>> codes(40);
  for (size_t i = 0; i < codes.size(); ++i) memcpy(codes[i].data(), i % 2 != 0 ? "de-DE" : "fr-FR", 6);
  // The first round fills the memory past its limit. The second asks again for codes whose entries
  // may have been pushed out by then.
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < codes.size(); ++i)
      EXPECT_EQ(Get(h, codes[i].data(), 1), i % 2 != 0 ? u"Eins" : u"Premier") << round << " " << i;

  // A snapshot drops a language added since; a new package for it is the one found after.
  const emu::hii::StringsSnapshot snapshot;
  EFI_STRING_ID id = 0;
  ASSERT_EQ(str->NewString(str, h, &id, "it-IT", nullptr, (EFI_STRING)u"Uno", nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(h, "it-IT", id), u"Uno");
  snapshot.Restore();
  // The lookup just above had found this package. After the restore that result must not be used
  // again.
  EXPECT_EQ(Get(h, "it-IT", id), Err(EFI_INVALID_LANGUAGE));
  ASSERT_EQ(str->NewString(str, h, &id, "it-IT", nullptr, (EFI_STRING)u"Ancora", nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(h, "it-IT", id), u"Ancora");
  // An edit after a lookup of the same language has to show in the next read.
  ASSERT_EQ(str->SetString(str, h, id, "it-IT", (EFI_STRING)u"Sempre", nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(h, "it-IT", id), u"Sempre");
}

}  // namespace
