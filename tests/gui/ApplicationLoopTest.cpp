// The application's loops on the emulated machine: the order of one main-loop iteration, one key
// stroke per iteration, the wheel as arrow keys, the button table of the pointer, the page change
// and modal loops nested two deep.
#include <functional>
#include <string>
#include <vector>

#include "emulator/console/KeyCodeInput.h"
#include "engine/FormSetNotifications.h"
#include "gui/ListenerQueue.h"
#include "gui/TimerManager.h"
#include "gui/View.h"
#include "post/KeyActions.h"
#include "tests/gui/LoopFixture.h"

// The page nodes' part of ShowPage, played by each test.
static std::function<CView *(PAGE_NODE *, ITEM_DESCRIPTOR *)> gBuildPage;
CView *BuildPageWidgets(PAGE_NODE *Root, ITEM_DESCRIPTOR *Focus) { return gBuildPage ? gBuildPage(Root, Focus) : nullptr; }

namespace {

using guitest::CTicker;

class CRecorder : public CCallbackClient, public CKeyListener, public CPointerListener, public CViewListener {
 public:
  explicit CRecorder(std::vector<std::string> *Log) : mLog(Log) {}
  VOID OnCallback(UINT32 Type, UINT32) override {
    mLog->push_back(Type == CALLBACK_LAYOUT ? "layout" : Type == CALLBACK_PAINT ? "paint" : "animation");
    if (onCallback) onCallback(Type);
  }
  VOID OnCommand(UINT32 Command) override { mLog->push_back("command " + std::to_string(Command)); }
  EFI_STATUS Add(CView *, UINT8) override { return EFI_SUCCESS; }
  VOID FocusFirstEnabled() override {}
  VOID Clear() override {}
  VOID EnsureFocus() override {}
  VOID SetFocus(CView *) override {}
  VOID OnPointerMove(UINT32 X, UINT32 Y, UINT32) override { Pointer("move", X, Y); }
  VOID OnPointerLeftPress(UINT32 X, UINT32 Y, UINT32) override { Pointer("left press", X, Y); }
  VOID OnPointerLeftRelease(UINT32 X, UINT32 Y, UINT32) override { Pointer("left release", X, Y); }
  VOID OnPointerRightPress(UINT32 X, UINT32 Y, UINT32) override { Pointer("right press", X, Y); }
  VOID OnPointerRightRelease(UINT32 X, UINT32 Y, UINT32) override { Pointer("right release", X, Y); }
  VOID OnPointerThirdState(UINT32 X, UINT32 Y, UINT32) override { Pointer("third", X, Y); }
  VOID Invoke() override {
    mLog->push_back("listeners");
    if (onInvoke) onInvoke();
  }
  void Pointer(const char *What, UINT32 X, UINT32 Y) {
    mLog->push_back(std::string(What) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
  std::vector<std::string> *mLog;
  std::function<void(UINT32)> onCallback;
  std::function<void()> onInvoke;
};

// A pointer source that reports the states of a script, one per read, then nothing new.
class CScriptedPointer : public CPointerSource {
 public:
  CScriptedPointer() : CPointerSource(nullptr) {}
  EFI_STATUS TranslatePointerState(POINTER_STATE *State) override {
    if (next >= states.size()) return EFI_NOT_READY;
    *State = states[next++];
    return EFI_SUCCESS;
  }
  std::vector<POINTER_STATE> states;
  size_t next = 0;
};

class ApplicationLoop : public guitest::LoopFixture {
 protected:
  void SetUp() override {
    LoopFixture::SetUp();
    recorder_ = new CRecorder(&log_);
  }
  void TearDown() override {
    gBuildPage = nullptr;
    gModalStop = 0;
    gPageChangePending = 0;
    // The tables have no removal: the recorder stays where it is and is not called again.
    for (CKeyListener *&listener : app_->mKeyListeners)
      if (listener == recorder_) listener = nullptr;
    for (CPointerListener *&listener : app_->mPointerListeners)
      if (listener == recorder_) listener = nullptr;
    for (APP_CALLBACK &callback : app_->mCallbacks)
      if (callback.Client == recorder_) callback = {};
    // A test's tickers live on its stack: the next test's loop must not tick them.
    for (APP_PERIODIC_TIMER &timer : app_->mTimers) timer = {};
    recorder_->Release();
    LoopFixture::TearDown();
  }
  uint64_t Polls() { return emu::console::GetPointerDeviceState().polls; }
  std::string Log() {
    std::string text;
    for (const std::string &entry : log_) text += (text.empty() ? "" : "; ") + entry;
    log_.clear();
    return text;
  }

  CRecorder *recorder_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(ApplicationLoop, OneIterationRunsItsStepsInOrder) {
  for (UINT32 type : {CALLBACK_LAYOUT, CALLBACK_PAINT, CALLBACK_ANIMATION}) ASSERT_GE(app_->AddCallback(recorder_, type, 0), 0);
  ASSERT_GE(app_->AddKeyListener(recorder_), 0);
  ASSERT_GE(app_->AddPointerListener(recorder_), 0);
  CTicker ticker([&] { log_.push_back("timer"); });
  ASSERT_GE(app_->AddPeriodicTimer(&ticker, 1), 0);
  emu::Clock::Advance(1'000'000);
  recorder_->onInvoke = [&] {
    log_.push_back("queued notifications " + std::to_string(gPackageNotifications->Count));
    app_->mQuit = 1;
  };
  recorder_->Signal();
  gBuildPage = [&](PAGE_NODE *, ITEM_DESCRIPTOR *) -> CView * {
    log_.push_back("page; queued notifications " + std::to_string(gPackageNotifications->Count));
    return nullptr;
  };
  gPageChangePending = 1;
  // A removal of a list no parse knows: the engine's step drops it.
  ASSERT_EQ(FormPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, (EFI_HII_HANDLE)0x1234,
                              EFI_HII_DATABASE_NOTIFY_REMOVE_PACK),
            EFI_SUCCESS);
  app_->mLayoutRequest = app_->mPaintRequest = app_->mAnimationRequest = 1;
  ASSERT_TRUE(emu::console::PushKeyByName("Up"));
  emu::console::MovePointer(7, 9);
  uint64_t polls = Polls();

  app_->Run();
  EXPECT_EQ(Log(),
            "layout; paint; animation; command 3; move 7,9; timer; "
            // the page change cancels the pointer press: a release that clicks nothing
            "left release 0,0; page; queued notifications 1; listeners; queued notifications 0");
  EXPECT_EQ(gPageChangePending, 0);
  EXPECT_EQ(Polls(), polls + 1);  // the pointer device's call ends the iteration
  EXPECT_EQ(app_->mPointerX, 7u);
  EXPECT_EQ(app_->mPointerY, 9u);
}

TEST_F(ApplicationLoop, ARequestRaisedByItsOwnCallbackIsServedOnceInTheNextIteration) {
  ASSERT_GE(app_->AddCallback(recorder_, CALLBACK_ANIMATION, 0), 0);
  int passes = 0;
  recorder_->onCallback = [&](UINT32) {
    if (++passes == 1) app_->mAnimationRequest = 1;  // an animation asking for its next pass
  };
  CTicker ticker([&] {
    if (Polls() >= 4) app_->mQuit = 1;
  });
  ASSERT_GE(app_->AddPeriodicTimer(&ticker, 1), 0);
  app_->mAnimationRequest = 1;
  app_->Run();
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(app_->mAnimationRequest, 0);
}

TEST_F(ApplicationLoop, OneKeyStrokePerIterationAndNoneForAModifierAlone) {
  ASSERT_NE(app_->mKeyCodeInput, nullptr);  // preferred over Simple Text Input Ex
  EXPECT_EQ(app_->mPointerResolutionX, 2u);  // kept from Simple Pointer's mode
  ASSERT_GE(app_->AddKeyListener(recorder_), 0);
  for (const char *key : {"Up", "Down", "Left"}) ASSERT_TRUE(emu::console::PushKeyByName(key));
  EXPECT_EQ(app_->ReadKeys(), 0);
  EXPECT_EQ(Log(), "command " + std::to_string(KEY_ACTION_UP));
  EXPECT_EQ(emu::console::PendingKeys(), 0u);  // the other two were read and dropped
  EXPECT_EQ(app_->mLastKey.ScanCode, SCAN_UP);  // the stroke stays readable
  EXPECT_EQ(app_->ReadKeys(), -1);

  EFI_KEY_DATA shift = {};
  shift.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED;
  emu::console::PushKey(shift);
  EXPECT_EQ(app_->ReadKeys(), -1);
  EXPECT_EQ(Log(), "");

  // Without the key-code input protocol: Simple Text Input Ex, one stroke per read.
  emu::console::UninstallKeyCodeInput();
  app_->mKeyCodeInput = nullptr;
  app_->LocateInputDevices();
  ASSERT_EQ(app_->mKeyCodeInput, nullptr);
  ASSERT_NE(app_->mTextInputEx, nullptr);
  for (const char *key : {"Up", "Down", "Left"}) ASSERT_TRUE(emu::console::PushKeyByName(key));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(app_->ReadKeys(), 0);
  EXPECT_EQ(Log(), "command " + std::to_string(KEY_ACTION_UP) + "; command " + std::to_string(KEY_ACTION_DOWN) +
                       "; command " + std::to_string(KEY_ACTION_LEFT));
}

TEST_F(ApplicationLoop, TheWheelGivesTheArrowKeysCommandsAndLeavesThePositionAlone) {
  ASSERT_GE(app_->AddKeyListener(recorder_), 0);
  ASSERT_GE(app_->AddPointerListener(recorder_), 0);
  emu::console::MovePointer(20, 30);
  EXPECT_EQ(app_->ReadPointer(), 0);
  Log();
  // A shifted key before: the wheel is no shifted arrow.
  ASSERT_TRUE(emu::console::PushKeyByName("Shift+Tab"));
  app_->ReadKeys();
  EXPECT_EQ(Log(), "command " + std::to_string(KEY_ACTION_PREVIOUS));
  emu::console::MovePointer(40, 50);
  emu::console::PushPointerWheel(2);
  EXPECT_EQ(app_->ReadPointer(), 0);
  EXPECT_EQ(app_->ReadPointer(), 0);  // each step counts, though the code repeats
  emu::console::PushPointerWheel(-1);
  EXPECT_EQ(app_->ReadPointer(), 0);
  EXPECT_EQ(Log(), "command " + std::to_string(KEY_ACTION_UP) + "; command " + std::to_string(KEY_ACTION_UP) +
                       "; command " + std::to_string(KEY_ACTION_DOWN));
  EXPECT_EQ(app_->mPointerX, 20u);
  EXPECT_EQ(app_->mPointerY, 30u);
  EXPECT_EQ(app_->mLastKey.ShiftState, 0u);
  EXPECT_EQ(app_->ReadPointer(), 0);  // the steps are done: the position moves on
  EXPECT_EQ(Log(), "move 40,50");
  EXPECT_EQ(app_->ReadPointer(), -1);  // nothing new
}

TEST_F(ApplicationLoop, ButtonStatesBecomePressesMovesAndReleases) {
  ASSERT_GE(app_->AddPointerListener(recorder_), 0);
  CScriptedPointer scripted;
  app_->mPointerSource = &scripted;
  CView *cursor = new CView(root_->mScreenView);
  cursor->SetWidth(4), cursor->SetHeight(4);
  CCompositor::GetInstance()->mCursorView = cursor;
  auto state = [](UINT32 X, UINT32 Y, char Button) {
    POINTER_STATE s = {X, Y, 0, 0, 0, 0, 0};
    if (Button == 'l') s.LeftDown = 1;
    if (Button == 'r') s.RightDown = 1;
    if (Button == 't') s.ThirdState = 1;
    return s;
  };
  struct Case {
    const char *what;
    std::vector<POINTER_STATE> states;
    const char *expected;
  } cases[] = {
      {"press, move, release",
       {state(1, 1, 'l'), state(2, 2, 'l'), state(3, 3, 'l'), state(3, 3, 0)},
       "left press 1,1; move 2,2; move 3,3; left release 3,3; move 3,3"},
      {"the right button while the left is held",
       {state(1, 1, 'l'), state(1, 1, 'r'), state(1, 1, 0)},
       "left press 1,1; right press 1,1; left release 1,1; right release 1,1; move 1,1"},
      {"the third state releases the right button",
       {state(5, 5, 'r'), state(5, 6, 't'), state(5, 7, 't'), state(5, 7, 0)},
       "right press 5,5; third 5,6; right release 5,6; third 5,7; move 5,7"},
      {"no button", {state(9, 8, 0)}, "move 9,8"},
  };
  for (const Case &k : cases) {
    scripted.states = k.states;
    scripted.next = 0;
    for (size_t i = 0; i < k.states.size(); ++i) EXPECT_EQ(app_->ReadPointer(), 0);
    EXPECT_EQ(Log(), k.expected) << k.what;
    EXPECT_EQ(cursor->GetX(), (INT32)k.states.back().X) << k.what;
    EXPECT_EQ(cursor->GetY(), (INT32)k.states.back().Y) << k.what;
  }
  EXPECT_EQ(app_->ReadPointer(), -1);  // a failed read moves nothing
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(cursor->GetX(), 9);
  app_->mPointerSource = source_.get();
}

// A button-like view that counts what reaches it.
class CPageWidget : public CWidget {
 public:
  VOID OnFocusGained(UINT32) override { ++focusGained; }
  VOID OnFocusLost(UINT32) override { ++focusLost; }
  VOID OnRelease(UINT32, UINT32, UINT32, CView *) override { ++releases; }
  VOID OnClick(UINT32, UINT32, UINT32, CView *) override { ++clicks; }
  int focusGained = 0, focusLost = 0, releases = 0, clicks = 0;
};

TEST_F(ApplicationLoop, APageChangeLetsGoOfTheOldPageBeforeItIsFreed) {
  CPointerDispatcher *dispatcher = CPointerDispatcher::GetInstance();
  CFocusChain *chain = dispatcher->mFocusChain;
  auto page = [&](CPageWidget **Widget) {
    CView *top = new CView(content_);
    top->SetWidth(200), top->SetHeight(100);
    CView *button = new CView(top);
    button->SetWidth(50), button->SetHeight(20), button->SetAcceptsPointer(1);
    *Widget = new CPageWidget();  // the test keeps the creator's reference
    button->SetDelegate(*Widget);
    app_->SetFocusable(button, 1);
    return top;
  };
  CPageWidget *oldButton = nullptr, *newButton = nullptr;
  CView *oldTop = page(&oldButton);
  app_->EnsureFocus();
  EXPECT_EQ(oldButton->focusGained, 1);
  dispatcher->OnLeftPress(10, 10, 0);  // held while the page changes
  ASSERT_NE(dispatcher->mCapturedView, nullptr);
  CView *newTop = nullptr;
  gBuildPage = [&](PAGE_NODE *, ITEM_DESCRIPTOR *) -> CView * {
    // Nothing points into the old page any more when it goes.
    EXPECT_EQ(dispatcher->mCapturedView, nullptr);
    EXPECT_EQ(chain->mFirst, nullptr);
    EXPECT_EQ(oldButton->releases, 1);
    EXPECT_EQ(oldButton->clicks, 0);
    EXPECT_EQ(oldButton->focusLost, 1);
    content_->RemoveChild(oldTop);
    newTop = page(&newButton);
    return newTop;
  };
  gPageChangePending = 1;
  recorder_->onInvoke = [&] { app_->mQuit = 1; };
  recorder_->Signal();
  app_->Run();
  ASSERT_NE(newTop, nullptr);
  EXPECT_EQ(CCompositor::GetInstance()->mPageView, newTop);
  EXPECT_EQ(newButton->focusGained, 1);  // the new page got the focus
  int timers = 0;
  for (const VIEW_TIMER &timer : CTimerManager::GetInstance()->mViewTimers)
    if (timer.Active && timer.View == newTop && timer.Reload == 10 && timer.Counter == 10) ++timers;
  EXPECT_EQ(timers, 1);
  // Showing another page moves the same timer entry to it.
  CView *third = nullptr;
  CPageWidget *thirdButton = nullptr;
  gBuildPage = [&](PAGE_NODE *, ITEM_DESCRIPTOR *) -> CView * {
    content_->RemoveChild(newTop);
    third = page(&thirdButton);
    return third;
  };
  ShowPage(nullptr, nullptr);
  int moved = 0, left = 0;
  for (const VIEW_TIMER &timer : CTimerManager::GetInstance()->mViewTimers) {
    moved += timer.Active && timer.View == third;
    // The allocator may hand the freed page's address to the new page: then one entry for it
    // (moved == 1) says that nothing was left behind.
    left += timer.Active && timer.View == newTop && newTop != third;
  }
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(left, 0);
  for (CPageWidget *widget : {oldButton, newButton, thirdButton}) widget->Release();  // the test's references
}

TEST_F(ApplicationLoop, ModalLoopsNestTwoDeepAndTheModalStopEndsThemAll) {
  ASSERT_GE(app_->AddCallback(recorder_, CALLBACK_ANIMATION, 0), 0);
  // Each pass asks for the next, so that it runs once per iteration of whichever loop runs.
  struct Run {
    int closeInnerAt, stopAt;
    int innerReturnedAt, passes;
  } runs[] = {{0, 5, 0, 0}, {4, 7, 0, 0}};
  for (Run &run : runs) {
    int passes = 0, depth = 1;
    recorder_->onCallback = [&](UINT32) {
      app_->mAnimationRequest = 1;
      ++passes;
      if (depth == 1 && passes == 2) {
        depth = 2;
        app_->RunModal();
        depth = 1;
        run.innerReturnedAt = passes;
      }
      if (depth == 2 && passes == run.closeInnerAt) app_->mModalQuit = 1;  // the inner dialog closes
      if (passes == run.stopAt) gModalStop = 1;
    };
    gPageChangePending = 1;
    ASSERT_EQ(FormPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, (EFI_HII_HANDLE)0x1234,
                                EFI_HII_DATABASE_NOTIFY_REMOVE_PACK),
              EFI_SUCCESS);
    uint64_t polls = Polls();
    app_->mAnimationRequest = 1;
    app_->RunModal();
    run.passes = passes;
    // The modal loops leave the page change, the engine's queue and the pointer device alone.
    EXPECT_EQ(gPageChangePending, 1);
    EXPECT_EQ(gPackageNotifications->Count, 1u);
    EXPECT_EQ(Polls(), polls);
    PurgeFormPackageNotifications();
    gModalStop = 0;
  }
  // Stopped at pass 5: the inner loop ends, and the outer after the iteration it was in.
  EXPECT_EQ(runs[0].innerReturnedAt, 5);
  EXPECT_EQ(runs[0].passes, 5);
  // The inner dialog closed at pass 4: the outer loop went on until the stop.
  EXPECT_EQ(runs[1].innerReturnedAt, 4);
  EXPECT_EQ(runs[1].passes, 7);
}

}  // namespace
