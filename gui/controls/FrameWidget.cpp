#include "gui/controls/FrameWidget.h"

#include "gui/Graphics.h"
#include "gui/View.h"

CFrameWidget::CFrameWidget(CView *Parent) {
  CView *frame = new CView(Parent);
  if (frame == nullptr) return;
  frame->SetDelegate(this);
  // The frame draws its body into a surface of its own.
  frame->SetHasContent(1);
  mDragTracker.mTarget = frame;
  mResizeTracker.mTarget = frame;
  mKineticScroller.mTarget = frame;
  mInnerView = new CView(frame);
  if (mInnerView == nullptr) return;
  mInnerView->SetClipChildren(1);
  mInnerView->SetX(mInsetX);
  mInnerView->SetY(mInsetY);
}

VOID CFrameWidget::Discard() {
  CView *frame = mView;
  if (frame == nullptr) {
    Release();  // the reference a view would have held
  } else if (frame->GetParent() != nullptr) {
    frame->GetParent()->RemoveChild(frame);  // the frame goes, and the view's reference with it
  } else {
    frame->Release();
  }
  Release();
}

VOID CFrameWidget::StopTrackers() {
  CApplication *app = CApplication::GetInstance();
  app->RemovePointerListener(mDragTracker.mListenerEntry, &mDragTracker);
  app->RemovePointerListener(mResizeTracker.mListenerEntry, &mResizeTracker);
  app->RemovePointerListener(mKineticScroller.mTracker.mListenerEntry, &mKineticScroller.mTracker);
  mDragTracker.mListenerEntry = mResizeTracker.mListenerEntry = mKineticScroller.mTracker.mListenerEntry = -1;
  mDragTracker.mActive = mResizeTracker.mActive = mKineticScroller.mTracker.mActive = 0;
  mKineticScroller.mAnimator.Stop();
  mKineticScroller.mAnimator.Remove();
  mDragTracker.mTarget = mResizeTracker.mTarget = nullptr;
  mKineticScroller.mTarget = mKineticScroller.mTracker.mTarget = nullptr;
}

VOID CFrameWidget::SetView(CView *View) {
  if (View == nullptr && mView != nullptr) {
    // The frame view's children (the inner view among them) are gone already.
    mInnerView = nullptr;
    StopTrackers();
  }
  CWidget::SetView(View);
}

// The frame's body: a rounded rectangle, or a plain one for a radius of 0 or less.
static VOID DrawBody(CCanvas *Canvas, const CRect &Body, INT32 Radius, const CPaint &Paint) {
  if (Radius > 0)
    Canvas->DrawRoundRect(Body, (float)Radius, (float)Radius, Paint);
  else
    Canvas->DrawRect(Body, Paint);
}

VOID CFrameWidget::Draw(CCanvas *Canvas) {
  if (mView == nullptr || Canvas == nullptr) return;
  float margin = (float)mShadowMargin;
  CRect body = {margin, margin, margin + (float)mView->GetWidth() - 2 * margin,
                margin + (float)mView->GetHeight() - 2 * margin};
  if (body.IsEmpty()) return;
  INT32 blurRadius = mShadowMargin - FRAME_SHADOW_BLUR_OFFSET;
  // An outer blur without radius has nothing outside the shape to show.
  if (mView->GetShadow() && blurRadius > 0) {
    CPaint shadow(mShadowColor);
    shadow.SetMaskFilter(CBlurMaskFilter::Create(BlurSigmaForRadius((float)blurRadius), BlurOuter));
    if (shadow.mMaskFilter != nullptr) DrawBody(Canvas, body, mCornerRadius, shadow);
  }
  if (mView->GetBorder()) {
    CPaint outline(mBorderColor);
    outline.mStyle = PaintStroke;
    outline.mStrokeWidth = 1;
    DrawBody(Canvas, body, mCornerRadius, outline);
  }
  // The body is painted over the inner half of the outline.
  if (mView->GetFill()) DrawBody(Canvas, body, mCornerRadius, CPaint(mFillColor));
}

VOID CFrameWidget::OnPress(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  if (mDragEnabled) {
    if (mView != nullptr) mView->BringToFront();
    mDragTracker.OnPress();
  } else if (mResizeEnabled) {
    mResizeTracker.OnPress();
  } else if (mKineticEnabled) {
    mKineticScroller.Start();
  } else {
    CWidget::OnPress(X, Y, Flags, Target);
  }
}

VOID CFrameWidget::OnRelease(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  if (mDragEnabled) {
    mDragTracker.OnRelease();
    CWidget::OnRelease(X, Y, Flags, Target);
  } else if (mResizeEnabled) {
    mResizeTracker.OnRelease();
  } else if (mKineticEnabled) {
    mKineticScroller.Flick();
  } else {
    CWidget::OnRelease(X, Y, Flags, Target);
  }
}

VOID CFrameWidget::OnWidthChanged(INT32 Width) {
  if (mInnerView != nullptr) mInnerView->SetWidth(Width - 2 * mInsetX);
}

VOID CFrameWidget::OnHeightChanged(INT32 Height) {
  if (mInnerView != nullptr) mInnerView->SetHeight(Height - 2 * mInsetY);
}
