#include "engine/ControlCallbacks.h"

REFRESH_EVENT_ENTRY *gRefreshEvents;
UINTN gRefreshEventCount;
UINT8 gInCallback;

// Filled in by the conditions and driver-callback work: no parsed controls call back yet.
VOID InvokeAllControlCallbacks(UINTN Kind) {}
