#include "tools/strings/StringCompiler.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace strgen {
namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one UTF-8 sequence at text[i]; returns false for malformed input or a character
// outside the Basic Multilingual Plane (HII strings are UCS-2).
bool DecodeUtf8(const std::string &text, size_t &i, char16_t &out, std::string &why) {
  unsigned char c = (unsigned char)text[i];
  uint32_t cp;
  int extra;
  if (c < 0x80) {
    cp = c;
    extra = 0;
  } else if ((c & 0xE0) == 0xC0) {
    cp = c & 0x1F;
    extra = 1;
  } else if ((c & 0xF0) == 0xE0) {
    cp = c & 0x0F;
    extra = 2;
  } else if ((c & 0xF8) == 0xF0) {
    why = "character outside UCS-2";
    return false;
  } else {
    why = "malformed UTF-8";
    return false;
  }
  if (i + extra >= text.size()) {
    why = "truncated UTF-8";
    return false;
  }
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = (unsigned char)text[i + k];
    if ((d & 0xC0) != 0x80) {
      why = "malformed UTF-8";
      return false;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    why = "malformed UTF-8";
    return false;
  }
  i += extra + 1;
  out = char16_t(cp);
  return true;
}

// Parses a quoted text starting at line[pos] == '"'; pos ends after the closing quote.
bool ParseQuoted(const std::string &line, size_t &pos, std::u16string &out, std::string &why) {
  ++pos;
  while (pos < line.size()) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (pos + 1 >= line.size()) break;
      char e = line[pos + 1];
      pos += 2;
      switch (e) {
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '"': out += u'"'; break;
        case '\\': out += u'\\'; break;
        case 'u': {
          uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            int h = pos + k < line.size() ? HexValue(line[pos + k]) : -1;
            if (h < 0) {
              why = "\\u needs four hex digits";
              return false;
            }
            v = v * 16 + uint32_t(h);
          }
          if (v == 0) {
            why = "\\u0000 would end the string";
            return false;
          }
          pos += 4;
          out += char16_t(v);
          break;
        }
        default:
          why = std::string("unknown escape \\") + e;
          return false;
      }
      continue;
    }
    char16_t ch;
    if (!DecodeUtf8(line, pos, ch, why)) return false;
    out += ch;
  }
  why = "unterminated text";
  return false;
}

void SkipSpace(const std::string &line, size_t &pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
}

}  // namespace

std::string LanguageOfPath(const std::string &path) {
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".txt") == 0) base.resize(base.size() - 4);
  return base;
}

SourceFile ParseSource(const std::string &content, const std::string &language, const std::string &path,
                       std::vector<std::string> &errors) {
  SourceFile file;
  file.language = language;
  file.path = path;
  std::istringstream in(content);
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string &why) { errors.push_back(path + ":" + std::to_string(lineNo) + ": " + why); };
  while (std::getline(in, line)) {
    ++lineNo;
    if (lineNo == 1 && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    size_t pos = 0;
    SkipSpace(line, pos);
    if (pos >= line.size() || line[pos] == '#') continue;
    SourceEntry entry;
    entry.line = lineNo;
    size_t start = pos;
    while (pos < line.size() && IsNameChar(line[pos])) ++pos;
    entry.name = line.substr(start, pos - start);
    if (entry.name.empty() || (entry.name[0] >= '0' && entry.name[0] <= '9')) {
      fail("expected a string name");
      continue;
    }
    SkipSpace(line, pos);
    if (pos < line.size() && line[pos] == '=') {
      ++pos;
      SkipSpace(line, pos);
      size_t digits = pos;
      uint64_t v = 0;
      while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && v <= 0xFFFFF) v = v * 10 + (line[pos++] - '0');
      if (pos == digits) {
        fail("expected a token number after '='");
        continue;
      }
      if (v == 0 || v > 0xFFFF) {
        fail("token number " + std::to_string(v) + " out of range 1..65535");
        continue;
      }
      entry.fixedToken = uint32_t(v);
      SkipSpace(line, pos);
    }
    if (pos >= line.size() || line[pos] != '"') {
      fail("expected a quoted text after " + entry.name);
      continue;
    }
    bool ok = true;
    while (pos < line.size() && line[pos] == '"') {
      std::string why;
      if (!ParseQuoted(line, pos, entry.text, why)) {
        fail(why);
        ok = false;
        break;
      }
      SkipSpace(line, pos);
    }
    if (!ok) continue;
    if (pos < line.size() && line[pos] != '#') {
      fail("unexpected text after the string");
      continue;
    }
    file.entries.push_back(std::move(entry));
  }
  return file;
}

CompileResult Compile(const SourceFile &master, const std::vector<SourceFile> &others, const EFI_GUID &guid) {
  CompileResult r;
  auto where = [](const SourceFile &f, const SourceEntry &e) { return f.path + ":" + std::to_string(e.line) + ": "; };

  // Master: names, fixed numbers, then the free numbers.
  std::map<std::string, uint16_t> tokenOf;
  std::set<uint32_t> reserved;
  std::map<uint32_t, std::string> fixedOwner;
  std::set<std::string> seen;
  for (const auto &e : master.entries) {
    if (!seen.insert(e.name).second) r.errors.push_back(where(master, e) + e.name + " defined twice");
    if (e.fixedToken) {
      auto [it, fresh] = fixedOwner.emplace(e.fixedToken, e.name);
      if (!fresh) r.errors.push_back(where(master, e) + "token " + std::to_string(e.fixedToken) + " already given to " + it->second);
      reserved.insert(e.fixedToken);
    }
  }
  std::set<uint32_t> used;
  uint32_t previous = 0;
  for (const auto &e : master.entries) {
    if (tokenOf.count(e.name)) continue;
    uint32_t token = e.fixedToken;
    if (!token) {
      token = previous + 1;
      while (token <= 0xFFFF && (reserved.count(token) || used.count(token))) ++token;
      if (token > 0xFFFF) {
        r.errors.push_back(where(master, e) + "no token number left for " + e.name);
        continue;
      }
    }
    used.insert(token);
    previous = token;
    tokenOf[e.name] = uint16_t(token);
    r.tokens.emplace_back(e.name, uint16_t(token));
  }

  std::map<uint16_t, std::u16string> masterStrings;
  for (const auto &e : master.entries) masterStrings.emplace(tokenOf[e.name], e.text);
  r.languages.push_back(master.language);
  r.strings[master.language] = masterStrings;

  for (const SourceFile &f : others) {
    if (r.strings.count(f.language)) {
      r.errors.push_back(f.path + ": language " + f.language + " given twice");
      continue;
    }
    std::map<uint16_t, std::u16string> strings;
    std::set<std::string> names;
    for (const auto &e : f.entries) {
      auto it = tokenOf.find(e.name);
      if (it == tokenOf.end()) {
        r.errors.push_back(where(f, e) + e.name + " is not in " + master.path);
        continue;
      }
      if (!names.insert(e.name).second) r.errors.push_back(where(f, e) + e.name + " defined twice");
      if (e.fixedToken && e.fixedToken != it->second)
        r.errors.push_back(where(f, e) + "token numbers are fixed in " + master.path + " only");
      strings[it->second] = e.text;
    }
    std::vector<std::string> missing;
    for (const auto &[name, token] : r.tokens) {
      if (!strings.count(token)) {
        missing.push_back(name);
        strings[token] = masterStrings[token];
      }
    }
    if (!missing.empty()) r.missing[f.language] = missing;
    r.languages.push_back(f.language);
    r.strings[f.language] = std::move(strings);
  }

  if (!r.errors.empty()) return r;
  uint16_t nameId = tokenOf.count(kLanguageNameToken) ? tokenOf[kLanguageNameToken] : 0;
  std::vector<hiibuild::Bytes> packages;
  for (const auto &lang : r.languages) packages.push_back(hiibuild::MakeSimpleStringPackage(lang, r.strings[lang], nameId));
  r.packageList = hiibuild::MakePackageList(guid, packages);
  return r;
}

static std::string GuidInitializer(const EFI_GUID &g) {
  char buf[128];
  snprintf(buf, sizeof buf, "{0x%08X, 0x%04X, 0x%04X, {0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X}}",
           g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
           g.Data4[6], g.Data4[7]);
  return buf;
}

std::string GenerateHeader(const CompileResult &result, const EFI_GUID &guid) {
  std::ostringstream h;
  h << "// Generated by strgen from resources/strings/*.txt: do not edit.\n"
       "// The system's own HII string tokens and its string package list.\n"
       "#pragma once\n\n";
  h << "// Languages, in package order:";
  for (const auto &l : result.languages) h << " " << l;
  h << "\n\n";
  char buf[160];
  for (const auto &[name, token] : result.tokens) {
    snprintf(buf, sizeof buf, "#define %s 0x%04X\n", name.c_str(), token);
    h << buf;
  }
  h << "\n// EFI_GUID initializer of the package list's PackageListGuid.\n";
  h << "#define SETUP_STRING_PACKAGE_LIST_GUID " << GuidInitializer(guid) << "\n\n";
  h << "// An EFI_HII_PACKAGE_LIST_HEADER followed by one string package per language and the end\n"
       "// package; 8-byte aligned.\n";
  h << "extern \"C++\" const unsigned char gSetupStringPackageList[];\n";
  h << "extern \"C++\" const unsigned long gSetupStringPackageListSize;\n";
  return h.str();
}

std::string GenerateSource(const CompileResult &result, const std::string &headerName) {
  std::ostringstream s;
  s << "// Generated by strgen from resources/strings/*.txt: do not edit.\n";
  s << "#include \"" << headerName << "\"\n\n";
  s << "alignas(8) const unsigned char gSetupStringPackageList[" << result.packageList.size() << "] = {";
  char buf[8];
  for (size_t i = 0; i < result.packageList.size(); ++i) {
    if (i % 16 == 0) s << "\n   ";
    snprintf(buf, sizeof buf, " 0x%02X,", result.packageList[i]);
    s << buf;
  }
  s << "\n};\n";
  s << "const unsigned long gSetupStringPackageListSize = " << result.packageList.size() << "ul;\n";
  return s.str();
}

namespace {

bool ParseGuid(const std::string &text, EFI_GUID &g) {
  unsigned d[11];
  if (text.size() != 36 ||
      sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6],
             &d[7], &d[8], &d[9], &d[10]) != 11)
    return false;
  g.Data1 = d[0];
  g.Data2 = uint16_t(d[1]);
  g.Data3 = uint16_t(d[2]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = uint8_t(d[3 + i]);
  return true;
}

bool ReadFile(const std::string &path, std::string &content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  content = ss.str();
  return true;
}

bool WriteIfChanged(const std::string &path, const std::string &content) {
  std::string old;
  if (ReadFile(path, old) && old == content) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return bool(out);
}

}  // namespace

int RunStrgen(const std::vector<std::string> &args, std::string &out, std::string &err) {
  static const char *kUsage =
      "usage: strgen --guid GUID --source OUT.cpp --header OUT.h MASTER.txt [LANG.txt...]\n"
      "  The language of each file is its base name (en-US.txt: en-US); the first is the master.\n";
  std::string source, header, guidText;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    auto value = [&](std::string &to) {
      if (i + 1 >= args.size()) return false;
      to = args[++i];
      return true;
    };
    if (a == "--source") {
      if (!value(source)) break;
    } else if (a == "--header") {
      if (!value(header)) break;
    } else if (a == "--guid") {
      if (!value(guidText)) break;
    } else if (!a.empty() && a[0] == '-') {
      err += "strgen: unknown option " + a + "\n" + kUsage;
      return 2;
    } else {
      inputs.push_back(a);
    }
  }
  EFI_GUID guid{};
  if (inputs.empty() || source.empty() || header.empty() || !ParseGuid(guidText, guid)) {
    err += kUsage;
    return 2;
  }
  std::vector<std::string> errors;
  std::vector<SourceFile> files;
  for (const auto &path : inputs) {
    std::string content;
    if (!ReadFile(path, content)) {
      err += "strgen: cannot read " + path + "\n";
      return 1;
    }
    files.push_back(ParseSource(content, LanguageOfPath(path), path, errors));
  }
  if (errors.empty()) {
    SourceFile master = files.front();
    std::vector<SourceFile> others(files.begin() + 1, files.end());
    CompileResult r = Compile(master, others, guid);
    errors = r.errors;
    if (errors.empty()) {
      for (const auto &[lang, names] : r.missing) {
        err += "strgen: warning: " + lang + ": " + std::to_string(names.size()) + " string(s) missing, " +
               master.language + " text used:";
        for (const auto &n : names) err += " " + n;
        err += "\n";
      }
      std::string headerName = header.substr(header.find_last_of('/') + 1);
      if (!WriteIfChanged(header, GenerateHeader(r, guid)) || !WriteIfChanged(source, GenerateSource(r, headerName))) {
        err += "strgen: cannot write the output\n";
        return 1;
      }
      out += "strgen: " + std::to_string(r.tokens.size()) + " strings in " + std::to_string(r.languages.size()) +
             " languages, " + std::to_string(r.packageList.size()) + " bytes\n";
      return 0;
    }
  }
  for (const auto &e : errors) err += "strgen: error: " + e + "\n";
  return 1;
}

}  // namespace strgen
