// The timed page container: arrow keys through the focus chain wrapping past disabled first and
// last views, the children's navigation notifications wrapping once round (and stopping on a page
// where nothing can take the focus), and the sliding flag over the slide.
#include "gui/Application.h"
#include "gui/controls/TimedPageContainer.h"
#include "platform/KeyActions.h"
#include "tests/gui/controls/ControlFixture.h"

namespace {

// Five children: 0 and 4 inactive (shown, disabled), 1 to 3 focusable.
class TimedPage : public controltest::ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    page_ = Make<CTimedPageContainer>(content_);
    for (int i = 0; i < 5; ++i) {
      CControl *child = Make(page_->GetView());
      child->SetFocusable(1);
      child->SetState(i == 0 || i == 4 ? CONTROL_STATE_INACTIVE : CONTROL_STATE_NORMAL);
      child->UpdateFocusRegistration();
      child->Release();
      children_[i] = child;
    }
  }
  void TearDown() override {
    CApplication::GetInstance()->ClearFocus();
    Drop(page_);
    ControlFixture::TearDown();
  }
  int Focused() {
    for (int i = 0; i < 5; ++i)
      if (children_[i]->mFocused) return i;
    return -1;
  }
  void FocusChild(int Index) { CApplication::GetInstance()->SetFocus(children_[Index]->GetView()); }

  CTimedPageContainer *page_ = nullptr;
  CControl *children_[5] = {};
};

TEST_F(TimedPage, ArrowKeysWrapPastDisabledEnds) {
  struct {
    int from;
    UINT32 action;
    int to;
  } cases[] = {
      {3, KEY_ACTION_RIGHT, 1}, {3, KEY_ACTION_DOWN, 1}, {3, KEY_ACTION_NEXT, 1}, {1, KEY_ACTION_LEFT, 3},
      {1, KEY_ACTION_UP, 3},    {2, KEY_ACTION_RIGHT, 3}, {2, KEY_ACTION_UP, 1},  {2, KEY_ACTION_END, 3},
      {2, KEY_ACTION_HOME, 1},
  };
  for (const auto &c : cases) {
    FocusChild(c.from);
    EXPECT_TRUE(page_->GetView()->HandleCommand(c.action)) << c.from << " " << c.action;
    EXPECT_EQ(Focused(), c.to) << c.from << " " << c.action;
  }
  // A key the page does not use, with no user callback: not handled.
  EXPECT_FALSE(page_->GetView()->HandleCommand(KEY_ACTION_ESCAPE));
}

TEST_F(TimedPage, NotificationsWrapOnceRound) {
  CView *frame = page_->GetView();
  // The focus report makes the child the page's current one.
  FocusChild(3);
  EXPECT_EQ(frame->GetCurrentChild(), children_[3]->GetView());
  frame->DeliverNotification(NOTIFY_RIGHT);  // 4 is disabled: round to 0 (disabled), then 1
  EXPECT_EQ(Focused(), 1);
  frame->DeliverNotification(NOTIFY_UP);  // 0 is disabled: round from the last child
  EXPECT_EQ(Focused(), 3);
  frame->DeliverNotification(NOTIFY_NEXT);
  EXPECT_EQ(Focused(), 1);
  frame->DeliverNotification(NOTIFY_LEFT);
  EXPECT_EQ(Focused(), 3);

  // Nothing left that can take the focus: every direction gives up after one round.
  for (CControl *child : children_) child->SetState(CONTROL_STATE_INACTIVE), child->UpdateFocusRegistration();
  for (UINT32 code : {NOTIFY_LEFT, NOTIFY_RIGHT, NOTIFY_UP, NOTIFY_DOWN, NOTIFY_NEXT}) frame->DeliverNotification(code);
  EXPECT_EQ(frame->GetCurrentChild(), children_[3]->GetView());
}

TEST_F(TimedPage, SlidingFlagFollowsTheSlide) {
  CView *frame = page_->GetView();
  frame->SetX(40), frame->SetWidth(20);
  page_->StartSlide();
  EXPECT_EQ(page_->mSliding, 1);
  RunAnimations(200);
  EXPECT_GT(frame->GetX(), 40);
  EXPECT_EQ(page_->mSliding, 1);
  RunAnimations(300);
  EXPECT_EQ(page_->mSliding, 0);
  EXPECT_EQ(frame->GetX(), 40);
}

}  // namespace
