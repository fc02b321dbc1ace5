// What the popups need of the extension hooks and the action mapping: key and pointer
// translation (MapKeyActionHook, MapMouseActionHook), the colour set of the text controls
// (GetControlColorsHook), the shift-state comparison and the invalid-key hook.
#pragma once

#include "engine/Hooks.h"
#include "post/HotKeys.h"
#include "post/KeyActions.h"

// HOOK_INVALID_KEY: a key that a popup refused.
VOID InvokeInvalidKeyHook();
