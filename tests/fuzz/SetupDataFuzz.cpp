// libFuzzer target: arbitrary compiled setup data (the section of the driver's own file) in place
// of the board's: checked as the driver entry checks it and, when it passes, made the tables in
// use and taken through setup entry's data build (the parse of the board's form sets against the
// compiled pages, the variable cache, the defaults caches) and the engine's teardown.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "emulator/hii/Hii.h"
#include "engine/ControlCallbacks.h"
#include "engine/Defaults.h"
#include "engine/ExpressionStack.h"
#include "engine/FormBrowser.h"
#include "engine/FormSetChanges.h"
#include "engine/Globals.h"
#include "engine/ModuleEntry.h"
#include "engine/RefreshEvents.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct Bound {
  UINT8 *data;
  UINTN size;
};

// The board's data as the driver entry left it; the variable cache of the entry is dropped so
// that every input starts from the same engine state.
Bound Prepare() {
  fuzz::BoardMachine();
  FreeVariableCache();
  return {gSetupData, gSetupDataSize};
}

// The engine's teardown (CleanupSetupEngine) without its console reset, which would redraw the
// whole screen for every input.
void TearDown() {
  CloseRefreshEvents();
  InvokeAllControlCallbacks(CALLBACK_FORM_CLOSE);
  FreeVariableCache();
  FreeDefaultsCaches();
  FreeParsedForms();
  FreeKeptControlValues();
  FreeExpressionStacks();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 256 * 1024) return 0;
  static const Bound board = Prepare();
  static const fuzz::VariableSnapshot variables;
  // The callbacks of text questions add a string to their form set each.
  static const emu::hii::StringsSnapshot strings;
  if (EFI_ERROR(ValidateSetupData(data, size))) return 0;
  {
    fuzz::InputScope scope;
    // The engine writes into its copy (application tokens, control handles), as into the
    // section it read.
    UINT8 *copy = static_cast<UINT8 *>(AllocateZeroPool(size));
    if (copy == nullptr) return 0;
    std::memcpy(copy, data, size);
    BindCompiledSetupData(copy, size);
    ForceApplicationTokens(gApplicationRecord);
    if (!EFI_ERROR(BuildVariableCache(gVariableCache, nullptr))) InitializeEngineData();
    TearDown();
    BindCompiledSetupData(board.data, board.size);
    FreePool(copy);
  }
  variables.Restore();
  strings.Restore();
  return 0;
}
