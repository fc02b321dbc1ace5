// libFuzzer target: an arbitrary NVRAM image store (the "StdDefaults" / "MfgDefaults" images)
// walked record by record and searched for the board's settings, as the defaults caches do.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/board/BoardSetupData.h"
#include "engine/NvramImageStore.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 128 * 1024) return 0;
  // A copy of exactly the input's size, so that any read past the image is caught.
  std::vector<uint8_t> image(data, data + size);
  NVRAM_STORE store = {};
  store.Base = image.data();
  store.Size = image.size();
  OpenNvramStore(&store, 0);
  size_t records = 0;
  for (UINT8 *record = FirstNvarRecord(&store); record != nullptr && records < 100000; record = NextNvarRecord(record, &store))
    ++records;
  static const CHAR16 *const kNames[] = {u"Setup", u"AdvancedConfig", u"PlatformLang", u"x"};
  for (const CHAR16 *name : kNames) {
    UINTN nameLength = 0;
    UINT8 *found = FindNvarRecord(name, &emu::board::kBoardSetupVariableGuid, &nameLength, &store);
    if (found != nullptr) {
      UINTN valueSize = 0;
      FollowNvarChain(found, nameLength, &valueSize, &store);
    }
    UINT8 buffer[64];
    UINTN bufferSize = sizeof buffer;
    ReadNvramStoreVariable(name, &emu::board::kBoardSetupVariableGuid, nullptr, &bufferSize, buffer, &store);
  }
  return 0;
}
