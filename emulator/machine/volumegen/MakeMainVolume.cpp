// Writes the main firmware volume of setup-emu's own contents to the file named by its argument,
// at build time: a start then reads the volume where the program holds it instead of building
// megabytes of it again.
#include <cstdio>
#include <fstream>

#include "emulator/board/BoardVolume.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  const std::vector<uint8_t> image = emu::board::BuildMainVolume(emu::board::BuiltMainVolumeContents());
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
