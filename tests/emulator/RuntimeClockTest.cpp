// Time, wake-up time, ResetSystem and the smaller members of the emulated runtime services.
#include <gtest/gtest.h>

#include "emulator/core/Clock.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "emulator/runtime/Runtime.h"

namespace {

namespace rt = emu::runtime;

// Nanosecond and Daylight stay zero from the initialiser, and the time zone is unspecified, so a
// test sets these only when it is about them.
EFI_TIME MakeTime(UINT16 y, UINT8 mo, UINT8 d, UINT8 h = 0, UINT8 mi = 0, UINT8 s = 0) {
  EFI_TIME t = {};
  t.Year = y, t.Month = mo, t.Day = d, t.Hour = h, t.Minute = mi, t.Second = s;
  t.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return t;
}

// The clock and the trace are not owned by the fixture, so each test resets both before creating
// the services; otherwise time advanced or lines traced by an earlier test would carry over.
class RuntimeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::Clock::Reset();
    emu::ClearTrace();
    rs_ = rt::Create({});
  }
  void TearDown() override { rt::Destroy(); }
  EFI_TIME Now() {
    EFI_TIME t = {};
    // A failed read is recorded but does not stop the test; the caller then gets whatever is in t,
    // which starts as all zeros.
    EXPECT_EQ(rs_->GetTime(&t, nullptr), EFI_SUCCESS);
    return t;
  }
  EFI_RUNTIME_SERVICES *rs_ = nullptr;
};

TEST_F(RuntimeClock, StartsAtTheStartTimeAndFollowsTheVirtualClock) {
  EFI_TIME t = {};
  EFI_TIME_CAPABILITIES caps = {};
  ASSERT_EQ(rs_->GetTime(&t, &caps), EFI_SUCCESS);
  EXPECT_EQ(t.Year, 2026);
  EXPECT_EQ(t.Month, 12);
  EXPECT_EQ(t.Day, 27);
  EXPECT_EQ(caps.Resolution, 1u);
  EXPECT_EQ(rs_->GetTime(nullptr, &caps), EFI_INVALID_PARAMETER);

  // Across a year end, and into a leap day.
  EFI_TIME set = MakeTime(2027, 12, 31, 23, 59, 58);
  ASSERT_EQ(rs_->SetTime(&set), EFI_SUCCESS);
  // The clock counts nanoseconds. Three seconds after 23:59:58 on December 31 is 00:00:01 on
  // January 1, so every field from second to year has to carry.
  emu::Clock::Advance(3'000'000'000ull);
  t = Now();
  EXPECT_EQ((std::vector<int>{t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second}),
            (std::vector<int>{2028, 1, 1, 0, 0, 1}));
  set = MakeTime(2028, 2, 28, 23, 59, 59);
  // Zone and daylight are set to non-default values to check that they are stored and returned
  // with the time. The hour still reads as local time: one second after 23:59:59 is hour 0.
  set.TimeZone = 60;
  set.Daylight = EFI_TIME_ADJUST_DAYLIGHT;
  ASSERT_EQ(rs_->SetTime(&set), EFI_SUCCESS);
  emu::Clock::Advance(1'000'000'000ull);
  t = Now();
  EXPECT_EQ((std::vector<int>{t.Month, t.Day, t.Hour, t.TimeZone, t.Daylight}), (std::vector<int>{2, 29, 0, 60, 1}));
}

TEST_F(RuntimeClock, SetTimeValidatesEveryField) {
  // Starts from a valid time and changes one field, so a refusal can only be due to that field.
  auto with = [](auto change) {
    EFI_TIME t = MakeTime(2024, 6, 15, 12, 30, 30);
    change(t);
    return t;
  };
  struct Case {
    const char *what;
    EFI_TIME time;
    bool valid;
  } cases[] = {
      {"leap day of a leap year", MakeTime(2024, 2, 29), true},
      {"leap day of a common year", MakeTime(2023, 2, 29), false},
      {"leap day of a century year", MakeTime(1900, 2, 29), false},
      {"leap day of a 400th year", MakeTime(2000, 2, 29), true},
      {"April 31", MakeTime(2024, 4, 31), false},
      {"December 31", MakeTime(2024, 12, 31, 23, 59, 59), true},
      {"day 0", MakeTime(2024, 1, 0), false},
      {"month 0", MakeTime(2024, 0, 1), false},
      {"month 13", MakeTime(2024, 13, 1), false},
      {"year 1899", MakeTime(1899, 12, 31), false},
      {"year 9999", MakeTime(9999, 12, 31), true},
      {"year 10000", MakeTime(10000, 1, 1), false},
      {"hour 24", with([](EFI_TIME &t) { t.Hour = 24; }), false},
      {"minute 60", with([](EFI_TIME &t) { t.Minute = 60; }), false},
      {"second 60", with([](EFI_TIME &t) { t.Second = 60; }), false},
      {"nanosecond 1e9", with([](EFI_TIME &t) { t.Nanosecond = 1'000'000'000; }), false},
      {"time zone -1440", with([](EFI_TIME &t) { t.TimeZone = -1440; }), true},
      {"time zone 1441", with([](EFI_TIME &t) { t.TimeZone = 1441; }), false},
      {"unknown daylight bit", with([](EFI_TIME &t) { t.Daylight = 4; }), false},
  };
  for (auto &c : cases) {
    // Accepted cases really set the clock, so the reference is read afresh for each one. After the
    // case for the year 2000, for instance, the refused April 31 of 2024 must leave the year at
    // 2000.
    EFI_TIME before = Now();
    EXPECT_EQ(rs_->SetTime(&c.time), c.valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER) << c.what;
    if (!c.valid) EXPECT_EQ(Now().Year, before.Year) << c.what << ": a refused time changes nothing";
  }
  EXPECT_EQ(rs_->SetTime(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(RuntimeClock, WakeupAlarmBecomesPendingWhenTheClockPassesIt) {
  // Both flags start as TRUE so that the FALSE results show that the call wrote them.
  BOOLEAN enabled = TRUE, pending = TRUE;
  EFI_TIME t = {};
  ASSERT_EQ(rs_->GetWakeupTime(&enabled, &pending, &t), EFI_SUCCESS);
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(pending);

  // Enabling needs a time, and a valid one: February 30 exists in no year. Neither refused call
  // may arm the alarm.
  EXPECT_EQ(rs_->SetWakeupTime(TRUE, nullptr), EFI_INVALID_PARAMETER);
  EFI_TIME bad = MakeTime(2026, 2, 30);
  EXPECT_EQ(rs_->SetWakeupTime(TRUE, &bad), EFI_INVALID_PARAMETER);

  EFI_TIME alarm = MakeTime(2026, 12, 27, 12, 1, 0);  // a minute after the start
  ASSERT_EQ(rs_->SetWakeupTime(TRUE, &alarm), EFI_SUCCESS);
  ASSERT_EQ(rs_->GetWakeupTime(&enabled, &pending, &t), EFI_SUCCESS);
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(pending);
  EXPECT_EQ(t.Minute, 1);
  // 61 seconds takes the clock one second past the alarm. Nothing else is called in between, so
  // pending has to follow from the clock alone.
  emu::Clock::Advance(61'000'000'000ull);
  ASSERT_EQ(rs_->GetWakeupTime(&enabled, &pending, &t), EFI_SUCCESS);
  EXPECT_TRUE(pending);

  // Disabling accepts a null time and also clears the pending flag that the alarm has just raised.
  ASSERT_EQ(rs_->SetWakeupTime(FALSE, nullptr), EFI_SUCCESS);
  ASSERT_EQ(rs_->GetWakeupTime(&enabled, &pending, &t), EFI_SUCCESS);
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(pending);
  EXPECT_EQ(t.Minute, 1) << "disabling keeps the alarm time";
  EXPECT_EQ(rs_->GetWakeupTime(nullptr, &pending, &t), EFI_INVALID_PARAMETER);
}

TEST_F(RuntimeClock, ResetSystemEndsTheRunWithItsType) {
  struct Case {
    EFI_RESET_TYPE type;
    const char *line;
  } cases[] = {
      {EfiResetCold, "reset: cold status=0"},
      {EfiResetWarm, "reset: warm status=0"},
      {EfiResetShutdown, "reset: shutdown status=0"},
  };
  for (const auto &c : cases) {
    // Clearing the trace for each case keeps a line from an earlier reset from satisfying the
    // check.
    emu::ClearTrace();
    // A reset ends the run by throwing RunEnded, so reaching the line after the call is a failure.
    // The explicit catch, unlike EXPECT_THROW, gives access to the kind and to the code, which
    // carries the reset type.
    try {
      rs_->ResetSystem(c.type, EFI_SUCCESS, 0, nullptr);
      ADD_FAILURE() << "ResetSystem returned";
    } catch (const emu::RunEnded &end) {
      EXPECT_EQ(end.kind, emu::RunEnded::kReset);
      EXPECT_EQ(end.code, c.type);
    }
    EXPECT_TRUE(emu::TraceContains(c.line)) << c.line;
  }
  // A reason text in ResetData reaches the trace.
  CHAR16 reason[] = u"setup saved";
  // The data size is in bytes: 11 characters and the terminator make 12 CHAR16, or 24 bytes. The
  // 16-bit text is then looked for in the trace as narrow text.
  EXPECT_THROW(rs_->ResetSystem(EfiResetCold, EFI_DEVICE_ERROR, sizeof reason, reason), emu::RunEnded);
  EXPECT_TRUE(emu::TraceContains("setup saved"));
}

TEST_F(RuntimeClock, UnsupportedAndCountingMembers) {
  UINT32 first = 0, second = 0;
  ASSERT_EQ(rs_->GetNextHighMonotonicCount(&first), EFI_SUCCESS);
  ASSERT_EQ(rs_->GetNextHighMonotonicCount(&second), EFI_SUCCESS);
  // Only the order is checked, not the step, so the count may start anywhere and rise by any
  // amount.
  EXPECT_GT(second, first);
  EXPECT_EQ(rs_->GetNextHighMonotonicCount(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rs_->SetVirtualAddressMap(0, 0, 0, nullptr), EFI_UNSUPPORTED);
  void *pointer = nullptr;
  EXPECT_EQ(rs_->ConvertPointer(0, &pointer), EFI_UNSUPPORTED);
  EXPECT_EQ(rs_->UpdateCapsule(nullptr, 0, 0), EFI_UNSUPPORTED);
  UINT64 maxSize = 0;
  EFI_RESET_TYPE type = EfiResetCold;
  EXPECT_EQ(rs_->QueryCapsuleCapabilities(nullptr, 0, &maxSize, &type), EFI_UNSUPPORTED);
  // The refused capsule call must still leave a line in the trace, so a run shows that it was
  // attempted.
  EXPECT_TRUE(emu::TraceContains("capsule: UpdateCapsule"));
}

}  // namespace
