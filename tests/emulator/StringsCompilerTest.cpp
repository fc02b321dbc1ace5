// strgen: token numbering, fallback to en-US with the missing list, escapes and refusals,
// checked by reading the generated package list through the emulated HII String protocol; and
// the system's own package list as the driver links it.
#include "tests/emulator/HiiTestFixture.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "SetupStringTokens.h"
#include "tools/strings/StringCompiler.h"

namespace {

using namespace hiitest;

// The tests drive the string compiler two ways: as a command over files in a scratch directory,
// checking exit status, messages and the generated header, and through ParseSource and Compile,
// whose package list is loaded into the emulated HII database and read back by language and token.
// A table of broken sources checks the refusals. The last test needs no scratch files: it loads
// the package list linked into the program and checks its tokens, languages and texts.
const char kMaster[] =
    "# master\n"
    "STR_A            \"Alpha\"\n"
    "STR_FIX = 5      \"Fixed\"   # trailing comment\n"
    "STR_B            \"Beta\"\n"
    "STR_D            \"Delta\"\n"
    "STR_LATE = 7     \"Late\"\n"
    "STR_ESC          \"Tab\\tQuote\\\" Back\\\\ Nl\\n U\\u00e9 \" \"joined\"\n";

class StringsCompiler : public HiiTest {
 protected:
  // The process id in the directory name keeps test processes running at the same time out of each
  // other's files. Tests in one process share the name, so TearDown has to empty it between them.
  void SetUp() override {
    HiiTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("strgen-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    HiiTest::TearDown();
  }
  // The stream is a temporary, closed at the end of its statement, so the content is on disk
  // before the path is returned. An existing file of that name is replaced.
  std::string Write(const std::string &name, const std::string &content) {
    std::string path = (dir / name).string();
    std::ofstream(path) << content;
    return path;
  }
  // Returns the exit status: the tests expect 0 for success, 1 for refused sources and 2 for wrong
  // usage. Both buffers are cleared first, so a message left by an earlier run cannot satisfy a
  // later search. The en-US file goes first in the list.
  int Run(const std::vector<std::string> &files) {
    std::vector<std::string> args = {"--guid", "11223344-5566-7788-99AA-BBCCDDEEFF00", "--source", (dir / "out.cpp").string(),
                                     "--header", (dir / "out.h").string()};
    args.insert(args.end(), files.begin(), files.end());
    out.clear();
    err.clear();
    return strgen::RunStrgen(args, out, err);
  }
  // A file that cannot be opened reads as an empty string, so the caller's search fails instead of
  // the test crashing.
  std::string Read(const std::string &name) {
    std::ifstream in(dir / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir;
  std::string out, err;
};

TEST_F(StringsCompiler, NumbersTokensFallsBackAndWritesTheOutputs) {
  std::string en = Write("en-US.txt", kMaster);
  std::string fr = Write("fr-FR.txt", "STR_B \"Bêta\"\nSTR_A \"Alpha-fr\"\n");
  ASSERT_EQ(Run({en, fr}), 0) << err;
  // Missing names come in the master's line order, not by number: STR_D (8) stands before STR_LATE
  // (7).
  EXPECT_NE(err.find("warning: fr-FR: 4 string(s) missing, en-US text used: STR_FIX STR_D STR_LATE STR_ESC"), std::string::npos) << err;

  // Fixed numbers are kept; the others follow the line before, skipping reserved numbers.
  std::string header = Read("out.h");
  // STR_B follows 5 and gets 6. STR_D would get 7, but STR_LATE fixes that further down, so it
  // gets 8. STR_ESC follows 7, finds 8 taken and gets 9.
  for (const char *line : {"#define STR_A 0x0001", "#define STR_FIX 0x0005", "#define STR_B 0x0006", "#define STR_D 0x0008",
                           "#define STR_LATE 0x0007", "#define STR_ESC 0x0009",
                           "{0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}}"})
    EXPECT_NE(header.find(line), std::string::npos) << line;
  EXPECT_NE(Read("out.cpp").find("gSetupStringPackageList["), std::string::npos);

  // The same sources are compiled again in memory, because the generated out.cpp is only text here
  // and its array cannot be loaded.
  std::vector<std::string> errors;
  auto master = strgen::ParseSource(kMaster, "en-US", "en-US.txt", errors);
  auto french = strgen::ParseSource("STR_B \"Bêta\"\nSTR_A \"Alpha-fr\"\n", "fr-FR", "fr-FR.txt", errors);
  ASSERT_TRUE(errors.empty());
  auto result = strgen::Compile(master, {french}, MakeGuid(3));
  EFI_HII_HANDLE h = Add(result.packageList);
  EXPECT_EQ(Languages(h), "en-US;fr-FR");
  // Token 2 lies in the gap between 1 and 5, and 10 is one past the last, so both must be reported
  // as not found. The French file lists STR_B before STR_A, which shows that texts are matched by
  // name and not by position.
  struct {
    const char *language;
    EFI_STRING_ID id;
    std::u16string text;
  } cases[] = {
      {"en-US", 1, u"Alpha"}, {"en-US", 5, u"Fixed"}, {"en-US", 6, u"Beta"}, {"en-US", 7, u"Late"},
      {"en-US", 8, u"Delta"}, {"en-US", 9, u"Tab\tQuote\" Back\\ Nl\n U\u00e9 joined"},
      {"en-US", 2, Err(EFI_NOT_FOUND)}, {"en-US", 10, Err(EFI_NOT_FOUND)},
      {"fr-FR", 1, u"Alpha-fr"}, {"fr-FR", 6, u"B\u00eata"}, {"fr-FR", 5, u"Fixed"},  // fallback
  };
  for (const auto &c : cases) EXPECT_EQ(Get(h, c.language, c.id), c.text) << c.language << " " << c.id;
}

TEST_F(StringsCompiler, RefusesBadSources) {
  // An empty second source means the case runs with the master alone. Messages are matched by a
  // fragment, with file and line where the position matters: STR_NEW stands on the second line,
  // hence fr-FR.txt:2.
  struct {
    const char *what;
    std::string master, other, message;
  } cases[] = {
      {"name unknown to the master", "STR_A \"a\"\n", "STR_A \"x\"\nSTR_NEW \"y\"\n", "fr-FR.txt:2: STR_NEW is not in"},
      {"unknown escape", "STR_A \"a\\q\"\n", "", "en-US.txt:1: unknown escape \\q"},
      {"unterminated text", "STR_A \"a\n", "", "en-US.txt:1: unterminated text"},
      {"short \\u", "STR_A \"\\u12\"\n", "", "four hex digits"},
      {"token 0", "STR_A = 0 \"a\"\n", "", "out of range"},
      {"token past 0xFFFF", "STR_A = 65536 \"a\"\n", "", "out of range"},
      {"no text", "STR_A\n", "", "expected a quoted text"},
      {"name defined twice", "STR_A \"a\"\nSTR_A \"b\"\n", "", "en-US.txt:2: STR_A defined twice"},
      {"number given twice", "STR_A = 3 \"a\"\nSTR_B = 3 \"b\"\n", "", "already given to STR_A"},
      {"number set outside the master", "STR_A = 3 \"a\"\n", "STR_A = 4 \"x\"\n", "fixed in"},
      {"text after the string", "STR_A \"a\" junk\n", "", "unexpected text"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> files = {Write("en-US.txt", c.master)};
    if (!c.other.empty()) files.push_back(Write("fr-FR.txt", c.other));
    EXPECT_EQ(Run(files), 1) << c.what;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    // Removing a file that was never written is not an error, so cases without a second source
    // pass through here too.
    std::filesystem::remove(dir / "fr-FR.txt");
  }
  EXPECT_EQ(Run({}), 2);  // usage
}

TEST_F(HiiTest, SystemPackageListHasTheNineLanguagesAndTheFixedTokens) {
  // Checked at compile time: a renumbering of these tokens stops the build.
  static_assert(STR_LANGUAGE_NAME == 1 && STR_DEFAULT_PAGE_TITLE == 3 && STR_HEADER_LINE2 == 4 && STR_THIRD_TEXT == 22 &&
                STR_EDIT_BOX_TITLE == 503 && STR_EDIT_BOX_PROMPT == 504);
  Bytes list(gSetupStringPackageList, gSetupStringPackageList + gSetupStringPackageListSize);
  // A package list starts with its GUID, so the first 16 bytes are compared directly.
  EFI_GUID expected = SETUP_STRING_PACKAGE_LIST_GUID;
  EXPECT_EQ(memcmp(list.data(), &expected, sizeof expected), 0);
  EFI_HII_HANDLE h = Add(list);
  EXPECT_EQ(Export(h), list);
  EXPECT_EQ(Languages(h), "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR");
  EXPECT_EQ(Get(h, "en-US", STR_EDIT_BOX_TITLE), u"Edit Box");
  EXPECT_EQ(Get(h, "en-US", STR_EDIT_BOX_PROMPT), u"Please input..............");
  EXPECT_EQ(Get(h, "en-US", STR_FATAL_ERROR_TITLE), u" Unrecoverable Error");
  EXPECT_EQ(Get(h, "en-US", STR_FATAL_MAX_VARIABLES), u"Reached BVX Maximum supported variables");
  EXPECT_EQ(Get(h, "en-US", STR_FATAL_MAX_CONTROLS), u"Reached BVX Maximum supported Controls");
  EXPECT_EQ(Get(h, "de-DE", STR_LANGUAGE_NAME), u"Deutsch");
  // Every language has its own text (none fell back) and keeps the format placeholders.
  for (const char *language : {"fr-FR", "zh-cht", "chs", "ja-JP", "de-DE", "es-ES", "ru-RU", "ko-KR"}) {
    // A fallback would return the en-US text itself, so a text that differs from it shows the
    // language did not fall back.
    for (EFI_STRING_ID id : {STR_LANGUAGE_NAME, STR_DEFAULT_PAGE_TITLE, STR_THIRD_TEXT, STR_EDIT_BOX_TITLE,
                             STR_FATAL_ERROR_TITLE, STR_FATAL_MAX_VARIABLES, STR_FATAL_MAX_CONTROLS})
      EXPECT_NE(Get(h, language, id), Get(h, "en-US", id)) << language << " " << id;
    std::u16string version = Get(h, language, STR_HEADER_LINE2);
    EXPECT_NE(version.find(u"%x.%02x.%04x"), std::u16string::npos) << language;
    // The second search starts one character after the first hit, so the text needs two %04x: the
    // one ending the version pattern and another. With no hit at all, npos + 1 wraps to 0 and the
    // search still fails.
    EXPECT_NE(version.find(u"%04x", version.find(u"%04x") + 1), std::u16string::npos) << language;
    EXPECT_NE(Get(h, language, STR_DEFAULT_PAGE_TITLE).find(u"%04x"), std::u16string::npos) << language;
  }
}

}  // namespace
