// GUI time: milliseconds from the processor's time-stamp counter. Only differences are used.
#pragma once

#include "platform/Uefi.h"

// Ticks per second of the time-stamp counter, measured once across a 1 ms Stall. The argument is
// ignored (callers pass 0). Never 0: a counter that did not move gives a fixed 1 GHz.
UINT64 GetTscFrequency(UINT64 Ignored);
UINT64 TscToMilliseconds(UINT64 Counter);
// TscToMilliseconds of the counter now.
UINT64 GuiNowMilliseconds();
