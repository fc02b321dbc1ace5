// Page containers: construction, style attributes, the periodic timer, and the slide and fade.
#include "gui/controls/PageContainer.h"

#include "gui/View.h"

UINT8 gDelayedCommitAllowed = 1;

#define ATTRIBUTE_NAVIGATION_MODE 353
#define ATTRIBUTE_TIMER_PERIOD 354
#define ATTRIBUTE_CLIP 405

CPageContainer::CPageContainer(CView *Parent) : CControl(Parent) {
  SetClassRecord(&gPageContainerClass);
  mTimerClient.mOwner = this;
  mSlideAnimator = NewClientAnimator(this, PAGE_SLIDE_ANIMATION, PAGE_SLIDE_DURATION_MS, EaseInCubic);
}

CPageContainer::~CPageContainer() {
  // A page taken down in the middle of its slide must not hold the front end's commits back.
  if (mSlideAnimator != nullptr && mSlideAnimator->mRunning) gDelayedCommitAllowed = 1;
  delete mSlideAnimator;  // leaves the animation manager's table
  mSlideAnimator = nullptr;
  CTimerManager::GetInstance()->StopTimer(mTimer);
  mTimer = TIMER_ID_NONE;
}

CTarqSetupPageContainer::CTarqSetupPageContainer(CView *Parent) : CPageContainer(Parent) {
  SetClassRecord(&gTarqSetupPageContainerClass);
}

VOID CPageContainer::ApplyStyleProperties(const CStyleProperty *List) {
  CControl::ApplyStyleProperties(List);
  for (const CStyleProperty *p = FirstStyleProperty(List); p != nullptr; p = NextStyleProperty(p)) {
    UINT64 value;
    if (p->Attribute == ATTRIBUTE_CLIP) {
      // Any value turns clipping on.
      if (mInnerView != nullptr) mInnerView->SetClipChildren(1);
      if (mView != nullptr) mView->SetClipChildren(1);
    } else if (!ReadStyleUnsigned(p, &value)) {
      continue;
    } else if (p->Attribute == ATTRIBUTE_NAVIGATION_MODE) {
      mNavigationMode = (UINT32)value;
    } else if (p->Attribute == ATTRIBUTE_TIMER_PERIOD) {
      // One timer at a time: the one held goes before another is registered.
      CTimerManager *timers = CTimerManager::GetInstance();
      timers->StopTimer(mTimer);
      mTimer = timers->AddObjectTimer(&mTimerClient, (UINT8)value);
    }
  }
}

VOID CPageContainer::OnTimer(UINT32 Parameter) {
  CONTROL_EVENT_ARGUMENT argument = {};
  argument.SubCode = (INT32)Parameter;
  Report(CONTROL_EVENT_TIMER_TICK, &argument);
}

// ---- Slide and fade -----------------------------------------------------------------------

VOID CPageContainer::StartSlide() {
  if (mView == nullptr || mSlideAnimator == nullptr) return;
  // Home is where the frame was at its first slide, wherever it has been moved since.
  mHomeX = mView->GetX(), mHomeY = mView->GetY();
  if (mRememberedHomeX == -1)
    mRememberedHomeX = mHomeX;
  else
    mHomeX = mRememberedHomeX;
  if (mRememberedHomeY == -1)
    mRememberedHomeY = mHomeY;
  else
    mHomeY = mRememberedHomeY;
  mSlideStartX = mHomeX + mView->GetWidth(), mSlideStartY = mHomeY;
  mSlideEndX = mHomeX, mSlideEndY = mHomeY;
  if (mFade) mView->SetVisible(1);
  StartAnimation(mSlideAnimator);
  gDelayedCommitAllowed = 0;
  // No free entry in the animation manager: the slide would never end, so it ends now.
  if (mSlideAnimator->mSlot < 0) {
    mSlideAnimator->Stop();
    OnSlideFinished();
  }
}

VOID CPageContainer::OnSlideStep(double Progress) {
  if (mView == nullptr) return;
  if (mFade) {
    mView->SetAlpha((UINT8)(INT32)((1.0 - Progress) * 255.0));
    return;
  }
  mView->SetX((INT32)(mSlideStartX + (double)(mSlideEndX - mSlideStartX) * Progress));
  mView->SetY((INT32)(mSlideStartY + (double)(mSlideEndY - mSlideStartY) * Progress));
}

VOID CPageContainer::OnSlideFinished() {
  if (mView != nullptr) {
    if (mFade) {
      mView->SetAlpha(255);
      mView->SetVisible(0);
      mFade = 0;
    } else {
      mView->SetX(mHomeX);
      mView->SetY(mHomeY);
    }
  }
  gDelayedCommitAllowed = 1;
}

VOID CPageContainer::OnAnimationStep(UINT32 Tag, double Progress) {
  if (Tag == PAGE_SLIDE_ANIMATION)
    OnSlideStep(Progress);
  else
    CControl::OnAnimationStep(Tag, Progress);
}

VOID CPageContainer::OnAnimationFinished(UINT32 Tag) {
  if (Tag == PAGE_SLIDE_ANIMATION) OnSlideFinished();
}
