// Events, groups, TPL dispatch, timers on the virtual clock and WaitForEvent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/core/Clock.h"
#include "emulator/core/Core.h"
#include "emulator/core/RunEnd.h"

namespace {

// The tests play sequences of signals, TPL changes and clock moves against the boot services
// table, then compare the order in which notifies ran. RecordNotify logs each run in gRecords with
// its name, TPL and time, and Names joins the log into a string such as "b,a,c". The fixture makes
// a new system table and empties the log for each test, and tests clear it again between steps.
// Time moves through Advance, Stall or a wait, until the last test switches to host time.
constexpr uint64_t kMs = 1'000'000;  // ns
// SetTimer counts in 100 ns units while the clock counts in ns, so one millisecond is 10,000 here
// and 1,000,000 above. Mixing the two puts a deadline off by a factor of 100.
constexpr UINT64 kMsUnits = 10'000;  // 100 ns units

// The TPL and time are taken inside the notify, so a test can check at which level and when it
// ran, not just that it did.
struct Record {
  std::string name;
  EFI_TPL tpl;
  uint64_t now;
};
std::vector<Record> gRecords;

// Events keep only the address of their Tag, so a Tag must live as long as its event can still be
// signalled.
struct Tag {
  const char *name;
};

// The context is cast unchecked: an event using this notify must be created with a Tag pointer.
VOID EFIAPI RecordNotify(EFI_EVENT, VOID *context) {
  gRecords.push_back({static_cast<Tag *>(context)->name, emu::core::CurrentTpl(), emu::Clock::NowNs()});
}

std::string Names() {
  std::string out;
  for (const auto &r : gRecords) out += (out.empty() ? "" : ",") + r.name;
  return out;
}

class CoreEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::core::CreateSystemTable();
    bs = emu::core::BootServices();
    gRecords.clear();
  }
  void TearDown() override { emu::core::DestroySystemTable(); }

  // A failed creation is recorded but does not stop the test. Without a group the event stands
  // alone.
  EFI_EVENT Make(UINT32 type, EFI_TPL tpl, Tag *tag, const EFI_GUID *group = nullptr) {
    EFI_EVENT e = nullptr;
    EXPECT_EQ(bs->CreateEventEx(type, tpl, RecordNotify, tag, group, &e), EFI_SUCCESS);
    return e;
  }

  EFI_BOOT_SERVICES *bs = nullptr;
};

TEST_F(CoreEvents, NotifiesRunHighestTplFirstWhenTheTplDrops) {
  Tag a{"a"}, b{"b"}, c{"c"};
  EFI_EVENT ea = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &a);
  EFI_EVENT eb = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &b);
  EFI_EVENT ec = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &c);

  // Nothing can be dispatched at TPL_HIGH_LEVEL, so the four signals below pile up until the
  // restore.
  EFI_TPL old = bs->RaiseTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(old, TPL_APPLICATION);
  bs->SignalEvent(ea);
  bs->SignalEvent(eb);
  bs->SignalEvent(ec);
  bs->SignalEvent(ea);  // already pending: runs once
  EXPECT_TRUE(gRecords.empty());
  bs->RestoreTPL(old);
  // b runs first because TPL_NOTIFY is the higher level; a and c share TPL_CALLBACK and keep the
  // order in which they were signalled.
  EXPECT_EQ(Names(), "b,a,c");
  EXPECT_EQ(gRecords[0].tpl, TPL_NOTIFY);  // each at its own TPL
  EXPECT_EQ(gRecords[1].tpl, TPL_CALLBACK);
  EXPECT_EQ(emu::core::CurrentTpl(), TPL_APPLICATION);

  // At TPL_CALLBACK a TPL_NOTIFY notify runs at once, a TPL_CALLBACK one waits.
  gRecords.clear();
  old = bs->RaiseTPL(TPL_CALLBACK);
  bs->SignalEvent(ea);
  bs->SignalEvent(eb);
  EXPECT_EQ(Names(), "b");
  bs->RestoreTPL(old);
  EXPECT_EQ(Names(), "b,a");

  // Below the notify TPL, signalling runs the notify immediately.
  gRecords.clear();
  bs->SignalEvent(ec);
  EXPECT_EQ(Names(), "c");

  // Raise(HIGH) then Restore(APPLICATION) from inside TPL_CALLBACK code is allowed.
  gRecords.clear();
  // The old TPL is not kept, since the restore below goes straight to TPL_APPLICATION and skips
  // the level in between. The pending a must still run on the way down.
  bs->RaiseTPL(TPL_CALLBACK);
  bs->SignalEvent(ea);
  bs->RaiseTPL(TPL_HIGH_LEVEL);
  bs->RestoreTPL(TPL_APPLICATION);
  EXPECT_EQ(Names(), "a");
  EXPECT_EQ(emu::core::CurrentTpl(), TPL_APPLICATION);
}

TEST_F(CoreEvents, GroupMembersAreSignalledTogether) {
  const EFI_GUID group = {0x1bb13967, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
  Tag m1{"m1"}, m2{"m2"}, loner{"loner"}, exitBs{"exit"};
  EFI_EVENT e1 = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &m1, &group);
  EFI_EVENT e2 = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &m2, &group);
  // Its handle is not needed: the event exists so that a group signal reaching outsiders would
  // show up in the names.
  Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &loner);
  ASSERT_EQ(bs->SignalEvent(e1), EFI_SUCCESS);
  // Signalling e1 reaches both members, and m2 runs first by its higher TPL although it was
  // created second.
  EXPECT_EQ(Names(), "m2,m1");

  gRecords.clear();
  // Closing takes e2 out of the group as well, so the next signal of e1 reaches m1 alone.
  ASSERT_EQ(bs->CloseEvent(e2), EFI_SUCCESS);
  EXPECT_EQ(bs->SignalEvent(e2), EFI_INVALID_PARAMETER);
  bs->SignalEvent(e1);
  EXPECT_EQ(Names(), "m1");

  // EVT_SIGNAL_EXIT_BOOT_SERVICES is a member of the exit-boot-services group.
  gRecords.clear();
  EFI_EVENT ex = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, RecordNotify, &exitBs, &ex), EFI_SUCCESS);
  // The type already implies a group, so naming another one alongside it is refused.
  EXPECT_EQ(bs->CreateEventEx(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, RecordNotify, &exitBs, &group, &ex),
            EFI_INVALID_PARAMETER);
  emu::core::SignalEventGroup(emu::core::kEventGroupExitBootServices);
  EXPECT_EQ(Names(), "exit");
}

int gWaitNotifyCalls = 0;
// Leaves the event unsignalled on the first call and signals it on the second, so one event shows
// both outcomes of a check. The boot services pointer comes in as the context.
VOID EFIAPI SignalOnSecondCall(EFI_EVENT event, VOID *context) {
  if (++gWaitNotifyCalls == 2) static_cast<EFI_BOOT_SERVICES *>(context)->SignalEvent(event);
}

TEST_F(CoreEvents, CheckEventRunsWaitNotifiesAndClearsTheSignal) {
  Tag s{"s"};
  EFI_EVENT signalType = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &s);
  // An event whose notify runs on signal cannot be polled.
  EXPECT_EQ(bs->CheckEvent(signalType), EFI_INVALID_PARAMETER);

  EFI_EVENT plain = nullptr;
  ASSERT_EQ(bs->CreateEvent(0, 0, nullptr, nullptr, &plain), EFI_SUCCESS);
  EXPECT_EQ(bs->CheckEvent(plain), EFI_NOT_READY);
  bs->SignalEvent(plain);
  EXPECT_EQ(bs->CheckEvent(plain), EFI_SUCCESS);
  // The successful check above cleared the signal, so a second one finds nothing.
  EXPECT_EQ(bs->CheckEvent(plain), EFI_NOT_READY);

  gWaitNotifyCalls = 0;
  EFI_EVENT wait = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, SignalOnSecondCall, bs, &wait), EFI_SUCCESS);
  EXPECT_EQ(bs->CheckEvent(wait), EFI_NOT_READY);
  EXPECT_EQ(gWaitNotifyCalls, 1);
  EXPECT_EQ(bs->CheckEvent(wait), EFI_SUCCESS);
  EXPECT_EQ(gWaitNotifyCalls, 2);
  bs->SignalEvent(wait);  // signalled: CheckEvent does not call the notify
  EXPECT_EQ(bs->CheckEvent(wait), EFI_SUCCESS);
  // The count staying at 2 is what shows that the notify was skipped.
  EXPECT_EQ(gWaitNotifyCalls, 2);
}

TEST_F(CoreEvents, CreateEventRefusesBadParameters) {
  struct Case {
    const char *what;
    UINT32 type;
    EFI_TPL tpl;
    bool withNotify;
  } cases[] = {
      {"wait and signal", EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true},
      {"no notify function", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, false},
      {"notify at TPL_APPLICATION", EVT_NOTIFY_SIGNAL, TPL_APPLICATION, true},
      {"notify at TPL_HIGH_LEVEL", EVT_TIMER | EVT_NOTIFY_WAIT, TPL_HIGH_LEVEL, true},
      {"unknown type bit", 0x00000400u, TPL_CALLBACK, true},
  };
  Tag t{"t"};
  for (const Case &c : cases) {
    EFI_EVENT e = nullptr;
    EXPECT_EQ(bs->CreateEvent(c.type, c.tpl, c.withNotify ? RecordNotify : nullptr, &t, &e), EFI_INVALID_PARAMETER)
        << c.what;
  }
  EXPECT_EQ(bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // No refused call may leave an event behind, whichever parameter was wrong.
  EXPECT_EQ(emu::core::LiveEventCount(), 0u);
}

TEST_F(CoreEvents, TimersFireInTriggerOrderOnTheVirtualClock) {
  Tag periodic{"p"}, late{"late"}, early{"early"}, cancelled{"x"};
  EFI_EVENT p = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &periodic);
  EFI_EVENT l = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &late);
  EFI_EVENT e = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &early);
  EFI_EVENT x = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &cancelled);
  ASSERT_EQ(bs->SetTimer(p, TimerPeriodic, 10 * kMsUnits), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(l, TimerRelative, 25 * kMsUnits), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(e, TimerRelative, 5 * kMsUnits), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(x, TimerRelative, 1 * kMsUnits), EFI_SUCCESS);
  // Had it stayed armed, x would have fired at 1 ms, ahead of all the others.
  ASSERT_EQ(bs->SetTimer(x, TimerCancel, 0), EFI_SUCCESS);

  emu::Clock::Advance(35 * kMs);
  // The periodic timer is due at 10, 20 and 30 ms, early at 5 and late at 25. The next period, at
  // 40 ms, lies beyond the 35 ms advanced.
  EXPECT_EQ(Names(), "early,p,p,late,p");
  std::vector<uint64_t> times;
  for (const auto &r : gRecords) times.push_back(r.now / kMs);
  // During one Advance each notify sees the clock at its own deadline, not at the end of the whole
  // step.
  EXPECT_EQ(times, (std::vector<uint64_t>{5, 10, 20, 25, 30}));
  EXPECT_EQ(emu::Clock::NowNs(), 35 * kMs);

  // Raised to the notify TPL, a due timer waits for the TPL to drop; Stall moves the clock.
  gRecords.clear();
  EFI_TPL old = bs->RaiseTPL(TPL_CALLBACK);
  // Stall takes microseconds, so this is 10 ms: the clock goes from 35 to 45 ms and passes the
  // period due at 40.
  ASSERT_EQ(bs->Stall(10'000), EFI_SUCCESS);
  EXPECT_TRUE(gRecords.empty());
  bs->RestoreTPL(old);
  EXPECT_EQ(Names(), "p");

  // A periodic timer of 0 fires every tick; SetTimer on a non-timer event is refused.
  gRecords.clear();
  ASSERT_EQ(bs->SetTimer(p, TimerPeriodic, 0), EFI_SUCCESS);
  emu::Clock::Advance(5 * emu::core::kTimerTickNs);
  EXPECT_EQ(gRecords.size(), 5u);
  EFI_EVENT notTimer = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &periodic);
  EXPECT_EQ(bs->SetTimer(notTimer, TimerRelative, 1), EFI_INVALID_PARAMETER);
  // 3 lies just past TimerRelative, the last of the delay types.
  EXPECT_EQ(bs->SetTimer(p, static_cast<EFI_TIMER_DELAY>(3), 1), EFI_INVALID_PARAMETER);

  // A closed timer never fires.
  gRecords.clear();
  ASSERT_EQ(bs->CloseEvent(p), EFI_SUCCESS);
  emu::Clock::Advance(50 * kMs);
  EXPECT_TRUE(gRecords.empty());
}

TEST_F(CoreEvents, WaitForEventAdvancesTimeAndRefusesRaisedTpl) {
  // This event has neither a timer nor a notify, and nobody signals it.
  EFI_EVENT never = nullptr, timer = nullptr;
  ASSERT_EQ(bs->CreateEvent(0, 0, nullptr, nullptr, &never), EFI_SUCCESS);
  ASSERT_EQ(bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(timer, TimerRelative, 250 * kMsUnits), EFI_SUCCESS);
  EFI_EVENT list[2] = {never, timer};
  UINTN index = 99;

  EFI_TPL old = bs->RaiseTPL(TPL_CALLBACK);
  // Waiting is allowed at TPL_APPLICATION only. The refusal leaves the timer armed for the wait
  // below.
  EXPECT_EQ(bs->WaitForEvent(2, list, &index), EFI_UNSUPPORTED);
  bs->RestoreTPL(old);

  ASSERT_EQ(bs->WaitForEvent(2, list, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u);
  // The wait itself moved the clock, exactly to the timer's deadline.
  EXPECT_EQ(emu::Clock::NowNs(), 250 * kMs);
  EXPECT_EQ(bs->CheckEvent(timer), EFI_NOT_READY);  // the wait consumed the signal

  Tag t{"t"};
  EFI_EVENT notifySignal = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &t);
  EFI_EVENT bad[2] = {never, notifySignal};
  EXPECT_EQ(bs->WaitForEvent(2, bad, &index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(bs->WaitForEvent(0, list, &index), EFI_INVALID_PARAMETER);

  // Nothing left that could ever signal: the run ends instead of hanging.
  try {
    // With no timer armed, no amount of virtual time would help, so the wait leaves by throwing
    // RunEnded.
    bs->WaitForEvent(1, &never, &index);
    FAIL() << "WaitForEvent returned";
  } catch (const emu::RunEnded &end) {
    EXPECT_EQ(end.kind, emu::RunEnded::kFatal);
  }
}

TEST_F(CoreEvents, TimeStampCounterFollowsTheClock) {
  UINT64 before = emu::core::ReadTimeStampCounter();
  bs->Stall(1000);
  // 1000 microseconds are a thousandth of a second, hence a thousandth of the counter's frequency.
  // Taking the difference avoids assuming a start value.
  EXPECT_EQ(emu::core::ReadTimeStampCounter() - before, emu::Clock::kTscHz / 1000);
}

}  // namespace

namespace {

// A script-like deadline source interleaves with the timers in time order and may remove itself.
TEST_F(CoreEvents, DeadlineSourcesRunInTimeOrderWithTimers) {
  Tag timer{"timer"};
  EFI_EVENT t = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &timer);
  ASSERT_EQ(bs->SetTimer(t, TimerPeriodic, 10 * kMsUnits), EFI_SUCCESS);
  std::vector<uint64_t> steps = {15 * kMs, 22 * kMs};
  size_t next = 0;
  // Declared before the call because the callback captures it by reference and needs the value
  // that AddDeadlineSource returns later.
  int id = 0;
  // UINT64_MAX stands for no further deadline once the steps are used up.
  id = emu::Clock::AddDeadlineSource([&] { return next < steps.size() ? steps[next] : UINT64_MAX; },
                                     [&](uint64_t now) {
                                       gRecords.push_back({"step", emu::core::CurrentTpl(), now});
                                       // The source is removed from inside its own callback, so
                                       // the clock must cope with its list changing while it runs.
                                       if (++next == steps.size()) emu::Clock::RemoveDeadlineSource(id);
                                     });
  emu::Clock::Advance(30 * kMs);
  // The timer is due at 10, 20 and 30 ms and the steps at 15 and 22. The deadline at exactly 30
  // ms, the end of the advance, still counts.
  EXPECT_EQ(Names(), "timer,step,timer,step,timer");
  EXPECT_EQ(gRecords[1].now, 15 * kMs);

  // Real time: NowNs follows the host clock from the switch, and waits sleep.
  uint64_t before = emu::Clock::NowNs();
  emu::Clock::SetRealTime(true);
  emu::Clock::Advance(2 * kMs);
  // A lower bound only, since a host sleep may last longer than asked.
  EXPECT_GE(emu::Clock::NowNs() - before, 2 * kMs);
  // Back to virtual time, where two reads in a row must agree; later tests in the same process
  // depend on that too.
  emu::Clock::SetRealTime(false);
  uint64_t frozen = emu::Clock::NowNs();
  EXPECT_EQ(emu::Clock::NowNs(), frozen);
}

}  // namespace
