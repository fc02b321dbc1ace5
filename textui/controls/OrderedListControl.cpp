// ORDERED_LIST_CONTROL: an ORDERED_LIST question as a column of bracketed entries in their stored
// order; Enter opens a list in which increase and decrease move the selected entry, and closing
// it writes the new order.
#include "engine/Conditions.h"
#include "engine/ControlCallbacks.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/VariableCache.h"
#include "post/KeyActions.h"
#include "textui/PopupWindow.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Set while a pointer drag moves an entry in the open popup.
static BOOLEAN gOrderedListDragging;

// Byte 13 of the ordered list opcode, after the opcode and question headers, holds the maximum
// number of containers. Another opcode gives 0, which makes LoadOrderedListValues leave the
// entries alone.
static UINTN MaxContainers(ORDERED_LIST_CONTROL *Control) {
  const UINT8 *op = ControlOpcode(&Control->Control);
  UINT8 max = 0;
  if (op[0] == EFI_IFR_ORDERED_LIST_OP) IfrReadU8(op, 13, &max);
  return max;
}

static BOOLEAN IsU16Order(UINT32 Index) { return Index == VAR_INDEX_BOOT_ORDER || Index == VAR_INDEX_LEGACY_DEV_ORDER; }

// The entries into the order the question stores; entries that match no stored element keep
// their place.
VOID LoadOrderedListValues(ORDERED_LIST_CONTROL *Control) {
  UINT8 size = GetOrderedListElementSize(&Control->Control.Record, nullptr, nullptr);
  UINTN containers = MaxContainers(Control);
  if (containers == 0 || Control->Options == nullptr) return;
  UINT8 *stored = (UINT8 *)AllocateZeroPool(containers * size);
  if (stored == nullptr) return;
  UI_CONTROL *control = &Control->Control;
  if (!EFI_ERROR(ReadVariableBytes(control->Record.VariableIndex, ControlStorageOffset(control), containers * size,
                                   stored, FALSE))) {
    // Neither the stored array nor the option array may be overrun, so the shorter one sets how
    // many positions are ordered.
    UINTN positions = Control->OptionCount < containers ? Control->OptionCount : containers;
    // Each pass swaps the wanted entry into position k. With 3, 1, 2 stored and options 1, 2, 3,
    // the first pass gives 3, 2, 1 and the second 3, 1, 2. The last position needs no pass, as
    // only one entry is left for it.
    for (UINTN k = 0; k + 1 < positions; ++k) {
      UINT64 element = 0;
      memcpy(&element, stored + k * size, size);
      for (UINTN j = k + 1; j < Control->OptionCount; ++j) {
        UINT64 value = Control->Options[j].Value;
        // Only the bytes of the element size are compared, because the stored element has no more
        // than that.
        if (memcmp(&value, &element, size) != 0) continue;
        ONE_OF_OPTION swap = Control->Options[k];
        Control->Options[k] = Control->Options[j];
        Control->Options[j] = swap;
        break;
      }
    }
  }
  FreePool(stored);
}

static EFI_STATUS OrderedListControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(ORDERED_LIST_CONTROL), &gOneOfControlClass, &gOrderedListControlClass);
}

// The one-of class closes the popup but, called with 0, keeps the memory. The option array and the
// object are therefore freed once, here.
static EFI_STATUS OrderedListControlDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  gOneOfControlClass.Destroy(Object, 0);
  if (Free) {
    FreePoolAndClear((VOID **)&((ORDERED_LIST_CONTROL *)Object)->Options);
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

// The one-of initialization loads options, colours and callback data into the shared layout, so
// its helpers can be used on this control directly. The help token is then taken from the opcode.
static EFI_STATUS OrderedListControlInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gOneOfControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  UI_CONTROL *control = (UI_CONTROL *)Object;
  control->Record.HelpToken = GetHelpToken(ControlOpcode(control));
  return EFI_SUCCESS;
}

static EFI_STATUS OrderedListControlDraw(UI_OBJECT *Object) {
  ORDERED_LIST_CONTROL *list = (ORDERED_LIST_CONTROL *)Object;
  UI_CONTROL *control = &list->Control;
  // While the list is open the entries hold moves that are not yet written. Returning here keeps
  // the refresh below from replacing them with the stored order.
  if (DrawOpenPopup(list)) return EFI_SUCCESS;
  UINTN condition = ControlCondition(control);
  if (!IsConditionShown(condition)) return EFI_UNSUPPORTED;
  BOOLEAN greyed = condition == CONDITION_GRAYED;
  // A refresh puts the options back in the order of the option list, so the stored order has to be
  // applied again after it.
  RefreshOneOfOptions(list);
  LoadOrderedListValues(list);

  DrawOneOfPrompt(list, greyed);
  UINT8 attribute = OneOfValueAttribute(list, greyed);
  // Width 76, offset 30 and column 2 leave a room of 44. A text wider than 42 columns is cut with
  // a limit of 40.
  UINT64 room = control->Width > (UINT64)list->ValueColumnOffset + control->Column
                    ? control->Width - list->ValueColumnOffset - control->Column
                    : 0;
  for (UINT16 i = 0; i < list->OptionCount; ++i) {
    CHAR16 *text = OptionBracketText(list, i);
    // An entry without text leaves its row unpainted, and the others keep their rows because the
    // row comes from the index.
    if (text == nullptr) continue;
    if (room > 4 && TextColumns(text) > room - 2) {
      CutTextWithDots(text, room - 4);
    }
    DrawString((UINT64)control->Column + list->ValueColumnOffset, (UINT64)control->Row + i, text, attribute);
    FreePool(text);
  }
  MarkRowsChanged(control->Row, (UINT64)control->Row + list->OptionCount);
  return greyed ? DRAW_GREYED : EFI_SUCCESS;
}

// Each entry takes one row, so the height is the larger of the wrapped prompt and the entry count.
// Even an empty list with no prompt gets one line.
static EFI_STATUS OrderedListControlGetHeight(UI_OBJECT *Object, VOID *Frame, UINT16 *Lines) {
  ORDERED_LIST_CONTROL *list = (ORDERED_LIST_CONTROL *)Object;
  RefreshOneOfOptions(list);
  const UI_FRAME *frame = (const UI_FRAME *)Frame;
  UINT64 left = frame != nullptr ? frame->Layout.Left : 0;
  CHAR16 *prompt = GetControlString(&list->Control, list->PromptToken);
  UINT16 lines = WrappedLineCount(prompt, list->ValueColumnOffset > left + 2 ? list->ValueColumnOffset - left - 2 : 1);
  FreePool(prompt);
  *Lines = lines > list->OptionCount ? lines : list->OptionCount;
  if (*Lines == 0) *Lines = 1;
  return EFI_SUCCESS;
}

// Gives the popup the control's present order, so that popup row i stands for Options[i]. Only the
// tokens are copied; the values are read from the control when the order is written.
static VOID SyncPopupItems(ORDERED_LIST_CONTROL *Control) {
  POPUP_LIST *popup = Control->Popup;
  if (popup == nullptr || popup->OptionTokens == nullptr) return;
  UINT16 count = popup->ItemCount < Control->OptionCount ? popup->ItemCount : Control->OptionCount;
  for (UINT16 i = 0; i < count; ++i) popup->OptionTokens[i] = Control->Options[i].Token;
}

// Swaps the current entry with its neighbour, up meaning towards index 0. At either end it returns
// EFI_NOT_FOUND and changes nothing. Control->Current is left for the caller to update, which
// HandleDrag does only on success.
EFI_STATUS MoveOrderedListEntry(ORDERED_LIST_CONTROL *Control, BOOLEAN Up) {
  UINT16 current = Control->Current;
  if (Up ? current == 0 : current + 1 >= Control->OptionCount) return EFI_NOT_FOUND;
  UINT16 other = Up ? (UINT16)(current - 1) : (UINT16)(current + 1);
  ONE_OF_OPTION swap = Control->Options[current];
  Control->Options[current] = Control->Options[other];
  Control->Options[other] = swap;
  if (Control->Popup != nullptr) {
    SyncPopupItems(Control);
    Control->Popup->Current = other;
    // With a popup open the one-of draw method paints just the list, so the row behind it is not
    // reloaded.
    gOneOfControlClass.Draw(&Control->Control.Object);
  }
  return EFI_SUCCESS;
}

// The order as the question stores it: u16 option numbers for the boot and legacy orders, else
// elements of the option size over the whole container count, zero after the last entry.
static VOID WriteBackOrderedList(ORDERED_LIST_CONTROL *Control) {
  UI_CONTROL *control = &Control->Control;
  UINT32 index = control->Record.VariableIndex;
  UINT8 size = GetOrderedListElementSize(&control->Record, nullptr, nullptr);
  UINTN containers = MaxContainers(Control);
  UINTN entries = Control->OptionCount < containers ? Control->OptionCount : containers;
  // Three boot entries give 6 bytes. Three one-byte entries in a question with eight containers
  // give 8 bytes, of which the last five stay zero.
  UINTN width = IsU16Order(index) ? entries * sizeof(UINT16) : containers * size;
  UINT8 *buffer = (UINT8 *)AllocateZeroPool(width + 8);
  if (buffer == nullptr) return;
  for (UINTN i = 0; i < entries; ++i) {
    UINT64 value = Control->Options[i].Value;
    if (IsU16Order(index)) memcpy(buffer + i * sizeof(UINT16), &value, sizeof(UINT16));
    else memcpy(buffer + i * size, &value, size);
  }
  // Set before the message goes out, so that code run by the message finds the count of this
  // order.
  gOrderedListEntryCount = entries;
  UI_CONTROL *survivor = nullptr;
  SendValueMessageAs(control, buffer, (UINT32)width, Control->Interactive != 0, Control->CallbackQuestionId, &survivor);
  FreePool(buffer);
}

// Marks the popup as closed for the input method, which destroys it later. A message carries the
// selected index; without one Current keeps its value.
static EFI_STATUS OnOrderedListPopupChoice(VOID *Container, UI_OBJECT *Popup, VOID *Message) {
  ORDERED_LIST_CONTROL *control = (ORDERED_LIST_CONTROL *)Container;
  control->PopupClosed = 1;
  if (Message != nullptr) control->Current = *(UINT16 *)Message;
  return EFI_SUCCESS;
}

static EFI_STATUS OpenOrderPopup(ORDERED_LIST_CONTROL *Control) {
  UI_CONTROL *control = &Control->Control;
  UI_OBJECT *popup = nullptr;
  if (EFI_ERROR(gPopupListClass.Create(&popup))) return EFI_SUCCESS;
  control->State = 1;
  if (EFI_ERROR(popup->Class->Initialize(popup, &control->Record))) {
    UiDestroy(popup, 1);
    control->State = 0;
    return EFI_SUCCESS;
  }
  POPUP_LIST *list = (POPUP_LIST *)popup;
  Control->Popup = list;
  Control->PopupClosed = 0;
  // The popup's items must be in the control's order before the first draw, or a move would act on
  // a different entry than the one shown.
  SyncPopupItems(Control);
  for (UINT16 i = 0; i < Control->OptionCount; ++i) {
    CHAR16 *text = PopupGetString((EFI_HII_HANDLE)(UINTN)Control->OptionHandle, Control->Options[i].Token);
    // The list widens to the longest entry plus 5 columns: a text of 20 needs 25. An entry is
    // passed over if the screen cannot also hold 2 more columns.
    UINT64 need = TextColumns(text) + 5;
    FreePool(text);
    if (need > list->Window.Control.Width && need + 2 <= gScreenColumns) list->Window.Control.Width = (UINT16)need;
  }
  list->Current = Control->Current < list->ItemCount ? Control->Current : 0;
  popup->Class->SetCallback(popup, Control, OnOrderedListPopupChoice, nullptr);
  popup->Class->Draw(popup);
  return EFI_SUCCESS;
}

// A drag starts with code 21 on the selected entry's row and moves it while the pointer goes
// above or below that row.
static BOOLEAN HandleDrag(ORDERED_LIST_CONTROL *Control, ACTION_READER *Reader) {
  // TRUE means the event was consumed here; FALSE lets the caller go on to its other handling,
  // including the popup's own input method.
  POPUP_LIST *popup = Control->Popup;
  if (Reader->Kind != ACTION_MOUSE || popup == nullptr) return FALSE;
  UINT32 code = MouseActionOf(Reader);
  const UI_CONTROL *box = &popup->Window.Control;
  UINT32 row = Reader->Data.Mouse.Row, column = Reader->Data.Mouse.Column;
  // Selecting clicks and positions outside the box are left to the popup. One row above the box
  // still counts as inside.
  if (code == KEY_ACTION_SELECT || row + 1 < box->Row || row > (UINT32)box->Row + box->Height || column < box->Column ||
      column > (UINT32)box->Column + box->Width)
    return FALSE;
  // With the box at row 5, the first visible entry 2 and the current entry 4, the selected row is
  // 8. The added 1 skips the box's top row.
  UINT32 selectedRow = box->Row + (Control->Current - popup->FirstVisible) + 1;
  if (code != KEY_ACTION_POINTER_21) {
    gOrderedListDragging = FALSE;
    return TRUE;
  }
  // The drag must first touch the selected row. Each later event moves the entry by at most one
  // place, and Current follows only if the move succeeded, so it stays in range at both ends.
  if (row == selectedRow) gOrderedListDragging = TRUE;
  else if (gOrderedListDragging && !EFI_ERROR(MoveOrderedListEntry(Control, row < selectedRow)))
    Control->Current = row < selectedRow ? (UINT16)(Control->Current - 1) : (UINT16)(Control->Current + 1);
  return TRUE;
}

static EFI_STATUS OrderedListControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  ORDERED_LIST_CONTROL *list = (ORDERED_LIST_CONTROL *)Object;
  UI_CONTROL *control = &list->Control;
  if (Reader->Kind == ACTION_TIMER) {
    if (list->Popup != nullptr) return EFI_UNSUPPORTED;
    return ControlRefreshTick(control, &list->RefreshCountdown);
  }
  if (Reader->Kind != ACTION_KEY && Reader->Kind != ACTION_MOUSE) return EFI_UNSUPPORTED;
  if (IsControlLocked(control) || !control->Focus) return EFI_UNSUPPORTED;
  UINT32 action = KEY_ACTION_NONE;
  if (Reader->Kind == ACTION_KEY) action = KeyActionOf(Reader);
  else if (IsPointerInControl(control, Reader)) action = MouseActionOf(Reader);

  // With the list closed only selection is accepted, so increase and decrease cannot change the
  // order unseen.
  if (list->Popup == nullptr) return action == KEY_ACTION_SELECT ? OpenOrderPopup(list) : EFI_UNSUPPORTED;

  EFI_STATUS status = EFI_SUCCESS;
  if (HandleDrag(list, Reader)) {
    status = EFI_SUCCESS;
  } else if (action == KEY_ACTION_INCREASE || action == KEY_ACTION_DECREASE) {
    // The popup's own selection follows the moved entry (MoveOrderedListEntry).
    MoveOrderedListEntry(list, action == KEY_ACTION_INCREASE);
    if (list->Popup != nullptr) list->Current = list->Popup->Current;
    status = EFI_SUCCESS;
  } else {
    UI_OBJECT *popup = (UI_OBJECT *)list->Popup;
    status = popup->Class->HandleInput(popup, Reader);
    // Once the popup has closed, its callback has already set Current, so it is not copied again.
    if (!list->PopupClosed) list->Current = list->Popup->Current;
  }
  if (list->PopupClosed) {
    UiDestroy(list->Popup, 1);
    list->Popup = nullptr;
    list->PopupClosed = 0;
    control->State = 0;
    gOrderedListDragging = FALSE;
    // Every way of closing the list writes the order, with or without Enter. This comes last,
    // after the popup and its state are cleared, because the message may remove the control and
    // nothing below uses it.
    WriteBackOrderedList(list);
  }
  return status;
}

// This and the next four methods look up the one-of class table at each call, so they follow
// whatever behaviour that table holds.
static EFI_STATUS OrderedListControlSetCallback(UI_OBJECT *Object, VOID *Container, UI_CALLBACK Callback, VOID *Message) {
  return gOneOfControlClass.SetCallback(Object, Container, Callback, Message);
}
static EFI_STATUS OrderedListControlSetFocus(UI_OBJECT *Object, UINT8 Focus) {
  return gOneOfControlClass.SetFocus(Object, Focus);
}
static EFI_STATUS OrderedListControlSetPosition(UI_OBJECT *Object, UINT16 Column, UINT16 Row) {
  return gOneOfControlClass.SetPosition(Object, Column, Row);
}
static EFI_STATUS OrderedListControlSetSize(UI_OBJECT *Object, UINT16 Width, UINT16 Height) {
  return gOneOfControlClass.SetSize(Object, Width, Height);
}
static EFI_STATUS OrderedListControlSetColors(UI_OBJECT *Object, UINT8 Foreground, UINT8 Background) {
  return gOneOfControlClass.SetColors(Object, Foreground, Background);
}

// The order of the entries must match UI_CLASS. Creation, drawing, input and height are specific
// to ordered lists, while the setters pass through to the one-of class.
UI_CLASS gOrderedListControlClass = {
    OrderedListControlCreate,      OrderedListControlDestroy,     OrderedListControlInitialize,
    OrderedListControlDraw,        OrderedListControlHandleInput, OrderedListControlSetCallback,
    {OrderedListControlSetFocus},  OrderedListControlSetPosition, OrderedListControlSetSize,
    OrderedListControlSetColors,   OrderedListControlGetHeight,   MethodUnsupported,
    MethodUnsupported,
};
