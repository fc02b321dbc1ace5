/*
 * Runs HOOK_INVALID_KEY without data when a popup refuses a key.
 */
#include "textui/PopupHooks.h"

VOID InvokeInvalidKeyHook() { InvokeHook(HOOK_INVALID_KEY, nullptr); }
