// libFuzzer target: an arbitrary forms package (or a whole package list) installed in the
// emulated HII database and parsed as setup entry would. The parse must end without a crash, a
// hang, an over-read or a pool block left behind.
#include <cstddef>
#include <cstdint>

#include "engine/FormSetChanges.h"
#include "engine/FormSetParse.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;
  fuzz::BareMachine();
  fuzz::InputScope scope;
  EFI_HII_HANDLE handle = fuzz::InstallPackageList(fuzz::AsPackageList(data, size));
  if (handle == nullptr) return 0;
  ParseAllFormSets();
  FreeParsedForms();
  fuzz::RemovePackageList(handle);
  return 0;
}
