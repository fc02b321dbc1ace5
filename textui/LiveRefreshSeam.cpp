#include "textui/LiveRefresh.h"

// Replaced by the date and time controls.
__attribute__((weak)) VOID InstallLiveRefreshOverrides() {}
