// Page containers: slides and fades on the virtual clock, the periodic timer, their attributes.
#include "gui/controls/PageContainer.h"
#include "tests/gui/controls/ControlFixture.h"

namespace {

using controltest::CPropertyList;
using controltest::gReports;

class PageContainer : public controltest::ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    gDelayedCommitAllowed = 1;
    page_ = Make<CPageContainer>(content_);
    page_->GetView()->SetX(100), page_->GetView()->SetWidth(824), page_->GetView()->SetHeight(40);
  }
  void TearDown() override {
    if (page_ != nullptr) Drop(page_);
    ControlFixture::TearDown();
  }
  CPageContainer *page_ = nullptr;
};

TEST_F(PageContainer, SlidesInFromTheRightToItsFirstHome) {
  CView *view = page_->GetView();
  page_->StartSlide();
  EXPECT_EQ(gDelayedCommitAllowed, 0);
  RunAnimations(10);
  EXPECT_NEAR(view->GetX(), 924, 1);  // starts a frame's width to the right
  RunAnimations(190);
  // Cubic ease-in: half the time covers an eighth of the way.
  EXPECT_NEAR(view->GetX(), 924 - 824 / 8, 4);
  EXPECT_EQ(gDelayedCommitAllowed, 0);
  RunAnimations(220);
  EXPECT_EQ(view->GetX(), 100);
  EXPECT_EQ(gDelayedCommitAllowed, 1);

  // Moved elsewhere since: the next slide still ends at the first home.
  view->SetX(300), view->SetY(7);
  page_->StartSlide();
  EXPECT_EQ(page_->mSlideStartX, 924);
  RunAnimations(420);
  EXPECT_EQ(view->GetX(), 100);
  EXPECT_EQ(view->GetY(), 0);
}

TEST_F(PageContainer, FadesOutAndEndsHiddenAtFullAlpha) {
  CView *view = page_->GetView();
  view->SetVisible(0);
  page_->mFade = 1;
  page_->StartSlide();
  EXPECT_TRUE(view->IsVisible());
  RunAnimations(200);
  EXPECT_NEAR(view->GetAlpha(), 255 * (1 - 0.125), 4);
  EXPECT_EQ(view->GetX(), 100);  // a fade does not move
  RunAnimations(220);
  EXPECT_FALSE(view->IsVisible());
  EXPECT_EQ(view->GetAlpha(), 255);
  EXPECT_EQ(page_->mFade, 0);
  EXPECT_EQ(gDelayedCommitAllowed, 1);
}

TEST_F(PageContainer, ASlideThatCannotRunEndsAtOnce) {
  // Every entry of the animation manager taken by an idle animator.
  CAnimationManager *manager = CAnimationManager::GetInstance();
  std::vector<CAnimator *> fillers;
  for (INT32 i = 0; i < ANIMATION_SLOTS; ++i) {
    if (manager->mRecords[i] != nullptr) continue;
    fillers.push_back(manager->mRecords[i] = new CAnimator());
    fillers.back()->mSlot = i;  // so that its destructor frees the entry
  }
  page_->GetView()->SetX(250);
  page_->StartSlide();
  EXPECT_EQ(gDelayedCommitAllowed, 1);
  EXPECT_EQ(page_->GetView()->GetX(), 250);
  EXPECT_EQ(page_->mSlideAnimator->mRunning, 0);
  for (CAnimator *filler : fillers) delete filler;
}

TEST_F(PageContainer, TakenDownInTheMiddleOfASlide) {
  page_->StartSlide();
  RunAnimations(100);
  Drop(page_);
  page_ = nullptr;
  EXPECT_EQ(gDelayedCommitAllowed, 1);
  RunAnimations(400);  // nothing of the page is stepped any more
  for (CAnimator *record : CAnimationManager::GetInstance()->mRecords) EXPECT_EQ(record, nullptr);
}

TEST_F(PageContainer, TimerTicksAndAttributes) {
  page_->SetUserData(7);
  page_->SetCallback(controltest::RecordReport);
  CTimerManager *timers = CTimerManager::GetInstance();
  // Period 5 (one byte, as the style sheets give it), applied twice: one timer, every 500 ms.
  CPropertyList list;
  list.U8(354, 5).U8(353, 3).U8(405, 0);
  page_->ApplyStyleProperties(list.Head());
  page_->ApplyStyleProperties(list.Head());
  EXPECT_EQ(page_->mNavigationMode, 3u);
  EXPECT_TRUE(page_->GetView()->GetClipChildren());
  EXPECT_TRUE(page_->GetContentView()->GetClipChildren());
  for (int tick = 0; tick < 10; ++tick) timers->OnPeriodicTick();
  ASSERT_EQ(gReports.size(), 2u);
  EXPECT_EQ(gReports[0].Event, (UINT32)CONTROL_EVENT_TIMER_TICK);
  EXPECT_EQ(gReports[0].UserData, 7u);
  int active = 0;
  for (const OBJECT_TIMER &timer : timers->mObjectTimers) active += timer.Active;
  EXPECT_EQ(active, 1);

  // A view timer's tick carries its parameter.
  page_->GetView()->OnTimer(4);
  ASSERT_EQ(gReports.size(), 3u);
  EXPECT_EQ(gReports[2].Argument.SubCode, 4);

  // A period of 0 registers nothing and drops the timer held; after the page goes no tick comes.
  CPropertyList none;
  none.U8(354, 0);
  page_->ApplyStyleProperties(none.Head());
  EXPECT_EQ(page_->mTimer, TIMER_ID_NONE);
  page_->ApplyStyleProperties(list.Head());
  Drop(page_);
  page_ = nullptr;
  for (int tick = 0; tick < 10; ++tick) timers->OnPeriodicTick();
  EXPECT_EQ(gReports.size(), 3u);
  for (const OBJECT_TIMER &timer : timers->mObjectTimers) EXPECT_EQ(timer.Active, 0);
}

TEST_F(PageContainer, ClassRecordsAndInnerView) {
  CTarqSetupPageContainer *setup = Make<CTarqSetupPageContainer>(content_);
  EXPECT_TRUE(page_->IsKindOf(&gPageContainerClass));
  EXPECT_TRUE(setup->IsKindOf(&gTarqSetupPageContainerClass));
  EXPECT_FALSE(setup->IsKindOf(&gPageContainerClass));
  EXPECT_EQ(page_->GetInnerView(), page_->GetView());
  EXPECT_EQ(page_->mNavigationMode, (UINT32)PAGE_NAVIGATE_LEAVE);
  EXPECT_EQ(page_->mSlideAnimator->mDuration, 400u);
  Drop(setup);
}

}  // namespace
