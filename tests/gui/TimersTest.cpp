// GUI time on the emulator's virtual clock: the time base, the application's periodic timers with
// their bounded catch-up, the timer manager's view and object timers, and the listener queue.
#include "gui/ListenerQueue.h"
#include "gui/TimeBase.h"
#include "gui/TimerManager.h"
#include "platform/Library/TimeStampCounter.h"
#include "tests/gui/GuiFixture.h"

namespace {

using guitest::CFillWidget;
using guitest::MakeFilledView;

class TimeBase : public guitest::GuiFixture {};

UINT64 ThreeGigahertz() { return emu::Clock::NowNs() * 3; }
UINT64 Stopped() { return 42; }

TEST_F(TimeBase, MillisecondsFromTheCounter) {
  // A counter at 3 GHz, measured once across the 1 ms Stall.
  SetTimeStampCounterSource(&ThreeGigahertz);
  EXPECT_EQ(GetTscFrequency(0), 3'000'000'000ull);
  SetTimeStampCounterSource(&Stopped);
  EXPECT_EQ(GetTscFrequency(0), 3'000'000'000ull);  // kept
  struct Case {
    UINT64 ticks, ms;
  } cases[] = {
      {9'000'000'000ull, 3000},
      {0, 0},
      {2'999'999'999ull, 999},                             // a remainder just under a second
      {~0ull, 6'148'914'691ull * 1000 + 236},              // near 2^64: q x 1000 + what the remainder gives
      {3'000'000'000ull * 86'400ull, 86'400'000ull},       // a day
  };
  for (const Case &c : cases) EXPECT_EQ(TscToMilliseconds(c.ticks), c.ms) << c.ticks;
}

TEST_F(TimeBase, ACounterThatDoesNotMoveStillGivesAFrequency) {
  SetTimeStampCounterSource(&Stopped);
  EXPECT_EQ(GetTscFrequency(0), 1'000'000'000ull);
  EXPECT_EQ(TscToMilliseconds(5'000'000), 5u);
}

class PeriodicCounter : public CPeriodicClient {
 public:
  VOID OnPeriodicTick() override { ++ticks; }
  int ticks = 0;
};

class Timers : public guitest::GuiFixture {};

TEST_F(Timers, PeriodicTimersCatchUpBoundedly) {
  CApplication *app = CApplication::GetInstance();
  PeriodicCounter counter;
  INT32 index = app->AddPeriodicTimer(&counter, 100);
  ASSERT_GE(index, 0);
  AdvanceMs(350);
  app->RunTimers();
  EXPECT_EQ(counter.ticks, 3);  // three intervals at once, the 50 ms carry over
  AdvanceMs(50);
  app->RunTimers();
  EXPECT_EQ(counter.ticks, 4);
  // A long absence (a minute): at most ten catch-up ticks, then the timer runs on from now.
  AdvanceMs(60'000);
  app->RunTimers();
  EXPECT_EQ(counter.ticks, 4 + APP_MAX_CATCH_UP_TICKS);
  AdvanceMs(99);
  app->RunTimers();
  EXPECT_EQ(counter.ticks, 4 + APP_MAX_CATCH_UP_TICKS);
  AdvanceMs(1);
  app->RunTimers();
  EXPECT_EQ(counter.ticks, 5 + APP_MAX_CATCH_UP_TICKS);
  EXPECT_EQ(app->AddPeriodicTimer(&counter, 0), -1);
  app->mTimers[index].Client = nullptr;
}

class ObjectCounter : public CTimerClient {
 public:
  VOID OnTimerTick() override { ++ticks; }
  int ticks = 0;
};

TEST_F(Timers, ObjectAndViewTimersOnTheManagersTick) {
  CApplication *app = CApplication::GetInstance();
  CTimerManager *timers = CTimerManager::GetInstance();
  ASSERT_GE(timers->mPeriodicIndex, 0);
  ObjectCounter object;
  INT32 id = timers->AddObjectTimer(&object, 5);
  ASSERT_NE(id, TIMER_ID_NONE);
  EXPECT_TRUE((UINT32)id & OBJECT_TIMER_ID_BIT);
  CFillWidget *page = nullptr;
  CView *view = MakeFilledView(content_, 0, 0, 4, 4, 0, &page);
  INT32 viewTimer = timers->AddViewTimer(view, 10, 10, 0);  // the page's one-second tick
  ASSERT_GE(viewTimer, 0);

  for (int ms = 100; ms <= 2000; ms += 100) {
    AdvanceMs(100);
    app->RunTimers();
    EXPECT_EQ(object.ticks, ms / 500) << ms;
    EXPECT_EQ(page->mTimerTicks, ms / 1000) << ms;
  }
  timers->StopTimer(id);
  AdvanceMs(1000);
  app->RunTimers();
  EXPECT_EQ(object.ticks, 4);
  EXPECT_EQ(page->mTimerTicks, 3);

  // Bad ids change nothing; a reload of 0 is refused.
  timers->StopTimer(TIMER_ID_NONE);
  timers->StopTimer((INT32)(OBJECT_TIMER_ID_BIT | 0x7FFFFFFF));
  EXPECT_EQ(timers->AddObjectTimer(&object, 0), TIMER_ID_NONE);
  // A full table answers -1.
  for (int i = 0; i < TIMER_MANAGER_SLOTS; ++i) ASSERT_NE(timers->AddObjectTimer(&object, 1), TIMER_ID_NONE);
  EXPECT_EQ(timers->AddObjectTimer(&object, 1), TIMER_ID_NONE);
  for (int i = 0; i < TIMER_MANAGER_SLOTS; ++i) timers->mObjectTimers[i].Active = 0;
  content_->RemoveChild(view);
}

class CountingListener : public CViewListener {
 public:
  VOID Invoke() override {
    ++calls;
    if (chained != nullptr) chained->Signal();
    if (releaseSelf) Release();
  }
  int calls = 0;
  CViewListener *chained = nullptr;
  bool releaseSelf = false;
};

class Listeners : public guitest::GuiFixture {};

TEST_F(Listeners, DispatchRunsEachPendingListenerOnce) {
  CListenerQueue *queue = CListenerQueue::GetInstance();
  CView *view = new CView(content_);
  CountingListener *width = new CountingListener(), *layout = new CountingListener(), *x = new CountingListener();
  view->AddListener(width, VIEW_CHANGED_WIDTH);
  view->AddListener(width, VIEW_CHANGED_HEIGHT);  // registered twice: still one call per dispatch
  view->AddListener(layout, VIEW_LAYOUT_REQUESTED);
  view->AddListener(x, VIEW_CHANGED_X);
  queue->Dispatch();
  width->calls = layout->calls = x->calls = 0;

  view->SetX(3);
  queue->Dispatch();
  EXPECT_EQ(width->calls, 0);
  EXPECT_EQ(x->calls, 1);
  view->SetWidth(5);
  view->SetHeight(5);
  queue->Dispatch();
  EXPECT_EQ(width->calls, 1);
  int layouts = layout->calls;
  EXPECT_GE(layouts, 1);  // the size change asked for a layout
  view->BringToFront();   // mask 17 reaches layout (16) and x (1) listeners
  queue->Dispatch();
  EXPECT_EQ(layout->calls, layouts + 1);
  EXPECT_EQ(x->calls, 2);
  view->Relayout();  // mask 18 reaches layout listeners
  queue->Dispatch();
  EXPECT_EQ(layout->calls, layouts + 2);

  // A listener signalled during an invoke runs in the same dispatch; one that releases itself
  // while invoked is not touched afterwards (ASan).
  CountingListener *first = new CountingListener(), *second = new CountingListener();
  first->chained = second;
  first->releaseSelf = true;
  second->AddRef();
  first->Signal();
  queue->Dispatch();
  EXPECT_EQ(second->calls, 1);
  second->Release();
  second->Release();
  width->Release(), layout->Release(), x->Release();  // the view still holds them
  content_->RemoveChild(view);
  EXPECT_EQ(queue->mHead, nullptr);
}

TEST_F(Listeners, TheTableGrowsByAHundredKeepingItsEntries) {
  CView *view = new CView(content_);
  std::vector<CountingListener *> listeners;
  for (int i = 0; i < 101; ++i) {
    listeners.push_back(new CountingListener());
    view->AddListener(listeners.back(), VIEW_CHANGED_X);
  }
  EXPECT_EQ(view->GetListenerCapacity(), 200);
  EXPECT_EQ(view->GetListenerCount(), 101u);
  for (int i = 0; i < 101; ++i) EXPECT_EQ(view->GetListenerTable()[i].Listener, listeners[i]);
  view->RemoveListener(listeners[50]);
  EXPECT_EQ(view->GetListenerTable()[50].Listener, nullptr);
  view->SetX(1);
  CListenerQueue::GetInstance()->Dispatch();
  EXPECT_EQ(listeners[100]->calls, 1);
  EXPECT_EQ(listeners[50]->calls, 0);
  for (CountingListener *l : listeners) l->Release();
  content_->RemoveChild(view);
}

}  // namespace
