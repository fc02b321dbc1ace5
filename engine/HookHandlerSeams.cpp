#include "engine/HookHandlerSeams.h"

// No seams are left: LoadDefaults lives in engine/LoadDefaultsFlow.cpp.
