#include "engine/HookHandlerSeams.h"

// LoadDefaults lives in engine/LoadDefaultsFlow.cpp. Driver health is not built yet: nothing is
// counted and nothing is repaired.
__attribute__((weak)) EFI_STATUS WriteDriverHealthCount(UINTN DriverNumber) { return EFI_NOT_FOUND; }
__attribute__((weak)) VOID RunDriverHealthAction(CONTROL_INFO *Control, UINTN ControllerLine) {}
