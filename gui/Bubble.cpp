/*
 * Builds a hidden view with a label inside and keeps the two sizes tied together. SetText sizes
 * the bubble from the label, and the bubble's change notifications place and size the label from
 * the bubble, both using the same inset.
 */
#include "gui/Bubble.h"

#include <string.h>

#include "gui/Compositor.h"
#include "gui/FrontEndHooks.h"
#include "gui/View.h"

CBubble::CBubble(CView *Parent) {
  CView *view = new CView(Parent);
  if (view == nullptr) return;
  view->SetDelegate(this);
  if (Parent != nullptr) Parent->NotifyChildAdded(view);
  view->SetSizeToContentHeight(1);
  view->SetHasContent(1);
  mLabel = new CLabel(view);
  // The bubble's size first: its width notification would narrow the label afterwards.
  view->SetWidth(100);
  view->SetHeight(100);
  view->SetBackgroundColor(0xFFFFFFFF);
  view->SetVisible(0);
  if (mLabel == nullptr || mLabel->GetView() == nullptr) return;
  CView *label = mLabel->GetView();
  // The cast drops the fraction: a scale of 1.5 gives 18, 1.3 gives 15.
  mLabel->mFontSize = (INT32)(gScreenScaleY * 12);
  label->SetForegroundColor(0xFF000000);
  label->SetSizeToContentHeight(1);
  label->SetX(BUBBLE_INSET);
  label->SetY(BUBBLE_INSET);
  label->SetWidth(BUBBLE_TEXT_WIDTH);
  mLabel->mVerticalAlignment = TEXT_ALIGN_CENTRE;
  label->MarkDirty();
}

CBubble::~CBubble() {
  GuiFreePool(mText);
  if (mLabel != nullptr) mLabel->Release();
}

VOID CBubble::SetText(CONST CHAR16 *Text) {
  if (mLabel == nullptr || mView == nullptr) return;
  // The label keeps the pointer it is given: it gets the bubble's own copy (made before the
  // previous one goes, which may be the text given).
  CHAR16 *copy = nullptr;
  if (Text != nullptr) {
    UINTN length = 0;
    while (Text[length] != 0) ++length;
    copy = (CHAR16 *)GuiAllocateZeroPool((length + 1) * sizeof(CHAR16));
    if (copy != nullptr) memcpy(copy, Text, (length + 1) * sizeof(CHAR16));
  }
  // The label must switch to the new copy before the old one is freed, or it would point to freed
  // memory. A null text or a failed allocation hands it null.
  mLabel->SetText(copy);
  GuiFreePool(mText);
  mText = copy;
  CView *label = mLabel->GetView();
  if (label == nullptr) return;
  // A label 300 wide makes the bubble 306; OnWidthChanged then takes the 6 off again, so the
  // label's width does not drift.
  mView->SetWidth(label->GetWidth() + 2 * BUBBLE_INSET);
  mView->SetHeight(label->GetHeight() + 2 * BUBBLE_INSET);
  CCompositor::GetInstance()->RequestLayout(label);
}

// The label's position stays at the inset wherever the bubble moves, so the new coordinate is not
// used.
VOID CBubble::OnXChanged(INT32 X) {
  if (mLabel != nullptr && mLabel->GetView() != nullptr) mLabel->GetView()->SetX(BUBBLE_INSET);
}

VOID CBubble::OnYChanged(INT32 Y) {
  if (mLabel != nullptr && mLabel->GetView() != nullptr) mLabel->GetView()->SetY(BUBBLE_INSET);
}

VOID CBubble::OnWidthChanged(INT32 Width) {
  if (mLabel != nullptr && mLabel->GetView() != nullptr && mView != nullptr)
    mLabel->GetView()->SetWidth(mView->GetWidth() - 2 * BUBBLE_INSET);
}
