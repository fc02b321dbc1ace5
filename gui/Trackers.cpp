/*
 * Turns the pointer moves between a press and a release into position or size changes of a target
 * view. OnPress records where the pointer and the target stand and takes a listener entry; OnMove
 * then clamps the new values and applies those that mMode selects; OnRelease gives the entry back.
 * The drag tracker also fills a ring of speed samples on the way, which its OnRelease averages.
 */
#include "gui/Trackers.h"

#include "gui/TimeBase.h"
#include "gui/View.h"
#include "platform/Library/TimeStampCounter.h"

INT32 TakePointerListenerEntry(CPointerListener *Listener, INT32 Entry) {
  CApplication *app = CApplication::GetInstance();
  // The entry number counts only while the table still holds this listener there; otherwise a new
  // entry is requested.
  if (Entry >= 0 && Entry < APP_POINTER_LISTENERS && app->mPointerListeners[Entry] == Listener) return Entry;
  return app->AddPointerListener(Listener);
}

INT32 ClampToLimits(INT32 Value, INT32 Minimum, INT32 Maximum) {
  // If the limits cross, the maximum wins: 40 with minimum 50 and maximum 30 becomes 50, then 30.
  if (Minimum != TRACKER_NO_LIMIT && Value < Minimum) Value = Minimum;
  if (Maximum != TRACKER_NO_LIMIT && Value > Maximum) Value = Maximum;
  return Value;
}

static INT32 ParentScreenX(const CView *View) { return View->GetParent() != nullptr ? View->GetParent()->GetAbsoluteX() : 0; }
static INT32 ParentScreenY(const CView *View) { return View->GetParent() != nullptr ? View->GetParent()->GetAbsoluteY() : 0; }

// ---- Drag tracker -------------------------------------------------------------------------

CDragTracker::~CDragTracker() { CApplication::GetInstance()->RemovePointerListener(mListenerEntry, this); }

VOID CDragTracker::OnPress() {
  if (mTarget == nullptr) return;
  CApplication *app = CApplication::GetInstance();
  mPressX = (INT32)app->mPointerX, mPressY = (INT32)app->mPointerY;
  // Keeps the grabbed point under the pointer: a target at 100 pressed at 130 gives -30, so a
  // pointer at 150 puts it at 120.
  mOffsetX = mTarget->GetAbsoluteX() - mPressX;
  mOffsetY = mTarget->GetAbsoluteY() - mPressY;
  mListenerEntry = TakePointerListenerEntry(this, mListenerEntry);
  mActive = 1;
  mRingIndex = mSampleCount = 0;
  // Speed is measured from this press, not from the end of an earlier drag (and the counter is
  // calibrated before, not between, the samples).
  GetTscFrequency(0);
  mPreviousTime = mLastTime = ReadTimeStampCounter();
  mPreviousX = mLastX = mPressX;
  mPreviousY = mLastY = mPressY;
}

VOID CDragTracker::OnMove(INT32 X, INT32 Y) {
  if (!mActive || mTarget == nullptr) return;
  // The offset yields a screen position, while the setters take one relative to the parent.
  INT32 x = X + mOffsetX - ParentScreenX(mTarget);
  INT32 y;
  // The target moves against the pointer here: with a height of 912, a pointer 10 pixels above the
  // press puts it 912 * 10 / 456 = 20 pixels lower. The product is taken in 64 bits so that it
  // cannot overflow.
  if (mInverted)
    y = mPressY + (INT32)((INT64)mTarget->GetHeight() * (mPressY - Y) / 456) + mOffsetY - ParentScreenY(mTarget);
  else
    y = Y + mOffsetY - ParentScreenY(mTarget);
  x = ClampToLimits(x, mMinX, mMaxX);
  y = ClampToLimits(y, mMinY, mMaxY);
  if (mMode == TRACK_HORIZONTAL || mMode == TRACK_BOTH) mTarget->SetX(x);
  if (mMode == TRACK_VERTICAL || mMode == TRACK_BOTH) mTarget->SetY(y);
  // The setters may have ended the drag (a listener released the tracker's owner).
  if (!mActive) return;
  mPreviousTime = mLastTime, mPreviousX = mLastX, mPreviousY = mLastY;
  mLastTime = ReadTimeStampCounter(), mLastX = X, mLastY = Y;
  UINT64 ticksPerMs = GetTscFrequency(0) / 1000;
  // Moves within the same millisecond count as 1 ms, which avoids a division by zero. Six pixels
  // in 2 ms give 3000 pixels per second.
  UINT64 dt = (mLastTime - mPreviousTime) / (ticksPerMs != 0 ? ticksPerMs : 1);
  double ms = dt != 0 ? (double)dt : 1.0;
  mSpeedSamplesX[mRingIndex] = (mLastX - mPreviousX) * 1000.0 / ms;
  mSpeedSamplesY[mRingIndex] = (mLastY - mPreviousY) * 1000.0 / ms;
  // The sixth sample overwrites the first, while mSampleCount goes on counting to show whether the
  // ring has been filled.
  mRingIndex = (mRingIndex + 1) % TRACKER_SPEED_SAMPLES;
  ++mSampleCount;
}

VOID CDragTracker::OnRelease() {
  CApplication *app = CApplication::GetInstance();
  app->RemovePointerListener(mListenerEntry, this);
  mListenerEntry = -1;
  mActive = 0;
  // Cleared first, so that a tap or a drag with too few samples leaves no speed from an earlier
  // one.
  mSpeedX = mSpeedY = 0;
  INT32 dx = (INT32)app->mPointerX - mPressX, dy = (INT32)app->mPointerY - mPressY;
  if (mSampleCount < TRACKER_SPEED_SAMPLES ||
      !(dx > TRACKER_TAP_DISTANCE || dx < -TRACKER_TAP_DISTANCE || dy > TRACKER_TAP_DISTANCE ||
        dy < -TRACKER_TAP_DISTANCE))
    return;
  for (INT32 i = 0; i < TRACKER_SPEED_SAMPLES; ++i) {
    mSpeedX += mSpeedSamplesX[i];
    mSpeedY += mSpeedSamplesY[i];
  }
  mSpeedX /= TRACKER_SPEED_SAMPLES;
  mSpeedY /= TRACKER_SPEED_SAMPLES;
}

// ---- Resize tracker -----------------------------------------------------------------------

CResizeTracker::~CResizeTracker() { CApplication::GetInstance()->RemovePointerListener(mListenerEntry, this); }

VOID CResizeTracker::OnPress() {
  if (mTarget == nullptr) return;
  CApplication *app = CApplication::GetInstance();
  mPressX = (INT32)app->mPointerX, mPressY = (INT32)app->mPointerY;
  mStartWidth = mTarget->GetWidth(), mStartHeight = mTarget->GetHeight();
  mListenerEntry = TakePointerListenerEntry(this, mListenerEntry);
  mActive = 1;
}

VOID CResizeTracker::OnRelease() {
  CApplication::GetInstance()->RemovePointerListener(mListenerEntry, this);
  mListenerEntry = -1;
  mActive = 0;
}

VOID CResizeTracker::OnMove(INT32 X, INT32 Y) {
  if (!mActive || mTarget == nullptr) return;
  // Computed from the size at the press rather than the current one, so clamping does not
  // accumulate: 200 wide, pressed at 50 and moved to 80 gives 230.
  INT32 width = ClampToLimits(mStartWidth + X - mPressX, mMinWidth, mMaxWidth);
  INT32 height = ClampToLimits(mStartHeight + Y - mPressY, mMinHeight, mMaxHeight);
  if (mMode == TRACK_HORIZONTAL || mMode == TRACK_BOTH) mTarget->SetWidth(width);
  if (mMode == TRACK_VERTICAL || mMode == TRACK_BOTH) mTarget->SetHeight(height);
}
