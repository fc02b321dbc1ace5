// How a run of the emulated machine ends: a reset, a boot option taking over, or a scenario's
// end. The emulator throws RunEnded from the service that ended the run; setup-emu and the
// tests catch it. Driver frames are built with unwind tables, so the throw passes them.
#pragma once

#include <stdexcept>
#include <string>

namespace emu {

struct RunEnded : std::runtime_error {
  enum Kind { kReset, kBooted, kScenarioEnd, kFatal };
  RunEnded(Kind kind, int code, const std::string &why) : std::runtime_error(why), kind(kind), code(code) {}
  Kind kind;
  int code;  // reset type, launch status or scenario exit code
};

[[noreturn]] void EndRun(RunEnded::Kind kind, int code, const std::string &why);

}  // namespace emu
