// libFuzzer target: an arbitrary forms package (and, with a valid list header, a package list)
// installed in the emulated HII database and parsed as setup entry would. The parse must end
// without a crash, a hang, an over-read or a pool block left behind.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <cstdlib>

#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/FormSetChanges.h"
#include "engine/FormSetParse.h"
#include "platform/HiiPackages.h"

namespace {

std::vector<uint8_t> AsPackageList(const uint8_t *data, size_t size) {
  std::vector<uint8_t> list(sizeof(EFI_HII_PACKAGE_LIST_HEADER), 0);
  list[0] = 0x46;  // any GUID
  list.insert(list.end(), data, data + size);
  const uint8_t end[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
  list.insert(list.end(), end, end + 4);
  uint32_t length = static_cast<uint32_t>(list.size());
  std::memcpy(list.data() + 16, &length, 4);
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;
  emu::MachineOptions options;
  options.boardForms = false;
  options.boardDrivers = false;
  options.extraPackageLists.push_back(AsPackageList(data, size));
  emu::Machine machine(options);
  if (EFI_ERROR(machine.LoadDriver())) return 0;
  // The machine keeps the driver's own allocations (it has no unload); the parse must give
  // back every pool block it took.
  const uint64_t mark = emu::core::PoolMark();
  ParseAllFormSets();
  FreeParsedForms();
  if (emu::core::GetPoolStatsSince(mark).liveAllocations != 0) abort();
  return 0;
}
