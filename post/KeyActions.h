// KEY_ACTION: the action code that every text and graphical control consumes, made from a key
// stroke (TranslateKeyToAction, HOOK_MAP_KEY_ACTION) or a pointer event (TranslateMouseToAction,
// HOOK_MAP_MOUSE_ACTION).
#pragma once

#include "platform/Protocol/KeyCodeInput.h"
#include "platform/Uefi.h"

typedef UINT8 KEY_ACTION;

#ifndef KEY_ACTION_NONE
#define KEY_ACTION_NONE 0        // no row, no letter, no digit (function keys among them)
#define KEY_ACTION_LEFT 1
#define KEY_ACTION_RIGHT 2
#define KEY_ACTION_UP 3          // also a wheel step up in the graphical toolkit
#define KEY_ACTION_DOWN 4        // also a wheel step down
#define KEY_ACTION_PAGE_UP 5
#define KEY_ACTION_PAGE_DOWN 6
#define KEY_ACTION_NEXT 7        // Tab
#define KEY_ACTION_PREVIOUS 8    // Shift+Tab
#define KEY_ACTION_SELECT 9      // Enter; pointer event kind 4
#define KEY_ACTION_INCREASE 10   // '+'
#define KEY_ACTION_DECREASE 11   // '-'
#define KEY_ACTION_BACKSPACE 12
#define KEY_ACTION_ESCAPE 13     // Esc; pointer event kind 1
#define KEY_ACTION_LETTER 14     // A-Z, a-z without a row of its own
#define KEY_ACTION_DIGIT 15      // 0-9
#define KEY_ACTION_KEY_K 16      // lower-case k only
#define KEY_ACTION_KEY_M 17      // lower-case m only
#define KEY_ACTION_HOME 18
#define KEY_ACTION_END 19
#define KEY_ACTION_POINTER_20 20  // pointer event kind 2
#define KEY_ACTION_POINTER_21 21  // pointer event kind 6
#define KEY_ACTION_POINTER_22 22  // pointer event kind 9
#define KEY_ACTION_SPACE 24
#endif

// Pointer event kinds that have an action.
#define POINTER_EVENT_KIND_ESCAPE 1
#define POINTER_EVENT_KIND_20 2
#define POINTER_EVENT_KIND_SELECT 4
#define POINTER_EVENT_KIND_21 6
#define POINTER_EVENT_KIND_22 9

// A pointer event of the text controls' pointer input: its kind, and where it happened in text
// cells. Only the kind is mapped; the position is the consumers' (hit tests).
struct POINTER_EVENT_RECORD {
  UINT32 Kind;
  UINT32 Row;
  UINT32 Column;
  UINT32 Buttons;
};

// One row of the key table: the action of a key whose character and scan code are equal and
// whose shift state matches.
typedef struct {
  KEY_ACTION Action;
  CHAR16 UnicodeChar;
  UINT16 ScanCode;
  UINT32 ShiftState;
} KEY_MAP_ENTRY;

#define KEY_MAP_ROW_COUNT 18
extern const KEY_MAP_ENTRY gKeyMapTable[KEY_MAP_ROW_COUNT];
