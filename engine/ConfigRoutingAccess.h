// Config Routing access to the drivers' variable stores.
#pragma once

#include "platform/Uefi.h"

extern UINT8 gInDriverCall;   // set while the engine runs a driver's Config Routing / Access code
