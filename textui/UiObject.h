// The text object model: objects whose behaviour lives in writable class tables. Every object's
// first field points to its class's table; a derived class calls its parent's operations through
// the parent's table at the time of the call, so an operation stored into a table at run time
// takes effect for every class that forwards to it.
#pragma once

#include <string.h>

#include "engine/SetupData.h"
#include "platform/Uefi.h"

struct UI_OBJECT;
struct ACTION_READER;

// callback(container object, sender object, message record) -> status
typedef EFI_STATUS (*UI_CALLBACK)(VOID *Container, UI_OBJECT *Sender, VOID *Message);

typedef EFI_STATUS (*UI_CREATE)(UI_OBJECT **Object);
typedef EFI_STATUS (*UI_DESTROY)(UI_OBJECT *Object, UINT8 Free);
typedef EFI_STATUS (*UI_INITIALIZE)(UI_OBJECT *Object, VOID *Data);
typedef EFI_STATUS (*UI_DRAW)(UI_OBJECT *Object);
typedef EFI_STATUS (*UI_HANDLE_INPUT)(UI_OBJECT *Object, ACTION_READER *Reader);
typedef EFI_STATUS (*UI_SET_CALLBACK)(UI_OBJECT *Object, VOID *Container, UI_CALLBACK Callback, VOID *Message);
typedef EFI_STATUS (*UI_SET_FOCUS)(UI_OBJECT *Object, UINT8 Focus);
typedef EFI_STATUS (*UI_SET_POSITION)(UI_OBJECT *Object, UINT16 Column, UINT16 Row);
typedef EFI_STATUS (*UI_SET_SIZE)(UI_OBJECT *Object, UINT16 Width, UINT16 Height);
typedef EFI_STATUS (*UI_SET_COLORS)(UI_OBJECT *Object, UINT8 Foreground, UINT8 Background);
typedef EFI_STATUS (*UI_GET_HEIGHT)(UI_OBJECT *Object, VOID *Frame, UINT16 *Lines);
// Slot 6 of frames, pages and the application: adds a child from its record.
typedef EFI_STATUS (*UI_ADD_CHILD)(UI_OBJECT *Object, VOID *Record);
// Slots 11 and 12: one class-specific argument (a byte, a text or a record address).
typedef EFI_STATUS (*UI_SPECIFIC)(UI_OBJECT *Object, UINTN Argument);

// Slot order 0..12.
typedef struct {
  UI_CREATE Create;
  UI_DESTROY Destroy;
  UI_INITIALIZE Initialize;
  UI_DRAW Draw;
  UI_HANDLE_INPUT HandleInput;
  UI_SET_CALLBACK SetCallback;
  union {
    UI_SET_FOCUS SetFocus;  // controls
    UI_ADD_CHILD AddChild;  // frames (AddControl) and the application (AddPage)
  };
  UI_SET_POSITION SetPosition;
  UI_SET_SIZE SetSize;
  UI_SET_COLORS SetColors;
  UI_GET_HEIGHT GetHeight;
  UI_SPECIFIC Specific11;
  UI_SPECIFIC Specific12;
} UI_CLASS;

struct UI_OBJECT {
  UI_CLASS *Class;
  UI_CALLBACK Callback;
  VOID *Container;  // the callback's first argument
  VOID *Message;    // a CONTROL_MESSAGE the object fills before calling the callback
};

struct UI_CONTROL {
  UI_OBJECT Object;
  CONTROL_INFO Record;  // first 64 bytes of the control's record
  UINT16 Column, Row;
  UINT16 Width, Height;
  UINT8 Foreground;  // low nibble
  UINT8 Background;  // already shifted into the high nibble
  UINT8 Focus;
  UINT8 State;       // spare byte of derived classes (edit state)
};

extern UI_CLASS gUiObjectClass;
extern UI_CLASS gUiControlClass;

// Shared operation bodies. MethodUnsupported and the no-op body exist for every slot shape, so
// that a table entry names them directly.
#define UI_DECLARE_SHARED_BODY(Name)                                                \
  EFI_STATUS Name(UI_OBJECT *Object);                                               \
  EFI_STATUS Name(UI_OBJECT *Object, UINT8 Value);                                  \
  EFI_STATUS Name(UI_OBJECT *Object, VOID *Data);                                   \
  EFI_STATUS Name(UI_OBJECT *Object, ACTION_READER *Reader);                        \
  EFI_STATUS Name(UI_OBJECT *Object, VOID *Container, UI_CALLBACK Callback, VOID *Message); \
  EFI_STATUS Name(UI_OBJECT *Object, UINT16 A, UINT16 B);                           \
  EFI_STATUS Name(UI_OBJECT *Object, UINT8 A, UINT8 B);                             \
  EFI_STATUS Name(UI_OBJECT *Object, VOID *Frame, UINT16 *Lines);                   \
  EFI_STATUS Name(UI_OBJECT *Object, UINTN Argument);
UI_DECLARE_SHARED_BODY(MethodUnsupported)
UI_DECLARE_SHARED_BODY(MethodNoOp)
EFI_STATUS ForwardObjectSetCallback(UI_OBJECT *Object, VOID *Container, UI_CALLBACK Callback, VOID *Message);
EFI_STATUS ForwardSetCallback(UI_OBJECT *Object, VOID *Container, UI_CALLBACK Callback, VOID *Message);
EFI_STATUS ForwardSetPosition(UI_OBJECT *Object, UINT16 Column, UINT16 Row);
EFI_STATUS ForwardSetSize(UI_OBJECT *Object, UINT16 Width, UINT16 Height);
EFI_STATUS ForwardSetColors(UI_OBJECT *Object, UINT8 Foreground, UINT8 Background);
EFI_STATUS PopupSetFocus(UI_OBJECT *Object, UINT8 Focus);

// The creation step every class shares: allocates Size zero-filled bytes when *Object is null.
EFI_STATUS UiAllocateObject(UI_OBJECT **Object, UINTN Size);
// Runs Destroy through the object's own table (nothing for null).
EFI_STATUS UiDestroy(VOID *Object, UINT8 Free);

// Control message kinds (the message record of a callback).
#define CONTROL_MSG_GOTO 1
#define CONTROL_MSG_VALUE 2
#define CONTROL_MSG_BOX_CHOICE 3
#define CONTROL_MSG_PASSWORD 7
#define CONTROL_MSG_MENU 8

typedef struct {
  UINT32 Kind;
  UINT32 Size;
} CONTROL_MESSAGE_HEAD;

typedef struct {
  CONTROL_MESSAGE_HEAD Head;  // kind 3, size 16
  UINT8 ChosenButton;         // offset 8
  UINT8 Reserved[7];
} CONTROL_MESSAGE_BOX_CHOICE;
static_assert(sizeof(CONTROL_MESSAGE_BOX_CHOICE) == 16);

typedef struct {
  CONTROL_MESSAGE_HEAD Head;  // kind 2, size 32
  UINT32 VariableIndex;
  UINT32 Offset;
  UINT32 Width;
  UINT32 Reserved;
  VOID *Value;
} CONTROL_MESSAGE_VALUE;
static_assert(sizeof(CONTROL_MESSAGE_VALUE) == 32);

typedef struct {
  CONTROL_MESSAGE_HEAD Head;  // kind 1 or 8, size 12
  UINT32 PageIndex;           // the destination page, or the selected top-level page
} CONTROL_MESSAGE_PAGE;
static_assert(sizeof(CONTROL_MESSAGE_PAGE) == 12);

typedef struct {
  CONTROL_MESSAGE_VALUE Value;  // kind 7, size 40: the value layout, the new password text
  UINT8 Reserved[8];
} CONTROL_MESSAGE_PASSWORD;
static_assert(sizeof(CONTROL_MESSAGE_PASSWORD) == 40);

// Timer events of the whole system. EVT_TIMER (plus EVT_NOTIFY_SIGNAL with a notify function),
// then SetTimer; when SetTimer fails the event is closed, *Event cleared and the status returned.
EFI_STATUS StartTimerEvent(EFI_EVENT *Event, EFI_EVENT_NOTIFY Notify, VOID *Context, EFI_TIMER_DELAY Type,
                           UINT64 TriggerTime, EFI_TPL Tpl);
// Closes a non-null event and clears the variable; null address or null event: nothing.
VOID CloseTimerEvent(EFI_EVENT *Event);
