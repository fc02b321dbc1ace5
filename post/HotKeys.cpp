#include "post/HotKeys.h"

// Filled in by the POST hot-key work.
VOID OnSetupDriverStarted() {}
