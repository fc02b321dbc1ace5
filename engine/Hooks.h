// Extension hooks: the fixed interface through which board code plugs into the engine. A static
// table of 64-bit words lists, per hook id, the handlers to run; without an entry the call
// site's default runs.
#pragma once

#include "platform/Uefi.h"

#define HOOK_ID_MARK 0xFFFF0000ull
#define HOOK_DRAW_POST_LOGO 0xFFFF0001u
#define HOOK_CHECK_POST_PASSWORD 0xFFFF0002u
#define HOOK_BEFORE_SETUP 0xFFFF0003u
#define HOOK_PROCEED_TO_BOOT 0xFFFF0004u
#define HOOK_DRIVER_STARTED 0xFFFF0005u
#define HOOK_POST_FLOW_START 0xFFFF0006u
#define HOOK_MAP_KEY_ACTION 0xFFFF0007u
#define HOOK_CHECK_POST_KEY 0xFFFF0008u
#define HOOK_BEFORE_LEGACY_BOOT 0xFFFF0009u
#define HOOK_AFTER_LEGACY_BOOT 0xFFFF000Au
#define HOOK_BEFORE_EFI_BOOT 0xFFFF000Bu
#define HOOK_AFTER_EFI_BOOT 0xFFFF000Cu
#define HOOK_AFTER_SAVE_CHANGES 0xFFFF000Du
#define HOOK_AFTER_LOAD_DEFAULTS 0xFFFF000Eu
#define HOOK_POST_WAIT_IDLE 0xFFFF000Fu
#define HOOK_SPARE_10 0xFFFF0010u
#define HOOK_SPARE_11 0xFFFF0011u
#define HOOK_SPARE_12 0xFFFF0012u
#define HOOK_SPARE_13 0xFFFF0013u
#define HOOK_ENCODE_PASSWORD 0xFFFF0014u
#define HOOK_GET_CONTROL_COLORS 0xFFFF0015u
#define HOOK_INVALID_KEY 0xFFFF0016u
#define HOOK_AFTER_LOAD_USER_DEFAULTS 0xFFFF0017u
#define HOOK_AFTER_DEFAULTS_BUILT 0xFFFF0018u
#define HOOK_AFTER_LOAD_PREVIOUS_VALUES 0xFFFF0019u
#define HOOK_SETUP_VALUE_CHANGED 0xFFFF001Au
#define HOOK_SHOW_BOOT_MENU 0xFFFF001Bu
#define HOOK_BOOT_MENU_SELECTION 0xFFFF001Cu
#define HOOK_LOAD_OPTIMIZED_DEFAULTS 0xFFFF001Du
#define HOOK_BEFORE_SYSTEM_RESET 0xFFFF001Eu
#define HOOK_MAP_MOUSE_ACTION 0xFFFF001Fu
#define HOOK_BEFORE_BOOT_OPTION 0xFFFF0020u
#define HOOK_AFTER_POST_LOGO 0xFFFF0021u
#define HOOK_ADJUST_SETUP_ITEMS 0xFFFF0022u
#define HOOK_AFTER_LOGO_DRAW 0xFFFF0023u
#define HOOK_SPARE_24 0xFFFF0024u
#define HOOK_POST_SCREEN_SWITCH 0xFFFF0025u
#define HOOK_AFTER_ADJUST_SETUP_ITEMS 0xFFFF0026u
#define HOOK_SPARE_27 0xFFFF0027u

typedef VOID (*HOOK_PLAIN_FUNCTION)();

// Result 0: the id is absent. Otherwise the word index of the id plus 2, also given in First;
// Last is the last handler word (below First when the id has no handler word).
UINTN FindHookHandlers(UINT32 HookId, UINTN *First, UINTN *Last);
// Runs every handler of the id in table order, or Default (may be null) when the id is absent.
VOID InvokeHook(UINT32 HookId, HOOK_PLAIN_FUNCTION Default);
