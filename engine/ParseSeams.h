// Calls of the form parse into the condition and refresh-event work.
#pragma once

#include "engine/Conditions.h"
#include "engine/RefreshEvents.h"
