/*
 * Creates a 32 by 32 view under the given parent, starts it with the arrow picture, and swaps
 * arrow and hand by setting another image id.
 */
#include "gui/CursorWidget.h"

#include "gui/View.h"
#include "platform/Protocol/ImageProvider.h"

CCursorWidget::CCursorWidget(CView *Parent) {
  CView *view = new CView(Parent);
  if (view == nullptr) return;
  view->SetDelegate(this);
  if (Parent != nullptr) Parent->NotifyChildAdded(view);
  view->SetWidth(CURSOR_SIZE);
  view->SetHeight(CURSOR_SIZE);
  view->SetHasContent(1);
  view->SetShowImage(1);
  ShowHand(FALSE);
}

VOID CCursorWidget::ShowHand(BOOLEAN Hand) {
  if (mView != nullptr) mView->SetImageById(&gSetupImagePackageGuid, Hand ? CURSOR_IMAGE_HAND : CURSOR_IMAGE_ARROW);
}
