// The one "view destroyed" path: every registry that keeps raw pointers to views (the
// compositor's views, the timer manager's view timers, the root widget's screen view, focus
// chains, the pointer dispatcher, ...) registers here and forgets a view as its destructor starts.
#pragma once

#include "platform/Uefi.h"

class CView;

class CViewObserver {
 public:
  virtual VOID OnViewDestroyed(CView *View) = 0;
};

#define VIEW_OBSERVER_SLOTS 16

// False when all slots are taken (or the observer is null); registering twice keeps one entry.
BOOLEAN AddViewObserver(CViewObserver *Observer);
VOID RemoveViewObserver(CViewObserver *Observer);
VOID NotifyViewDestroyed(CView *View);
