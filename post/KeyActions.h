// KEY_ACTION: the action code that every text and graphical control consumes, made from a key
// stroke (TranslateKeyToAction, HOOK_MAP_KEY_ACTION) or a pointer event (TranslateMouseToAction,
// HOOK_MAP_MOUSE_ACTION).
#pragma once

#include "platform/KeyActions.h"
#include "platform/Protocol/KeyCodeInput.h"
#include "platform/Uefi.h"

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
