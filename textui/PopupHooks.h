// What the popups need of the extension hooks and the action mapping: key and pointer
// translation, the colour set of the text controls and the shift-state comparison. The engine's
// hook dispatch provides the real ones; PopupHooks.cpp holds weak stand-ins with the default
// handlers' behaviour, used only while the dispatch has none.
#pragma once

#include "platform/Protocol/KeyCodeInput.h"

#ifndef KEY_ACTION_NONE
#define KEY_ACTION_NONE 0
#define KEY_ACTION_LEFT 1
#define KEY_ACTION_RIGHT 2
#define KEY_ACTION_UP 3
#define KEY_ACTION_DOWN 4
#define KEY_ACTION_PAGE_UP 5
#define KEY_ACTION_PAGE_DOWN 6
#define KEY_ACTION_NEXT 7
#define KEY_ACTION_PREVIOUS 8
#define KEY_ACTION_SELECT 9
#define KEY_ACTION_INCREASE 10
#define KEY_ACTION_DECREASE 11
#define KEY_ACTION_BACKSPACE 12
#define KEY_ACTION_ESCAPE 13
#define KEY_ACTION_LETTER 14
#define KEY_ACTION_DIGIT 15
#define KEY_ACTION_KEY_K 16
#define KEY_ACTION_KEY_M 17
#define KEY_ACTION_HOME 18
#define KEY_ACTION_END 19
#define KEY_ACTION_POINTER_20 20
#define KEY_ACTION_POINTER_21 21
#define KEY_ACTION_POINTER_22 22
#define KEY_ACTION_SPACE 24
#endif

// HOOK_MAP_KEY_ACTION: key record -> KEY_ACTION.
UINT32 MapKeyActionHook(KEY_INPUT_RECORD *Key);
// HOOK_MAP_MOUSE_ACTION: pointer event record -> KEY_ACTION.
UINT32 MapMouseActionHook(VOID *PointerEvent);
// HOOK_GET_CONTROL_COLORS: fills each non-null slot (counted from 1) with its colour byte.
EFI_STATUS GetControlColorsHook(UINT8 *C1, UINT8 *C2, UINT8 *C3, UINT8 *C4, UINT8 *C5, UINT8 *C6, UINT8 *C7,
                                UINT8 *C8, UINT8 *C9, UINT8 *C10, UINT8 *C11, UINT8 *C12, UINT8 *C13,
                                UINT8 *C14, UINT8 *C15);
// 1 when the actual shift state satisfies the wanted one (either key of a wanted pair does).
UINT8 IsShiftStateMatch(UINT32 Actual, UINT32 Wanted);
// HOOK_INVALID_KEY: a key that a popup refused.
VOID InvokeInvalidKeyHook();
