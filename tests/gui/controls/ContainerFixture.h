// Shared pieces of the container tests: rows that take the focus, commands through the focus
// chain as a key stroke sends them, pointer presses, moves and releases through the application's
// pointer listeners on the virtual clock, and the deferred listeners run as the main loop runs them.
#pragma once

#include "gui/ListenerQueue.h"
#include "gui/PointerDispatcher.h"
#include "tests/gui/controls/ControlFixture.h"

namespace controltest {

class ContainerFixture : public ControlFixture {
 protected:
  void TearDown() override {
    CApplication::GetInstance()->ClearFocus();
    ControlFixture::TearDown();
  }
  // A focusable control of the size under Parent, in the normal state and in the focus chains;
  // Parent's view holds its only reference.
  template <typename T = CControl>
  static T *Row(CView *Parent, int Width, int Height) {
    T *row = CreateFrameWidget<T>(Parent);
    EXPECT_NE(row, nullptr);
    row->GetView()->SetWidth(Width);
    row->GetView()->SetHeight(Height);
    row->SetFocusable(1);
    row->SetState(CONTROL_STATE_NORMAL);
    row->UpdateFocusRegistration();
    row->Release();
    return row;
  }
  static void Dispatch() { CListenerQueue::GetInstance()->Dispatch(); }
  static CView *Focused() { return CPointerDispatcher::GetInstance()->mFocusChain->GetFocusedView(); }
  static void Focus(CView *View) { CApplication::GetInstance()->SetFocus(View); }
  // A command as a key stroke sends it: to the focused view, then up its ancestors.
  static void Command(UINT32 Action) {
    CPointerDispatcher::GetInstance()->mFocusChain->OnCommand(Action);
    Dispatch();
  }
  // Animation passes until nothing runs (at most two seconds of virtual time).
  static void Settle() {
    CApplication *app = CApplication::GetInstance();
    for (int i = 0; i < 200 && app->mAnimationRequest; ++i) {
      AdvanceMs(10);
      app->mAnimationRequest = 0;
      app->FireCallbacks(CALLBACK_ANIMATION);
    }
    Dispatch();
  }

  // The pointer, as the application's pointer reading hands it to its listeners.
  static void SendPointer(VOID (CPointerListener::*Operation)(UINT32, UINT32, UINT32), int X, int Y) {
    CApplication *app = CApplication::GetInstance();
    app->mPointerX = (UINT32)X, app->mPointerY = (UINT32)Y;
    for (CPointerListener *listener : app->mPointerListeners)
      if (listener != nullptr) (listener->*Operation)((UINT32)X, (UINT32)Y, 0);
  }
  static void Press(int X, int Y) { SendPointer(&CPointerListener::OnPointerLeftPress, X, Y); }
  static void Release(int X, int Y) {
    SendPointer(&CPointerListener::OnPointerLeftRelease, X, Y);
    Dispatch();
  }
  // Moves in Steps equal steps of 10 ms to (X, Y), running the deferred listeners after each.
  static void MoveTo(int X, int Y, int Steps = 4) {
    CApplication *app = CApplication::GetInstance();
    int x0 = (int)app->mPointerX, y0 = (int)app->mPointerY;
    for (int i = 1; i <= Steps; ++i) {
      AdvanceMs(10);
      SendPointer(&CPointerListener::OnPointerMove, x0 + (X - x0) * i / Steps, y0 + (Y - y0) * i / Steps);
      Dispatch();
    }
  }
  static void Click(int X, int Y) {
    Press(X, Y);
    Release(X, Y);
  }
};

}  // namespace controltest
