// The vertical list container and its scroll panel: the thumb and its hit zone, limits that follow
// the content, focus moves that scroll, pages with rows cut by the edges, Home and End, dragging
// the content and the thumb, and rows removed while the list shows them.
#include "gui/controls/VerticalListContainer.h"
#include "platform/KeyActions.h"
#include "tests/gui/controls/ContainerFixture.h"

namespace {

using controltest::CPropertyList;

constexpr int kListX = 10, kListY = 20, kListWidth = 200, kRowHeight = 30;

class ListContainer : public controltest::ContainerFixture {
 protected:
  void SetUp() override { Start(320, 240); }
  void TearDown() override {
    if (list_ != nullptr) Drop(list_);
    ContainerFixture::TearDown();
  }
  // A list of the height holding Rows rows of 30 pixels.
  void Build(int Rows, int Height, const CPropertyList *Style = nullptr) {
    list_ = Make<CVerticalListContainer>(content_);
    CView *frame = list_->GetView();
    frame->SetX(kListX), frame->SetY(kListY), frame->SetWidth(kListWidth), frame->SetHeight(Height);
    if (Style != nullptr) list_->ApplyStyleProperties(Style->Head());
    for (int i = 0; i < Rows; ++i) rows_.push_back(Row(list_->GetInnerView(), kListWidth, kRowHeight));
    Dispatch();
  }
  CView *RowView(int Index) { return rows_[Index]->GetView(); }
  int FocusedRow() {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i] != nullptr && rows_[i]->GetView() == Focused()) return (int)i;
    return -1;
  }
  CView *Content() { return list_->mContent; }
  CScrollPanel *Panel() { return list_->mScrollPanel; }
  void ScrollTo(int Y) {
    Content()->SetY(Y);
    Dispatch();
  }

  CVerticalListContainer *list_ = nullptr;
  std::vector<CControl *> rows_;
};

TEST_F(ListContainer, TheThumbFollowsTheContent) {
  // A content three times the panel's height: a thumb of a third, at the top and at the end.
  Build(9, 90);
  INT32 top = -1, length = -1;
  ASSERT_TRUE(Panel()->GetThumb(&top, &length));
  EXPECT_EQ(length, 30);
  EXPECT_EQ(top, 0);
  ScrollTo(-180);
  ASSERT_TRUE(Panel()->GetThumb(&top, &length));
  EXPECT_EQ(top, 90 - 30);
  // The bar is a white view above the rows, 3 pixels wide, 10 from the right edge.
  CView *thumb = Panel()->mThumbView;
  EXPECT_TRUE(thumb->IsVisible());
  EXPECT_EQ(thumb->GetX(), kListWidth - 10);
  EXPECT_EQ(thumb->GetY(), 60);
  EXPECT_EQ(thumb->GetWidth(), 3);
  EXPECT_EQ(thumb->GetHeight(), 30);
  EXPECT_EQ(Panel()->GetView()->GetLastChild(), thumb);
  Paint();
  int barX = kListX + kListWidth - 10, barY = kListY + 70;
  EXPECT_EQ(Screen(barX, barY), 0xFFFFFFu);
  EXPECT_EQ(Screen(barX + 2, barY), 0xFFFFFFu);
  EXPECT_NE(Screen(barX + 3, barY), 0xFFFFFFu);
  EXPECT_NE(Screen(barX, kListY + 50), 0xFFFFFFu);
}

TEST_F(ListContainer, ContentThatFitsHasNoBarAndTheLimitsFollowGrowth) {
  Build(3, 90);
  INT32 top, length;
  EXPECT_FALSE(Panel()->GetThumb(&top, &length));
  EXPECT_FALSE(Panel()->mThumbView->IsVisible());
  EXPECT_EQ(Panel()->mScroller.mMinY, 0);
  // A row more: the limits and the bar follow through the content's listener alone.
  rows_.push_back(Row(list_->GetInnerView(), kListWidth, kRowHeight));
  Dispatch();
  EXPECT_EQ(Content()->GetHeight(), 120);
  EXPECT_EQ(Panel()->mScroller.mMinY, -30);
  EXPECT_EQ(Panel()->mScroller.mTracker.mMinY, -30);
  EXPECT_EQ(Panel()->mScroller.mMaxY, 0);
  EXPECT_TRUE(Panel()->mThumbView->IsVisible());
  // Up and Down still move the focus in a list that does not scroll.
  rows_.pop_back();
  Content()->RemoveChild(RowView(3));
  Dispatch();
  Focus(RowView(0));
  Command(KEY_ACTION_DOWN);
  EXPECT_EQ(FocusedRow(), 1);
  EXPECT_EQ(Content()->GetY(), 0);
}

// The bar's hit zone is the bar as drawn: pixels width - 10 to width - 8.
TEST_F(ListContainer, ThumbHitZoneAndDrag) {
  Build(12, 100);
  int barX = kListX + kListWidth - 10;
  struct Case {
    int x, y;
    bool onThumb;
  } cases[] = {{barX, kListY + 5, true},        {barX + 2, kListY + 27, true}, {barX + 3, kListY + 5, false},
               {barX - 1, kListY + 5, false},    {barX, kListY + 28, false},    {barX + 1, kListY, true}};
  for (const Case &c : cases) {
    Press(c.x, c.y);
    EXPECT_EQ(Panel()->mScroller.mTracker.mInverted, c.onThumb ? 1 : 0) << c.x << "," << c.y;
    Release(c.x, c.y);
  }
  // Dragging the thumb down scrolls the content up by its height per 456 pixels, and letting go
  // leaves it there.
  Press(barX + 1, kListY + 10);
  MoveTo(barX + 1, kListY + 40, 6);
  EXPECT_EQ(Content()->GetY(), -(360 * 30 / 456));
  Release(barX + 1, kListY + 40);
  Settle();
  EXPECT_EQ(Content()->GetY(), -(360 * 30 / 456));
  // Dragging a row moves the content with the pointer, within the limits.
  ScrollTo(0);
  Press(50, kListY + 80);
  MoveTo(50, kListY + 20, 3);
  EXPECT_EQ(Content()->GetY(), -60);
  MoveTo(50, kListY - 400, 3);
  EXPECT_EQ(Content()->GetY(), 100 - 360);
  Release(50, kListY - 400);
}

TEST_F(ListContainer, FocusMovesScrollTheRowIntoSight) {
  Build(12, 90);
  struct Case {
    int from, startY;
    UINT32 action;
    int to, endY;
  } cases[] = {
      {0, 0, KEY_ACTION_DOWN, 1, 0},            // inside: no scroll
      {2, 0, KEY_ACTION_DOWN, 3, -30},          // below: its bottom to the bottom edge
      {1, -30, KEY_ACTION_UP, 0, 0},            // above: its top to the top edge
      {0, 0, KEY_ACTION_UP, 0, 0},              // Up on the first becomes Home
      {11, -270, KEY_ACTION_DOWN, 11, -270},    // Down on the last becomes End
      {6, -120, KEY_ACTION_UP, 5, -120},
  };
  for (const Case &c : cases) {
    ScrollTo(c.startY);
    Focus(RowView(c.from));
    Command(c.action);
    Settle();
    EXPECT_EQ(FocusedRow(), c.to) << "from " << c.from << " action " << c.action;
    EXPECT_EQ(Content()->GetY(), c.endY) << "from " << c.from << " action " << c.action;
  }
}

TEST_F(ListContainer, TheSpacingIsTheMarginKeptAtTheEdge) {
  CPropertyList style;
  style.U32(347, 4);
  Build(12, 90, &style);
  EXPECT_EQ(RowView(3)->GetY(), 3 * 34);
  Focus(RowView(2));
  Command(KEY_ACTION_DOWN);
  Settle();
  EXPECT_EQ(FocusedRow(), 3);
  EXPECT_EQ(Content()->GetY(), 90 - (3 * 34 + 30) - 4);
}

// Pages of a 100-pixel list of 30-pixel rows (360 in all, so -260 is the end).
TEST_F(ListContainer, PagesWithRowsCutByTheEdges) {
  Build(12, 100);
  struct Case {
    int startY;
    UINT32 action;
    int endY;
    int focus;  // -1: unchanged
  } cases[] = {
      {0, KEY_ACTION_PAGE_DOWN, -90, 4},       // row 3 is cut: it comes to the top
      {-190, KEY_ACTION_PAGE_DOWN, -260, 9},   // row 9 cut, but only 70 are left
      {-260, KEY_ACTION_PAGE_DOWN, -260, -1},  // at the end
      {-280, KEY_ACTION_PAGE_DOWN, -280, -1},  // past the end: never backwards
      {-260, KEY_ACTION_PAGE_UP, -170, 6},     // row 8 cut by the top: it ends at the bottom
      {-20, KEY_ACTION_PAGE_UP, 0, 1},         // no more than is left above
      {0, KEY_ACTION_PAGE_UP, 0, -1},
  };
  for (const Case &c : cases) {
    ScrollTo(c.startY);
    Focus(RowView(5));
    Command(c.action);
    EXPECT_EQ(Content()->GetY(), c.endY) << "from " << c.startY << " action " << c.action;
    EXPECT_EQ(FocusedRow(), c.focus < 0 ? 5 : c.focus) << "from " << c.startY << " action " << c.action;
  }
}

TEST_F(ListContainer, ShortListsDoNotPage) {
  Build(3, 100);
  Focus(RowView(1));
  Command(KEY_ACTION_PAGE_DOWN);
  Command(KEY_ACTION_PAGE_UP);
  EXPECT_EQ(Content()->GetY(), 0);
  EXPECT_EQ(FocusedRow(), 1);
}

TEST_F(ListContainer, HomeEndAndTheHighlightOnlyEnd) {
  CPropertyList style;
  style.U8(366, 1);  // the frame keeps a highlight path
  Build(12, 100, &style);
  ScrollTo(-60);
  Focus(RowView(5));
  Command(KEY_ACTION_END);
  Settle();
  EXPECT_EQ(FocusedRow(), 11);
  EXPECT_EQ(Content()->GetY(), -260);
  Command(KEY_ACTION_HOME);
  Settle();
  EXPECT_EQ(FocusedRow(), 0);
  EXPECT_EQ(Content()->GetY(), 0);
  // Action 25: the last row shows as highlighted, the focus stays.
  Focus(RowView(5));
  list_->HandleCommand(KEY_ACTION_END_HIGHLIGHT);
  Settle();
  EXPECT_EQ(FocusedRow(), 5);
  EXPECT_EQ(list_->GetView()->GetHighlightedView(), RowView(11));
  EXPECT_FALSE(rows_[11]->mFocused);
}

TEST_F(ListContainer, AFocusReportScrollsTheFocusedRowIntoSight) {
  Build(12, 100);
  Focus(RowView(5));
  RowView(5)->SendNotificationUp(NOTIFY_SCROLL_INTO_VIEW);
  EXPECT_EQ(Content()->GetY(), 100 - 180);  // below: down to the bottom edge
  Focus(RowView(1));
  RowView(1)->SendNotificationUp(NOTIFY_SCROLL_INTO_VIEW);
  EXPECT_EQ(Content()->GetY(), -30);  // above: up to the top edge
  RowView(1)->SendNotificationUp(NOTIFY_SCROLL_INTO_VIEW);
  EXPECT_EQ(Content()->GetY(), -30);  // inside: nothing
}

TEST_F(ListContainer, RowsRemovedWhileTheListShowsThem) {
  Build(12, 100);
  Focus(RowView(2));
  Command(KEY_ACTION_PAGE_DOWN);  // row 4 has the focus at -90
  ASSERT_EQ(FocusedRow(), 4);
  Command(KEY_ACTION_DOWN);
  Command(KEY_ACTION_DOWN);  // row 6 sticks out below: an animated scroll starts
  ASSERT_EQ(FocusedRow(), 6);
  ASSERT_TRUE(list_->mMoveAnimator->mRunning);
  Paint();
  // The focused row and its neighbours go while the list scrolls and shows them.
  for (int i = 3; i <= 6; ++i) {
    Content()->RemoveChild(RowView(i));
    rows_[i] = nullptr;
  }
  EXPECT_EQ(Focused(), nullptr);
  EXPECT_EQ(list_->GetView()->GetCurrentChild(), nullptr);
  Settle();
  Paint();
  EXPECT_EQ(Content()->GetHeight(), 8 * kRowHeight);
  EXPECT_EQ(Panel()->mScroller.mMinY, 100 - 8 * kRowHeight);
  Command(KEY_ACTION_DOWN);  // nothing has the focus: nothing moves
  Focus(RowView(7));
  Command(KEY_ACTION_UP);
  Settle();
  EXPECT_EQ(FocusedRow(), 2);
  Command(KEY_ACTION_PAGE_DOWN);
  Command(KEY_ACTION_END);
  Settle();
  Paint();
  EXPECT_EQ(FocusedRow(), 11);
  // The whole list goes in the middle of a scroll.
  Command(KEY_ACTION_HOME);
  Drop(list_);
  list_ = nullptr;
  Settle();
  Paint();
}

}  // namespace
