// The processor's time-stamp counter, the clock that the graphical interface measures time by.
// On the firmware it is the counter itself; a host that emulates the machine installs its own
// source so that the counter follows the emulated clock.
#pragma once

#include "platform/UefiTypes.h"

typedef UINT64 (*TIME_STAMP_COUNTER_SOURCE)(VOID);

UINT64 ReadTimeStampCounter(VOID);
// Null restores the processor's counter.
VOID SetTimeStampCounterSource(IN TIME_STAMP_COUNTER_SOURCE Source);
