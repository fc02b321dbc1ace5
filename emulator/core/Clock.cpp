#include "emulator/core/Clock.h"

#include <time.h>

#include <map>
#include <string>

#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"

namespace emu {
namespace {

struct Source {
  Clock::DeadlineQuery query;
  Clock::DeadlineRun run;
  bool outside = true;
};

uint64_t gIdleNs = 0;         // stalled virtual time with nothing pending
bool gIdlePolledKeys = false;  // a key read found nothing during that time
uint64_t gVirtualNs = 0;  // virtual time; in real-time mode, the time when it was switched on
bool gRealTime = false;
uint64_t gHostAtSwitch = 0;  // host monotonic ns when real time was switched on
std::map<int, Source> gSources;
int gNextId = 1;

uint64_t HostMonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

void SleepNs(uint64_t ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000ull);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000ull);
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Brings the clock to `when` (never backwards): virtual time jumps, real time sleeps.
void MoveTo(uint64_t when) {
  if (!gRealTime) {
    if (when > gVirtualNs) gVirtualNs = when;
    return;
  }
  uint64_t now = Clock::NowNs();
  if (when > now && when != UINT64_MAX) SleepNs(when - now);
}

// The source with the earliest deadline; id 0 when none has one.
std::pair<int, uint64_t> Earliest() {
  int best = 0;
  uint64_t bestWhen = UINT64_MAX;
  // Queries only answer; runs (which may edit the list) happen outside this loop.
  for (auto &[id, source] : gSources) {
    uint64_t when = source.query ? source.query() : UINT64_MAX;
    if (when < bestWhen) {
      bestWhen = when;
      best = id;
    }
  }
  return {best, bestWhen};
}

// Runs every deadline up to `target` in time order, then moves the clock to `target`.
void RunUntil(uint64_t target) {
  uint64_t stuckAt = UINT64_MAX;
  unsigned stuckRuns = 0;
  for (;;) {
    auto [id, when] = Earliest();
    if (id == 0 || when > target) break;
    MoveTo(when);
    uint64_t now = Clock::NowNs();
    if (now == stuckAt) {
      // A source that stays due after running would spin here for ever.
      if (++stuckRuns > 1'000'000) EndRun(RunEnded::kFatal, 0, "clock deadline source never advances");
    } else {
      stuckAt = now;
      stuckRuns = 0;
    }
    auto it = gSources.find(id);
    if (it == gSources.end()) continue;
    Clock::DeadlineRun run = it->second.run;  // the run may remove its own source
    if (run) run(now);
  }
  if (target != UINT64_MAX) MoveTo(target);
}

}  // namespace

uint64_t Clock::NowNs() {
  if (!gRealTime) return gVirtualNs;
  return gVirtualNs + (HostMonotonicNs() - gHostAtSwitch);
}

void Clock::Advance(uint64_t ns) { RunUntil(SaturatingAdd(NowNs(), ns)); }

bool Clock::AdvanceToNextDeadline() {
  auto [id, when] = Earliest();
  if (id == 0 || when == UINT64_MAX) return false;
  RunUntil(when < NowNs() ? NowNs() : when);
  return true;
}

void Clock::SetRealTime(bool on) {
  if (on == gRealTime) return;
  if (on) {
    gHostAtSwitch = HostMonotonicNs();
  } else {
    gVirtualNs = NowNs();
  }
  gRealTime = on;
  Trace("clock", "real time %s at %llu ns", on ? "on" : "off", static_cast<unsigned long long>(NowNs()));
}

bool Clock::RealTime() { return gRealTime; }

int Clock::AddDeadlineSource(DeadlineQuery query, DeadlineRun run, bool outside) {
  int id = gNextId++;
  gSources[id] = Source{std::move(query), std::move(run), outside};
  return id;
}

bool Clock::OutsideDeadlinePending() {
  for (auto &[id, source] : gSources)
    if (source.outside && source.query && source.query() != UINT64_MAX) return true;
  return false;
}

void Clock::RemoveDeadlineSource(int id) { gSources.erase(id); }

void Clock::Stall(uint64_t ns) {
  auto [id, when] = Earliest();
  if (gRealTime || (id != 0 && when != UINT64_MAX)) {
    gIdleNs = 0;
    gIdlePolledKeys = false;
  } else {
    gIdleNs = SaturatingAdd(gIdleNs, ns);
    if (gIdleNs >= kIdleLimitNs) {
      const bool keys = gIdlePolledKeys;
      gIdleNs = 0;
      gIdlePolledKeys = false;
      EndRun(RunEnded::kFatal, 0,
             keys ? "the firmware waits for a key, and nothing is left that could press one"
                  : "the firmware stalls with nothing pending that could change");
    }
  }
  Advance(ns);
}

void Clock::NoteKeyPolledEmpty() { gIdlePolledKeys = true; }

void Clock::NoteKeyQueued() {
  gIdleNs = 0;
  gIdlePolledKeys = false;
}

void Clock::Reset() {
  gIdleNs = 0;
  gIdlePolledKeys = false;
  gVirtualNs = 0;
  gRealTime = false;
  gHostAtSwitch = 0;
  gSources.clear();
}

}  // namespace emu
