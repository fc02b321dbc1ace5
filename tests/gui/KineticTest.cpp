// Drag and resize trackers and the kinetic scroller, driven as the application would drive them:
// pointer positions on the virtual clock, moves through the pointer-listener entry.
#include "gui/KineticScroller.h"
#include "tests/gui/GuiFixture.h"

namespace {

class Kinetic : public guitest::GuiFixture {
 protected:
  void SetUp() override {
    Start(64, 48);
    app_ = CApplication::GetInstance();
    target_ = new CView(content_);
    target_->SetWidth(40), target_->SetHeight(400);
  }
  void TearDown() override {
    content_->RemoveChild(target_);
    GuiFixture::TearDown();
  }
  void PointerAt(int X, int Y) { app_->mPointerX = (UINT32)X, app_->mPointerY = (UINT32)Y; }
  // Moves the pointer Steps times by (Dx, Dy) every 10 ms, through whatever listener the tracker
  // registered, as the application's move events do.
  void Drag(int Steps, int Dx, int Dy) {
    for (int i = 0; i < Steps; ++i) {
      AdvanceMs(10);
      PointerAt((int)app_->mPointerX + Dx, (int)app_->mPointerY + Dy);
      for (CPointerListener *listener : app_->mPointerListeners)
        if (listener != nullptr) listener->OnPointerMove(app_->mPointerX, app_->mPointerY, 0);
    }
  }
  void RunAnimation() {
    for (int i = 0; i < 1000 && app_->mAnimationRequest; ++i) {
      AdvanceMs(16);
      app_->mAnimationRequest = 0;
      app_->FireCallbacks(CALLBACK_ANIMATION);
    }
  }
  CApplication *app_ = nullptr;
  CView *target_ = nullptr;
};

TEST_F(Kinetic, GlideTable) {
  struct Case {
    int startY, step;  // content position, pixels per 10 ms move (the speed over 100)
    int glide;         // expected end minus the position at the release
    UINT32 durationMs;
  } cases[] = {
      {0, 14, 700, 1000},     // 1400 px/s: 1 s to stop, 700 px further
      {0, 2, 14, 500},        // 200 px/s: its own 0.143 s for the end, at least 0.5 s of glide
      {-300, -14, -700, 1000},  // scrolled content flung the other way
      {-300, -2, -14, 500},
      {-300, 14, 700, 1000},
  };
  for (const Case &c : cases) {
    CKineticScroller scroller(TRACK_VERTICAL);
    scroller.mTarget = target_;
    target_->SetY(c.startY);
    PointerAt(20, 24);
    scroller.Start();
    Drag(6, 0, c.step);
    INT32 released = target_->GetY();
    EXPECT_EQ(released, c.startY + 6 * c.step);  // the target followed the pointer
    scroller.Flick();
    EXPECT_DOUBLE_EQ(scroller.mTracker.mSpeedY, c.step * 100.0);
    EXPECT_EQ(scroller.mEndY, released + c.glide) << c.step;
    EXPECT_EQ(scroller.mAnimator.mDuration, c.durationMs) << c.step;
    RunAnimation();
    EXPECT_EQ(target_->GetY(), released + c.glide) << c.step;
  }
}

TEST_F(Kinetic, NoSpeedNoGlide) {
  CKineticScroller scroller(TRACK_VERTICAL);
  scroller.mTarget = target_;
  PointerAt(20, 24);
  scroller.Start();
  Drag(6, 5, 0);  // sideways only: no speed on the moving axis
  scroller.Flick();
  EXPECT_EQ(scroller.mAnimator.mRunning, 0);
  // A fast drag of 8 pixels in all is a tap: no speed.
  PointerAt(20, 24);
  scroller.Start();
  Drag(8, 0, 1);
  scroller.Flick();
  EXPECT_EQ(scroller.mTracker.mSpeedY, 0.0);
  EXPECT_EQ(scroller.mAnimator.mRunning, 0);
}

TEST_F(Kinetic, SnapTable) {
  struct Case {
    int value, step, expected;
  } cases[] = {
      {95, 40, 80},    {-195, 40, -200}, {95, -40, 80}, {-195, -40, -200}, {20, 40, 40},
      {-20, 40, 0},    {-21, 40, -40},   {7, 0, 7},     {0, 40, 0},        {119, 40, 120},
  };
  for (const Case &c : cases) EXPECT_EQ(SnapToStep(c.value, c.step), c.expected) << c.value << " by " << c.step;

  // A glide ends on the step.
  CKineticScroller scroller(TRACK_VERTICAL);
  scroller.mTarget = target_;
  scroller.mSnapStepY = 40;
  target_->SetY(-300);
  PointerAt(20, 24);
  scroller.Start();
  Drag(6, 0, -14);
  scroller.Flick();
  EXPECT_EQ(scroller.mEndY % 40, 0);
  RunAnimation();
  EXPECT_EQ(target_->GetY(), scroller.mEndY);
}

TEST_F(Kinetic, LimitsClampOnlyWhereSet) {
  CDragTracker tracker;
  tracker.mTarget = target_;
  target_->SetX(0), target_->SetY(0);
  PointerAt(10, 10);
  tracker.OnPress();
  tracker.OnMove(-90, 300);  // no limits: anywhere
  EXPECT_EQ(target_->GetX(), -100);
  EXPECT_EQ(target_->GetY(), 290);
  tracker.mMinX = -20, tracker.mMaxY = 50;
  tracker.OnMove(-90, 300);
  EXPECT_EQ(target_->GetX(), -20);
  EXPECT_EQ(target_->GetY(), 50);
  tracker.mMode = TRACK_HORIZONTAL;
  tracker.OnMove(15, 20);
  EXPECT_EQ(target_->GetX(), 5);
  EXPECT_EQ(target_->GetY(), 50);  // untouched in horizontal mode
  tracker.OnRelease();
  tracker.OnMove(30, 30);  // inactive
  EXPECT_EQ(target_->GetX(), 5);
}

TEST_F(Kinetic, APressWhileActiveKeepsItsEntry) {
  CDragTracker tracker;
  tracker.mTarget = target_;
  PointerAt(0, 0);
  tracker.OnPress();
  INT32 entry = tracker.mListenerEntry;
  ASSERT_GE(entry, 0);
  tracker.OnPress();  // the release was lost
  EXPECT_EQ(tracker.mListenerEntry, entry);
  int taken = 0;
  for (CPointerListener *listener : app_->mPointerListeners) taken += listener == &tracker;
  EXPECT_EQ(taken, 1);
  // An entry emptied by someone else (a cancelled press) is not cleared again on release.
  app_->mPointerListeners[entry] = nullptr;
  CDragTracker other;
  other.mTarget = target_;
  other.OnPress();
  EXPECT_EQ(other.mListenerEntry, entry);
  tracker.OnRelease();
  EXPECT_EQ(app_->mPointerListeners[entry], &other);
  other.OnRelease();
  EXPECT_EQ(app_->mPointerListeners[entry], nullptr);
}

TEST_F(Kinetic, SpeedIsMeasuredFromThePress) {
  CKineticScroller scroller(TRACK_VERTICAL);
  scroller.mTarget = target_;
  PointerAt(20, 24);
  scroller.Start();
  Drag(6, 0, 14);
  scroller.Flick();
  RunAnimation();
  AdvanceMs(5000);  // a long pause before the next drag
  scroller.Start();
  Drag(5, 0, -14);  // five samples: the first one, measured from the press, counts
  scroller.Flick();
  EXPECT_DOUBLE_EQ(scroller.mTracker.mSpeedY, -1400.0);
}

TEST_F(Kinetic, ResizeTrackerClampsToItsLimits) {
  CResizeTracker tracker;
  tracker.mTarget = target_;
  target_->SetWidth(100), target_->SetHeight(50);
  tracker.mMinWidth = 60, tracker.mMaxHeight = 80;
  PointerAt(100, 100);
  tracker.OnPress();
  tracker.OnMove(50, 200);
  EXPECT_EQ(target_->GetWidth(), 60);
  EXPECT_EQ(target_->GetHeight(), 80);
  tracker.OnMove(130, 90);
  EXPECT_EQ(target_->GetWidth(), 130);
  EXPECT_EQ(target_->GetHeight(), 40);
  tracker.OnRelease();
  EXPECT_EQ(tracker.mListenerEntry, -1);
}

}  // namespace
