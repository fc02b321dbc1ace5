// The binding objects of the hot-key table and of the click table, and the dispatch of the
// hot-key table that the graphical front end uses: every row whose key matches runs, in row order.
#include "engine/Globals.h"
#include "post/HotKeys.h"
#include "textui/ActionReader.h"
#include "textui/TextApplication.h"
#include "textui/controls/QuestionControl.h"

// Matches keys and mouse positions against two tables and runs the handler of the row that fits.
// Keys can be dispatched straight from a table, or through binding objects that the text
// application makes from the rows; click areas work through objects alone. An object copies its
// row when initialised and gets a callback that forwards to the row's handler. Its HandleInput
// returns EFI_UNSUPPORTED for input that is not its own, which lets the application try the next
// object, and clears the action once it has run the callback.
static BOOLEAN KeyMatches(UINT16 ScanCode, CHAR16 Char, UINT32 ShiftState, const KEY_INPUT_RECORD *Key) {
  return ScanCode == Key->ScanCode && Char == Key->UnicodeChar && IsShiftStateMatch(Key->ShiftState, ShiftState);
}

// Returns the number of matching rows, including rows without a handler, so 0 means that the key
// is not bound. The handlers get three null arguments here, while those run through a binding
// object get its container, sender and message.
UINTN DispatchKeyBindings(const KEY_BINDING_ENTRY *Table, UINTN Count, const KEY_INPUT_RECORD *Key) {
  if (Table == nullptr || Key == nullptr) return 0;
  UINTN run = 0;
  for (UINTN i = 0; i < Count; ++i) {
    if (!KeyMatches(Table[i].ScanCode, Table[i].UnicodeChar, Table[i].ShiftState, Key)) continue;
    if (Table[i].Handler != nullptr) Table[i].Handler(nullptr, nullptr, nullptr);
    ++run;
  }
  return run;
}

// The binding's callback runs the row's handler.
static EFI_STATUS RunBindingHandler(VOID *Container, UI_OBJECT *Sender, VOID *Message) {
  // The sender is the binding itself, because KeyBindingHandleInput passes its own object to the
  // callback.
  KEY_BINDING *binding = (KEY_BINDING *)Sender;
  if (binding->Handler != nullptr) binding->Handler(Container, Sender, Message);
  return EFI_SUCCESS;
}

static EFI_STATUS KeyBindingCreate(UI_OBJECT **Object) {
  // This must be noted before the create call, which may fill the pointer. After a failure, memory
  // is freed here just when the caller came with an empty pointer; an object the caller supplied
  // stays the caller's.
  BOOLEAN made = Object != nullptr && *Object == nullptr;
  EFI_STATUS status = CreateQuestionControl(Object, sizeof(KEY_BINDING), &gUiObjectClass, &gKeyBindingClass);
  if (EFI_ERROR(status) && made && Object != nullptr) FreePoolAndClear((VOID **)Object);
  return status;
}

// Shared by both classes: neither kind of object owns memory beyond itself, so the base class's
// destroy is enough.
static EFI_STATUS BindingDestroy(UI_OBJECT *Object, UINT8 Free) { return gUiObjectClass.Destroy(Object, Free); }

static EFI_STATUS KeyBindingInitialize(UI_OBJECT *Object, VOID *Data) {
  const KEY_BINDING_ENTRY *row = (const KEY_BINDING_ENTRY *)Data;
  if (row == nullptr) return EFI_INVALID_PARAMETER;
  KEY_BINDING *binding = (KEY_BINDING *)Object;
  binding->ScanCode = row->ScanCode;
  binding->UnicodeChar = row->UnicodeChar;
  binding->ShiftState = row->ShiftState;
  binding->Flag = (UINT32)row->Flag;
  binding->Handler = row->Handler;
  // The callback has to be in place when Initialize returns, because AddBindings reads it back and
  // passes it to SetCallback together with the application.
  Object->Callback = RunBindingHandler;
  return EFI_SUCCESS;
}

static EFI_STATUS KeyBindingHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  KEY_BINDING *binding = (KEY_BINDING *)Object;
  if (Reader->Kind != ACTION_KEY ||
      !KeyMatches(binding->ScanCode, binding->UnicodeChar, binding->ShiftState, &Reader->Data.Key))
    return EFI_UNSUPPORTED;
  if (Object->Callback != nullptr) Object->Callback(Object->Container, Object, Object->Message);
  Reader->Class->ClearAction(Reader);
  return EFI_SUCCESS;
}

// The entries are positional and must keep the order of the members of UI_CLASS. Draw is a no-op
// because a binding has nothing on the screen.
UI_CLASS gKeyBindingClass = {
    KeyBindingCreate,  BindingDestroy,           KeyBindingInitialize, MethodNoOp,
    KeyBindingHandleInput, ForwardObjectSetCallback, {MethodUnsupported}, MethodUnsupported,
    MethodUnsupported, MethodUnsupported,        MethodUnsupported,    MethodUnsupported,
    MethodUnsupported,
};

// ---- Click areas ------------------------------------------------------------------------------

static VOID NothingClicked(UI_APPLICATION *, CLICK_AREA *) {}

// AppHandleInput picks rows by index, 0 to 2 for 100 x 31 and 3 to 5 for 80 x 24, so the order is
// fixed. The columns are left, top, right and bottom, with both edges included. The zero row also
// becomes an object but lies outside both index ranges.
const CLICK_AREA_ENTRY gClickAreaTable[CLICK_AREA_COUNT] = {
    {1, 3, 65, 29, OnMainAreaClick, 0},    // 100 x 31
    {67, 3, 99, 14, NothingClicked, 1},
    {67, 16, 99, 29, OnKeyLegendClick, 1},
    {1, 3, 52, 21, OnMainAreaClick, 0},    // 80 x 24
    {54, 3, 78, 11, NothingClicked, 1},
    {54, 13, 78, 21, OnKeyLegendClick, 1},
    {0, 0, 0, 0, nullptr, 0},
};

static EFI_STATUS RunAreaHandler(VOID *Container, UI_OBJECT *Sender, VOID *Message) {
  CLICK_AREA *area = (CLICK_AREA *)Sender;
  if (area->Handler != nullptr) area->Handler((UI_APPLICATION *)Container, area);
  return EFI_SUCCESS;
}

static EFI_STATUS ClickAreaCreate(UI_OBJECT **Object) {
  BOOLEAN made = Object != nullptr && *Object == nullptr;
  EFI_STATUS status = CreateQuestionControl(Object, sizeof(CLICK_AREA), &gUiObjectClass, &gClickAreaClass);
  if (EFI_ERROR(status) && made && Object != nullptr) FreePoolAndClear((VOID **)Object);
  return status;
}

static EFI_STATUS ClickAreaInitialize(UI_OBJECT *Object, VOID *Data) {
  const CLICK_AREA_ENTRY *row = (const CLICK_AREA_ENTRY *)Data;
  if (row == nullptr) return EFI_INVALID_PARAMETER;
  CLICK_AREA *area = (CLICK_AREA *)Object;
  area->Left = row->Left;
  area->Top = row->Top;
  area->Right = row->Right;
  area->Bottom = row->Bottom;
  area->Flag = row->Flag;
  area->Handler = row->Handler;
  Object->Callback = RunAreaHandler;
  return EFI_SUCCESS;
}

static EFI_STATUS ClickAreaHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  CLICK_AREA *area = (CLICK_AREA *)Object;
  // Clicks are refused while there is no current page or while that page is modal, so they cannot
  // leave or change a page that holds the input.
  if (Reader->Kind != ACTION_MOUSE || gTextApplication == nullptr || CurrentTextPage() == nullptr ||
      IsPageModal(gTextApplication->CurrentPage))
    return EFI_UNSUPPORTED;
  UINT32 row = Reader->Data.Mouse.Row, column = Reader->Data.Mouse.Column;
  if (column < area->Left || column > area->Right || row < area->Top || row > area->Bottom) return EFI_UNSUPPORTED;
  if (Object->Callback != nullptr) Object->Callback(Object->Container, Object, Object->Message);
  Reader->Class->ClearAction(Reader);
  return EFI_SUCCESS;
}

UI_CLASS gClickAreaClass = {
    ClickAreaCreate,      BindingDestroy,           ClickAreaInitialize, MethodNoOp,
    ClickAreaHandleInput, ForwardObjectSetCallback, {MethodUnsupported}, MethodUnsupported,
    MethodUnsupported,    MethodUnsupported,        MethodUnsupported,   MethodUnsupported,
    MethodUnsupported,
};
