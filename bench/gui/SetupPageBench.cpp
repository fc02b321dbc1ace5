// Painting the setup-like page of the containers at 1024x768 (tests/gui/controls/SetupPage.h: a
// list of 30 rows and a tree of two groups, a separator, a sampled curve graph, three icon
// buttons and a fan-curve editor) on the emulated board with its fonts and images. Measured: a full
// paint (every surface rendered, the screen composed and copied), a focus move between two rows
// through the focus chain (Down, then Up), and a scroll of the list by 10 rows and back. The counter
// surface_bytes is what the view caches hold after a full paint.
#include <benchmark/benchmark.h>

#include <memory>

#include "emulator/machine/Machine.h"
#include "engine/Globals.h"
#include "frontend/FrontEndServices.h"
#include "gui/Application.h"
#include "gui/Compositor.h"
#include "gui/ImageCache.h"
#include "gui/ListenerQueue.h"
#include "gui/PointerDispatcher.h"
#include "gui/RootWidget.h"
#include "gui/ScreenBuffer.h"
#include "gui/Surface.h"
#include "platform/KeyActions.h"
#include "tests/gui/FrontEndSession.h"
#include "tests/gui/MachineScreen.h"
#include "tests/gui/controls/SetupPage.h"

namespace {

class SetupPageFixture : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State &) override {
    machine_ = std::make_unique<emu::Machine>(guitest::FrontEndMachineOptions());
    guitest::UseMachineForGui(*machine_);
    guitest::AttachScreenBuffer(gBS);
    InitFrontEndScreens();
    LoadFrontEndResources();
    CPointerDispatcher::GetInstance();
    setuppage::Build(CRootWidget::GetInstance()->GetView(), &page_);
    CApplication::GetInstance()->SetFocus(page_.rows[3]->GetView());
    Paint();
  }
  void TearDown(const benchmark::State &) override {
    CApplication::GetInstance()->ClearFocus();
    guitest::EndFrontEnd();
    machine_.reset();
    gGuiImageHandle = nullptr;
  }
  // The main loop's listener, layout and paint steps.
  static void Paint() {
    CApplication *app = CApplication::GetInstance();
    CListenerQueue::GetInstance()->Dispatch();
    while (app->mLayoutRequest || app->mPaintRequest) {
      if (app->mLayoutRequest) app->mLayoutRequest = 0, app->FireCallbacks(CALLBACK_LAYOUT);
      if (app->mPaintRequest) app->mPaintRequest = 0, app->FireCallbacks(CALLBACK_PAINT);
    }
  }

  std::unique_ptr<emu::Machine> machine_;
  setuppage::PAGE page_;
};

BENCHMARK_F(SetupPageFixture, FullPaint)(benchmark::State &state) {
  CCompositor *compositor = CCompositor::GetInstance();
  for (auto _ : state) {
    page_.page->GetView()->ReleaseCaches();  // every surface rendered again
    CApplication::GetInstance()->mLayoutRequest = 1;
    compositor->InvalidateRect(compositor->mScreenRect);
    Paint();
  }
  state.counters["surface_bytes"] = (double)gSurfaceBytes;
}

BENCHMARK_F(SetupPageFixture, FocusMove)(benchmark::State &state) {
  CFocusChain *chain = CPointerDispatcher::GetInstance()->mFocusChain;
  bool down = true;
  for (auto _ : state) {
    chain->OnCommand(down ? KEY_ACTION_DOWN : KEY_ACTION_UP);
    down = !down;
    Paint();
  }
}

BENCHMARK_F(SetupPageFixture, Scroll10Rows)(benchmark::State &state) {
  CView *content = page_.list->mContent;
  int y = 0;
  for (auto _ : state) {
    y = y == 0 ? -10 * (setuppage::kRowHeight + 4) : 0;
    content->SetY(y);
    Paint();
  }
}

}  // namespace
