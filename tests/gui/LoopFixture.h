// The toolkit's loops on the emulated machine with the setup driver loaded: the same key-code
// input, pointer device and graphics output that setup uses, the front end's screen objects, the
// pointer source, and a script runner for timed keys, pointer moves and form-set changes (the
// pointer device's per-iteration call moves the virtual clock on).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "emulator/console/Console.h"
#include "emulator/console/PointerDevice.h"
#include "emulator/core/Clock.h"
#include "emulator/machine/Machine.h"
#include "emulator/machine/Script.h"
#include "frontend/FrontEndServices.h"
#include "gui/Application.h"
#include "gui/Compositor.h"
#include "gui/PointerDispatcher.h"
#include "gui/PointerSource.h"
#include "gui/RootWidget.h"
#include "gui/ScreenBuffer.h"
#include "post/ConsoleStartup.h"
#include "tests/gui/MachineScreen.h"
#include "tests/support/SmallSetupMachine.h"

namespace guitest {

class LoopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<emu::Machine>(testsupport::SmallSetupMachineOptions());
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    // As at setup entry: the POST hot-key poll stops reading keys.
    ClosePostPollTimer();
    GuiSetPlatform(machine_->SystemTable());
    ASSERT_NE(guitest::AttachScreenBuffer(machine_->BootServices()), nullptr);
    InitFrontEndScreens();
    root_ = CRootWidget::GetInstance();
    ASSERT_NE(root_, nullptr);
    content_ = root_->GetView();
    app_ = CApplication::GetInstance();
    app_->mKeyCodeInput = nullptr, app_->mTextInputEx = nullptr, app_->mSimplePointer = nullptr;
    app_->LocateInputDevices();
    source_ = std::make_unique<CPointerSource>(emu::console::PointerDeviceInterface());
    app_->mPointerSource = source_.get();
  }
  void TearDown() override {
    script_.Stop();
    app_->mPointerSource = nullptr;
    CRootWidget::DestroyInstance();
    machine_.reset();
  }
  // Runs the script's lines as the loop's virtual clock reaches them, its time 0 being now (or
  // DelayMs later).
  void Script(const std::string &Text, uint64_t DelayMs = 0) {
    std::string error;
    ASSERT_TRUE(script_.Parse(Text, &error)) << error;
    script_.SetScreenshotFolder(GUI_TEST_OUTPUT_DIR);
    script_.Start(emu::Clock::NowNs() + DelayMs * 1'000'000ull);
  }

  std::unique_ptr<emu::Machine> machine_;
  CRootWidget *root_ = nullptr;
  CView *content_ = nullptr;
  CApplication *app_ = nullptr;
  std::unique_ptr<CPointerSource> source_;
  emu::ScriptRunner script_;
};

// Calls a function on every periodic tick of the application's clock (its interval in ms).
class CTicker : public CPeriodicClient {
 public:
  explicit CTicker(std::function<void()> OnTick) : mOnTick(std::move(OnTick)) {}
  VOID OnPeriodicTick() override { mOnTick(); }
  std::function<void()> mOnTick;
};

}  // namespace guitest
