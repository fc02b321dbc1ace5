// Frees what a test's parse of the forms built (kept callback values, defaults caches, the
// variable cache, the parsed tables, the expression stacks), as the engine's teardown does but
// without resetting the console or running form-close callbacks.
#pragma once

#include "engine/ControlCallbacks.h"
#include "engine/Defaults.h"
#include "engine/ExpressionStack.h"
#include "engine/ExpressionValue.h"
#include "engine/FormSetChanges.h"
#include "engine/VariableCache.h"

namespace testsupport {

inline void FreeParsedEngineState() {
  FreeKeptControlValues();
  FreeDefaultsCaches();
  FreeVariableCache();
  FreeParsedForms();
  FreeExpressionStacks();
  ExprResetCollation();
}

}  // namespace testsupport
