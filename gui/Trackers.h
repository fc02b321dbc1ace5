// Trackers that follow the pointer while a button is held: the drag tracker moves its target view
// (and measures the pointer's speed), the resize tracker sizes it. While active, a tracker holds
// one of the application's pointer-listener entries to receive the moves.
#pragma once

#include "gui/Application.h"

class CView;

#define TRACKER_NO_LIMIT (-1)
#define TRACKER_SPEED_SAMPLES 5
// A release closer than this to the press (in x and in y) has no speed: it was a tap.
#define TRACKER_TAP_DISTANCE 10

enum { TRACK_HORIZONTAL = 0, TRACK_VERTICAL = 1, TRACK_BOTH = 2 };

class CDragTracker : public CPointerListener {
 public:
  CDragTracker() {}
  ~CDragTracker();
  CDragTracker(const CDragTracker &) = delete;
  CDragTracker &operator=(const CDragTracker &) = delete;

  // Starts following the pointer from the application's pointer position.
  VOID OnPress();
  // Stops; the resulting speed is the mean of the last five samples when there were five and the
  // pointer ended more than 10 pixels from the press, else 0.
  VOID OnRelease();
  // A pointer move (absolute position).
  VOID OnMove(INT32 X, INT32 Y);
  VOID OnPointerMove(UINT32 X, UINT32 Y, UINT32 Flags) override { OnMove((INT32)X, (INT32)Y); }

  UINT8 mActive = 0;
  CView *mTarget = nullptr;
  INT32 mMode = TRACK_BOTH;
  INT32 mMinX = TRACKER_NO_LIMIT, mMinY = TRACKER_NO_LIMIT, mMaxX = TRACKER_NO_LIMIT, mMaxY = TRACKER_NO_LIMIT;
  INT32 mPressX = 0, mPressY = 0;
  INT32 mOffsetX = 0, mOffsetY = 0;
  INT32 mListenerEntry = -1;
  UINT64 mPreviousTime = 0;
  INT32 mPreviousX = 0, mPreviousY = 0;
  UINT64 mLastTime = 0;
  INT32 mLastX = 0, mLastY = 0;
  double mSpeedSamplesX[TRACKER_SPEED_SAMPLES] = {};
  double mSpeedSamplesY[TRACKER_SPEED_SAMPLES] = {};
  UINT32 mRingIndex = 0;
  UINT32 mSampleCount = 0;
  double mSpeedX = 0, mSpeedY = 0;
  // Vertical moves scaled by the target's height per 456 pixels (scroll panels).
  UINT8 mInverted = 0;
};

class CResizeTracker : public CPointerListener {
 public:
  CResizeTracker() {}
  ~CResizeTracker();
  CResizeTracker(const CResizeTracker &) = delete;
  CResizeTracker &operator=(const CResizeTracker &) = delete;

  VOID OnPress();
  VOID OnRelease();
  VOID OnMove(INT32 X, INT32 Y);
  VOID OnPointerMove(UINT32 X, UINT32 Y, UINT32 Flags) override { OnMove((INT32)X, (INT32)Y); }

  CView *mTarget = nullptr;
  INT32 mMode = TRACK_BOTH;  // 0 width only, 1 height only, 2 both
  INT32 mMinWidth = TRACKER_NO_LIMIT, mMinHeight = TRACKER_NO_LIMIT;
  INT32 mMaxWidth = TRACKER_NO_LIMIT, mMaxHeight = TRACKER_NO_LIMIT;
  UINT8 mActive = 0;
  INT32 mPressX = 0, mPressY = 0;
  INT32 mStartWidth = 0, mStartHeight = 0;
  INT32 mListenerEntry = -1;
};

// Takes a pointer-listener entry for a tracker, reusing the one it holds already (a press whose
// release was lost).
INT32 TakePointerListenerEntry(CPointerListener *Listener, INT32 Entry);
// Clamps to the limits that are set (TRACKER_NO_LIMIT: none), the minimum first.
INT32 ClampToLimits(INT32 Value, INT32 Minimum, INT32 Maximum);
