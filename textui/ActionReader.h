// ACTION_READER: turns key strokes and 100 ms timer ticks into the input actions that the
// objects' HandleInput consume. One action is pending at a time; whoever handles it clears it.
#pragma once

#include "platform/Protocol/KeyCodeInput.h"
#include "textui/UiObject.h"

#define ACTION_NONE 0
#define ACTION_KEY 1
#define ACTION_TIMER 2
#define ACTION_MOUSE 3

typedef EFI_STATUS (*ACTION_READER_CREATE)(ACTION_READER **Reader);
typedef EFI_STATUS (*ACTION_READER_DESTROY)(ACTION_READER *Reader, UINT8 Free);
typedef EFI_STATUS (*ACTION_READER_GET_ACTION)(ACTION_READER *Reader);
typedef EFI_STATUS (*ACTION_READER_CLEAR_ACTION)(ACTION_READER *Reader);

typedef struct {
  ACTION_READER_CREATE Create;
  ACTION_READER_DESTROY Destroy;
  ACTION_READER_GET_ACTION GetAction;
  ACTION_READER_CLEAR_ACTION ClearAction;
} ACTION_READER_CLASS;

// A pointer action: where it happened in text cells, then the pointer event's kind (the third
// data word, POINTER_EVENT_KIND_*) and its buttons.
typedef struct {
  UINT32 Row;
  UINT32 Column;
  UINT32 Kind;
  UINT32 Buttons;
} ACTION_MOUSE_DATA;

struct ACTION_READER {
  ACTION_READER_CLASS *Class;
  UINT16 Kind;  // ACTION_*
  union {
    KEY_INPUT_RECORD Key;
    UINT32 Ticks;
    ACTION_MOUSE_DATA Mouse;
    UINT8 Bytes[20];
  } Data;
  volatile UINT32 TickCount;  // written by the tick notify at TPL_CALLBACK
  EFI_EVENT TimerEvent;       // periodic 100 ms
};

extern ACTION_READER_CLASS gActionReaderClass;
// The popups' reader while a box runs (no text application exists); null otherwise.
extern ACTION_READER *gActionReader;

// Creates a reader through the class (null *Reader: a new one).
EFI_STATUS CreateActionReader(ACTION_READER **Reader);
// Destroys and frees *Reader when set, and clears it.
VOID DestroyActionReader(ACTION_READER **Reader);

VOID EFIAPI OnActionTick(EFI_EVENT Event, VOID *Context);

// One key record from the key-code input protocol, waiting at most 50 ms. Above TPL_APPLICATION
// (a box opened from a notification) WaitForEvent is not allowed, so the wait polls with Stall.
// EFI_NOT_READY when no key stroke came; further pending records are dropped after a key.
EFI_STATUS ReadKeyWithTimeout(KEY_INPUT_RECORD *Key);

// The current TPL, probed by raising to TPL_HIGH_LEVEL and restoring.
EFI_TPL CurrentTplLevel();
