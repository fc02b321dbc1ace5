// setup-emu --dump-forms over package-list files: each question's own storage width, and a
// list the HII database refuses (a second list of the same GUID) named on both outputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>

#include "emulator/main/DumpForms.h"
#include "tools/ifr/IfrBuilder.h"

namespace {

// One GUID names the form set, the variable store and the package list, so two files built from it
// clash in the database.
constexpr EFI_GUID kFormSet = {0x1F2E3D4C, 0x5B6A, 0x4978, {0x86, 0x95, 0xA4, 0xB3, 0xC2, 0xD1, 0xE0, 0xF0}};

// The stream is a temporary, destroyed at the end of its statement, so the file is flushed and
// closed before its path is handed on.
std::string Write(const std::filesystem::path &path, const tools::Bytes &bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  return path.string();
}

TEST(DumpForms, QuestionWidthsAndARefusedList) {
  tools::StringTable strings;
  EFI_STRING_ID t = strings.Add("Widths");
  tools::IfrBuilder b;
  b.FormSet(kFormSet, t, t);
  b.Varstore(kFormSet, 1, 64, "Widths");
  b.Form(1, t);
  b.Checkbox({t, 0, 0x10, 1, 0, 0});                                     // no default: 1 byte all the same
  b.String({t, 0, 0x11, 1, 2, 0}, 0, 16);                                // 16 characters: 32 bytes
  // The numeric takes four bytes at offset 40 although its default is a one-byte value: the width
  // must come from the question, not from the default.
  b.NumericU32({t, 0, 0x12, 1, 40, 0}, 0, 9).With([](tools::IfrBuilder &q) {
    q.Default(EFI_HII_DEFAULT_CLASS_STANDARD, tools::IfrValue::U8(3));  // a narrower default
  });
  b.EndScope();
  tools::PackageListBuilder list(kFormSet);
  list.AddForms(b.Finish());
  list.AddStrings(strings);
  const tools::Bytes bytes = list.Build();

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("dump-forms-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // Both files hold the same bytes, so the second brings a GUID that the first has already taken.
  const std::string first = Write(folder / "first.bin", bytes), second = Write(folder / "second.bin", bytes);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The result is 0 even though one of the two lists is refused.
  EXPECT_EQ(emu::DumpForms({first, second}), 0);
  const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
  std::filesystem::remove_all(folder);

  // The space after each width matters: without it "width 1" would also match a width of 16. The
  // number after "var" is left open.
  for (const char *line : {"qid 0x0010 var [0-9]+ offset 0 width 1 ", "qid 0x0011 var [0-9]+ offset 2 width 32 ",
                           "qid 0x0012 var [0-9]+ offset 40 width 4 "})
    EXPECT_TRUE(std::regex_search(out, std::regex(line))) << line;
  const std::string refusal = second + " (Invalid Parameter): its GUID is that of " + first;
  EXPECT_NE(out.find("refused package list " + refusal), std::string::npos) << out;
  EXPECT_NE(err.find("the HII database refused " + refusal), std::string::npos) << err;
}

}  // namespace
