// The toolkit on the emulator's core and consoles: boot services for the pool and Stall, a small
// Graphics Output screen read back through the frame buffer, and the front end's screen objects
// (root widget, content view, compositor) as a graphical session builds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/core/Clock.h"
#include "emulator/core/Core.h"
#include "frontend/FrontEndServices.h"
#include "gui/Application.h"
#include "gui/Compositor.h"
#include "gui/RootWidget.h"
#include "gui/ScreenBuffer.h"
#include "gui/View.h"
#include "gui/Widget.h"

namespace guitest {

// A widget that fills its view with one colour, counts its draws and records the events it gets.
class CFillWidget : public CWidget {
 public:
  explicit CFillWidget(UINT32 Color = 0) : mColor(Color) {}
  VOID Draw(CCanvas *Canvas) override {
    ++mDraws;
    if (mColor != 0) Canvas->DrawPaint(CPaint(mColor));
  }
  VOID OnPress(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override {
    if (mHandlesPress) ++mPresses; else CWidget::OnPress(X, Y, Flags, Target);
  }
  VOID OnClick(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override { ++mClicks; }
  VOID OnNotify(UINT32 Code) override { mNotifications.push_back(Code); }
  VOID OnTimer(UINT32 Parameter) override { ++mTimerTicks; }
  UINT32 mColor;
  int mDraws = 0, mPresses = 0, mClicks = 0, mTimerTicks = 0;
  bool mHandlesPress = false;
  std::vector<UINT32> mNotifications;
};

// A view under Parent whose delegate fills it (the view holds the widget's only reference).
inline CView *MakeFilledView(CView *Parent, int X, int Y, int W, int H, UINT32 Color, CFillWidget **Widget = nullptr) {
  CView *view = new CView(Parent);
  CFillWidget *widget = new CFillWidget(Color);
  view->SetDelegate(widget);
  widget->Release();
  view->SetHasContent(1);
  view->SetX(X), view->SetY(Y), view->SetWidth(W), view->SetHeight(H);
  if (Widget != nullptr) *Widget = widget;
  return view;
}

// The main loop's layout and paint steps, as often as requests are raised (at most 4 rounds).
inline void PaintPasses() {
  CApplication *app = CApplication::GetInstance();
  for (int round = 0; round < 4 && (app->mLayoutRequest || app->mPaintRequest); ++round) {
    if (app->mLayoutRequest) app->mLayoutRequest = 0, app->FireCallbacks(CALLBACK_LAYOUT);
    if (app->mPaintRequest) app->mPaintRequest = 0, app->FireCallbacks(CALLBACK_PAINT);
  }
}

// The screen pixel as 0xRRGGBB.
inline uint32_t ScreenPixel(uint32_t X, uint32_t Y) {
  return emu::console::FramePixels()[Y * emu::console::ScreenWidth() + X] & 0xFFFFFF;
}

class GuiFixture : public ::testing::Test {
 protected:
  void SetUp() override { Start(64, 48); }
  // The screen is graphics mode 0; further modes may follow it.
  void Start(uint32_t Width, uint32_t Height, std::vector<std::pair<uint32_t, uint32_t>> MoreModes = {}) {
    systemTable_ = emu::core::CreateSystemTable();
    emu::console::Options options;
    options.graphicsModes = {{Width, Height}};
    options.graphicsModes.insert(options.graphicsModes.end(), MoreModes.begin(), MoreModes.end());
    consoles_ = emu::console::Install(options);
    GuiSetPlatform(systemTable_);
    CScreenBuffer *screen = CScreenBuffer::GetInstance();
    screen->mGraphicsOutput = consoles_.gop;
    screen->mScreenWidth = Width, screen->mScreenHeight = Height;
    InitFrontEndScreens();
    root_ = CRootWidget::GetInstance();
    ASSERT_NE(root_, nullptr);
    content_ = root_->GetView();
    ASSERT_NE(content_, nullptr);
    compositor_ = CCompositor::GetInstance();
    Paint();
  }
  void TearDown() override {
    CRootWidget::DestroyInstance();
    emu::console::Uninstall();
    emu::core::DestroySystemTable();
  }
  static void Paint() { PaintPasses(); }
  static uint32_t Screen(uint32_t X, uint32_t Y) { return ScreenPixel(X, Y); }
  static void AdvanceMs(uint64_t Ms) { emu::Clock::Advance(Ms * 1'000'000ull); }

  EFI_SYSTEM_TABLE *systemTable_ = nullptr;
  emu::console::Consoles consoles_;
  CRootWidget *root_ = nullptr;
  CView *content_ = nullptr;
  CCompositor *compositor_ = nullptr;
};

}  // namespace guitest
