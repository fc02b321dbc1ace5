// Live refresh of the date and time controls.
#pragma once

#include "platform/Uefi.h"

// Handler of HOOK_ADJUST_SETUP_ITEMS: installs the live-refresh overrides of the date and time
// controls before the front end builds its pages.
VOID InstallLiveRefreshOverrides();
