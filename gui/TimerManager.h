// Tick-counted timers of views and objects in steps of 100 ms, driven by one periodic timer of
// the application.
#pragma once

#include "gui/Application.h"
#include "gui/ViewObservers.h"

class CView;

// The tick operation of an object timer's client.
class CTimerClient {
 public:
  virtual VOID OnTimerTick() = 0;
};

#define TIMER_MANAGER_SLOTS 64
#define TIMER_TICK_MS 100
// Object timer ids carry bit 31; view timers are known by their index.
#define OBJECT_TIMER_ID_BIT 0x80000000u
#define TIMER_ID_NONE (-1)

typedef struct {
  UINT8 Active;
  CView *View;
  UINT32 Reload;
  UINT32 Counter;
  UINT32 Parameter;
} VIEW_TIMER;

typedef struct {
  UINT8 Active;
  CTimerClient *Client;
  UINT32 Reload;
  UINT32 Counter;
} OBJECT_TIMER;

class CTimerManager : public CGuiObject, public CPeriodicClient, public CViewObserver {
 public:
  static CTimerManager *GetInstance();
  CTimerManager();

  // An object timer calling the client every Ticks ticks: 0x80000000 + its index, or -1 when all
  // 64 are taken or Ticks is not positive.
  INT32 AddObjectTimer(CTimerClient *Client, INT32 Ticks);
  // A view timer in the first inactive entry (the page's one-second tick: reload 10, counter 10,
  // parameter 0): its index, or -1.
  INT32 AddViewTimer(CView *View, UINT32 Reload, UINT32 Counter, UINT32 Parameter);
  // Stops the timer an id names (view index or object id); -1 and ids out of range change nothing.
  VOID StopTimer(INT32 Id);
  // One 100 ms tick.
  VOID OnPeriodicTick() override;
  VOID OnViewDestroyed(CView *View) override;

  VIEW_TIMER mViewTimers[TIMER_MANAGER_SLOTS] = {};
  OBJECT_TIMER mObjectTimers[TIMER_MANAGER_SLOTS] = {};
  INT32 mPeriodicIndex = -1;
};
