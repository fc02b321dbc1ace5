// Page containers: CPageContainer (widget kind 2001) holds the item widgets of one page or panel,
// moves the keyboard focus among them when their navigation notifications reach it (by one of
// eight navigation modes), posts periodic timer events to the front end, and slides in from the
// right or fades out when the front end changes pages. CTarqSetupPageContainer (kind 2011) hands
// left and right to the horizontal list inside it and reports every focus change to the front end.
#pragma once

#include "gui/controls/Control.h"

// Cleared while a page slides; the front end holds delayed value commits back meanwhile.
extern UINT8 gDelayedCommitAllowed;

#define PAGE_SLIDE_DURATION_MS 400
// The client tag of the slide animation.
#define PAGE_SLIDE_ANIMATION 1

// Navigation modes (attribute 353): what up, down, left and right do among the children.
enum {
  PAGE_NAVIGATE_WRAP = 0,        // every direction moves the focus, wrapping at the ends
  PAGE_NAVIGATE_LEAVE = 1,       // at the ends the notification goes up to the next container
  PAGE_NAVIGATE_ROW = 2,         // left and right in one row, next cycles; up and down dropped
  PAGE_NAVIGATE_DOWN_LEAVES = 3, // up dropped, down goes up at once, left and right wrap
  PAGE_NAVIGATE_UP_LEAVES = 4,   // up goes up at once, down dropped, left and right wrap
  PAGE_NAVIGATE_BOTH_LEAVE = 5,  // up and down go up at once, left and right wrap
  PAGE_NAVIGATE_SIDEWAYS = 6,    // up and down dropped, left and right stop at the ends
  PAGE_NAVIGATE_PASS_UP = 7,     // every notification goes up at once
};

class CPageContainer : public CControl {
 public:
  explicit CPageContainer(CView *Parent);
  BOOLEAN IsComplete() const override { return CControl::IsComplete() && mSlideAnimator != nullptr; }

  // Focus moves through the focus chains: left and up to the previous enabled view (else the last
  // enabled one), right, down and next to the next (else the first enabled), home to the first,
  // end to the last (then offered to its ancestors below this container). Any other action, and
  // one that found no view, goes to the user callback, whose result byte is the answer.
  BOOLEAN HandleCommand(UINT32 Command) override;
  // A view timer's tick: event 23 with the tick's parameter as sub-code.
  VOID OnTimer(UINT32 Parameter) override;
  VOID OnNotify(UINT32 Code) override;
  // The base's, then 353 navigation mode, 354 timer period (ticks of 100 ms) and 405 clipping.
  VOID ApplyStyleProperties(const CStyleProperty *List) override;
  CView *GetInnerView() override { return mView; }
  VOID OnAnimationStep(UINT32 Tag, double Progress) override;
  VOID OnAnimationFinished(UINT32 Tag) override;

  // Slides the frame in from its home plus its width to its home (the position at the first
  // slide), or with mFade set fades it out and hides it.
  virtual VOID StartSlide();
  VOID OnSlideStep(double Progress);
  // The frame at home (or hidden after a fade); delayed commits go on.
  virtual VOID OnSlideFinished();

  CControlTimerClient mTimerClient;
  INT32 mSlideStartX = 0, mSlideStartY = 0, mSlideEndX = 0, mSlideEndY = 0;
  INT32 mHomeX = 0, mHomeY = 0;
  INT32 mRememberedHomeX = -1, mRememberedHomeY = -1;  // -1: taken at the first slide
  CAnimator *mSlideAnimator = nullptr;
  UINT32 mNavigationMode = PAGE_NAVIGATE_LEAVE;
  INT32 mTimer = TIMER_ID_NONE;
  UINT8 mFade = 0;  // set by the front end before StartSlide: the next animation fades out

 protected:
  ~CPageContainer() override;
  // Moves the focus to the first view found before (Backward) or after the anchor child, wrapping
  // once round the children when Wrap; false when none was found.
  BOOLEAN MoveFocus(BOOLEAN Backward, BOOLEAN Wrap);
  // The focus report common to the modes: the anchor, the last focused view and the report up.
  VOID RecordFocus(BOOLEAN MarkSelection);
};

class CTarqSetupPageContainer : public CPageContainer {
 public:
  explicit CTarqSetupPageContainer(CView *Parent);
  // Every command goes on to the ancestors.
  BOOLEAN HandleCommand(UINT32 Command) override { return FALSE; }
  VOID OnNotify(UINT32 Code) override;
};
