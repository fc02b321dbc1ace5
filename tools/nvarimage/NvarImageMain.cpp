// nvar-image: builds an NVRAM image store from a list of variables.
//   nvar-image [--free BYTES] LIST OUTPUT
// LIST holds one variable a line: GUID NAME HEX [ascii] [inline] [checksum] [deleted], where
// GUID is 8-4-4-4-12 hex and HEX the value's bytes ("-" for none). A line "+ HEX" adds a newer
// data-only copy to the variable above it. Empty lines and lines from '#' are ignored.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/nvarimage/NvarImageBuilder.h"

namespace {

// Turns each pair of digits into one byte, so "0aff" gives 0x0A, 0xFF. The output is cleared
// first, and a lone "-" leaves it empty and still counts as success.
bool ParseHex(const std::string &text, std::vector<uint8_t> *out) {
  out->clear();
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    char *end = nullptr;
    const std::string pair = text.substr(i, 2);
    const unsigned long b = std::strtoul(pair.c_str(), &end, 16);
    // strtoul stops at the first character it can't use, so a pair such as "1g" ends early and is
    // refused.
    if (end != pair.c_str() + 2) return false;
    out->push_back(uint8_t(b));
  }
  return true;
}

// The length test matters because sscanf ignores text after its last conversion. The two dashed
// groups at the end fill the eight Data4 bytes one at a time.
bool ParseGuid(const std::string &text, EFI_GUID *guid) {
  unsigned a, b, c, d[8];
  if (text.size() != 36 ||
      std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4],
                  &d[5], &d[6], &d[7]) != 11)
    return false;
  guid->Data1 = a;
  guid->Data2 = uint16_t(b);
  guid->Data3 = uint16_t(c);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = uint8_t(d[i]);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  size_t freeSpace = 16;
  int arg = 1;
  if (argc > 2 && std::string(argv[1]) == "--free") {
    // Base 0 lets the count be decimal or hexadecimal: 256 and 0x100 mean the same.
    freeSpace = std::strtoul(argv[2], nullptr, 0);
    arg = 3;
  }
  if (argc - arg != 2) {
    std::cerr << "usage: nvar-image [--free BYTES] LIST OUTPUT\n";
    return 2;
  }
  std::ifstream list(argv[arg]);
  if (!list) {
    std::cerr << "nvar-image: cannot read " << argv[arg] << "\n";
    return 1;
  }
  std::vector<tools::nvar::Variable> variables;
  std::string line;
  // The count goes up in the loop header, so lines skipped with continue are counted too and
  // errors name the real line of LIST.
  for (int number = 1; std::getline(list, line); ++number) {
    std::istringstream in(line);
    std::string first;
    if (!(in >> first) || first[0] == '#') continue;
    std::string hex;
    std::vector<uint8_t> bytes;
    // The plus sign must stand apart from its hex. A copy joins the last variable read, so order
    // in LIST decides the chain, and a copy before any variable is an error.
    if (first == "+") {
      if (variables.empty() || !(in >> hex) || !ParseHex(hex, &bytes)) {
        std::cerr << "nvar-image: line " << number << ": bad copy\n";
        return 1;
      }
      variables.back().updates.push_back(bytes);
      continue;
    }
    tools::nvar::Variable v;
    std::string name;
    if (!ParseGuid(first, &v.guid) || !(in >> name >> hex) || !ParseHex(hex, &v.value)) {
      std::cerr << "nvar-image: line " << number << ": expected GUID NAME HEX\n";
      return 1;
    }
    // Each char becomes one UTF-16 unit, with no decoding of multi-byte text.
    v.name.assign(name.begin(), name.end());
    for (std::string option; in >> option;) {
      if (option == "ascii") v.asciiName = true;
      else if (option == "inline") v.inlineGuid = true;
      else if (option == "checksum") v.checksum = true;
      else if (option == "deleted") v.inUse = false;
      else {
        std::cerr << "nvar-image: line " << number << ": unknown option " << option << "\n";
        return 1;
      }
    }
    variables.push_back(std::move(v));
  }
  try {
    tools::nvar::NvarImageBuilder builder;
    builder.FreeSpace(freeSpace);
    for (auto &v : variables) builder.Add(std::move(v));
    const tools::nvar::Image image = builder.Build();
    // The output is opened only once Build has returned, so a build that throws leaves an existing
    // file untouched.
    std::ofstream out(argv[arg + 1], std::ios::binary);
    out.write(reinterpret_cast<const char *>(image.bytes.data()), std::streamsize(image.bytes.size()));
    if (!out) {
      std::cerr << "nvar-image: cannot write " << argv[arg + 1] << "\n";
      return 1;
    }
  } catch (const std::exception &e) {
    std::cerr << "nvar-image: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
