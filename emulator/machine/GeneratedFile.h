// What every build-time generator of the machine does around its contents: take the output
// file's name as its one argument, and write the bytes whole or say why not.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

namespace emu::machine {

// Make fills the bytes, or says why it cannot and returns false. Exits: 0 written, 1 failed,
// 2 wrong usage.
inline int WriteGeneratedFile(int argc, char **argv, const std::function<bool(std::vector<uint8_t> &)> &make) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!make(bytes)) return 1;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}

}  // namespace emu::machine
