// The application object of the graphical interface (its loops, keys and pointer come with the
// application-loop work): the request flags through which the compositor and the animation
// manager ask for work, the periodic timers, the typed callbacks, the pointer position and the
// five key and pointer listeners.
#pragma once

#include "gui/GuiPlatform.h"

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

class CKeyListener;    // a focus chain
class CPointerSource;  // the front end's pointer reader

#define APP_KEY_LISTENERS 5
#define APP_POINTER_LISTENERS 5
#define APP_PERIODIC_TIMERS 20
#define APP_CALLBACKS 10
// A long absence (a boot option run from the boot menu, a blocking call) fires at most this many
// missed intervals of a periodic timer; the rest are dropped.
#define APP_MAX_CATCH_UP_TICKS 10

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

typedef struct {
  UINT32 X, Y;
  UINT8 LeftDown, RightDown, ThirdState, WheelUp, WheelDown;
} POINTER_STATE;

enum { CALLBACK_LAYOUT = 1, CALLBACK_PAINT = 2, CALLBACK_ANIMATION = 3 };

class CApplication : public CGuiObject {
 public:
  static CApplication *GetInstance();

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

  UINT8 mQuit = 0;
  UINT8 mModalQuit = 0;
  UINT8 mLayoutRequest = 0, mPaintRequest = 0, mAnimationRequest = 0;
  UINT32 mPointerX = 0, mPointerY = 0;
  UINT8 mLeftHeld = 0, mThirdHeld = 0, mRightHeld = 0;
  CKeyListener *mKeyListeners[APP_KEY_LISTENERS] = {};
  CPointerListener *mPointerListeners[APP_POINTER_LISTENERS] = {};
  APP_PERIODIC_TIMER mTimers[APP_PERIODIC_TIMERS] = {};
  APP_CALLBACK mCallbacks[APP_CALLBACKS] = {};
  POINTER_STATE mPointerState = {};
  CPointerSource *mPointerSource = nullptr;
};
