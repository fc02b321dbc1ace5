// Destroying views that others still point at: the compositor's views, a view timer, a focus
// chain's node (a registry like the ones the loops keep), the parent's links, the layout and the
// listeners. Under ASan any pointer left dangling and used again fails the test.
#include "gui/Layout.h"
#include "gui/ListenerQueue.h"
#include "gui/TimerManager.h"
#include "gui/ViewObservers.h"
#include "tests/gui/GuiFixture.h"

namespace {

using guitest::CFillWidget;
using guitest::MakeFilledView;

// Keeps raw pointers to views as a focus chain does.
class FocusChainStandIn : public CViewObserver {
 public:
  VOID OnViewDestroyed(CView *View) override {
    for (CView *&node : nodes)
      if (node == View) node = nullptr;
  }
  CView *nodes[3] = {};
};

class RecordingLayout : public CLayout {
 public:
  VOID Layout(CView *View) override { ++layouts; }
  VOID ChildRemoved(CView *View, CView *Child) override { removedIds.push_back(Child->GetId()); }  // Child still alive
  VOID AddRef() override { ++references; }
  VOID Release() override { --references; }
  int layouts = 0, references = 1;
  std::vector<UINT32> removedIds;
};

class ViewDestroy : public guitest::GuiFixture {};

TEST_F(ViewDestroy, EveryRawReferenceIsCleared) {
  FocusChainStandIn chain;
  ASSERT_TRUE(AddViewObserver(&chain));
  CTimerManager *timers = CTimerManager::GetInstance();

  CFillWidget *widget = nullptr;
  CView *page = MakeFilledView(content_, 0, 0, 64, 48, 0xFF202020);
  CView *row = MakeFilledView(page, 0, 0, 64, 10, 0xFFFFFFFF, &widget);
  CView *other = MakeFilledView(page, 0, 10, 64, 10, 0xFF808080);
  compositor_->mPageView = page;
  compositor_->mCursorView = row;
  compositor_->mTooltipView = other;
  INT32 timer = timers->AddViewTimer(row, 1, 1, 7);
  ASSERT_GE(timer, 0);
  chain.nodes[0] = row, chain.nodes[1] = other, chain.nodes[2] = page;
  page->SetCurrentChild(row);
  page->SetHighlightPath(1);
  page->UpdateHighlightPath();
  EXPECT_EQ(page->GetHighlightedView(), row);
  Paint();

  page->RemoveChild(row);
  EXPECT_EQ(compositor_->mCursorView, nullptr);
  EXPECT_EQ(compositor_->mPageView, page);
  EXPECT_EQ(timers->mViewTimers[timer].Active, 0);
  EXPECT_EQ(timers->mViewTimers[timer].View, nullptr);
  EXPECT_EQ(chain.nodes[0], nullptr);
  EXPECT_EQ(chain.nodes[1], other);
  EXPECT_EQ(page->GetCurrentChild(), nullptr);
  EXPECT_EQ(page->GetHighlightedView(), nullptr);
  // What would have used the pointers now: a timer tick, a paint, a highlight update.
  AdvanceMs(200);
  CApplication::GetInstance()->RunTimers();
  page->UpdateHighlightPath();
  Paint();

  // A container keeps a descendant deeper down: removing the subtree in between clears it too.
  CView *group = new CView(page);
  CView *deep = new CView(group);
  page->SetCurrentChild(deep);
  page->SetHighlightedView(deep);
  page->RemoveChild(group);
  EXPECT_EQ(page->GetCurrentChild(), nullptr);
  EXPECT_EQ(page->GetHighlightedView(), nullptr);
  page->UpdateHighlightPath();

  content_->RemoveChild(page);  // takes the rest of the subtree with it
  EXPECT_EQ(compositor_->mPageView, nullptr);
  EXPECT_EQ(compositor_->mTooltipView, nullptr);
  EXPECT_EQ(chain.nodes[1], nullptr);
  EXPECT_EQ(chain.nodes[2], nullptr);
  Paint();
  RemoveViewObserver(&chain);
}

TEST_F(ViewDestroy, LayoutAndListenersAreLetGo) {
  RecordingLayout layout;
  CView *list = new CView(content_);
  list->SetLayout(&layout);
  EXPECT_EQ(layout.references, 2);
  layout.Release();  // the creator hands it over
  CView *a = new CView(list);
  a->SetId(1);
  CView *b = new CView(list);
  b->SetId(2);
  list->RemoveChild(a);
  EXPECT_EQ(layout.removedIds, std::vector<UINT32>{1});

  class Counting : public CViewListener {
   public:
    VOID Invoke() override { ++calls; }
    int calls = 0;
  };
  Counting *listener = new Counting();
  b->AddListener(listener, VIEW_CHANGED_X);
  b->SetX(4);  // pending when its view goes
  content_->RemoveChild(list);
  EXPECT_EQ(layout.references, 0);
  EXPECT_EQ(layout.removedIds, std::vector<UINT32>{1});  // let go before the children were
  EXPECT_EQ(listener->mReferences, 1);  // the view's registration was released
  CListenerQueue::GetInstance()->Dispatch();
  EXPECT_EQ(listener->calls, 1);  // it lives on while referenced
  listener->Release();
}

TEST_F(ViewDestroy, TheScreenViewGoingAwayLeavesTheRootWidget) {
  CView *screen = root_->mScreenView;
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(compositor_->mRootView, screen);
  screen->Release();  // not through the root widget
  EXPECT_EQ(root_->mScreenView, nullptr);
  EXPECT_EQ(root_->GetView(), nullptr);  // the content view dropped its reference
  EXPECT_EQ(CRootWidget::GetInstance(), root_);
  EXPECT_EQ(compositor_->mRootView, nullptr);
  // Views made afterwards invalidate nothing and paint nothing.
  CView *orphan = new CView(nullptr);
  orphan->SetWidth(10);
  Paint();
  orphan->Release();
}

TEST_F(ViewDestroy, AViewDeletedWhileStillLinkedLeavesItsParentWhole) {
  CView *parent = new CView(content_);
  CView *a = new CView(parent), *b = new CView(parent), *c = new CView(parent);
  delete b;  // not through RemoveChild
  EXPECT_EQ(a->GetNextSibling(), c);
  EXPECT_EQ(c->GetPreviousSibling(), a);
  content_->RemoveChild(parent);
}

}  // namespace
