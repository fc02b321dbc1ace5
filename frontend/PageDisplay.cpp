// Showing a page: nothing of the toolkit may still point at the old page's views when the front
// end frees them, so the pointer press is cancelled and the focus chains are emptied first; the
// new page's top view then takes the navigation commands that no focused view takes, and the
// one-second tick of the page.
#include "frontend/FrontEndServices.h"
#include "gui/Application.h"
#include "gui/Compositor.h"
#include "gui/TimerManager.h"
#include "gui/View.h"

// The page's tick: reload and counter 10 (one second of 100 ms ticks), parameter 0.
#define PAGE_TIMER_TICKS 10

static INT32 mPageTimer = TIMER_ID_NONE;

static VOID GivePageTimer(CView *Top, CView *Previous) {
  if (Top == nullptr) return;
  CTimerManager *timers = CTimerManager::GetInstance();
  if (mPageTimer >= 0 && mPageTimer < TIMER_MANAGER_SLOTS) {
    VIEW_TIMER *timer = &timers->mViewTimers[mPageTimer];
    // The entry is still the page's when it runs for the previous page (or went with its view).
    if ((timer->Active && timer->View == Previous) || (!timer->Active && timer->View == nullptr)) {
      *timer = {1, Top, PAGE_TIMER_TICKS, PAGE_TIMER_TICKS, 0};
      return;
    }
  }
  mPageTimer = timers->AddViewTimer(Top, PAGE_TIMER_TICKS, PAGE_TIMER_TICKS, 0);
}

VOID ShowPage(PAGE_NODE *Root, ITEM_DESCRIPTOR *Focus) {
  CApplication *app = CApplication::GetInstance();
  CCompositor *compositor = CCompositor::GetInstance();
  CView *previous = compositor->mPageView;
  app->CancelPointerPress();
  app->ClearFocus();
  CView *top = BuildPageWidgets(Root, Focus);
  compositor->mPageView = top;
  GivePageTimer(top, previous);
  app->EnsureFocus();
}
