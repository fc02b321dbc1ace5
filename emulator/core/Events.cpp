// Events, event groups, timers and task priority levels (UEFI 2.x, 7.1).
#include <algorithm>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "emulator/core/Clock.h"
#include "emulator/core/CoreInternal.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "platform/Library/TimeStampCounter.h"

namespace emu::core {
namespace {

struct Event {
  UINT32 type = 0;
  EFI_TPL notifyTpl = 0;
  EFI_EVENT_NOTIFY notify = nullptr;
  void *context = nullptr;
  bool inGroup = false;
  EFI_GUID group{};
  bool signaled = false;
  bool queued = false;
  // Timer state.
  bool armed = false;
  uint64_t triggerNs = 0;
  uint64_t periodNs = 0;
  uint64_t armSeq = 0;
};

constexpr UINT32 kEventTypeBits = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;
constexpr size_t kTplLevels = TPL_HIGH_LEVEL + 1;
// In virtual time a wait that nothing ends would spin through timers for ever; a wait longer
// than this ends the run instead.
constexpr uint64_t kMaxVirtualWaitNs = 3600ull * 1'000'000'000ull;
constexpr uint64_t kRealTimeIdleNs = 5'000'000;

EFI_TPL gTpl = TPL_APPLICATION;
std::vector<Event *> gEvents;  // live, in creation order
std::unordered_set<Event *> gLive;
std::vector<Event *> gClosed;            // kept until teardown so a stale pointer is never reused
std::deque<Event *> gQueue[kTplLevels];  // pending notifies, FIFO per TPL
uint64_t gArmSeq = 0;
int gTimerSource = 0;

Event *AsEvent(EFI_EVENT event) {
  auto *e = static_cast<Event *>(event);
  return gLive.count(e) ? e : nullptr;
}

void QueueNotify(Event *e) {
  if (e->queued || !e->notify) return;
  e->queued = true;
  gQueue[e->notifyTpl].push_back(e);
}

// Runs the queued notifies above `newTpl`, highest TPL first, each at its own TPL, then
// settles at `newTpl`.
void LowerTo(EFI_TPL newTpl) {
  for (;;) {
    size_t level = kTplLevels;
    for (size_t l = kTplLevels; l-- > 0;) {
      if (!gQueue[l].empty()) {
        level = l;
        break;
      }
    }
    if (level == kTplLevels || level <= newTpl) break;
    Event *e = gQueue[level].front();
    gQueue[level].pop_front();
    e->queued = false;
    if (e->type & EVT_NOTIFY_SIGNAL) e->signaled = false;
    gTpl = level;
    e->notify(e, e->context);
  }
  gTpl = newTpl;
}

void SignalOne(Event *e) {
  if (e->signaled) return;
  e->signaled = true;
  if (e->type & EVT_NOTIFY_SIGNAL) QueueNotify(e);
}

void SignalGroupMembers(const EFI_GUID &group) {
  for (Event *member : gEvents)
    if (member->inGroup && GuidEqual(member->group, group)) SignalOne(member);
}

void Signal(Event *e) {
  if (e->inGroup) {
    EFI_GUID group = e->group;
    SignalGroupMembers(group);
  } else {
    SignalOne(e);
  }
  LowerTo(gTpl);  // notifies above the current TPL run at once
}

uint64_t NextTimerDeadline() {
  uint64_t next = UINT64_MAX;
  for (Event *e : gEvents)
    if (e->armed && e->triggerNs < next) next = e->triggerNs;
  return next;
}

// Fires the due timers one at a time in trigger order (arming order on ties); each signal
// dispatches what its TPL allows before the next timer fires.
void RunTimers(uint64_t now) {
  for (;;) {
    Event *due = nullptr;
    for (Event *e : gEvents) {
      if (!e->armed || e->triggerNs > now) continue;
      if (!due || e->triggerNs < due->triggerNs || (e->triggerNs == due->triggerNs && e->armSeq < due->armSeq)) due = e;
    }
    if (!due) return;
    if (due->periodNs) {
      due->triggerNs += due->periodNs;
      if (due->triggerNs <= now) due->triggerNs = now + due->periodNs;  // real time fell behind
    } else {
      due->armed = false;
    }
    Signal(due);
  }
}

uint64_t TimesHundred(uint64_t units) { return units > UINT64_MAX / 100 ? UINT64_MAX : units * 100; }
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

EFI_TPL CurrentTpl() { return gTpl; }

UINT64 ReadTimeStampCounter() { return Clock::ReadTsc(); }

size_t LiveEventCount() { return gEvents.size(); }

bool IsValidEvent(EFI_EVENT event) { return AsEvent(event) != nullptr; }

void SignalEventGroup(const EFI_GUID &group) {
  SignalGroupMembers(group);
  LowerTo(gTpl);
}

namespace internal {

TplScope::TplScope(EFI_TPL level) : old_(gTpl), raised_(gTpl < level) {
  if (raised_) gTpl = level;
}

TplScope::~TplScope() {
  if (raised_) LowerTo(old_);
}

EFI_TPL EFIAPI RaiseTpl(EFI_TPL NewTpl) {
  EFI_TPL old = gTpl;
  if (NewTpl < old) {
    Trace("tpl", "RaiseTPL(%llu) below the current TPL %llu ignored", static_cast<unsigned long long>(NewTpl),
          static_cast<unsigned long long>(old));
    return old;
  }
  if (NewTpl > TPL_HIGH_LEVEL) {
    Trace("tpl", "RaiseTPL(%llu) above TPL_HIGH_LEVEL", static_cast<unsigned long long>(NewTpl));
    NewTpl = TPL_HIGH_LEVEL;
  }
  gTpl = NewTpl;
  return old;
}

VOID EFIAPI RestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > gTpl) {
    Trace("tpl", "RestoreTPL(%llu) above the current TPL %llu", static_cast<unsigned long long>(OldTpl),
          static_cast<unsigned long long>(gTpl));
    gTpl = std::min<EFI_TPL>(OldTpl, TPL_HIGH_LEVEL);
    return;
  }
  LowerTo(OldTpl);
}

EFI_STATUS EFIAPI CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                CONST VOID *NotifyContext, CONST EFI_GUID *EventGroup, EFI_EVENT *Event) {
  if (!Event) return EFI_INVALID_PARAMETER;
  *Event = nullptr;
  const EFI_GUID *group = EventGroup;
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    // These types name their group; with a group of their own they are refused.
    if (EventGroup) return EFI_INVALID_PARAMETER;
    group = Type == EVT_SIGNAL_EXIT_BOOT_SERVICES ? &kEventGroupExitBootServices : &kEventGroupVirtualAddressChange;
  } else if ((Type & ~kEventTypeBits) != 0 ||
             (Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) == (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) {
    if (!NotifyFunction || NotifyTpl <= TPL_APPLICATION || NotifyTpl >= TPL_HIGH_LEVEL) return EFI_INVALID_PARAMETER;
  } else {
    NotifyFunction = nullptr;  // ignored for events without notification
  }
  auto *e = new core::Event;
  e->type = Type;
  e->notifyTpl = NotifyTpl;
  e->notify = NotifyFunction;
  e->context = const_cast<void *>(NotifyContext);
  if (group) {
    e->inGroup = true;
    e->group = *group;
  }
  gEvents.push_back(e);
  gLive.insert(e);
  *Event = e;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                              EFI_EVENT *Event) {
  return CreateEventEx(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}

EFI_STATUS EFIAPI SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  core::Event *e = AsEvent(Event);
  if (!e || !(e->type & EVT_TIMER)) return EFI_INVALID_PARAMETER;
  if (Type != TimerCancel && Type != TimerPeriodic && Type != TimerRelative) return EFI_INVALID_PARAMETER;
  e->armed = false;
  if (Type == TimerCancel) return EFI_SUCCESS;
  uint64_t delay = TriggerTime ? TimesHundred(TriggerTime) : kTimerTickNs;  // 0: the next tick
  e->triggerNs = SaturatingAdd(Clock::NowNs(), delay);
  e->periodNs = Type == TimerPeriodic ? delay : 0;
  e->armSeq = ++gArmSeq;
  e->armed = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event) {
  core::Event *e = AsEvent(Event);
  if (!e) return EFI_INVALID_PARAMETER;
  Signal(e);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CheckEvent(EFI_EVENT Event) {
  core::Event *e = AsEvent(Event);
  if (!e || (e->type & EVT_NOTIFY_SIGNAL)) return EFI_INVALID_PARAMETER;
  if (!e->signaled && (e->type & EVT_NOTIFY_WAIT)) {
    QueueNotify(e);
    LowerTo(gTpl);
    if (!AsEvent(Event)) return EFI_NOT_READY;  // its notify closed it
  }
  if (!e->signaled) return EFI_NOT_READY;
  e->signaled = false;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI WaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index) {
  if (NumberOfEvents == 0 || !Event || !Index) return EFI_INVALID_PARAMETER;
  if (gTpl != TPL_APPLICATION) return EFI_UNSUPPORTED;
  uint64_t start = Clock::NowNs();
  for (;;) {
    for (UINTN i = 0; i < NumberOfEvents; ++i) {
      core::Event *e = AsEvent(Event[i]);
      if (!e || (e->type & EVT_NOTIFY_SIGNAL)) {
        *Index = i;
        return EFI_INVALID_PARAMETER;
      }
      if (CheckEvent(e) == EFI_SUCCESS) {
        *Index = i;
        return EFI_SUCCESS;
      }
    }
    if (Clock::RealTime()) {
      // A window is open: its input arrives through the events' own notifies, so poll them
      // every few milliseconds while real time (and its timers) passes.
      Clock::Advance(kRealTimeIdleNs);
      continue;
    }
    if (!Clock::AdvanceToNextDeadline()) EndRun(RunEnded::kFatal, 0, "WaitForEvent would block forever");
    if (Clock::NowNs() - start > kMaxVirtualWaitNs)
      EndRun(RunEnded::kFatal, 0, "WaitForEvent waited an hour of virtual time for nothing");
  }
}

EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event) {
  core::Event *e = AsEvent(Event);
  if (!e) return EFI_INVALID_PARAMETER;
  if (e->queued) {
    auto &queue = gQueue[e->notifyTpl];
    queue.erase(std::remove(queue.begin(), queue.end(), e), queue.end());
    e->queued = false;
  }
  e->armed = false;
  gLive.erase(e);
  gEvents.erase(std::remove(gEvents.begin(), gEvents.end(), e), gEvents.end());
  gClosed.push_back(e);
  DropRegistrationsOf(e);
  return EFI_SUCCESS;
}

void StartEvents() {
  gTpl = TPL_APPLICATION;
  // The driver reads its time-stamp counter through the platform library: it follows this clock.
  ::SetTimeStampCounterSource(&emu::core::ReadTimeStampCounter);
  gTimerSource = Clock::AddDeadlineSource(NextTimerDeadline, RunTimers, /*outside=*/false);
}

void StopEvents() {
  if (gTimerSource) Clock::RemoveDeadlineSource(gTimerSource);
  gTimerSource = 0;
  for (auto &queue : gQueue) queue.clear();
  for (Event *e : gEvents) delete e;
  for (Event *e : gClosed) delete e;
  gEvents.clear();
  gClosed.clear();
  gLive.clear();
  gTpl = TPL_APPLICATION;
}

}  // namespace internal
}  // namespace emu::core
