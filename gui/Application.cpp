/*
 * Drives the graphical interface by polling. Run and RunModal repeat RunInputSteps, which serves
 * the raised request flags through FireCallbacks and then reads keys, pointer and timers, so a
 * callback or listener that blocks holds up the rest. ReadKeys and the wheel branch of ReadPointer
 * both fill mLastKey and meet in DispatchKey, while other pointer states go out through
 * SendPointer. Callbacks, timers and listeners live in fixed tables in which a null pointer marks
 * a free entry. Handlers may open a nested loop or edit these tables while they are being walked.
 */
#include "gui/Application.h"

#include "gui/Compositor.h"
#include "gui/FrontEndLinks.h"
#include "gui/ListenerQueue.h"
#include "gui/PointerDispatcher.h"
#include "gui/PointerSource.h"
#include "gui/ScreenBuffer.h"
#include "gui/Singleton.h"
#include "gui/TimeBase.h"
#include "gui/View.h"

CApplication *CApplication::GetInstance() { return GuiSingleton<CApplication>(); }

// The in-class initialisers have already set the device pointers to null here, so the search
// starts with nothing found.
CApplication::CApplication() { LocateInputDevices(); }

// Can be repeated: a device found earlier is kept, and only what is still null is looked up. The
// pointer and the key search are independent, so a missing pointer device does not stop the key
// search.
VOID CApplication::LocateInputDevices() {
  if (gGuiBootServices == nullptr) return;
  if (mSimplePointer == nullptr) {
    VOID *pointer = nullptr;
    if (!EFI_ERROR(gGuiBootServices->LocateProtocol(&gEfiSimplePointerProtocolGuid, nullptr, &pointer)) &&
        pointer != nullptr) {
      mSimplePointer = (EFI_SIMPLE_POINTER_PROTOCOL *)pointer;
      if (mSimplePointer->Mode != nullptr) {
        mPointerResolutionX = (UINT32)mSimplePointer->Mode->ResolutionX;
        mPointerResolutionY = (UINT32)mSimplePointer->Mode->ResolutionY;
      }
    }
  }
  // Either key protocol ends the search for good. The key-code protocol is tried first, and Simple
  // Text Input Ex is only asked for when that lookup gives nothing, so at most one of the two is
  // set here.
  if (mKeyCodeInput != nullptr || mTextInputEx != nullptr || gGuiSystemTable == nullptr) return;
  EFI_HANDLE console = gGuiSystemTable->ConsoleInHandle;
  if (console == nullptr) return;
  VOID *keys = nullptr;
  if (!EFI_ERROR(gGuiBootServices->HandleProtocol(console, &gKeyCodeInputProtocolGuid, &keys)) && keys != nullptr) {
    mKeyCodeInput = (KEY_CODE_INPUT_PROTOCOL *)keys;
    return;
  }
  keys = nullptr;
  if (!EFI_ERROR(gGuiBootServices->HandleProtocol(console, &gEfiSimpleTextInputExProtocolGuid, &keys)))
    mTextInputEx = (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *)keys;
}

// ---- Loops --------------------------------------------------------------------------------

VOID CApplication::RunInputSteps() {
  // Each request is cleared before its callbacks run: one raised meanwhile waits for the next
  // iteration.
  if (mLayoutRequest) {
    mLayoutRequest = 0;
    FireCallbacks(CALLBACK_LAYOUT);
  }
  if (mPaintRequest) {
    mPaintRequest = 0;
    FireCallbacks(CALLBACK_PAINT);
  }
  if (mAnimationRequest) {
    mAnimationRequest = 0;
    FireCallbacks(CALLBACK_ANIMATION);
  }
  ReadKeys();
  ReadPointer();
  RunTimers();
}

VOID CApplication::Run() {
  if (mKeyCodeInput == nullptr && mTextInputEx == nullptr) LocateInputDevices();
  // Cleared on entry, so a quit raised before the loop starts has no effect; the body runs at
  // least once.
  mQuit = 0;
  do {
    RunInputSteps();
    if (gPageChangePending) {
      ShowPage(gRootPageTree, gPendingFocusItem);
      gPageChangePending = 0;
    }
    HandleFormSetNotifications();
    CListenerQueue::GetInstance()->Dispatch();
    if (mPointerSource != nullptr && mPointerSource->mDevice != nullptr && mPointerSource->mDevice->Poll != nullptr)
      mPointerSource->mDevice->Poll(mPointerSource);
  } while (!mQuit);
}

VOID CApplication::RunModal() {
  if (mKeyCodeInput == nullptr && mTextInputEx == nullptr) LocateInputDevices();
  mModalQuit = 0;
  do {
    RunInputSteps();
    CListenerQueue::GetInstance()->Dispatch();
    // The stop is only read here, not reset: while it stays 1, every nested modal loop ends after
    // its current iteration. Setting mModalQuit ends just the innermost one.
    if (gModalStop == 1) mModalQuit = 1;
  } while (!mModalQuit);
  // The dialog that closed ends only its own loop: a modal loop around it goes on.
  mModalQuit = 0;
}

// ---- Keys ---------------------------------------------------------------------------------

// A stroke of a shift or toggle key alone: no key to dispatch.
static BOOLEAN IsPartialKey(const KEY_INPUT_RECORD *Key) {
  return (Key->ToggleState & KEY_INPUT_PARTIAL_STROKE) != 0 && Key->ScanCode == 0 && Key->UnicodeChar == 0;
}

// The key-code path reads straight into mLastKey, so even a partial stroke that is not dispatched
// replaces the previous record.
INT32 CApplication::ReadKeys() {
  if (mKeyCodeInput != nullptr && mKeyCodeInput->ReadKey != nullptr) {
    // A partial stroke at the head ends the step without draining; the strokes behind it wait for
    // the next iteration.
    if (EFI_ERROR(mKeyCodeInput->ReadKey(mKeyCodeInput, &mLastKey)) || IsPartialKey(&mLastKey)) return -1;
    // One stroke per iteration: what is queued behind it is dropped.
    KEY_INPUT_RECORD scratch;
    // Reads on until the queue is empty or a partial stroke turns up, which is consumed too. The
    // strokes go into scratch, so mLastKey keeps the first one for DispatchKey.
    for (;;) {
      // Zeroed each round so that IsPartialKey does not judge fields left by the previous stroke.
      scratch = {};
      if (EFI_ERROR(mKeyCodeInput->ReadKey(mKeyCodeInput, &scratch)) || IsPartialKey(&scratch)) break;
    }
  } else if (mTextInputEx != nullptr && mTextInputEx->ReadKeyStrokeEx != nullptr) {
    if (EFI_ERROR(mTextInputEx->ReadKeyStrokeEx(mTextInputEx, &mKeyBuffer))) return -1;
    // Bytes 0-11 only; the rest keep what the last stroke left.
    UINT8 *record = (UINT8 *)&mLastKey;
    // The first 4 bytes are the scan code and the character, 2 bytes each; the next 8 are the key
    // state including its padding.
    gGuiBootServices->CopyMem(record, &mKeyBuffer.Key, 4);
    gGuiBootServices->CopyMem(record + 4, &mKeyBuffer.KeyState, 8);
  } else {
    return -1;
  }
  DispatchKey();
  return 0;
}

VOID CApplication::DispatchKey() {
  // The mapping gets a copy, so whatever it does to the record, mLastKey keeps the stroke as it
  // was read.
  KEY_INPUT_RECORD copy = mLastKey;
  UINT32 command = MapKeyStrokeToAction(&copy);
  // A dialog's loop may dispatch strokes of its own meanwhile: the outer stroke's mark comes back.
  UINT8 dispatching = mDispatchingKey;
  // The saved values are locals, so each nesting level restores its own. If a stroke with scan
  // code 1 opens a dialog that dispatches scan code 2, the mark goes 1, 2, then 1 again once the
  // inner call returns.
  UINT16 scanCode = mDispatchedScanCode;
  UINT32 action = mDispatchedAction;
  mDispatchingKey = 1, mDispatchedScanCode = mLastKey.ScanCode, mDispatchedAction = command;
  for (INT32 i = 0; i < APP_KEY_LISTENERS; ++i)
    if (mKeyListeners[i] != nullptr) mKeyListeners[i]->OnCommand(command);
  mDispatchingKey = dispatching, mDispatchedScanCode = scanCode, mDispatchedAction = action;
}

// ---- Pointer ------------------------------------------------------------------------------

VOID CApplication::SendPointer(VOID (CPointerListener::*Operation)(UINT32, UINT32, UINT32), UINT32 X, UINT32 Y) {
  // Entries are read one at a time during the walk: a listener removed by an earlier one is
  // skipped, and one added to a later entry still receives this same event.
  for (INT32 i = 0; i < APP_POINTER_LISTENERS; ++i)
    if (mPointerListeners[i] != nullptr) (mPointerListeners[i]->*Operation)(X, Y, 0);
}

INT32 CApplication::ReadPointer() {
  if (mPointerSource == nullptr || EFI_ERROR(mPointerSource->TranslatePointerState(&mPointerState))) return -1;
  const POINTER_STATE &state = mPointerState;
  // The wheel branch returns early, so the stored position, the held flags and the cursor stay as
  // they were.
  if (state.WheelUp || state.WheelDown) {
    // The arrow key's command. The wheel has no shift state: nothing of the last key stays.
    mLastKey = {};
    mLastKey.ScanCode = state.WheelUp ? APP_WHEEL_UP_SCAN_CODE : APP_WHEEL_DOWN_SCAN_CODE;
    DispatchKey();
    return 0;
  }
  // Copied because a listener may run a modal loop, whose own ReadPointer overwrites mPointerState
  // behind the reference.
  UINT32 x = state.X, y = state.Y;
  mPointerX = x, mPointerY = y;
  // The held flags turn repeated states into events: the first read with the button down is a
  // press, later ones are moves. Going straight from right to left sends the left press, then the
  // right release, and only then swaps the flags.
  if (state.LeftDown) {
    SendPointer(mLeftHeld ? &CPointerListener::OnPointerMove : &CPointerListener::OnPointerLeftPress, x, y);
    if (mRightHeld) SendPointer(&CPointerListener::OnPointerRightRelease, x, y);
    mLeftHeld = 1, mRightHeld = 0, mThirdHeld = 0;
  } else if (state.RightDown) {
    SendPointer(mRightHeld ? &CPointerListener::OnPointerMove : &CPointerListener::OnPointerRightPress, x, y);
    if (mLeftHeld) SendPointer(&CPointerListener::OnPointerLeftRelease, x, y);
    mRightHeld = 1, mLeftHeld = 0, mThirdHeld = 0;
  } else if (state.ThirdState) {
    // Sent on every read that reports this state, as mThirdHeld is not consulted; there is no
    // separate press and move.
    SendPointer(&CPointerListener::OnPointerThirdState, x, y);
    if (mRightHeld) SendPointer(&CPointerListener::OnPointerRightRelease, x, y);
    mThirdHeld = 1, mLeftHeld = 0, mRightHeld = 0;
  } else {
    // Releases go out before the move, so a drag ends at the final position and the move that
    // follows is a plain one.
    if (mLeftHeld) SendPointer(&CPointerListener::OnPointerLeftRelease, x, y);
    if (mRightHeld) SendPointer(&CPointerListener::OnPointerRightRelease, x, y);
    SendPointer(&CPointerListener::OnPointerMove, x, y);
    mLeftHeld = 0, mRightHeld = 0, mThirdHeld = 0;
  }
  CScreenBuffer::GetInstance();
  // The cursor follows (there is none before the front end made its screens).
  CView *cursor = CCompositor::GetInstance()->mCursorView;
  if (cursor != nullptr) {
    cursor->SetX((INT32)x);
    cursor->SetY((INT32)y);
  }
  return 0;
}

VOID CApplication::CancelPointerPress() {
  CPointerDispatcher *dispatcher = CPointerDispatcher::GetInstance();
  // The real press position is put back at the end; the 100s are only there while the releases are
  // delivered.
  INT32 pressX = dispatcher->mPressX, pressY = dispatcher->mPressY;
  // (0, 0) is more than the click distance from (100, 100): none of these releases clicks.
  dispatcher->mPressX = dispatcher->mPressY = 100;
  if (mPointerListeners[0] != nullptr) mPointerListeners[0]->OnPointerLeftRelease(0, 0, 0);
  for (INT32 i = 1; i < APP_POINTER_LISTENERS; ++i) {
    CPointerListener *listener = mPointerListeners[i];
    if (listener == nullptr) continue;
    // Set again for each listener, since the previous release may have changed the press position.
    dispatcher->mPressX = dispatcher->mPressY = 100;
    listener->OnPointerLeftRelease(0, 0, 0);
    // Emptied only after the release, so the listener can still finish its drag. If it has already
    // removed itself through RemovePointerListener, this changes nothing.
    mPointerListeners[i] = nullptr;
  }
  dispatcher->mPressX = pressX, dispatcher->mPressY = pressY;
}

VOID CApplication::ResetPointerDispatchers() {
  for (INT32 i = 0; i < APP_POINTER_LISTENERS; ++i)
    if (mPointerListeners[i] != nullptr) mPointerListeners[i]->OnPointerReset();
}

// ---- Focus requests -----------------------------------------------------------------------

VOID CApplication::SetFocusable(CView *View, UINT8 Enabled) {
  for (INT32 i = 0; i < APP_KEY_LISTENERS; ++i)
    if (mKeyListeners[i] != nullptr) mKeyListeners[i]->Add(View, Enabled);
}

VOID CApplication::FocusFirst() {
  for (INT32 i = 0; i < APP_KEY_LISTENERS; ++i)
    if (mKeyListeners[i] != nullptr) mKeyListeners[i]->FocusFirstEnabled();
}

VOID CApplication::ClearFocus() {
  for (INT32 i = 0; i < APP_KEY_LISTENERS; ++i)
    if (mKeyListeners[i] != nullptr) mKeyListeners[i]->Clear();
}

VOID CApplication::SetFocus(CView *View) {
  for (INT32 i = 0; i < APP_KEY_LISTENERS; ++i)
    if (mKeyListeners[i] != nullptr) mKeyListeners[i]->SetFocus(View);
}

VOID CApplication::EnsureFocus() {
  for (INT32 i = 0; i < APP_KEY_LISTENERS; ++i)
    if (mKeyListeners[i] != nullptr) mKeyListeners[i]->EnsureFocus();
}

// ---- Tables -------------------------------------------------------------------------------

INT32 CApplication::AddCallback(CCallbackClient *Client, UINT32 Type, UINT32 Parameter) {
  if (Client == nullptr) return -1;
  // Duplicates are not looked for: a client may hold several entries, for different types or the
  // same one, and is called once for each.
  for (INT32 i = 0; i < APP_CALLBACKS; ++i) {
    if (mCallbacks[i].Client != nullptr) continue;
    mCallbacks[i] = {Client, Type, Parameter};
    return i;
  }
  return -1;
}

VOID CApplication::FireCallbacks(UINT32 Type) {
  for (INT32 i = 0; i < APP_CALLBACKS; ++i)
    if (mCallbacks[i].Client != nullptr && mCallbacks[i].Type == Type)
      mCallbacks[i].Client->OnCallback(Type, mCallbacks[i].Parameter);
}

INT32 CApplication::AddPeriodicTimer(CPeriodicClient *Client, INT32 IntervalMs) {
  // RunTimers divides by the interval, so zero must not get into the table.
  if (Client == nullptr || IntervalMs <= 0) return -1;
  for (INT32 i = 0; i < APP_PERIODIC_TIMERS; ++i) {
    if (mTimers[i].Client != nullptr) continue;
    mTimers[i] = {Client, IntervalMs, GuiNowMilliseconds()};
    return i;
  }
  return -1;
}

// Whole intervals are counted and the remainder is kept: with interval 100, last tick 1000 and now
// 1350, the client is called 3 times and the last tick becomes 1300, leaving 50 ms towards the
// next. The clock is read once, so time spent inside ticks counts in a later call.
VOID CApplication::RunTimers() {
  UINT64 now = GuiNowMilliseconds();
  for (INT32 i = 0; i < APP_PERIODIC_TIMERS; ++i) {
    APP_PERIODIC_TIMER *timer = &mTimers[i];
    // A clock behind the last tick must be skipped, because the unsigned subtraction below would
    // wrap to a huge count.
    if (timer->Client == nullptr || timer->IntervalMs <= 0 || now < timer->LastTickMs) continue;
    UINT64 interval = (UINT64)timer->IntervalMs;
    UINT64 due = (now - timer->LastTickMs) / interval;
    if (due == 0) continue;
    // Skips the excess first. With interval 10, last tick 0 and now 1005, 100 are due: the last
    // tick moves to 900, 10 calls follow and it ends at 1000.
    if (due > APP_MAX_CATCH_UP_TICKS) {
      timer->LastTickMs += (due - APP_MAX_CATCH_UP_TICKS) * interval;
      due = APP_MAX_CATCH_UP_TICKS;
    }
    // The client is tested before each call because a tick may empty its own entry.
    for (UINT64 n = 0; n < due && timer->Client != nullptr; ++n) timer->Client->OnPeriodicTick();
    timer->LastTickMs += due * interval;
  }
}

// Order of registration matters: the listener in entry 0 survives CancelPointerPress, while those
// in entries 1 to 4 are dropped by it.
INT32 CApplication::AddPointerListener(CPointerListener *Listener) {
  if (Listener == nullptr) return -1;
  for (INT32 i = 0; i < APP_POINTER_LISTENERS; ++i) {
    if (mPointerListeners[i] != nullptr) continue;
    mPointerListeners[i] = Listener;
    return i;
  }
  return -1;
}

// The listener is compared as well as the index: after CancelPointerPress emptied the entry,
// another listener may have taken it and must not be removed by the old holder.
VOID CApplication::RemovePointerListener(INT32 Index, CPointerListener *Listener) {
  if (Index >= 0 && Index < APP_POINTER_LISTENERS && mPointerListeners[Index] == Listener)
    mPointerListeners[Index] = nullptr;
}

// A listener added twice takes two entries and gets each command twice.
INT32 CApplication::AddKeyListener(CKeyListener *Listener) {
  if (Listener == nullptr) return -1;
  for (INT32 i = 0; i < APP_KEY_LISTENERS; ++i) {
    if (mKeyListeners[i] != nullptr) continue;
    mKeyListeners[i] = Listener;
    return i;
  }
  return -1;
}
