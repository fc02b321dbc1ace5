// POST hot keys and the key and pointer action mapping: the board's handlers of the key-related
// extension hooks, the OS-indications handling at driver start and the colour set of the text
// controls.
#pragma once

#include "engine/Hooks.h"
#include "platform/Uefi.h"
#include "post/KeyActions.h"

// A Key#### hot key of a boot option (loaded with the boot options).
typedef struct {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftState;     // UEFI key-state bits, EFI_SHIFT_STATE_VALID when valid
  UINT16 BootOption;     // the Boot#### number
  UINT32 BootOptionCrc;  // CRC-32 of that Boot#### variable
} HOT_KEY;

// Filled by the boot-option loading; empty until then.
extern HOT_KEY *gHotKeys;
extern UINTN gHotKeyCount;

// A registered hot-key checker: TRUE with a handler for boot-flow row 0x1005 when it takes the key.
typedef BOOLEAN (*POST_HOT_KEY_CHECKER)(CHAR16 UnicodeChar, UINT16 ScanCode, UINT32 ShiftState, VOID **Handler);

// Default of HOOK_DRIVER_STARTED: the POST text area, then ApplyOsIndications.
VOID OnSetupDriverStarted();
// Announces boot-to-firmware-UI in "OsIndicationsSupported" and turns a pending request of it
// in "OsIndications" into boot flow 4; the status of the first failed write.
EFI_STATUS ApplyOsIndications();

// 1 when Actual satisfies Wanted: equal ignoring bit 31, where a left/right pair (shift,
// control, alt, logo) that Wanted holds in full is satisfied by either key of it.
UINT8 IsShiftStateMatch(UINT32 Actual, UINT32 Wanted);

// HOOK_MAP_KEY_ACTION's handler and default: key record -> KEY_ACTION.
UINT32 TranslateKeyToAction(KEY_INPUT_RECORD *Key);
// HOOK_MAP_MOUSE_ACTION's handler and default: pointer event -> KEY_ACTION (0 for null).
UINT32 TranslateMouseToAction(POINTER_EVENT_RECORD *Event);
// The colours GetColorScheme hands out, slot 1 first. Writable: the text page frames lend their
// background to the controls they create.
#define COLOR_SCHEME_SLOTS 15
extern UINT8 gColorScheme[COLOR_SCHEME_SLOTS];
// HOOK_GET_CONTROL_COLORS's handler and default: fills each non-null slot with its colour.
EFI_STATUS GetColorScheme(UINT8 *Color1, UINT8 *Color2, UINT8 *Color3, UINT8 *Color4, UINT8 *Color5,
                          UINT8 *Color6, UINT8 *Color7, UINT8 *Color8, UINT8 *Color9, UINT8 *Color10,
                          UINT8 *Color11, UINT8 *Color12, UINT8 *Color13, UINT8 *Color14, UINT8 *Color15);

// HOOK_CHECK_POST_KEY's default: reads the key strokes waiting on the key-code input protocol
// and sets the POST flow's request state (DEL, F2 and "." setup; F8 the boot menu; a Key####
// hot key its boot option; Tab leaves the logo screen). Event and Context are the timer's, or
// null. Returns the last read status (the locate status when there is no protocol).
EFI_STATUS PollPostHotKeys(EFI_EVENT Event, VOID *Context);
// Asks the registered hot-key checkers (none in this system) about the key.
BOOLEAN CheckRegisteredPostHotKeys(const KEY_INPUT_RECORD *Key);

// The text POST screen with the firmware logo, drawn when Tab leaves the logo screen.
VOID ShowTextPostScreenWithLogo();
