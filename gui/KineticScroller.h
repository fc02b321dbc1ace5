// The kinetic scroller: a drag tracker on a target view whose release starts a decelerating glide
// at the drag's speed, optionally ending on a multiple of a snap step.
#pragma once

#include "gui/Animation.h"
#include "gui/Trackers.h"

#define KINETIC_DECELERATION 1400.0f  // pixels per second squared
#define KINETIC_MIN_GLIDE_SECONDS 0.5

// Modes: 0 horizontal, 1 vertical, 2 both (the drag tracker's numbering).
class CKineticScroller : public CAnimationClient {
 public:
  explicit CKineticScroller(INT32 Mode);
  CKineticScroller(const CKineticScroller &) = delete;
  CKineticScroller &operator=(const CKineticScroller &) = delete;

  // A press: stops a running glide and starts tracking the target.
  VOID Start();
  // A release: ends tracking and glides on at the measured speed.
  VOID Flick();
  VOID OnAnimationStep(UINT32 Tag, double Progress) override;

  CDragTracker mTracker;
  CAnimator mAnimator;
  CView *mTarget = nullptr;
  INT32 mMode;
  float mDeceleration = KINETIC_DECELERATION;
  // Limits of the glide (TRACKER_NO_LIMIT: none); the tracker has its own for the drag.
  INT32 mMinX = TRACKER_NO_LIMIT, mMaxX = TRACKER_NO_LIMIT, mMinY = TRACKER_NO_LIMIT, mMaxY = TRACKER_NO_LIMIT;
  INT32 mStartX = 0, mFarEndX = 0, mStartY = 0, mFarEndY = 0, mEndX = 0, mEndY = 0;
  UINT8 mSnap = 1;
  INT32 mSnapStepX = 0, mSnapStepY = 0;  // 0: no snapping
  EASING_CURVE mGlideEasing = EaseOutQuad;
};

// The nearest multiple of |Step| (floor arithmetic, whatever the signs); Value itself for step 0.
INT32 SnapToStep(INT32 Value, INT32 Step);
