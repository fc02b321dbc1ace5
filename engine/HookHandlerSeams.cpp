#include "engine/HookHandlerSeams.h"

// No seams are left: LoadDefaults lives in engine/LoadDefaultsFlow.cpp, the driver-health
// routines in engine/DriverHealth.cpp.
