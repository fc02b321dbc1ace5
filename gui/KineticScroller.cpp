/*
 * Lets a dragged view glide on after release. Start hands the target to the tracker, Flick turns
 * the tracker's speed into a duration and an end position for each axis, and each animation step
 * blends between start and end and clamps the result.
 */
#include "gui/KineticScroller.h"

#include <math.h>

#include "gui/View.h"

CKineticScroller::CKineticScroller(INT32 Mode) : mMode(Mode) {
  mTracker.mMode = Mode;
  mAnimator.mClient = this;
  mAnimator.mEasing = EaseLinear;
}

// Adds half a step, then floors. With step 5, -8 becomes -6, floors to -2 steps and gives -10. The
// 64-bit sums keep extreme values from overflowing.
INT32 SnapToStep(INT32 Value, INT32 Step) {
  if (Step == 0) return Value;
  INT64 n = Step < 0 ? -(INT64)Step : Step;
  INT64 shifted = (INT64)Value + n / 2;
  // Floor division, so that negative positions round like positive ones.
  INT64 q = shifted / n;
  if (shifted % n != 0 && shifted < 0) --q;
  return (INT32)(q * n);
}

VOID CKineticScroller::Start() {
  mAnimator.Stop();
  mTracker.mTarget = mTarget;
  mTracker.OnPress();
}

// Where an axis comes to rest: at speed V from S, decelerating for T seconds.
static INT32 GlideEnd(INT32 Speed, INT32 Start, double Seconds, double Deceleration) {
  // Deceleration takes the sign of the speed so that it opposes the motion: 700 for 0.5 s at 1400
  // travels 350 - 175 = 175 pixels.
  double a = Speed < 0 ? -Deceleration : Deceleration;
  return (INT32)(Speed * Seconds + Start - a * Seconds * Seconds * 0.5);
}

VOID CKineticScroller::Flick() {
  mTracker.OnRelease();
  if (mTarget == nullptr) return;
  INT32 vx = (INT32)mTracker.mSpeedX, vy = (INT32)mTracker.mSpeedY;
  if ((mMode == TRACK_HORIZONTAL && vx == 0) || (mMode == TRACK_VERTICAL && vy == 0) ||
      (mMode == TRACK_BOTH && vx == 0 && vy == 0))
    return;
  double a = mDeceleration;
  double tx = fabs(vx / a), ty = fabs(vy / a);
  // A speed of 140 would stop in 0.1 s, but the glide still lasts 0.5 s.
  double t = fmax(fmax(tx, ty), KINETIC_MIN_GLIDE_SECONDS);
  mStartX = mTarget->GetX(), mStartY = mTarget->GetY();
  mEndX = GlideEnd(vx, mStartX, tx, a), mFarEndX = GlideEnd(vx, mStartX, t, a);
  mEndY = GlideEnd(vy, mStartY, ty, a), mFarEndY = GlideEnd(vy, mStartY, t, a);
  if (mSnap) {
    mEndX = SnapToStep(mEndX, mSnapStepX);
    mEndY = SnapToStep(mEndY, mSnapStepY);
  }
  mAnimator.mDuration = (UINT32)(t * 1000.0);
  mAnimator.mEasing = mGlideEasing;
  StartAnimation(&mAnimator);
}

VOID CKineticScroller::OnAnimationStep(UINT32 Tag, double Progress) {
  if (mTarget == nullptr) return;
  // Limits apply after snapping, so a limit that is no multiple of the step wins.
  INT32 x = ClampToLimits((INT32)(mStartX + (mEndX - mStartX) * Progress), mMinX, mMaxX);
  INT32 y = ClampToLimits((INT32)(mStartY + (mEndY - mStartY) * Progress), mMinY, mMaxY);
  if (mMode == TRACK_HORIZONTAL || mMode == TRACK_BOTH) mTarget->SetX(x);
  if (mMode == TRACK_VERTICAL || mMode == TRACK_BOTH) mTarget->SetY(y);
}
