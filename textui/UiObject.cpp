/*
 * Implements the two base classes of the text object model, the plain object and the control,
 * along with the shared bodies their tables use and a pair of timer helpers. Creation runs from
 * the derived class to its parent on one memory block, and each level then stores its own class
 * table, so the most derived table stays in force. Calls go through the object's table, and the
 * Forward functions look up the parent's table at each call instead of copying a pointer from it.
 * Objects must be created before any other operation, because dispatch reads the Class field.
 */
#include "textui/UiObject.h"

#include "engine/Globals.h"

// Defines one overload for each slot signature, all returning Result. Naming the function in a
// class table lets the compiler pick the overload from the slot's pointer type; a slot with a new
// signature needs an overload here and in the header's declaring macro.
#define UI_DEFINE_SHARED_BODY(Name, Result)                                                              \
  EFI_STATUS Name(UI_OBJECT *) { return Result; }                                                        \
  EFI_STATUS Name(UI_OBJECT *, UINT8) { return Result; }                                                 \
  EFI_STATUS Name(UI_OBJECT *, VOID *) { return Result; }                                                \
  EFI_STATUS Name(UI_OBJECT *, ACTION_READER *) { return Result; }                                       \
  EFI_STATUS Name(UI_OBJECT *, VOID *, UI_CALLBACK, VOID *) { return Result; }                           \
  EFI_STATUS Name(UI_OBJECT *, UINT16, UINT16) { return Result; }                                        \
  EFI_STATUS Name(UI_OBJECT *, UINT8, UINT8) { return Result; }                                          \
  EFI_STATUS Name(UI_OBJECT *, VOID *, UINT16 *) { return Result; }                                      \
  EFI_STATUS Name(UI_OBJECT *, UINTN) { return Result; }
UI_DEFINE_SHARED_BODY(MethodUnsupported, EFI_UNSUPPORTED)
UI_DEFINE_SHARED_BODY(MethodNoOp, EFI_SUCCESS)

EFI_STATUS UiAllocateObject(UI_OBJECT **Object, UINTN Size) {
  if (Object == nullptr) return EFI_INVALID_PARAMETER;
  // An existing block is kept and Size ignored. This lets a derived Create allocate its larger
  // size first and then run the parent's Create on the same memory.
  if (*Object != nullptr) return EFI_SUCCESS;
  *Object = (UI_OBJECT *)AllocateZeroPool(Size);
  return *Object == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Free is passed on to the class's Destroy: nonzero releases the memory too, 0 only tears the
// object down.
EFI_STATUS UiDestroy(VOID *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  UI_OBJECT *object = (UI_OBJECT *)Object;
  return object->Class->Destroy(object, Free);
}

// ---- UI_OBJECT ------------------------------------------------------------------------------

static EFI_STATUS ObjectCreate(UI_OBJECT **Object) {
  EFI_STATUS status = UiAllocateObject(Object, sizeof(UI_OBJECT));
  if (EFI_ERROR(status)) return status;
  (*Object)->Class = &gUiObjectClass;
  return EFI_SUCCESS;
}

static EFI_STATUS ObjectDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object != nullptr && Free) FreePool(Object);
  return EFI_SUCCESS;
}

// Only the pointers are stored, so Container and Message must stay valid as long as the callback
// can run.
static EFI_STATUS ObjectSetCallback(UI_OBJECT *Object, VOID *Container, UI_CALLBACK Callback, VOID *Message) {
  Object->Callback = Callback;
  Object->Container = Container;
  Object->Message = Message;
  return EFI_SUCCESS;
}

// Entries follow the slot order of UI_CLASS. The seventh fills the union through its first member,
// SetFocus, so the compiler picks the UINT8 overload there.
UI_CLASS gUiObjectClass = {
    ObjectCreate,      ObjectDestroy,     MethodNoOp, MethodNoOp, MethodUnsupported, ObjectSetCallback,
    MethodUnsupported, MethodUnsupported, MethodUnsupported, MethodUnsupported, MethodUnsupported,
    MethodUnsupported, MethodUnsupported,
};

// ---- UI_CONTROL -----------------------------------------------------------------------------

static EFI_STATUS ControlCreate(UI_OBJECT **Object) {
  // The full control size has to be allocated before the parent's Create runs; otherwise that
  // would allocate only sizeof(UI_OBJECT), and the control's fields would lie past the end of the
  // block.
  EFI_STATUS status = UiAllocateObject(Object, sizeof(UI_CONTROL));
  if (EFI_ERROR(status)) return status;
  // The parent's Create stores its own table in Class, so the control's table must be set after
  // this call.
  status = gUiObjectClass.Create(Object);
  if (EFI_ERROR(status)) return status;
  (*Object)->Class = &gUiControlClass;
  return EFI_SUCCESS;
}

static EFI_STATUS ControlDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  // The parent is called with Free 0, so that the block is released once, by the line below.
  gUiObjectClass.Destroy(Object, 0);
  if (Free) FreePool(Object);
  return EFI_SUCCESS;
}

// Accepts only a record that has an opcode address and the parsed flag; otherwise the control's
// Record stays untouched. The parent's step runs first and can stop the initialization.
static EFI_STATUS ControlInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gUiObjectClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  const CONTROL_INFO *record = (const CONTROL_INFO *)Data;
  if (record == nullptr || record->OpcodeAddress == 0 || (record->Flags & CONTROL_FLAG_PARSED) == 0)
    return EFI_UNSUPPORTED;
  // The control keeps its own copy, so later changes to the caller's record do not reach it.
  memcpy(&((UI_CONTROL *)Object)->Record, record, sizeof(CONTROL_INFO));
  return EFI_SUCCESS;
}

// Stores the position only; nothing is drawn here. ControlSetSize works the same way.
static EFI_STATUS ControlSetPosition(UI_OBJECT *Object, UINT16 Column, UINT16 Row) {
  UI_CONTROL *control = (UI_CONTROL *)Object;
  control->Column = Column;
  control->Row = Row;
  return EFI_SUCCESS;
}

static EFI_STATUS ControlSetSize(UI_OBJECT *Object, UINT16 Width, UINT16 Height) {
  UI_CONTROL *control = (UI_CONTROL *)Object;
  control->Width = Width;
  control->Height = Height;
  return EFI_SUCCESS;
}

// 0 means keep the current colour, so a caller can change one of the two alone. It also means that
// colour 0 cannot be set through this call.
static EFI_STATUS ControlSetColors(UI_OBJECT *Object, UINT8 Foreground, UINT8 Background) {
  UI_CONTROL *control = (UI_CONTROL *)Object;
  if (Foreground != 0) control->Foreground = Foreground;
  if (Background != 0) control->Background = Background;
  return EFI_SUCCESS;
}

// SetCallback goes through a forwarding body rather than a copy of the parent's pointer, so
// replacing the entry in gUiObjectClass at run time also affects controls.
UI_CLASS gUiControlClass = {
    ControlCreate,      ControlDestroy,   ControlInitialize, MethodNoOp,        MethodUnsupported,
    ForwardObjectSetCallback, MethodUnsupported, ControlSetPosition, ControlSetSize, ControlSetColors,
    MethodUnsupported,  MethodUnsupported, MethodUnsupported,
};

// ---- Forwarding bodies ----------------------------------------------------------------------

EFI_STATUS ForwardObjectSetCallback(UI_OBJECT *Object, VOID *Container, UI_CALLBACK Callback, VOID *Message) {
  return gUiObjectClass.SetCallback(Object, Container, Callback, Message);
}
// For classes derived from the control: the call passes through the control's table and, with the
// entry set above, on to the object's table.
EFI_STATUS ForwardSetCallback(UI_OBJECT *Object, VOID *Container, UI_CALLBACK Callback, VOID *Message) {
  return gUiControlClass.SetCallback(Object, Container, Callback, Message);
}
EFI_STATUS ForwardSetPosition(UI_OBJECT *Object, UINT16 Column, UINT16 Row) {
  return gUiControlClass.SetPosition(Object, Column, Row);
}
EFI_STATUS ForwardSetSize(UI_OBJECT *Object, UINT16 Width, UINT16 Height) {
  return gUiControlClass.SetSize(Object, Width, Height);
}
EFI_STATUS ForwardSetColors(UI_OBJECT *Object, UINT8 Foreground, UINT8 Background) {
  return gUiControlClass.SetColors(Object, Foreground, Background);
}
// Records the focus without redrawing; the object must be a UI_CONTROL or begin with one.
EFI_STATUS PopupSetFocus(UI_OBJECT *Object, UINT8 Focus) {
  ((UI_CONTROL *)Object)->Focus = Focus;
  return EFI_SUCCESS;
}

// ---- Timers ---------------------------------------------------------------------------------

EFI_STATUS StartTimerEvent(EFI_EVENT *Event, EFI_EVENT_NOTIFY Notify, VOID *Context, EFI_TIMER_DELAY Type,
                           UINT64 TriggerTime, EFI_TPL Tpl) {
  if (Event == nullptr) return EFI_INVALID_PARAMETER;
  // Without a notify function the event has no notification type and can still be waited for or
  // polled.
  UINT32 type = EVT_TIMER | (Notify != nullptr ? EVT_NOTIFY_SIGNAL : 0);
  EFI_STATUS status = gBS->CreateEvent(type, Tpl, Notify, Context, Event);
  if (EFI_ERROR(status)) return status;
  // TriggerTime counts units of 100 ns, so 10,000,000 is one second; Type chooses between a
  // periodic and a single expiry.
  status = gBS->SetTimer(*Event, Type, TriggerTime);
  if (EFI_ERROR(status)) {
    gBS->CloseEvent(*Event);
    *Event = nullptr;
  }
  return status;
}

// Clearing the variable makes a second call harmless, so cleanup paths may overlap.
VOID CloseTimerEvent(EFI_EVENT *Event) {
  if (Event == nullptr || *Event == nullptr) return;
  gBS->CloseEvent(*Event);
  *Event = nullptr;
}
