// POST hot keys and action mapping.
#pragma once

#include "platform/Uefi.h"

// Default of HOOK_DRIVER_STARTED.
VOID OnSetupDriverStarted();
