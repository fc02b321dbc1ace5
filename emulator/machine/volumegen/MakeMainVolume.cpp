// Writes the main firmware volume of setup-emu's own contents to the file named by its argument,
// at build time: a start then reads the volume where the program holds it instead of building
// megabytes of it again.
#include "emulator/board/BoardVolume.h"
#include "emulator/machine/GeneratedFile.h"

int main(int argc, char **argv) {
  return emu::machine::WriteGeneratedFile(argc, argv, [](std::vector<uint8_t> &bytes) {
    bytes = emu::board::BuildMainVolume(emu::board::BuiltMainVolumeContents());
    return true;
  });
}
