/*
 * Counts down two fixed tables of timers, one for views and one for client objects, whenever the
 * application's periodic timer calls OnPeriodicTick. Adding a timer claims the first inactive
 * entry and returns an id, from which StopTimer recovers the table and the index. The constructor
 * registers the instance both as periodic client and as view observer, so entries of a destroyed
 * view are dropped before a tick could call it.
 */
#include "gui/TimerManager.h"

#include "gui/Singleton.h"
#include "gui/View.h"

CTimerManager *CTimerManager::GetInstance() { return GuiSingleton<CTimerManager>(); }

CTimerManager::CTimerManager() {
  mPeriodicIndex = CApplication::GetInstance()->AddPeriodicTimer(this, TIMER_TICK_MS);
  AddViewObserver(this);
}

INT32 CTimerManager::AddObjectTimer(CTimerClient *Client, INT32 Ticks) {
  // A reload of 0 would wrap to 2^32 ticks and never fire.
  if (Client == nullptr || Ticks <= 0) return TIMER_ID_NONE;
  for (INT32 i = 0; i < TIMER_MANAGER_SLOTS; ++i) {
    OBJECT_TIMER *timer = &mObjectTimers[i];
    if (timer->Active) continue;
    *timer = {1, Client, (UINT32)Ticks, (UINT32)Ticks};
    // Entry 3 becomes 0x80000003, negative as an INT32 but distinct from TIMER_ID_NONE, because
    // the index stays below 64.
    return (INT32)(OBJECT_TIMER_ID_BIT | (UINT32)i);
  }
  return TIMER_ID_NONE;
}

INT32 CTimerManager::AddViewTimer(CView *View, UINT32 Reload, UINT32 Counter, UINT32 Parameter) {
  if (View == nullptr || Reload == 0) return TIMER_ID_NONE;
  for (INT32 i = 0; i < TIMER_MANAGER_SLOTS; ++i) {
    VIEW_TIMER *timer = &mViewTimers[i];
    if (timer->Active) continue;
    *timer = {1, View, Reload, Counter, Parameter};
    return i;
  }
  return TIMER_ID_NONE;
}

VOID CTimerManager::StopTimer(INT32 Id) {
  if (Id == TIMER_ID_NONE) return;
  UINT32 index = (UINT32)Id & ~OBJECT_TIMER_ID_BIT;
  if (index >= TIMER_MANAGER_SLOTS) return;
  if ((UINT32)Id & OBJECT_TIMER_ID_BIT)
    mObjectTimers[index].Active = 0;
  else
    mViewTimers[index].Active = 0;
}

VOID CTimerManager::OnPeriodicTick() {
  for (INT32 i = 0; i < TIMER_MANAGER_SLOTS; ++i) {
    VIEW_TIMER *timer = &mViewTimers[i];
    // A counter of 10 reaches 0 on the tenth tick and fires then.
    if (!timer->Active || --timer->Counter != 0) continue;
    // Reloaded before the call: the tick may stop this timer or start another in its entry.
    timer->Counter = timer->Reload;
    if (timer->View != nullptr) timer->View->OnTimer(timer->Parameter);
  }
  for (INT32 i = 0; i < TIMER_MANAGER_SLOTS; ++i) {
    OBJECT_TIMER *timer = &mObjectTimers[i];
    if (!timer->Active || --timer->Counter != 0) continue;
    timer->Counter = timer->Reload;
    if (timer->Client != nullptr) timer->Client->OnTimerTick();
  }
}

VOID CTimerManager::OnViewDestroyed(CView *View) {
  for (INT32 i = 0; i < TIMER_MANAGER_SLOTS; ++i) {
    // Active is not tested, so stopped entries lose their pointer to the view as well.
    if (mViewTimers[i].View != View) continue;
    mViewTimers[i].Active = 0;
    mViewTimers[i].View = nullptr;
  }
}
