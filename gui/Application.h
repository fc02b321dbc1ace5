// The application object of the graphical interface: its two polling loops (the setup session's
// main loop and the modal loop of dialogs), the key and pointer input, the request flags through
// which the compositor and the animation manager ask for work, the periodic timers, the typed
// callbacks, the pointer position and the five key and pointer listeners.
#pragma once

#include "gui/GuiPlatform.h"
#include "platform/Protocol/KeyCodeInput.h"
#include "platform/Protocol/SimplePointer.h"
#include "platform/Protocol/SimpleText.h"

class CView;

// Receiver of CApplication::FireCallbacks: type 1 layout, 2 paint, 3 animation.
class CCallbackClient {
 public:
  virtual VOID OnCallback(UINT32 Type, UINT32 Parameter) = 0;
};

// Receiver of a periodic timer of the application's clock.
class CPeriodicClient {
 public:
  virtual VOID OnPeriodicTick() = 0;
};

// Receiver of the application's pointer events, in absolute screen pixels; flags are 0. The
// operations do nothing unless a listener overrides them.
class CPointerListener {
 public:
  virtual VOID OnPointerMove(UINT32 X, UINT32 Y, UINT32 Flags) {}
  virtual VOID OnPointerLeftPress(UINT32 X, UINT32 Y, UINT32 Flags) {}
  virtual VOID OnPointerLeftRelease(UINT32 X, UINT32 Y, UINT32 Flags) {}
  virtual VOID OnPointerRightPress(UINT32 X, UINT32 Y, UINT32 Flags) {}
  virtual VOID OnPointerRightRelease(UINT32 X, UINT32 Y, UINT32 Flags) {}
  virtual VOID OnPointerThirdState(UINT32 X, UINT32 Y, UINT32 Flags) {}
  virtual VOID OnPointerReset() {}
};

// Receiver of navigation commands and focus requests (a focus chain).
class CKeyListener {
 public:
  // A KEY_ACTION code (KEY_ACTION_NONE included).
  virtual VOID OnCommand(UINT32 Command) = 0;
  // Puts the view into the focus order, or re-flags it when it is there.
  virtual EFI_STATUS Add(CView *View, UINT8 Enabled) = 0;
  virtual VOID FocusFirstEnabled() = 0;
  virtual VOID Clear() = 0;
  // Focuses the first enabled view when nothing (or a disabled view) has the focus.
  virtual VOID EnsureFocus() = 0;
  virtual VOID SetFocus(CView *View) = 0;
  // The focus order's queries and edits (controls reach them through every listener); a listener
  // without an order finds nothing and changes nothing.
  virtual BOOLEAN Navigate(UINT8 Kind, CView **Out) { return FALSE; }
  virtual EFI_STATUS Reorder(CView **Views, UINT32 Count) { return EFI_UNSUPPORTED; }
  virtual EFI_STATUS InsertAfter(CView *Anchor, CView **Views, UINT32 Count) { return EFI_UNSUPPORTED; }
  virtual EFI_STATUS RemoveRange(CView *Anchor, CView **Views, UINT32 Count) { return EFI_UNSUPPORTED; }
};

class CPointerSource;  // the pointer reader (gui/PointerSource.h)

#define APP_KEY_LISTENERS 5
#define APP_POINTER_LISTENERS 5
#define APP_PERIODIC_TIMERS 20
#define APP_CALLBACKS 10
// A long absence (a boot option run from the boot menu, a blocking call) fires at most this many
// missed intervals of a periodic timer; the rest are dropped.
#define APP_MAX_CATCH_UP_TICKS 10
// Scan codes the wheel turns into.
#define APP_WHEEL_UP_SCAN_CODE 1
#define APP_WHEEL_DOWN_SCAN_CODE 2

typedef struct {
  CPeriodicClient *Client;
  INT32 IntervalMs;
  UINT64 LastTickMs;
} APP_PERIODIC_TIMER;

typedef struct {
  CCallbackClient *Client;
  UINT32 Type;
  UINT32 Parameter;
} APP_CALLBACK;

// Filled by the pointer source; at most one flag is set.
typedef struct {
  UINT32 X, Y;
  UINT8 LeftDown, RightDown, ThirdState, WheelUp, WheelDown;
} POINTER_STATE;

enum { CALLBACK_LAYOUT = 1, CALLBACK_PAINT = 2, CALLBACK_ANIMATION = 3 };

class CApplication : public CGuiObject {
 public:
  static CApplication *GetInstance();
  CApplication();

  // Finds the key and pointer devices on the console-in handle (the key-code input protocol,
  // else Simple Text Input Ex) and the Simple Pointer protocol. The constructor runs it; the loops
  // run it again while no key device was found.
  VOID LocateInputDevices();

  // The setup session's loop: until the main quit flag is set, each iteration serves layout,
  // paint and animation requests, one key stroke, the pointer, the timers, a pending page change,
  // the forms engine's queued package notifications, the listener queue and the pointer device.
  VOID Run();
  // A dialog's loop: the same first six steps and the listener queue, until the modal quit flag
  // or the front end's modal stop is set. Nested loops end one by one as their dialogs close.
  VOID RunModal();

  // One key stroke into the last key record, dispatched; -1 when none was read. The key-code
  // input path drops what is queued behind it.
  INT32 ReadKeys();
  // The last key record's action (HOOK_MAP_KEY_ACTION) to every key listener.
  VOID DispatchKey();
  // The pointer source's state as wheel commands or pointer-listener events, then the cursor
  // follows; -1 when the source had nothing new.
  INT32 ReadPointer();

  // The index of the entry now holding {client, type, parameter}; -1 when all ten are used.
  INT32 AddCallback(CCallbackClient *Client, UINT32 Type, UINT32 Parameter);
  // Calls every callback of the type, in table order.
  VOID FireCallbacks(UINT32 Type);
  // A periodic timer from now on; the entry's index, or -1 when the table is full or the interval
  // is not positive.
  INT32 AddPeriodicTimer(CPeriodicClient *Client, INT32 IntervalMs);
  // Calls each periodic client once per interval that passed since its last tick (at most
  // APP_MAX_CATCH_UP_TICKS at once); the remainder carries over.
  VOID RunTimers();
  // The first empty pointer-listener entry now holding the listener; -1 when all are taken.
  INT32 AddPointerListener(CPointerListener *Listener);
  // Empties the entry when it still holds the listener.
  VOID RemovePointerListener(INT32 Index, CPointerListener *Listener);
  // The first empty key-listener entry now holding the listener; -1 when all are taken.
  INT32 AddKeyListener(CKeyListener *Listener);

  // Focus requests, passed to every key listener in table order.
  VOID SetFocusable(CView *View, UINT8 Enabled);
  VOID FocusFirst();
  VOID ClearFocus();
  VOID SetFocus(CView *View);
  VOID EnsureFocus();
  // Operation "reset" of every pointer listener.
  VOID ResetPointerDispatchers();
  // Ends a press without a click (before a page is replaced): every pointer listener gets a left
  // release that cannot count as a click, and the listeners of drags (entries 1-4) are dropped.
  VOID CancelPointerPress();

  UINT8 mQuit = 0;
  UINT8 mModalQuit = 0;
  EFI_SIMPLE_POINTER_PROTOCOL *mSimplePointer = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *mTextInputEx = nullptr;
  KEY_CODE_INPUT_PROTOCOL *mKeyCodeInput = nullptr;
  EFI_KEY_DATA mKeyBuffer = {};
  // The key stroke being dispatched; stays readable afterwards (the front end compares its scan
  // code).
  KEY_INPUT_RECORD mLastKey = {};
  // While DispatchKey runs: set, with the stroke's scan code and the action it mapped to.
  UINT8 mDispatchingKey = 0;
  UINT16 mDispatchedScanCode = 0;
  UINT32 mDispatchedAction = 0;
  UINT8 mLayoutRequest = 0, mPaintRequest = 0, mAnimationRequest = 0;
  UINT32 mPointerX = 0, mPointerY = 0;
  UINT32 mPointerResolutionX = 0, mPointerResolutionY = 0;
  UINT8 mLeftHeld = 0, mThirdHeld = 0, mRightHeld = 0;
  CKeyListener *mKeyListeners[APP_KEY_LISTENERS] = {};
  CPointerListener *mPointerListeners[APP_POINTER_LISTENERS] = {};
  APP_PERIODIC_TIMER mTimers[APP_PERIODIC_TIMERS] = {};
  APP_CALLBACK mCallbacks[APP_CALLBACKS] = {};
  POINTER_STATE mPointerState = {};
  CPointerSource *mPointerSource = nullptr;

 private:
  // Steps 1 to 6 of both loops.
  VOID RunInputSteps();
  // Every pointer listener, in table order.
  VOID SendPointer(VOID (CPointerListener::*Operation)(UINT32, UINT32, UINT32), UINT32 X, UINT32 Y);
};
