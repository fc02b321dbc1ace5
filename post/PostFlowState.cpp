/*
 * Holds the state shared by the POST flow; an all-ones option number means none is saved.
 */
#include "post/PostFlow.h"

UINT64 gPostStatus;
UINT64 gPostFlowDepth;

UINT32 gBootFlow;
UINT8 gSetupRequested;
UINT8 gStayInSetup;
UINT32 gAccessLevel;
UINT64 gSavedBootOptionNumber = ~0ull;
VOID *gRegisteredHotKeyHandler;
