// The screen objects of a graphical session, built before the main loop: the root widget's
// screen view and content view (both of the screen's size, from the screen back buffer) and the
// compositor over the screen view, the pointer dispatcher (with the focus chain) over the
// content view, and above the content the tooltip bubble and the cursor (at the screen's
// centre), which the root widget and the compositor keep.
#include "frontend/FrontEndServices.h"
#include "gui/Bubble.h"
#include "gui/Compositor.h"
#include "gui/CursorWidget.h"
#include "gui/PointerDispatcher.h"
#include "gui/RootWidget.h"
#include "gui/ScreenBuffer.h"
#include "gui/View.h"

VOID InitFrontEndScreens() {
  CScreenBuffer *screen = CScreenBuffer::GetInstance();
  CRootWidget *root = CRootWidget::GetInstance();
  // Built once: later visits find them in place.
  if (root == nullptr || root->mScreenView != nullptr || screen->mScreenWidth == 0 || screen->mScreenHeight == 0)
    return;
  INT32 width = (INT32)screen->mScreenWidth, height = (INT32)screen->mScreenHeight;
  CView *screenView = new CView(nullptr);
  if (screenView == nullptr) return;
  screenView->SetWidth(width);
  screenView->SetHeight(height);
  root->mScreenView = screenView;
  root->mScreenWidth = screen->mScreenWidth, root->mScreenHeight = screen->mScreenHeight;
  CView *content = new CView(screenView);
  if (content != nullptr) {
    content->SetWidth(width);
    content->SetHeight(height);
    content->SetDelegate(root);
    // Pointer events find their views from the content view down.
    CPointerDispatcher::GetInstance()->mRootView = content;
  }
  CCompositor *compositor = CCompositor::GetInstance();
  compositor->Configure(screenView);
  // The screen view holds the views; the root widget and the compositor point at them.
  CBubble *bubble = new CBubble(screenView);
  if (bubble != nullptr) {
    root->mTooltipWidget = bubble;
    compositor->mTooltipView = bubble->GetView();
    bubble->Release();
  }
  CCursorWidget *cursor = new CCursorWidget(screenView);
  if (cursor != nullptr) {
    root->mCursorWidget = cursor;
    CView *view = cursor->GetView();
    compositor->mCursorView = view;
    if (view != nullptr) view->SetX((width - view->GetWidth()) / 2), view->SetY((height - view->GetHeight()) / 2);
    cursor->Release();
  }
}
