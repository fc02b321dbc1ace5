#include "gui/TimeBase.h"

#include "gui/GuiPlatform.h"
#include "platform/Library/TimeStampCounter.h"

// Used when the counter cannot be measured: time then still moves forward, only at a guessed rate.
#define FALLBACK_TSC_FREQUENCY 1000000000ull

static UINT64 mTscFrequency;

UINT64 GetTscFrequency(UINT64 Ignored) {
  if (mTscFrequency != 0) return mTscFrequency;
  if (gGuiBootServices == nullptr) return FALLBACK_TSC_FREQUENCY;
  UINT64 before = ReadTimeStampCounter();
  gGuiBootServices->Stall(1000);
  UINT64 ticks = ReadTimeStampCounter() - before;
  mTscFrequency = ticks != 0 && ticks <= ~0ull / 1000 ? ticks * 1000 : FALLBACK_TSC_FREQUENCY;
  return mTscFrequency;
}

UINT64 TscToMilliseconds(UINT64 Counter) {
  UINT64 f = GetTscFrequency(0);
  UINT64 q = Counter / f, r = Counter % f;
  // Shift r and f down together so that r x 1000 stays within 64 bits.
  INT32 h = r == 0 ? -1 : 63 - __builtin_clzll(r);
  INT32 s = h - 33 > 0 ? h - 33 : 0;
  return q * 1000 + (r >> s) * 1000 / (f >> s);
}

UINT64 GuiNowMilliseconds() {
  // Calibrated first: the first measurement waits a millisecond, which must not skew this reading.
  GetTscFrequency(0);
  return TscToMilliseconds(ReadTimeStampCounter());
}
