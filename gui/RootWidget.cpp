#include "gui/RootWidget.h"

#include "gui/View.h"

static CRootWidget *mRootWidget;

CRootWidget *CRootWidget::GetInstance() {
  if (mRootWidget != nullptr) return mRootWidget;
  // Two references, like every widget: the singleton's own and the one its view (the content
  // view) holds, so that losing the content view does not take the singleton with it.
  mRootWidget = new CRootWidget();
  if (mRootWidget != nullptr) AddViewObserver(mRootWidget);
  return mRootWidget;
}

VOID CRootWidget::DestroyInstance() {
  if (mRootWidget == nullptr) return;
  CRootWidget *root = mRootWidget;
  // The content view lets go first, so that its destruction does not release the root again.
  if (root->mView != nullptr) {
    root->mView->SetDelegate(nullptr);
    root->mView = nullptr;
    root->Release();
  }
  root->Release();
}

CRootWidget::~CRootWidget() {
  RemoveViewObserver(this);
  if (mRootWidget == this) mRootWidget = nullptr;
  if (mView != nullptr) {
    mView->SetDelegate(nullptr);
    mView = nullptr;
  }
  if (mScreenView != nullptr) {
    CView *screen = mScreenView;
    mScreenView = nullptr;
    screen->Release();  // the whole tree under it goes with it
  }
}

VOID CRootWidget::OnViewDestroyed(CView *View) {
  if (mScreenView == View) mScreenView = nullptr;
  if (mCursorWidget != nullptr && mCursorWidget->GetView() == View) mCursorWidget = nullptr;
  if (mTooltipWidget != nullptr && mTooltipWidget->GetView() == View) mTooltipWidget = nullptr;
}
