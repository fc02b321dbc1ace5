// Umbrella header of the platform declarations that nearly every file needs.
#pragma once

#include "platform/UefiTypes.h"
#include "platform/UefiTables.h"
#include "platform/Protocol/SimpleText.h"
