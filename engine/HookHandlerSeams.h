// Engine routines that the hook table and the special controls name (their bodies live with
// their work: engine/LoadDefaultsFlow.cpp, engine/DriverHealth.cpp).
#pragma once

#include "engine/SetupPassword.h"
#include "engine/VariableCache.h"
#include "platform/Uefi.h"

// Driver health of the special controls (actions 16 and 17): writes the controller-line count
// of driver number N ("DrvHealthCtrlCnt"), and carries out what controller line N of the
// control's driver asks for.
EFI_STATUS WriteDriverHealthCount(UINTN DriverNumber);
VOID RunDriverHealthAction(CONTROL_INFO *Control, UINTN ControllerLine);

// Loads a defaults cache (gOptimizedDefaults or gFailSafeDefaults) into the working cache,
// after asking with the confirmation record when one is given.
VOID LoadDefaults(VARIABLE_CACHE_ENTRY *Defaults, VOID *Confirmation);
