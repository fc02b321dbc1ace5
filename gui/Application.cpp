#include "gui/Application.h"

#include "gui/Singleton.h"
#include "gui/TimeBase.h"

CApplication *CApplication::GetInstance() { return GuiSingleton<CApplication>(); }

INT32 CApplication::AddCallback(CCallbackClient *Client, UINT32 Type, UINT32 Parameter) {
  if (Client == nullptr) return -1;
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
  if (Client == nullptr || IntervalMs <= 0) return -1;
  for (INT32 i = 0; i < APP_PERIODIC_TIMERS; ++i) {
    if (mTimers[i].Client != nullptr) continue;
    mTimers[i] = {Client, IntervalMs, GuiNowMilliseconds()};
    return i;
  }
  return -1;
}

VOID CApplication::RunTimers() {
  UINT64 now = GuiNowMilliseconds();
  for (INT32 i = 0; i < APP_PERIODIC_TIMERS; ++i) {
    APP_PERIODIC_TIMER *timer = &mTimers[i];
    if (timer->Client == nullptr || timer->IntervalMs <= 0 || now < timer->LastTickMs) continue;
    UINT64 interval = (UINT64)timer->IntervalMs;
    UINT64 due = (now - timer->LastTickMs) / interval;
    if (due == 0) continue;
    if (due > APP_MAX_CATCH_UP_TICKS) {
      timer->LastTickMs += (due - APP_MAX_CATCH_UP_TICKS) * interval;
      due = APP_MAX_CATCH_UP_TICKS;
    }
    for (UINT64 n = 0; n < due && timer->Client != nullptr; ++n) timer->Client->OnPeriodicTick();
    timer->LastTickMs += due * interval;
  }
}

INT32 CApplication::AddPointerListener(CPointerListener *Listener) {
  if (Listener == nullptr) return -1;
  for (INT32 i = 0; i < APP_POINTER_LISTENERS; ++i) {
    if (mPointerListeners[i] != nullptr) continue;
    mPointerListeners[i] = Listener;
    return i;
  }
  return -1;
}

VOID CApplication::RemovePointerListener(INT32 Index, CPointerListener *Listener) {
  if (Index >= 0 && Index < APP_POINTER_LISTENERS && mPointerListeners[Index] == Listener)
    mPointerListeners[Index] = nullptr;
}
