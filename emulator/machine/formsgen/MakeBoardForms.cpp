// Writes the board drivers' HII package lists (board::BuildBoardDriverFormPackageLists) to the
// file named by its argument, at build time: a start then installs them from where the program
// holds them instead of building them with the IFR builder again. The file is the setup
// driver's lists, then the advanced driver's, each list whole (its header gives its length),
// after a 32-bit little-endian count of the setup driver's lists.
#include "emulator/board/BoardForms.h"
#include "emulator/machine/GeneratedFile.h"

int main(int argc, char **argv) {
  return emu::machine::WriteGeneratedFile(argc, argv, [](std::vector<uint8_t> &bytes) {
    const emu::board::BoardFormPackageLists lists = emu::board::BuildBoardDriverFormPackageLists();
    const uint32_t setupCount = static_cast<uint32_t>(lists.setup.size());
    bytes = {uint8_t(setupCount), uint8_t(setupCount >> 8), uint8_t(setupCount >> 16), uint8_t(setupCount >> 24)};
    for (const auto *driver : {&lists.setup, &lists.advanced})
      for (const std::vector<uint8_t> &list : *driver) bytes.insert(bytes.end(), list.begin(), list.end());
    return true;
  });
}
