// The package lists that the parse and setup-entry benchmarks install: the board's own form sets
// and generated ones of chosen size, count and mix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/ifr/IfrBuilder.h"

namespace bench {

struct Input {
  std::vector<tools::Bytes> packageLists;
  size_t ifrBytes = 0;  // bytes of the forms packages, headers included
};

// The board's form sets.
Input BoardInput();
// One large form set of the board mix.
Input LargeFormSetInput(size_t kilobytes);
// Count form sets of a driver's size (few stores and strings), each with its own GUIDs.
Input ManyFormSetsInput(size_t count, size_t kilobytes);
// One form set of text statements and string questions.
Input StringHeavyInput(size_t kilobytes);
// A form set whose name/value store names more values than the variable list holds: the parse
// shows the fatal-limit message and goes on without them.
Input VariableLimitInput(size_t kilobytes);

}  // namespace bench
