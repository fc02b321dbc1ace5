// formset-file: writes an HII package list with one generated form set (the IFR builder's
// realistic form set with its string packages), for the emulator's formset-install and
// formset-update scenario commands.
//   formset-file [--bytes N] [--seed S] [--list N] OUTPUT
// N bytes of forms (about; default 4096), seed S (default 1); --list N picks the package list's
// GUID (lists of one GUID replace each other in the HII database; default 0).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/ifr/IfrBuilder.h"

int main(int argc, char **argv) {
  size_t bytes = 4096;
  unsigned long seed = 1, listNumber = 0;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](unsigned long *into) {
      char *end = nullptr;
      if (i + 1 >= argc) return false;
      *into = std::strtoul(argv[++i], &end, 10);
      return *end == 0;
    };
    unsigned long number = 0;
    if (arg == "--bytes" && value(&number) && number > 0) bytes = number;
    else if (arg == "--seed" && value(&number)) seed = number;
    else if (arg == "--list" && value(&number)) listNumber = number;
    else if (arg[0] != '-' && output.empty()) output = arg;
    else {
      std::cerr << "usage: formset-file [--bytes N] [--seed S] [--list N] OUTPUT\n";
      return 2;
    }
  }
  if (output.empty()) {
    std::cerr << "usage: formset-file [--bytes N] [--seed S] [--list N] OUTPUT\n";
    return 2;
  }
  EFI_GUID guid = {0x4f3c2b1a, 0x6d5e, 0x4a7b, {0x8c, 0x9d, 0xae, 0xbf, 0xc0, 0xd1, 0xe2, 0x00}};
  guid.Data1 += (UINT32)listNumber;
  tools::Bytes list = tools::GenerateLargePackageList(bytes, (uint32_t)seed, guid);
  std::ofstream out(output, std::ios::binary);
  out.write(reinterpret_cast<const char *>(list.data()), (std::streamsize)list.size());
  if (!out) {
    std::cerr << "formset-file: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
