// libFuzzer target: an arbitrary NVRAM file of the emulator (its --nvram store). The first byte
// is the harness's: with bit 0 set, the file's last four bytes are replaced by the CRC of the
// bytes before them, so that inputs get past the check into the records. Bytes that parse must
// write back to the very same bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emulator/runtime/Runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 256 * 1024) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  if ((data[0] & 1) && file.size() >= 4) {
    uLong crc = crc32(0L, file.data(), static_cast<uInt>(file.size() - 4));
    for (int i = 0; i < 4; ++i) file[file.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
  }
  std::vector<emu::runtime::Variable> variables;
  std::string why;
  if (!emu::runtime::ParseNvramFile(file, variables, why)) return 0;
  if (emu::runtime::SerializeNvramFile(variables) != file) {
    std::fprintf(stderr, "fuzz: a valid NVRAM file does not write back the same\n");
    std::abort();
  }
  return 0;
}
