// The emulated machine's clock. Virtual time, in nanoseconds since power-on, advances only when
// the firmware waits (Stall, WaitForEvent, an idle poll) or when a script or a test advances it;
// with a window open it follows real time. Timers of the event services fire as it passes their
// trigger times; the time-stamp counter and GetTime derive from it.
#pragma once

#include <cstdint>
#include <functional>

namespace emu {

class Clock {
 public:
  static uint64_t NowNs();
  // Moves time forward by ns, firing due timers (and script steps) in time order on the way.
  static void Advance(uint64_t ns);
  // Called when the firmware waits without a deadline (WaitForEvent with nothing signalled):
  // jumps to the next pending timer or script step. Returns false when nothing is pending.
  static bool AdvanceToNextDeadline();

  // Time-stamp counter: kTscHz ticks per second of virtual time.
  static constexpr uint64_t kTscHz = 1'000'000'000ull;
  static uint64_t ReadTsc() { return NowNs(); }

  // Follow the host's real time (a window is open) instead of pure virtual time.
  static void SetRealTime(bool on);
  static bool RealTime();

  // Sources of deadlines (the timer services, the script runner). Each answers the next time in
  // ns at which it needs to run (UINT64_MAX: none) and is run when the clock reaches it.
  // A source is outside the machine (a script, a test's keys) unless it says otherwise: the
  // firmware's own timers and a test's watchdog do not act on the machine from outside.
  using DeadlineQuery = std::function<uint64_t()>;
  using DeadlineRun = std::function<void(uint64_t now)>;
  static int AddDeadlineSource(DeadlineQuery query, DeadlineRun run, bool outside = true);
  static void RemoveDeadlineSource(int id);
  // True while a source from outside still has a deadline: something may still happen to the
  // machine from outside.
  static bool OutsideDeadlinePending();

  // Back to power-on (tests): time 0, virtual mode, and every deadline source dropped.
  static void Reset();

  // The idle watch of a machine without a window: a firmware that keeps stalling while no
  // deadline is pending (no armed timer, no script line left, no test feeding keys) and no key
  // is queued waits for what can never come. After kIdleLimitNs of such stalls the run ends
  // (RunEnded::kFatal), saying whether the firmware was polling for keys all along.
  static constexpr uint64_t kIdleLimitNs = 600ull * 1'000'000'000ull;  // ten virtual minutes
  static void Stall(uint64_t ns);
  // The console tells the watch when a key read found nothing, and when a key was queued.
  static void NoteKeyPolledEmpty();
  static void NoteKeyQueued();
};

}  // namespace emu
