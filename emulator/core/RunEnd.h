// How a run of the emulated machine ends: a reset, a boot option taking over, a scenario's
// end, or a halt (the firmware stopped for good: it stays at TPL_HIGH_LEVEL, where nothing but
// the firmware's own loop runs, and only stalls). The emulator throws RunEnded from the service that ended the run; setup-emu and the
// tests catch it. Driver frames are built with unwind tables, so the throw passes them.
#pragma once

#include <stdexcept>
#include <string>

namespace emu {

struct RunEnded : std::runtime_error {
  enum Kind { kReset, kBooted, kScenarioEnd, kFatal, kHalted };
  RunEnded(Kind kind, int code, const std::string &why) : std::runtime_error(why), kind(kind), code(code) {}
  Kind kind;
  int code;  // reset type, launch status or scenario exit code
};

[[noreturn]] void EndRun(RunEnded::Kind kind, int code, const std::string &why);

}  // namespace emu
