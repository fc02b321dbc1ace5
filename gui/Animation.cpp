/*
 * Advances timed animations from one table of records. StartAnimation stamps the start time, puts
 * the animator into the table and requests a pass from the application; OnCallback then walks the
 * table, turns elapsed time into progress and calls each record's listener. By default that is the
 * animator itself, which eases the progress and hands it to its client. The pass requests its
 * successor while it finds running records, so an idle table costs nothing.
 */
#include "gui/Animation.h"

#include "gui/Singleton.h"
#include "gui/TimeBase.h"

double EaseLinear(double Progress) { return Progress; }
// Fast at first, then slowing: 0.5 gives -0.5 * (0.5 - 2) = 0.75.
double EaseOutQuad(double Progress) { return -Progress * (Progress - 2); }
double EaseInCubic(double Progress) { return Progress * Progress * Progress; }

CAnimator::~CAnimator() { Remove(); }

VOID CAnimator::Remove() {
  CAnimationManager *manager = CAnimationManager::GetInstance();
  // The entry is cleared only while it still holds this animator, so a stale slot number cannot
  // evict another record.
  if (mSlot >= 0 && mSlot < ANIMATION_SLOTS && manager->mRecords[mSlot] == this) manager->mRecords[mSlot] = nullptr;
  mSlot = -1;
}

VOID CAnimator::OnStarted(CAnimator *Record) {
  if (mClient != nullptr) mClient->OnAnimationStarted(mClientTag);
}

VOID CAnimator::OnFinished(CAnimator *Record) {
  if (mClient != nullptr) mClient->OnAnimationFinished(mClientTag);
}

VOID CAnimator::OnStep(CAnimator *Record, double Progress) {
  // Only the client gets the eased value; the record's mProgress stays linear.
  if (mClient != nullptr) mClient->OnAnimationStep(mClientTag, mEasing != nullptr ? mEasing(Progress) : Progress);
}

VOID StartAnimation(CAnimator *Animator) {
  if (Animator == nullptr) return;
  CAnimationManager *manager = CAnimationManager::GetInstance();
  Animator->mStart = GuiNowMilliseconds();
  Animator->mPausedSince = 0;
  Animator->mPaused = FALSE;
  Animator->mRunning = 1;
  ++Animator->mStartCount;
  if (Animator->mListener != nullptr) Animator->mListener->OnStarted(Animator);
  INT32 slot = Animator->mSlot;
  if (slot < 0 || slot >= ANIMATION_SLOTS || manager->mRecords[slot] != Animator) {
    slot = -1;
    // The animator is looked for before a free entry is taken, so it cannot occupy two.
    for (INT32 i = 0; i < ANIMATION_SLOTS && slot < 0; ++i)
      if (manager->mRecords[i] == Animator) slot = i;
    for (INT32 i = 0; i < ANIMATION_SLOTS && slot < 0; ++i)
      if (manager->mRecords[i] == nullptr) slot = i;
    if (slot >= 0) manager->mRecords[slot] = Animator;
  }
  Animator->mSlot = slot;
  // A running manager renews the request at the end of its pass; only an idle one needs it here.
  if (!manager->mRunning) {
    manager->mRunning = 1;
    CApplication::GetInstance()->mAnimationRequest = 1;
  }
}

CAnimationManager *CAnimationManager::GetInstance() { return GuiSingleton<CAnimationManager>(); }

CAnimationManager::CAnimationManager() {
  mCallbackIndex = CApplication::GetInstance()->AddCallback(this, CALLBACK_ANIMATION, 0);
}

VOID CAnimationManager::OnCallback(UINT32 Type, UINT32 Parameter) {
  UINT64 now = GuiNowMilliseconds();
  BOOLEAN any = FALSE;
  for (INT32 i = 0; i < ANIMATION_SLOTS; ++i) {
    CAnimator *record = mRecords[i];
    if (record == nullptr) continue;
    // Listeners may destroy records (their own or others'): each call is followed by this check.
#define RECORD_GONE() (mRecords[i] != record)
    record->mNow = now;
    if (!record->mRunning) {
      // Only the first pass that sees the stop notes the time: noted at 1000 and running again at
      // 1400, mStart moves on by 400.
      if (!record->mPaused) record->mPaused = TRUE, record->mPausedSince = now;
      continue;
    }
    if (record->mPaused) {
      // A resumed animation continues where it stopped.
      record->mStart += now - record->mPausedSince;
      record->mPaused = FALSE, record->mPausedSince = 0;
    }
    UINT32 elapsed = (UINT32)now - (UINT32)record->mStart;
    CAnimationListener *listener = record->mListener;
    for (UINT32 m = 0; m < 5 && listener != nullptr; ++m) {
      // A mark fires once, on the first pass that reaches it.
      if (record->mTimeMarks[m] == ANIMATION_NO_MARK || elapsed < record->mTimeMarks[m]) continue;
      record->mTimeMarks[m] = ANIMATION_NO_MARK;
      listener->OnTimeMark(record, m);
      if (RECORD_GONE()) break;
    }
    if (RECORD_GONE()) continue;
    // The 64-bit sum cannot wrap. A zero duration never enters this branch's step, so the division
    // below has no zero divisor.
    if ((UINT64)elapsed < (UINT64)record->mDelay + record->mDuration) {
      // Nothing is reported while the delay runs.
      if (elapsed >= record->mDelay) {
        // Delay 100, duration 200 and elapsed 150 give 50 / 200 = 0.25, or 0.75 in reverse.
        double t = (double)(elapsed - record->mDelay) / record->mDuration;
        record->mProgress = record->mReverse ? 1 - t : t;
        if (listener != nullptr) listener->OnStep(record, record->mProgress);
        if (RECORD_GONE()) continue;
      }
    } else {
      // The end of a pass is always reported exactly.
      record->mProgress = record->mReverse ? 0.0 : 1.0;
      // Taken before the reports, so that a StartAnimation made inside them shows as a changed
      // count.
      UINT32 starts = record->mStartCount;
      if (listener != nullptr) {
        listener->OnStep(record, record->mProgress);
        if (RECORD_GONE()) continue;
        listener->OnFinished(record);
        if (RECORD_GONE()) continue;
      }
      if (record->mStartCount != starts) {
        // Started again from its own report: the new pass stands.
      } else if (record->mPingPong) {
        // The value does not jump at the turn: forward ends at 1.0 and reverse begins at 1 - 0.
        // The delay runs again, as mStart is renewed.
        record->mReverse = record->mReverse ? 0 : 1;
        record->mStart = GuiNowMilliseconds();
        if (listener != nullptr) listener->OnTurned(record);
        if (RECORD_GONE()) continue;
      } else if (record->mLoop) {
        record->mStart = GuiNowMilliseconds();
      } else {
        // The finished record keeps its table entry, which a later start reuses.
        record->mRunning = 0;
      }
    }
#undef RECORD_GONE
    if (record->mRunning) any = TRUE;
  }
  if (any) {
    CApplication::GetInstance()->mAnimationRequest = 1;
    mRunning = 1;
  } else {
    mRunning = 0;
  }
}
