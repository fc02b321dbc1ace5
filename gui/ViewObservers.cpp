/*
 * Keeps unowned observer pointers in a fixed table and reports a destroyed view to them in slot
 * order.
 */
#include "gui/ViewObservers.h"

static CViewObserver *mObservers[VIEW_OBSERVER_SLOTS];

BOOLEAN AddViewObserver(CViewObserver *Observer) {
  if (Observer == nullptr) return FALSE;
  INT32 free = -1;
  for (INT32 i = 0; i < VIEW_OBSERVER_SLOTS; ++i) {
    if (mObservers[i] == Observer) return TRUE;
    // Keep scanning past the first gap: removal leaves holes, so this observer may sit in a later
    // slot.
    if (mObservers[i] == nullptr && free < 0) free = i;
  }
  if (free < 0) return FALSE;
  mObservers[free] = Observer;
  return TRUE;
}

VOID RemoveViewObserver(CViewObserver *Observer) {
  for (INT32 i = 0; i < VIEW_OBSERVER_SLOTS; ++i)
    if (mObservers[i] == Observer) mObservers[i] = nullptr;
}

VOID NotifyViewDestroyed(CView *View) {
  // Slots are read afresh each step, so an observer may remove itself during its call.
  for (INT32 i = 0; i < VIEW_OBSERVER_SLOTS; ++i)
    if (mObservers[i] != nullptr) mObservers[i]->OnViewDestroyed(View);
}
