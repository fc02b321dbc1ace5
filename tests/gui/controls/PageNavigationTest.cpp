// Page containers moving the focus: the navigation modes over children that are hidden, disabled
// or nested, the wrap under the root widget, commands through the focus chain, and the setup page
// container's list hand-off and focus reports.
#include "gui/Application.h"
#include "gui/controls/PageContainer.h"
#include "platform/KeyActions.h"
#include "tests/gui/controls/ControlFixture.h"

namespace {

using controltest::CPropertyList;
using controltest::CRecorder;
using controltest::gReports;
using controltest::MakeRecorderView;

// Five children: 0 focusable, 1 hidden, 2 focusable, 3 inactive (disabled), 4 focusable.
class PageNavigation : public controltest::ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    container_ = MakeRecorderView(content_, &recorder_);
    page_ = Build(container_);
  }
  void TearDown() override {
    CApplication::GetInstance()->ClearFocus();
    Drop(page_);
    content_->RemoveChild(container_);
    ControlFixture::TearDown();
  }
  CPageContainer *Build(CView *Parent) {
    CPageContainer *page = Make<CPageContainer>(Parent);
    for (int i = 0; i < 5; ++i) {
      CControl *child = Make(page->GetView());
      child->SetFocusable(1);
      child->SetUserData(100 + i);
      child->SetState(i == 1 ? CONTROL_STATE_HIDDEN : i == 3 ? CONTROL_STATE_INACTIVE : CONTROL_STATE_NORMAL);
      child->UpdateFocusRegistration();
      child->Release();  // the page's view holds it
      children_[i] = child;
    }
    return page;
  }
  // The index of the child that has the focus, or -1.
  int Focused() {
    for (int i = 0; i < 5; ++i)
      if (children_[i] != nullptr && children_[i]->mFocused) return i;
    return -1;
  }
  void FocusChild(int Index) { CApplication::GetInstance()->SetFocus(children_[Index]->GetView()); }

  CRecorder *recorder_ = nullptr;
  CView *container_ = nullptr;
  CPageContainer *page_ = nullptr;
  CControl *children_[5] = {};
};

// What a notification from the focused child leads to.
enum OUTCOME { MOVED, SENT_UP, DROPPED };

TEST_F(PageNavigation, ModesTable) {
  struct Case {
    UINT32 mode;
    int from;
    UINT32 action;  // the child's command, which it sends up as a notification
    OUTCOME outcome;
    int to;
  } cases[] = {
      {1, 2, KEY_ACTION_DOWN, MOVED, 4},      {1, 4, KEY_ACTION_DOWN, SENT_UP, 4},  {1, 0, KEY_ACTION_UP, SENT_UP, 0},
      {1, 2, KEY_ACTION_UP, MOVED, 0},        {1, 4, KEY_ACTION_UP, MOVED, 2},      {1, 2, KEY_ACTION_LEFT, MOVED, 0},
      {1, 2, KEY_ACTION_RIGHT, MOVED, 4},     {1, 2, KEY_ACTION_NEXT, SENT_UP, 2},  {1, 2, KEY_ACTION_PAGE_DOWN, DROPPED, 2},
      {0, 4, KEY_ACTION_DOWN, MOVED, 0},      {0, 0, KEY_ACTION_UP, MOVED, 4},      {0, 4, KEY_ACTION_RIGHT, MOVED, 0},
      {3, 2, KEY_ACTION_UP, DROPPED, 2},      {3, 2, KEY_ACTION_DOWN, SENT_UP, 2},  {3, 4, KEY_ACTION_RIGHT, MOVED, 0},
      {4, 2, KEY_ACTION_UP, SENT_UP, 2},      {4, 2, KEY_ACTION_DOWN, DROPPED, 2},  {4, 0, KEY_ACTION_LEFT, MOVED, 4},
      {5, 2, KEY_ACTION_UP, SENT_UP, 2},      {5, 2, KEY_ACTION_DOWN, SENT_UP, 2},  {5, 4, KEY_ACTION_RIGHT, MOVED, 0},
      {6, 2, KEY_ACTION_UP, DROPPED, 2},      {6, 2, KEY_ACTION_RIGHT, MOVED, 4},   {6, 4, KEY_ACTION_RIGHT, DROPPED, 4},
      {6, 0, KEY_ACTION_LEFT, DROPPED, 0},    {7, 2, KEY_ACTION_DOWN, SENT_UP, 2},  {7, 2, KEY_ACTION_PAGE_DOWN, SENT_UP, 2},
      {2, 2, KEY_ACTION_UP, DROPPED, 2},      {2, 2, KEY_ACTION_RIGHT, MOVED, 4},   {2, 4, KEY_ACTION_RIGHT, SENT_UP, 4},
      {2, 0, KEY_ACTION_LEFT, SENT_UP, 0},    {2, 4, KEY_ACTION_NEXT, MOVED, 0},    {2, 2, KEY_ACTION_NEXT, MOVED, 4},
      {9, 4, KEY_ACTION_NEXT, MOVED, 0},      {9, 2, KEY_ACTION_DOWN, DROPPED, 2},  {9, 0, KEY_ACTION_RIGHT, MOVED, 2},
  };
  for (const Case &c : cases) {
    page_->mNavigationMode = c.mode;
    FocusChild(c.from);
    ASSERT_EQ(Focused(), c.from);
    recorder_->mNotifications.clear();
    children_[c.from]->GetView()->HandleCommand(c.action);
    std::vector<UINT32> &up = recorder_->mNotifications;
    bool sentUp = false;
    for (UINT32 code : up) sentUp |= code != NOTIFY_FOCUS_GAINED && code != NOTIFY_FOCUS_LOST;
    EXPECT_EQ(Focused(), c.to) << "mode " << c.mode << " from " << c.from << " action " << c.action;
    EXPECT_EQ(sentUp, c.outcome == SENT_UP) << "mode " << c.mode << " from " << c.from << " action " << c.action;
  }
}

TEST_F(PageNavigation, UnderTheRootWidgetEveryTwoWayModeWraps) {
  CPageContainer *top = Build(content_);
  for (UINT32 mode : {0u, 1u, 3u, 4u, 5u, 6u}) {
    top->mNavigationMode = mode;
    FocusChild(4);
    children_[4]->GetView()->HandleCommand(KEY_ACTION_RIGHT);
    EXPECT_EQ(Focused(), 0) << "mode " << mode;
  }
  CApplication::GetInstance()->ClearFocus();
  Drop(top);
}

TEST_F(PageNavigation, FocusReportsAndAnchors) {
  CPropertyList tracks;
  tracks.U8(366, 1);
  page_->ApplyStyleProperties(tracks.Head());
  FocusChild(2);
  EXPECT_EQ(page_->GetView()->GetCurrentChild(), children_[2]->GetView());
  EXPECT_EQ(gLastFocusedView, page_->GetView());
  EXPECT_EQ(page_->GetView()->GetHighlightedView(), children_[2]->GetView());
  ASSERT_FALSE(recorder_->mNotifications.empty());
  EXPECT_EQ(recorder_->mNotifications.back(), (UINT32)NOTIFY_FOCUS_GAINED);
  // A removed anchor is forgotten.
  CView *anchor = children_[2]->GetView();
  page_->GetView()->RemoveChild(anchor);
  children_[2] = nullptr;
  EXPECT_EQ(page_->GetView()->GetCurrentChild(), nullptr);
  // Without an anchor the scans start at the ends.
  children_[4]->GetView()->SendNotificationUp(NOTIFY_DOWN);
  EXPECT_EQ(Focused(), 0);
}

// An item A, a nested page with items N1 and N2, an item B: moves enter the nested page at its
// near end and leave it for the outer page's next item.
TEST_F(PageNavigation, NestedPagesHandOverAtTheirEnds) {
  CPageContainer *outer = Make<CPageContainer>(container_);
  auto item = [](CView *Parent) {
    CControl *control = CreateFrameWidget<CControl>(Parent);
    control->SetFocusable(1);
    control->SetState(CONTROL_STATE_NORMAL);  // enables the frame view
    control->UpdateFocusRegistration();
    control->Release();
    return control->GetView();
  };
  CView *a = item(outer->GetView());
  CPageContainer *nested = Make<CPageContainer>(outer->GetView());
  nested->Release();
  CView *n1 = item(nested->GetView()), *n2 = item(nested->GetView());
  CView *b = item(outer->GetView());
  CApplication *app = CApplication::GetInstance();
  auto focused = [&]() {
    for (CView *v : {a, n1, n2, b})
      if (v->GetDelegate()->AsControl()->mFocused) return v;
    return (CView *)nullptr;
  };
  app->SetFocus(b);
  b->HandleCommand(KEY_ACTION_UP);
  EXPECT_EQ(focused(), n2);  // the last focusable view inside the nested page
  n2->HandleCommand(KEY_ACTION_UP);
  EXPECT_EQ(focused(), n1);
  n1->HandleCommand(KEY_ACTION_UP);  // the nested page's end: up to the outer page
  EXPECT_EQ(focused(), a);
  a->HandleCommand(KEY_ACTION_DOWN);
  EXPECT_EQ(focused(), n1);
  n1->HandleCommand(KEY_ACTION_DOWN);
  n2->HandleCommand(KEY_ACTION_DOWN);
  EXPECT_EQ(focused(), b);
  app->ClearFocus();
  Drop(outer);
}

// A child reports from inside a plain view of the page: the scans go on from that view.
TEST_F(PageNavigation, AnItemInsideAPlainViewStandsForThatView) {
  CView *plain = new CView(page_->GetView());
  page_->GetView()->MoveChildToBack(plain);  // plain, 0, 1, 2, 3, 4
  CControl *inner = Make(plain);
  inner->SetFocusable(1);
  inner->SetState(CONTROL_STATE_NORMAL);
  inner->UpdateFocusRegistration();
  CApplication::GetInstance()->SetFocus(inner->GetView());
  EXPECT_EQ(page_->GetView()->GetCurrentChild(), inner->GetView());
  inner->GetView()->HandleCommand(KEY_ACTION_DOWN);
  EXPECT_EQ(Focused(), 0);
  EXPECT_TRUE(recorder_->mNotifications.empty() || recorder_->mNotifications.back() == NOTIFY_FOCUS_GAINED);
  CApplication::GetInstance()->ClearFocus();
  Drop(inner);
}

TEST_F(PageNavigation, CommandsThroughTheFocusChain) {
  CPageContainer *page = page_;
  page->SetUserData(5);
  page->SetCallback(controltest::RecordReport);
  CView *view = page->GetView();
  FocusChild(0);
  EXPECT_TRUE(view->HandleCommand(KEY_ACTION_LEFT));  // no previous: the last enabled
  EXPECT_EQ(Focused(), 4);
  EXPECT_TRUE(view->HandleCommand(KEY_ACTION_RIGHT));  // no next: the first enabled
  EXPECT_EQ(Focused(), 0);
  EXPECT_TRUE(view->HandleCommand(KEY_ACTION_DOWN));
  EXPECT_EQ(Focused(), 2);
  EXPECT_TRUE(view->HandleCommand(KEY_ACTION_END));
  EXPECT_EQ(Focused(), 4);
  EXPECT_TRUE(view->HandleCommand(KEY_ACTION_HOME));
  EXPECT_EQ(Focused(), 0);
  // Other actions go to the user callback, whose result byte answers.
  controltest::gReportResult = 1;
  EXPECT_TRUE(view->HandleCommand(KEY_ACTION_SELECT));
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0].Event, (UINT32)KEY_ACTION_SELECT);
  controltest::gReportResult = 0;
  EXPECT_FALSE(view->HandleCommand(KEY_ACTION_ESCAPE));
  page->SetCallback(nullptr);
  EXPECT_FALSE(view->HandleCommand(KEY_ACTION_ESCAPE));
}

// A widget that records commands, with the horizontal list's class record.
class CListProbe : public CWidget {
 public:
  CListProbe() { SetClassRecord(&gHorizontalListContainerClass); }
  BOOLEAN HandleCommand(UINT32 Command) override {
    mCommands.push_back(Command);
    return TRUE;
  }
  std::vector<UINT32> mCommands;
};

TEST_F(PageNavigation, SetupPageContainerHandsSidewaysToItsListAndReportsTheItem) {
  CTarqSetupPageContainer *setup = Make<CTarqSetupPageContainer>(container_);
  setup->SetUserData(9);
  setup->SetCallback(controltest::RecordReport);
  // Without a list child, left and right are ignored.
  CPageContainer *inner = Make<CPageContainer>(setup->GetView());
  CControl *item = Make(inner->GetView());
  item->SetFocusable(1);
  item->SetUserData(0xABC);
  item->UpdateFocusRegistration();
  item->GetView()->HandleCommand(KEY_ACTION_LEFT);
  EXPECT_TRUE(recorder_->mNotifications.empty());
  CView *listView = new CView(setup->GetView());
  CListProbe *list = new CListProbe();
  listView->SetDelegate(list);
  list->Release();
  item->GetView()->HandleCommand(KEY_ACTION_RIGHT);
  item->GetView()->HandleCommand(KEY_ACTION_LEFT);
  EXPECT_EQ(list->mCommands, (std::vector<UINT32>{KEY_ACTION_RIGHT, KEY_ACTION_LEFT}));
  EXPECT_FALSE(setup->GetView()->HandleCommand(KEY_ACTION_UP));

  // The focus on an item inside a nested page: event 30 with that item's user data.
  CApplication::GetInstance()->SetFocus(item->GetView());
  ASSERT_FALSE(gReports.empty());
  EXPECT_EQ(gReports.back().Event, (UINT32)CONTROL_EVENT_ITEM_FOCUSED);
  EXPECT_EQ(gReports.back().Argument.Item, 0xABCu);
  EXPECT_EQ(gReports.back().UserData, 9u);
  CApplication::GetInstance()->ClearFocus();
  Drop(item);
  Drop(inner);
  Drop(setup);
}

}  // namespace
