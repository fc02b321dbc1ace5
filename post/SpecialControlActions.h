// The actions of the special controls of the text page browser.
#pragma once

#include "engine/SetupData.h"

// Runs the action of a control that the compiled special-GUID list marks: 1 when it ran a boot
// or built-in action or booted a file, else 0 (also for a control that is not special).
UINT8 HandleSpecialControlAction(CONTROL_INFO *Control);
