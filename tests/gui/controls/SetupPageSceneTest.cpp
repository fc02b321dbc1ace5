// A page like a setup page at 1024 x 768 on the emulated board (its fonts and images), driven by
// scripted keys and pointer drags: the focus moves down the list and pages it, End and Right open
// the last group of the tree, the thumb is dragged back to the top, and a fan-curve handle is
// dragged with its tooltip showing. Pictures of four moments are written for a person to look at.
#include <filesystem>
#include <memory>
#include <string>

#include "emulator/console/Console.h"
#include "emulator/core/Clock.h"
#include "emulator/machine/Machine.h"
#include "engine/Globals.h"
#include "frontend/FrontEndServices.h"
#include "gui/Application.h"
#include "gui/ImageCache.h"
#include "gui/ListenerQueue.h"
#include "gui/PointerDispatcher.h"
#include "gui/RootWidget.h"
#include "gui/ScreenBuffer.h"
#include "platform/Protocol/SimpleText.h"
#include "tests/gui/FrontEndSession.h"
#include "tests/gui/GuiFixture.h"
#include "tests/gui/MachineScreen.h"
#include "tests/gui/controls/SetupPage.h"

namespace {

class SetupPageScene : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<emu::Machine>(guitest::FrontEndMachineOptions());
    guitest::UseMachineForGui(*machine_);
    ASSERT_NE(guitest::AttachScreenBuffer(gBS), nullptr);
    ASSERT_EQ(CScreenBuffer::GetInstance()->mScreenWidth, 1024u);
    InitFrontEndScreens();
    LoadFrontEndResources();
    CPointerDispatcher::GetInstance();
    ASSERT_TRUE(setuppage::Build(CRootWidget::GetInstance()->GetView(), &page_));
  }
  void TearDown() override {
    CApplication::GetInstance()->ClearFocus();
    guitest::EndFrontEnd();
    machine_.reset();
    gGuiImageHandle = nullptr;
  }
  static void Dispatch() { CListenerQueue::GetInstance()->Dispatch(); }
  // Layout, paint and animation passes as the main loop runs them, for Ms of virtual time.
  static void Run(int Ms = 0) {
    CApplication *app = CApplication::GetInstance();
    for (int t = 0; t <= Ms; t += 10) {
      Dispatch();
      if (app->mAnimationRequest) app->mAnimationRequest = 0, app->FireCallbacks(CALLBACK_ANIMATION);
      Dispatch();
      guitest::PaintPasses();
      emu::Clock::Advance(10'000'000ull);
    }
  }
  static void Key(UINT16 ScanCode) {
    CApplication *app = CApplication::GetInstance();
    app->mLastKey = {};
    app->mLastKey.ScanCode = ScanCode;
    app->DispatchKey();
    Run(300);
  }
  static void Pointer(VOID (CPointerListener::*Operation)(UINT32, UINT32, UINT32), int X, int Y) {
    CApplication *app = CApplication::GetInstance();
    app->mPointerX = (UINT32)X, app->mPointerY = (UINT32)Y;
    if (CCompositor::GetInstance()->mCursorView != nullptr)
      CCompositor::GetInstance()->mCursorView->SetX(X), CCompositor::GetInstance()->mCursorView->SetY(Y);
    for (CPointerListener *listener : app->mPointerListeners)
      if (listener != nullptr) (listener->*Operation)((UINT32)X, (UINT32)Y, 0);
    Dispatch();
  }
  // Press at (X, Y), move in ten steps by (Dx, Dy); the release is the caller's.
  static void Drag(int X, int Y, int Dx, int Dy) {
    Pointer(&CPointerListener::OnPointerLeftPress, X, Y);
    for (int i = 1; i <= 10; ++i) {
      emu::Clock::Advance(16'000'000ull);
      Pointer(&CPointerListener::OnPointerMove, X + Dx * i / 10, Y + Dy * i / 10);
    }
    Run();
  }
  static void Shot(const std::string &Name) {
    std::filesystem::create_directories(GUI_TEST_OUTPUT_DIR);
    std::string path = std::string(GUI_TEST_OUTPUT_DIR) + "/" + Name;
    ASSERT_TRUE(emu::console::SaveScreenshot(path)) << path;
  }
  CView *Focused() { return CPointerDispatcher::GetInstance()->mFocusChain->GetFocusedView(); }
  CView *Content() { return page_.list->mContent; }

  std::unique_ptr<emu::Machine> machine_;
  setuppage::PAGE page_;
};

TEST_F(SetupPageScene, KeysAndDragsOverASetupPage) {
  CApplication::GetInstance()->EnsureFocus();
  CApplication::GetInstance()->SetFocus(page_.rows[0]->GetView());
  Run(300);
  // The texture under the sampled curve, and the curve block's manual curve under the handles.
  CView *graph = page_.graph->GetView();
  EXPECT_NE(guitest::ScreenPixel(graph->GetAbsoluteX() + 100, graph->GetAbsoluteY() + 105), 0x101820u);
  EXPECT_EQ(page_.handles[2]->GetX(), 240);
  Shot("setup-page-1.png");

  // Down four times, then a page down: the focus follows into the scrolled list.
  for (int i = 0; i < 4; ++i) Key(SCAN_DOWN);
  EXPECT_EQ(Focused(), page_.rows[4]->GetView());
  Key(SCAN_PAGE_DOWN);
  EXPECT_LT(Content()->GetY(), 0);
  int focusTop = Focused()->GetAbsoluteY() - page_.list->GetView()->GetAbsoluteY();
  EXPECT_GT(focusTop, 0);
  EXPECT_LT(focusTop, page_.list->GetView()->GetHeight());
  Shot("setup-page-2.png");

  // End: the last group, scrolled into sight; Right opens it.
  Key(SCAN_END);
  EXPECT_EQ(Focused(), page_.groups[1]->GetView());
  Key(SCAN_RIGHT);
  EXPECT_EQ(page_.groups[1]->mExpanded, 1);
  Run(300);
  Key(SCAN_END);
  // At the end, less the margin the list keeps below its focused row (its spacing, 4).
  int end = page_.list->mScrollPanel->GetView()->GetHeight() - Content()->GetHeight();
  EXPECT_LE(Content()->GetY(), end);
  EXPECT_GE(Content()->GetY(), end - 4);
  Shot("setup-page-3.png");

  // The thumb dragged back up to the top.
  INT32 top = 0, length = 0;
  ASSERT_TRUE(page_.list->mScrollPanel->GetThumb(&top, &length));
  CView *panel = page_.list->mScrollPanel->GetView();
  int thumbX = panel->GetAbsoluteX() + panel->GetWidth() - 9, thumbY = panel->GetAbsoluteY() + top + length / 2;
  Drag(thumbX, thumbY, 0, -(top + 40));
  Pointer(&CPointerListener::OnPointerLeftRelease, thumbX, thumbY - (top + 40));
  Run(300);
  EXPECT_EQ(Content()->GetY(), 0);

  // A fan handle dragged up and right, its tooltip shown while it moves.
  CView *handle = page_.handles[2];
  int hx = handle->GetAbsoluteX() + 5, hy = handle->GetAbsoluteY() + 5, y0 = handle->GetY();
  Drag(hx, hy, 30, -60);
  EXPECT_EQ(handle->GetY(), y0 - 60);
  EXPECT_TRUE(CCompositor::GetInstance()->mTooltipView->IsVisible());
  Shot("setup-page-4.png");
  Pointer(&CPointerListener::OnPointerLeftRelease, hx + 30, hy - 60);
  Run();
  EXPECT_FALSE(CCompositor::GetInstance()->mTooltipView->IsVisible());
  EXPECT_EQ(page_.editor->mReleased, 1);
}

}  // namespace
