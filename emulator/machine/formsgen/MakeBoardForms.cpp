// Writes the board drivers' HII package lists (board::BuildBoardDriverFormPackageLists) to the
// file named by its argument, at build time: a start then installs them from where the program
// holds them instead of building them with the IFR builder again. The file is the setup
// driver's lists, then the advanced driver's, each list whole (its header gives its length),
// after a 32-bit little-endian count of the setup driver's lists.
#include <cstdio>
#include <fstream>

#include "emulator/board/BoardForms.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  const emu::board::BoardFormPackageLists lists = emu::board::BuildBoardDriverFormPackageLists();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  const uint32_t setupCount = static_cast<uint32_t>(lists.setup.size());
  const char count[4] = {char(setupCount), char(setupCount >> 8), char(setupCount >> 16), char(setupCount >> 24)};
  out.write(count, sizeof count);
  for (const auto *driver : {&lists.setup, &lists.advanced})
    for (const std::vector<uint8_t> &list : *driver)
      out.write(reinterpret_cast<const char *>(list.data()), static_cast<std::streamsize>(list.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
