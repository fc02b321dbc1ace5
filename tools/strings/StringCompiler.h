// The string compiler behind strgen: reads the UTF-8 string sources (one file per language, the
// master language fixing the names and token numbers), assigns tokens and builds the HII package
// list with one string package per language.
//
// Source format, one string a line:
//   # comment
//   STR_NAME  "text"
//   STR_NAME = 503  "text"      (master file only: a fixed token number)
// Texts take the escapes \n \t \r \" \\ and \uXXXX; several quoted parts on one line are joined.
// Token numbers: fixed numbers are reserved first; each other name takes the next number after
// the token of the line before it that is not reserved (so names that follow "STR_X = 500" get
// 501, 502, ...). Token 0 is never used.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/strings/HiiPackageBuilder.h"

namespace strgen {

struct SourceEntry {
  std::string name;
  uint32_t fixedToken = 0;  // 0: none
  std::u16string text;
  int line = 0;
};

struct SourceFile {
  std::string language;  // e.g. "en-US"; the package's language code
  std::string path;      // for messages
  std::vector<SourceEntry> entries;
};

// Parses one source. Problems are appended to errors as "path:line: message".
SourceFile ParseSource(const std::string &content, const std::string &language, const std::string &path,
                       std::vector<std::string> &errors);

// The language code of a source file: its base name without ".txt".
std::string LanguageOfPath(const std::string &path);

struct CompileResult {
  std::vector<std::pair<std::string, uint16_t>> tokens;  // master order
  std::vector<std::string> languages;                     // master first
  std::map<std::string, std::map<uint16_t, std::u16string>> strings;  // per language, fallback applied
  std::map<std::string, std::vector<std::string>> missing;            // names that fell back to the master
  std::vector<std::string> errors;
  hiibuild::Bytes packageList;  // empty when there are errors
};

// The name whose token becomes each package's LanguageName (the printable name of the language).
inline constexpr const char *kLanguageNameToken = "STR_LANGUAGE_NAME";

CompileResult Compile(const SourceFile &master, const std::vector<SourceFile> &others, const EFI_GUID &guid);

// The generated C++ source: defines gSetupStringPackageList and gSetupStringPackageListSize.
std::string GenerateSource(const CompileResult &result, const std::string &headerName);
// The generated header: a #define per token, the package list's GUID and the declarations.
std::string GenerateHeader(const CompileResult &result, const EFI_GUID &guid);

// Runs the whole tool as its command line does; returns the exit status. Messages go to the
// two streams' strings.
int RunStrgen(const std::vector<std::string> &args, std::string &out, std::string &err);

}  // namespace strgen
