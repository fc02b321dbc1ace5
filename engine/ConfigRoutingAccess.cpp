#include "engine/ConfigRoutingAccess.h"

// Filled in by the Config Routing work.
UINT8 gInDriverCall;
