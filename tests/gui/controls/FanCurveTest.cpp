// The fan-curve editor: five handles placed from the block's manual curve, the x and y
// constraints as handles are dragged (by the pointer and by setting positions), the tooltip with
// its scales and its room at the screen's edges, the end of a drag, commit and revert through the
// block, the mode switch, and a point layout that takes no more handles than its table holds.
#include <cstring>

#include "gui/Bubble.h"
#include "gui/RootWidget.h"
#include "gui/controls/FanCurveContainer.h"
#include "tests/gui/controls/ContainerFixture.h"

namespace {

using controltest::CPropertyList;
using controltest::gReports;

constexpr int kX = 10, kY = 10, kHandle = 10;
constexpr int kGraphWidth = FAN_GRAPH_WIDTH + kHandle, kGraphHeight = FAN_GRAPH_HEIGHT + kHandle;
// The manual curve of the fixture's block.
constexpr INT32 kCurveX[5] = {0, 100, 200, 300, 485}, kCurveY[5] = {236, 180, 120, 60, 0};

class FanCurve : public controltest::ContainerFixture {
 protected:
  void SetUp() override {
    Start(640, 400);
    editor_ = Make<CFanCurveContainer>(content_);
    CView *frame = editor_->GetView();
    frame->SetX(kX), frame->SetY(kY), frame->SetWidth(kGraphWidth), frame->SetHeight(kGraphHeight);
    graph_ = editor_->GetInnerView();
    graph_->SetWidth(kGraphWidth), graph_->SetHeight(kGraphHeight);
    memset(block_, 0, sizeof block_);
    CURVE_POINTS manual;
    memcpy(manual.X, kCurveX, sizeof manual.X), memcpy(manual.Y, kCurveY, sizeof manual.Y);
    WriteCurve(block_, CURVE_MANUAL, &manual);
    block_[CURVE_BLOCK_FIRST_POINT_LOW] = 1;
    WriteBlockWord(block_, CURVE_BLOCK_WORD2, 77);
    const void *address = block_;
    CPropertyList style;
    style.Add(361, &address, sizeof address);
    editor_->ApplyStyleProperties(style.Head());
    editor_->SetUserData(5);
    editor_->SetCallback(controltest::RecordReport);
    // As the front end builds the page: five handle controls, the mode, then the positions.
    for (int i = 0; i < 5; ++i) {
      CControl *handle = Make(graph_);
      handle->GetView()->SetWidth(kHandle), handle->GetView()->SetHeight(kHandle);
      handle->Release();
      handles_[i] = handle->GetView();
    }
    editor_->SetMode(FAN_MODE_MANUAL);
    editor_->RevertPoints();
    Dispatch();
  }
  void TearDown() override {
    Drop(editor_);
    ContainerFixture::TearDown();
  }
  CCurvePointLayout *Layout() { return editor_->mPointLayout; }
  // A position set as a drag sets it, with the deferred constraints run after it.
  void SetX(int Handle, int X) {
    handles_[Handle]->SetX(X);
    Dispatch();
  }
  void SetY(int Handle, int Y) {
    handles_[Handle]->SetY(Y);
    Dispatch();
  }
  int X(int Handle) { return handles_[Handle]->GetX(); }
  int Y(int Handle) { return handles_[Handle]->GetY(); }
  // The screen position of a handle's middle.
  int ScreenX(int Handle) { return handles_[Handle]->GetAbsoluteX() + kHandle / 2; }
  int ScreenY(int Handle) { return handles_[Handle]->GetAbsoluteY() + kHandle / 2; }
  CView *Tooltip() { return CCompositor::GetInstance()->mTooltipView; }
  void PlaceCursor(int X, int Y) {
    CView *cursor = CCompositor::GetInstance()->mCursorView;
    cursor->SetX(X), cursor->SetY(Y);
  }

  CFanCurveContainer *editor_ = nullptr;
  CView *graph_ = nullptr;
  CView *handles_[5] = {};
  UINT8 block_[CURVE_BLOCK_SIZE];
};

TEST_F(FanCurve, HandlesStartOnTheManualCurve) {
  ASSERT_EQ(Layout()->GetHandleCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(X(i), kCurveX[i]);
    EXPECT_EQ(Y(i), kCurveY[i]);
    EXPECT_EQ(handles_[i]->IsVisible(), i >= 1 && i <= 3) << i;
    EXPECT_TRUE(handles_[i]->GetFreePosition());
  }
  EXPECT_EQ(editor_->mFirstPointLow, 1);
  EXPECT_EQ(editor_->mBlockWord2, 77);
}

TEST_F(FanCurve, ScalesAtTheirEnds) {
  struct {
    INT32 in, temperature, x, duty;
  } cases[] = {{0, 0, 0, 100}, {495, 100, 495, -1}, {246, 50, 248, 0}, {123, 25, 124, 50}};
  for (const auto &c : cases) {
    EXPECT_EQ(FanTemperatureOfX(c.in), c.temperature) << c.in;
    EXPECT_EQ(FanXOfTemperature(c.temperature), c.x) << c.in;
    if (c.duty >= 0) EXPECT_EQ(FanDutyOfY(c.in), c.duty) << c.in;
  }
}

TEST_F(FanCurve, XConstraintsKeepTheHandlesApart) {
  auto P = FanXOfTemperature;
  auto T = FanTemperatureOfX;
  struct {
    const char *drag;
    int handle, to, expected;
  } cases[] = {
      {"2 onto 1", 2, 100, P(T(100) + 5)},
      {"1 left of 0", 1, -20, 0},
      {"3 right of 4", 3, 495, P(T(485))},
      {"1 onto 2", 1, 200, P(T(200) - 5)},
      {"3 onto 2", 3, 200, P(T(200) + 5)},
      {"2 free", 2, 150, 150},
  };
  for (const auto &c : cases) {
    editor_->RevertPoints();
    Dispatch();
    SetX(c.handle, c.to);
    EXPECT_EQ(X(c.handle), c.expected) << c.drag;
  }
}

TEST_F(FanCurve, YConstraintsKeepTheDutyRising) {
  struct {
    const char *drag;
    int handle, to;
    int y[5];
  } cases[] = {
      {"2 above 3 lifts 3", 2, 30, {236, 180, 30, 30, 0}},
      {"2 below 1 lowers 1", 2, 200, {236, 200, 200, 60, 0}},
      {"3 above 1 and 2 lifts none", 3, 10, {236, 180, 120, 10, 0}},
      {"1 below the graph stops at the hidden first point", 1, 400, {236, 236, 120, 60, 0}},
      {"3 above the graph stops at the top", 3, -50, {236, 180, 120, 0, 0}},
  };
  for (const auto &c : cases) {
    editor_->RevertPoints();
    Dispatch();
    SetY(c.handle, c.to);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Y(i), c.y[i]) << c.drag << " handle " << i;
  }
}

TEST_F(FanCurve, OutsideManualModeNothingShowsOrMoves) {
  for (INT32 mode : {0, 1, 2, 4}) {
    editor_->SetMode(mode);
    for (CView *handle : handles_) EXPECT_FALSE(handle->IsVisible()) << mode;
    SetX(2, 100);
    SetY(2, 10);
    EXPECT_EQ(X(2), 100) << mode;
    EXPECT_EQ(Y(3), 60) << mode;
    SetX(2, 200), SetY(2, 120);
  }
  editor_->SetMode(FAN_MODE_MANUAL);
  EXPECT_TRUE(handles_[2]->IsVisible());
  EXPECT_EQ(Layout()->mConstraintsOn, 1);
}

TEST_F(FanCurve, APointerDragShowsTheTooltipAndReportsItsEnd) {
  // Handle 2 dragged 50 pixels up: its duty rises, handle 3 stays above it.
  PlaceCursor(200, 150);
  Press(ScreenX(2), ScreenY(2));
  EXPECT_EQ(graph_->GetLastChild(), handles_[2]);  // raised by the drag
  MoveTo(ScreenX(2), ScreenY(2) - 50);
  EXPECT_EQ(Y(2), 70);
  EXPECT_EQ(Y(3), 60);
  CView *tip = Tooltip();
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->IsVisible());
  EXPECT_EQ(tip->GetX(), 200);
  EXPECT_EQ(tip->GetY(), 150 + 32);
  // Placed 140 x 25, then grown by the bubble around its two lines.
  EXPECT_GE(tip->GetWidth(), 140);
  EXPECT_GE(tip->GetHeight(), 25);
  const CHAR16 *text = static_cast<CBubble *>(CRootWidget::GetInstance()->mTooltipWidget)->GetText();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string((const char16_t *)text),
            u"Temperature: 40\u00B0C\nFan Power Duty: 72%");
  Release(ScreenX(2), ScreenY(2) - 50);
  EXPECT_FALSE(tip->IsVisible());
  EXPECT_EQ(tip->GetWidth(), 0);
  EXPECT_EQ(editor_->mReleased, 1);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0].Event, (UINT32)CONTROL_EVENT_VALUE_CHANGED);
  EXPECT_EQ(gReports[0].UserData, 5u);

  // Too close to the right or the bottom edge of the screen: no tooltip.
  for (auto cursor : {std::pair{640 - 115, 150}, std::pair{200, 400 - 57}}) {
    PlaceCursor(cursor.first, cursor.second);
    Press(ScreenX(2), ScreenY(2));
    MoveTo(ScreenX(2), ScreenY(2) + 20);
    EXPECT_FALSE(tip->IsVisible()) << cursor.first << "," << cursor.second;
    Release(ScreenX(2), ScreenY(2));
  }
}

TEST_F(FanCurve, CommitAndRevertThroughTheBlock) {
  SetX(2, 150);
  SetY(2, 100);
  editor_->mFirstPointLow = 0;
  editor_->mBlockWord2 = 9;
  editor_->mReleased = 1;
  editor_->CommitPoints();
  EXPECT_EQ(editor_->mReleased, 0);
  INT32 values[10];
  editor_->GetPoints(values);
  EXPECT_EQ(values[2], 150);
  EXPECT_EQ(values[7], 100);
  CURVE_POINTS stored;
  ReadCurve(editor_->mCurveBlock, CURVE_MANUAL, &stored);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(stored.X[i], values[i]);
    EXPECT_EQ(stored.Y[i], values[i + 5]);
  }
  EXPECT_EQ(editor_->mCurveBlock[CURVE_BLOCK_FIRST_POINT_LOW], 0);
  EXPECT_EQ(ReadBlockWord(editor_->mCurveBlock, CURVE_BLOCK_WORD2), 9);
  // A drag after the commit is undone by a revert; the front end's request commits at the next draw.
  SetX(2, 170);
  editor_->RevertPoints();
  Dispatch();
  EXPECT_EQ(X(2), 150);
  SetX(2, 170);
  Layout()->mCommitRequested = 1;
  editor_->GetView()->MarkDirty();
  Paint();
  EXPECT_EQ(Layout()->mCommitRequested, 0);
  ReadCurve(editor_->mCurveBlock, CURVE_MANUAL, &stored);
  EXPECT_EQ(stored.X[2], 170);
  // Outside manual mode a revert does nothing.
  editor_->SetMode(1);
  SetX(2, 160);
  editor_->RevertPoints();
  EXPECT_EQ(X(2), 160);
}

TEST_F(FanCurve, TheLayoutTakesElevenHandlesAtMost) {
  std::vector<CView *> extra;
  for (int i = 0; i < 8; ++i) {
    CControl *handle = Make(graph_);
    extra.push_back(handle->GetView());
    handle->Release();
  }
  EXPECT_EQ(Layout()->GetHandleCount(), CURVE_POINT_LAYOUT_MAX_HANDLES);
  EXPECT_EQ(Layout()->IndexOf(extra[7]), -1);
  // A removed handle leaves the table, and the ones after it close up.
  graph_->RemoveChild(handles_[1]);
  EXPECT_EQ(Layout()->GetHandleCount(), CURVE_POINT_LAYOUT_MAX_HANDLES - 1);
  EXPECT_EQ(Layout()->GetHandle(1), handles_[2]);
  handles_[2]->SetX(10);
  Dispatch();  // its listeners still run, for the right handle
}

}  // namespace
