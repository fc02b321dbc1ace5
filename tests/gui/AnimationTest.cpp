// Animations on the virtual clock: the manager's passes as the main loop runs them, forward,
// reverse, ping-pong, loop, delay, pause, time marks, the easing curves, the 400-entry table, and
// animators that go away while they run.
#include <cmath>
#include <string>

#include "gui/Animation.h"
#include "tests/gui/GuiFixture.h"

namespace {

class Recorder : public CAnimationClient {
 public:
  VOID OnAnimationStarted(UINT32 Tag) override { log += "S"; }
  VOID OnAnimationFinished(UINT32 Tag) override { log += "F"; }
  VOID OnAnimationStep(UINT32 Tag, double Progress) override { steps.push_back(Progress); }
  std::string log;
  std::vector<double> steps;
};

class Animations : public guitest::GuiFixture {
 protected:
  // One main-loop animation step: served only when requested.
  bool Pass() {
    CApplication *app = CApplication::GetInstance();
    if (!app->mAnimationRequest) return false;
    app->mAnimationRequest = 0;
    app->FireCallbacks(CALLBACK_ANIMATION);
    return true;
  }
  CAnimator *Make(UINT32 Duration, Recorder *Client) {
    CAnimator *animator = new CAnimator();
    animator->mDuration = Duration;
    animator->mClient = Client;
    return animator;
  }
};

TEST_F(Animations, TableOfRuns) {
  struct Case {
    const char *name;
    UINT8 loop, pingPong;
    UINT32 reverse, delay;
    std::vector<int> times;  // ms since the start at which a pass runs
    std::vector<double> expected;  // -1: no step in that pass
    const char *log;
    bool stillRunning;
  } cases[] = {
      {"forward", 0, 0, 0, 0, {200, 399, 400, 600}, {0.5, 399 / 400.0, 1.0, -2}, "SF", false},
      {"reverse", 0, 0, 1, 0, {100, 450}, {0.75, 0.0}, "SF", false},
      {"ping-pong", 0, 1, 0, 0, {400, 500, 800}, {1.0, 0.75, 0.0}, "SFF", true},
      {"loop", 1, 0, 0, 0, {100, 400, 500}, {0.25, 1.0, 0.25}, "SF", true},
      {"delay", 0, 0, 0, 100, {50, 300, 500}, {-1, 0.5, 1.0}, "SF", false},
  };
  for (const Case &c : cases) {
    Recorder recorder;
    CAnimator *animator = Make(400, &recorder);
    animator->mLoop = c.loop, animator->mPingPong = c.pingPong, animator->mReverse = c.reverse;
    animator->mDelay = c.delay;
    StartAnimation(animator);
    UINT64 start = animator->mStart;
    ASSERT_GE(animator->mSlot, 0);
    size_t seen = 0;
    for (size_t i = 0; i < c.times.size(); ++i) {
      AdvanceMs(start + c.times[i] - emu::Clock::NowNs() / 1'000'000);
      if (c.expected[i] == -2) {  // finished: no further passes are asked for
        EXPECT_FALSE(Pass()) << c.name;
        continue;
      }
      ASSERT_TRUE(Pass()) << c.name << " at " << c.times[i];
      if (c.expected[i] < 0) {
        EXPECT_EQ(recorder.steps.size(), seen) << c.name << " reported during its delay";
        continue;
      }
      ASSERT_EQ(recorder.steps.size(), seen + 1) << c.name << " at " << c.times[i];
      EXPECT_NEAR(recorder.steps[seen], c.expected[i], 1e-9) << c.name << " at " << c.times[i];
      ++seen;
    }
    EXPECT_EQ(recorder.log, c.log) << c.name;
    EXPECT_EQ(animator->mRunning != 0, c.stillRunning) << c.name;
    delete animator;  // leaves the manager's table
    Pass();
  }
}

TEST_F(Animations, EasingIsAppliedToWhatTheClientSees) {
  EXPECT_DOUBLE_EQ(EaseOutQuad(0.5), 0.75);
  EXPECT_DOUBLE_EQ(EaseInCubic(0.5), 0.125);
  EXPECT_DOUBLE_EQ(EaseLinear(0.3), 0.3);
  Recorder recorder;
  CAnimator *animator = Make(100, &recorder);
  animator->mEasing = EaseOutQuad;
  StartAnimation(animator);
  AdvanceMs(50);
  Pass();
  ASSERT_EQ(recorder.steps.size(), 1u);
  EXPECT_DOUBLE_EQ(recorder.steps[0], 0.75);
  EXPECT_DOUBLE_EQ(animator->mProgress, 0.5);  // the record keeps the raw progress
  delete animator;
}

TEST_F(Animations, PausedAnimationsResumeWhereTheyStopped) {
  Recorder recorder;
  CAnimator *animator = Make(400, &recorder);
  StartAnimation(animator);
  AdvanceMs(100);
  Pass();
  animator->mRunning = 0;  // paused by its owner
  CApplication::GetInstance()->mAnimationRequest = 1;
  Pass();  // the manager notes the pause
  AdvanceMs(1000);
  animator->mRunning = 1;
  CApplication::GetInstance()->mAnimationRequest = 1;
  AdvanceMs(100);
  Pass();
  // The manager counts the pause from the pass that saw it stopped to the pass that sees it run
  // again: it goes on from 100 of 400.
  EXPECT_NEAR(recorder.steps.back(), 0.25, 1e-9);
  AdvanceMs(100);
  Pass();
  EXPECT_NEAR(recorder.steps.back(), 0.5, 1e-9);
  delete animator;
}

class MarkListener : public CAnimator {
 public:
  VOID OnTimeMark(CAnimator *Record, UINT32 Mark) override { marks.push_back(Mark); }
  std::vector<UINT32> marks;
};

TEST_F(Animations, TimeMarksFireOnceWhenReached) {
  MarkListener *animator = new MarkListener();
  animator->mDuration = 400;
  animator->mTimeMarks[0] = 100;
  animator->mTimeMarks[3] = 250;
  StartAnimation(animator);
  AdvanceMs(50);
  Pass();
  EXPECT_TRUE(animator->marks.empty());
  AdvanceMs(100);
  Pass();
  AdvanceMs(200);
  Pass();
  AdvanceMs(10);
  Pass();
  EXPECT_EQ(animator->marks, (std::vector<UINT32>{0, 3}));
  delete animator;
}

TEST_F(Animations, TheTableHasFourHundredEntries) {
  Recorder recorder;
  CAnimator *animators[ANIMATION_SLOTS + 1];
  for (int i = 0; i < ANIMATION_SLOTS + 1; ++i) {
    animators[i] = Make(100, &recorder);
    StartAnimation(animators[i]);
  }
  EXPECT_EQ(animators[ANIMATION_SLOTS - 1]->mSlot, ANIMATION_SLOTS - 1);
  EXPECT_EQ(animators[ANIMATION_SLOTS]->mSlot, -1);  // never advances
  // Started again, an animator keeps its entry and restarts its time.
  AdvanceMs(30);
  StartAnimation(animators[7]);
  EXPECT_EQ(animators[7]->mSlot, 7);
  EXPECT_EQ(animators[7]->mStart, emu::Clock::NowNs() / 1'000'000);
  recorder.steps.clear();
  AdvanceMs(10);
  Pass();
  EXPECT_EQ(recorder.steps.size(), (size_t)ANIMATION_SLOTS);
  // A freed entry is taken by the next start.
  delete animators[3];
  StartAnimation(animators[ANIMATION_SLOTS]);
  EXPECT_EQ(animators[ANIMATION_SLOTS]->mSlot, 3);
  for (int i = 0; i < ANIMATION_SLOTS + 1; ++i)
    if (i != 3) delete animators[i];
}

// An owner that goes away in the middle of its own animation's report.
class SelfDestroying : public CAnimationClient {
 public:
  VOID OnAnimationStep(UINT32 Tag, double Progress) override {
    delete animator;
    animator = nullptr;
  }
  CAnimator *animator = nullptr;
};

TEST_F(Animations, AnAnimatorDeletedDuringItsStepIsLeftAlone) {
  SelfDestroying owner;
  owner.animator = new CAnimator();
  owner.animator->mDuration = 100;
  owner.animator->mClient = &owner;
  Recorder recorder;
  CAnimator *other = Make(100, &recorder);
  StartAnimation(owner.animator);
  StartAnimation(other);
  AdvanceMs(10);
  Pass();  // ASan: the freed record is not touched
  EXPECT_EQ(owner.animator, nullptr);
  EXPECT_EQ(recorder.steps.size(), 1u);
  delete other;
}

}  // namespace
