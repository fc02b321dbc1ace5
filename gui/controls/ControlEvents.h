// What controls tell the rest of the system. Upwards in the view tree they send notifications to
// the nearest ancestor that has a delegate (the containers); to the front end they report through
// their user callback, with one event record and one argument record shared by every control.
#pragma once

#include "gui/GuiPlatform.h"

// Notifications of the view tree.
#define NOTIFY_LAYOUT_CHANGED 3  // a container's rows changed: it lays them out again
#define NOTIFY_LEFT 0x9006
#define NOTIFY_RIGHT 0x9007
#define NOTIFY_UP 0x9008
#define NOTIFY_DOWN 0x9009
#define NOTIFY_SCROLL_INTO_VIEW 0x900C  // to the nearest scroll container: show the focused row
#define NOTIFY_NEXT 0x900D
#define NOTIFY_COLLAPSE_ALL 0x900E
#define NOTIFY_EXPAND_ALL 0x900F
#define NOTIFY_PAGE_UP 0x9010
#define NOTIFY_PAGE_DOWN 0x9011
#define NOTIFY_HOME 0x9012
#define NOTIFY_END 0x9013
#define NOTIFY_FOCUS_GAINED 0x10001
#define NOTIFY_FOCUS_LOST 0x10002
#define NOTIFY_HOVER_ENTER 0x10003
#define NOTIFY_HOVER_LEAVE 0x10004
#define NOTIFY_REDRAW_PAGE 0x10009  // the front end's: the page is drawn again and the code passed up

// Events of the user callback. A key that no control consumed is reported with its KEY_ACTION as
// the event.
#define CONTROL_EVENT_FOCUS_REPORT 3
#define CONTROL_EVENT_VALUE_CHANGED 9  // or an item activated
#define CONTROL_EVENT_LIST_CANCELLED 13
#define CONTROL_EVENT_TIMER_TICK 23
#define CONTROL_EVENT_BUTTON_FOCUS_GAINED 26
#define CONTROL_EVENT_BUTTON_FOCUS_LOST 27
#define CONTROL_EVENT_POINTER_ENTERED 28
#define CONTROL_EVENT_POINTER_LEFT 29
#define CONTROL_EVENT_ITEM_FOCUSED 30
#define CONTROL_EVENT_EDIT_STARTING 31
#define CONTROL_EVENT_LABEL_CLICKED 32

// Sub-codes of a picker's timer-tick event: its popup opens or closes.
#define CONTROL_TICK_PICKER_OPENED 3001
#define CONTROL_TICK_PICKER_CLOSED 3002

typedef struct {
  UINT32 Event;  // CONTROL_EVENT_* or a KEY_ACTION
} CONTROL_EVENT;

// The argument of an event; fields an event does not use are 0.
typedef struct {
  // A sub-code where a control defines one (CONTROL_TICK_*, 3 for a row that loses the focus,
  // 0 or 1 for the pointer entering or leaving a button).
  INT32 SubCode;
  // Set by the callback for a key event: the key was handled.
  UINT8 Result;
  // The key's character for a key event.
  CHAR16 Character;
  // Event 9: the new value (none for an activation), owned by the control.
  const VOID *Value;
  // Event 30: the user data of the item that took the focus.
  UINT64 Item;
} CONTROL_EVENT_ARGUMENT;

// The front end's receiver: (user data, event, argument). The argument is never none.
typedef VOID (*CONTROL_CALLBACK)(UINT64 UserData, const CONTROL_EVENT *Event, CONTROL_EVENT_ARGUMENT *Argument);
