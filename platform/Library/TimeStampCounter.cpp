/*
 * Reads go through one static source pointer, null from start-up, and use the RDTSC instruction
 * while it is null.
 */
#include "platform/Library/TimeStampCounter.h"

static TIME_STAMP_COUNTER_SOURCE mTimeStampCounterSource;

UINT64 ReadTimeStampCounter(VOID) {
  if (mTimeStampCounterSource != nullptr) return mTimeStampCounterSource();
  return __builtin_ia32_rdtsc();
}

VOID SetTimeStampCounterSource(IN TIME_STAMP_COUNTER_SOURCE Source) { mTimeStampCounterSource = Source; }
