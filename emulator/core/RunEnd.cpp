/*
 * Traces the reason before throwing RunEnded, so the trace holds it whoever catches.
 */
#include "emulator/core/RunEnd.h"

#include "emulator/core/Trace.h"

namespace emu {

void EndRun(RunEnded::Kind kind, int code, const std::string &why) {
  Trace("run", "ended: %s", why.c_str());
  throw RunEnded(kind, code, why);
}

}  // namespace emu
