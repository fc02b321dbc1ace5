// Animators and the animation manager: an animator's timing record is advanced by the manager
// (400 entries) once per animation pass of the application while it runs, and reports started,
// steps (progress 0..1 through its easing curve) and finished to its client.
#pragma once

#include "gui/Application.h"

class CAnimator;

// What an animation reports to its owner; the tag is the animator's client tag.
class CAnimationClient {
 public:
  virtual VOID OnAnimationStarted(UINT32 Tag) {}
  virtual VOID OnAnimationFinished(UINT32 Tag) {}
  virtual VOID OnAnimationStep(UINT32 Tag, double Progress) {}
};

// The manager's calls on a record's listener.
class CAnimationListener {
 public:
  virtual VOID OnStarted(CAnimator *Record) {}
  virtual VOID OnFinished(CAnimator *Record) {}
  virtual VOID OnTurned(CAnimator *Record) {}
  virtual VOID OnStep(CAnimator *Record, double Progress) {}
  virtual VOID OnTimeMark(CAnimator *Record, UINT32 Mark) {}
};

typedef double (*EASING_CURVE)(double Progress);
double EaseLinear(double Progress);
double EaseOutQuad(double Progress);
double EaseInCubic(double Progress);

#define ANIMATION_SLOTS 400
#define ANIMATION_NO_MARK 0xFFFFFFFFu

// An animation. It is its own listener and passes started, finished and steps (eased) on to its
// client. Destroying it takes it out of the manager's table.
class CAnimator : public CGuiObject, public CAnimationListener {
 public:
  CAnimator() {}
  virtual ~CAnimator();
  CAnimator(const CAnimator &) = delete;
  CAnimator &operator=(const CAnimator &) = delete;

  // Running cleared: the manager leaves the record alone (a later StartAnimation resumes from 0).
  VOID Stop() { mRunning = 0; }
  // Leaves the manager's table.
  VOID Remove();

  VOID OnStarted(CAnimator *Record) override;
  VOID OnFinished(CAnimator *Record) override;
  VOID OnStep(CAnimator *Record, double Progress) override;

  // The timing record (milliseconds of GUI time).
  UINT64 mStart = 0;
  UINT64 mNow = 0;
  UINT64 mPausedSince = 0;
  UINT32 mDuration = 0;
  UINT8 mLoop = 0;
  UINT32 mDelay = 0;
  UINT32 mReverse = 0;
  UINT8 mPingPong = 0;
  UINT8 mRunning = 0;
  double mProgress = 0;
  CAnimationListener *mListener = this;
  UINT32 mTimeMarks[5] = {ANIMATION_NO_MARK, ANIMATION_NO_MARK, ANIMATION_NO_MARK, ANIMATION_NO_MARK,
                          ANIMATION_NO_MARK};
  INT32 mSlot = -1;
  // The animator's own part.
  EASING_CURVE mEasing = EaseLinear;
  CAnimationClient *mClient = nullptr;
  UINT32 mClientTag = 0;
  BOOLEAN mPaused = FALSE;  // the manager saw it stopped (mPausedSince holds when)
  UINT32 mStartCount = 0;   // StartAnimation calls, so that a restart from a report is seen
};

// Starts (or restarts) the animation from now: the record keeps its entry or takes the first free
// one (-1 when all 400 are taken: it then never advances), and the application is asked for an
// animation pass.
VOID StartAnimation(CAnimator *Animator);

class CAnimationManager : public CGuiObject, public CCallbackClient {
 public:
  static CAnimationManager *GetInstance();
  CAnimationManager();
  // The animation pass (callback type 3).
  VOID OnCallback(UINT32 Type, UINT32 Parameter) override;

  UINT8 mRunning = 0;
  INT32 mCallbackIndex = -1;
  CAnimator *mRecords[ANIMATION_SLOTS] = {};
};
