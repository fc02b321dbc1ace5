// The icon button: which input sends which activation (Delete and the icon zone the primary one,
// F4, the third button elsewhere and the action handler the secondary one, Enter nothing), keys
// judged by the stroke that sent the command and never by an older one, inactive and hidden
// buttons ignoring the pointer, the state-colour table row by row, and the title sizing the
// button.
#include "gui/Application.h"
#include "gui/FrontEndLinks.h"
#include "gui/controls/IconButton.h"
#include "platform/KeyActions.h"
#include "platform/Protocol/SimpleText.h"
#include "tests/gui/controls/ContainerFixture.h"

namespace {

using controltest::CPropertyList;
using controltest::gReports;

constexpr int kX = 10, kY = 10, kWidth = 120, kHeight = 30;

class IconButton : public controltest::ContainerFixture {
 protected:
  void SetUp() override {
    Start(200, 100);
    button_ = Make<CIconButton>(content_);
    CView *frame = button_->GetView();
    frame->SetX(kX), frame->SetY(kY), frame->SetWidth(kWidth), frame->SetHeight(kHeight);
    button_->SetUserData(42);
    button_->SetCallback(controltest::RecordReport);
    button_->SetState(CONTROL_STATE_NORMAL);
    button_->UpdateFocusRegistration();
  }
  void TearDown() override {
    CApplication::GetInstance()->ClearFocus();
    Drop(button_);
    ContainerFixture::TearDown();
  }
  // The sub-codes of the activations reported so far, and a fresh start.
  std::vector<INT32> Activations() {
    std::vector<INT32> codes;
    for (const auto &report : gReports) {
      EXPECT_EQ(report.Event, (UINT32)CONTROL_EVENT_VALUE_CHANGED);
      EXPECT_EQ(report.UserData, 42u);
      codes.push_back(report.Argument.SubCode);
    }
    gReports.clear();
    return codes;
  }
  // A key stroke as the main loop dispatches it, to the focused button.
  void Key(UINT16 ScanCode, CHAR16 Char = 0) {
    CApplication *app = CApplication::GetInstance();
    app->mLastKey = {};
    app->mLastKey.ScanCode = ScanCode, app->mLastKey.UnicodeChar = Char;
    app->DispatchKey();
    Dispatch();
  }

  CIconButton *button_ = nullptr;
};

using Codes = std::vector<INT32>;

TEST_F(IconButton, ActivationsByKeyAndPointer) {
  Focus(button_->GetView());
  Key(SCAN_DELETE);
  EXPECT_EQ(Activations(), Codes{ICON_BUTTON_PRIMARY});
  Key(SCAN_F4);
  EXPECT_EQ(Activations(), Codes{ICON_BUTTON_SECONDARY});
  EXPECT_TRUE(button_->HandleCommand(KEY_ACTION_SELECT));  // Enter: taken, nothing sent
  EXPECT_EQ(Activations(), Codes{});
  // The last stroke read was Delete, but this command did not come from it.
  EXPECT_EQ(CApplication::GetInstance()->mLastKey.ScanCode, SCAN_F4);
  CApplication::GetInstance()->mLastKey.ScanCode = SCAN_DELETE;
  button_->HandleCommand(KEY_ACTION_NONE);
  EXPECT_EQ(Activations(), Codes{});

  // The icon zone is the last 23 pixels of the inner width.
  int right = kX + kWidth;
  Click(right - 10, kY + 15);
  EXPECT_EQ(Activations(), Codes{ICON_BUTTON_PRIMARY});
  Click(right - 23, kY + 15);  // just outside it
  EXPECT_EQ(Activations(), Codes{});
  SendPointer(&CPointerListener::OnPointerThirdState, kX + 30, kY + 15);
  EXPECT_EQ(Activations(), Codes{ICON_BUTTON_SECONDARY});
  SendPointer(&CPointerListener::OnPointerThirdState, right - 10, kY + 15);  // in the zone: nothing
  EXPECT_EQ(Activations(), Codes{});
  button_->OnActivate();
  EXPECT_EQ(Activations(), Codes{ICON_BUTTON_SECONDARY});

  // Without an item to name, nothing is sent, and the keys are still taken.
  button_->SetUserData(~0ull);
  Key(SCAN_DELETE);
  Click(right - 10, kY + 15);
  EXPECT_EQ(Activations(), Codes{});
}

TEST_F(IconButton, InactiveAndHiddenButtonsIgnoreThePointer) {
  for (UINT32 state : {CONTROL_STATE_INACTIVE, CONTROL_STATE_HIDDEN}) {
    button_->SetState(state);
    Click(kX + kWidth - 10, kY + 15);
    SendPointer(&CPointerListener::OnPointerThirdState, kX + 30, kY + 15);
    button_->OnHoverEnter(0, 0, 0, nullptr);
    EXPECT_EQ(Activations(), Codes{}) << state;
    EXPECT_FALSE(button_->mHovered) << state;
  }
  EXPECT_FALSE(button_->GetView()->IsVisible());
}

TEST_F(IconButton, StateColourTable) {
  // Colours by look: normal, focus, inactive, hover, focus with hover.
  const UINT32 frames[CONTROL_LOOKS] = {0xFF000011u, 0xFF000022u, 0xFF000033u, 0xFF000044u, 0xFF000055u};
  const UINT32 titles[CONTROL_LOOKS] = {0xFF110000u, 0xFF220000u, 0xFF330000u, 0xFF440000u, 0xFF550000u};
  for (int i = 0; i < CONTROL_LOOKS; ++i) button_->mBackgroundColors[i] = frames[i], button_->mTextColors[i] = titles[i];
  CPropertyList style;
  style.U32(397, 0xFF0000EEu);
  button_->ApplyStyleProperties(style.Head());
  CView *frame = button_->GetView(), *title = button_->mTitle->GetView(), *face = button_->mFaceView;
  UINT32 styleTimeTitle = button_->mTitleBackground;
  UINT16 faceAlpha = button_->mFaceAlpha;
  struct {
    const char *row;
    UINT32 state, hovered, focused, highlighted;
    UINT32 frame, title, titleBackground, alpha;
  } rows[] = {
      {"inactive", CONTROL_STATE_INACTIVE, 1, 1, 0, frames[2], titles[2], 0xFF0000EEu, faceAlpha},
      {"hovered and focused", 0, 1, 1, 0, frames[4], titles[4], 0xFF0000EEu, faceAlpha},
      {"hovered", 0, 1, 0, 0, frames[3], titles[3], styleTimeTitle, faceAlpha},
      {"focused", 0, 0, 1, 0, frames[1], titles[1], 0xFF0000EEu, faceAlpha},
      {"highlighted", 0, 0, 0, 1, 0x14000022u, titles[1], 0xFF0000EEu, 100},
      {"normal", 0, 0, 0, 0, frames[0], titles[0], styleTimeTitle, faceAlpha},
  };
  // The inactive row leaves the title's background as the row before it set it.
  button_->mState = CONTROL_STATE_NORMAL, button_->mHovered = 1, button_->mFocused = 1;
  button_->UpdateStateColours();
  for (const auto &r : rows) {
    button_->mState = r.state, button_->mHovered = r.hovered, button_->mFocused = r.focused;
    button_->mSelected = (UINT8)r.highlighted;
    button_->UpdateStateColours();
    EXPECT_EQ(frame->GetBackgroundColor(), r.frame) << r.row;
    EXPECT_EQ(title->GetForegroundColor(), r.title) << r.row;
    EXPECT_EQ(title->GetBackgroundColor(), r.titleBackground) << r.row;
    EXPECT_EQ(face->GetAlpha(), r.alpha) << r.row;
  }
}

TEST_F(IconButton, TheIndicatorShowsWhileHovered) {
  CPropertyList style;
  style.U16(604, 2401).U16(605, 2402);
  button_->ApplyStyleProperties(style.Head());
  CView *indicator = button_->mIndicatorView;
  EXPECT_EQ(button_->mIndicatorOn, 1);
  EXPECT_EQ(indicator->GetWidth(), 10);
  EXPECT_FALSE(indicator->IsVisible());
  // Over the button, then over the indicator zone (5 to 15 pixels in from the right edge).
  SendPointer(&CPointerListener::OnPointerMove, kX + 30, kY + 15);
  EXPECT_TRUE(indicator->IsVisible());
  EXPECT_EQ(button_->mIndicatorHot, 0);
  SendPointer(&CPointerListener::OnPointerMove, kX + kWidth - 10, kY + 15);
  EXPECT_EQ(button_->mIndicatorHot, 1);
  SendPointer(&CPointerListener::OnPointerMove, 190, 90);
  EXPECT_FALSE(button_->mHovered);
  EXPECT_FALSE(indicator->IsVisible());
}

}  // namespace
