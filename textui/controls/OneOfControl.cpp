// ONE_OF_CONTROL: a ONE_OF or CHECKBOX question shown as its current option in brackets; Enter
// opens the option list, increase and decrease cycle the options. On the rows of the boot,
// driver and legacy orders they move the shown entry in the order instead.
#include "engine/Conditions.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/VariableCache.h"
#include "post/BootOptions.h"
#include "post/KeyActions.h"
#include "post/TextBrowserServices.h"
#include "textui/PopupWindow.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Set by the popup's callback when it ended with Enter.
static BOOLEAN gOneOfPopupChosen;

// Rows for which this is true send increase and decrease to MoveOrderEntry instead of cycling
// through the options, because their value is one element of an order array.
static BOOLEAN IsOrderVariable(UINT32 Index) {
  return Index == VAR_INDEX_BOOT_ORDER || Index == VAR_INDEX_LEGACY_DEV_ORDER || Index == VAR_INDEX_DRIVER_ORDER;
}

// Width in bytes of the question's value (at most 8).
static UINT16 ValueWidth(ONE_OF_CONTROL *Control) {
  // Values travel in a UINT64, and WriteOption hands out that variable's address together with
  // this width, so a width above 8 would run past it.
  UINT16 width = ControlStorageWidth(&Control->Control);
  return width > 8 ? 8 : width;
}

// Reloads the option array from the question's record. The token and value lists belong to this
// function and are freed on each path, while the copied pairs stay in Control->Options. A failure
// returns before anything in the control changes, so the previous options remain usable.
EFI_STATUS RefreshOneOfOptions(ONE_OF_CONTROL *Control) {
  EFI_STRING_ID *tokens = nullptr;
  UINT64 *values = nullptr;
  UINTN count = 0;
  BOOLEAN callback = FALSE;
  UINT16 questionId = Control->CallbackQuestionId;
  EFI_HII_HANDLE handle = (EFI_HII_HANDLE)(UINTN)Control->OptionHandle;
  EFI_STATUS status = GetOptionList(&Control->Control.Record, &handle, &tokens, &values, &count, &callback, &questionId);
  if (EFI_ERROR(status)) {
    FreePool(tokens);
    FreePool(values);
    return status;
  }
  // OptionCount is 16 bits wide. Without the cap, 65536 options would be stored as 0.
  if (count > 0xFFFF) count = 0xFFFF;
  if (count != Control->OptionCount || Control->Options == nullptr) {
    // One spare element keeps the allocation non-empty for a question without options. The new
    // array is obtained before the old one is freed, so running out of memory leaves the control
    // with its old list.
    ONE_OF_OPTION *options = (ONE_OF_OPTION *)AllocateZeroPool((count + 1) * sizeof(ONE_OF_OPTION));
    if (options == nullptr) {
      FreePool(tokens);
      FreePool(values);
      return EFI_OUT_OF_RESOURCES;
    }
    FreePool(Control->Options);
    Control->Options = options;
  }
  for (UINTN i = 0; i < count; ++i) Control->Options[i] = {tokens[i], values[i]};
  Control->OptionCount = (UINT16)count;
  // A shrunken list must not leave Current past its end. With no options Current is 0 and still
  // not a valid index, so users of it compare with OptionCount first.
  if (Control->Current >= Control->OptionCount) Control->Current = 0;
  Control->OptionHandle = (UINT64)(UINTN)handle;
  // This only switches the callback on. A refresh that reports none keeps the Interactive flag and
  // question id set earlier.
  if (callback) {
    Control->Interactive = 1;
    Control->CallbackQuestionId = questionId;
  }
  FreePool(tokens);
  FreePool(values);
  return EFI_SUCCESS;
}

// The buffer starts as zeros, so the bytes above the question's width compare as zero: a one-byte
// question holding 3 yields the 64-bit value 3. On failure *Value is left as the caller set it.
static BOOLEAN ReadStoredValue(ONE_OF_CONTROL *Control, UINT64 *Value, BOOLEAN FromDefaults) {
  UINT8 buffer[16] = {0};
  UI_CONTROL *control = &Control->Control;
  if (EFI_ERROR(ReadVariableBytes(control->Record.VariableIndex, ControlStorageOffset(control), ValueWidth(Control),
                                  buffer, FromDefaults)))
    return FALSE;
  memcpy(Value, buffer, sizeof *Value);
  return TRUE;
}

// Selects the first option with this value, so a later duplicate is not reached. Without a match
// Current stays as it was, which is why the callers preset it to 0.
static BOOLEAN FindOption(ONE_OF_CONTROL *Control, UINT64 Value) {
  for (UINT16 i = 0; i < Control->OptionCount; ++i) {
    if (Control->Options[i].Value == Value) {
      Control->Current = i;
      return TRUE;
    }
  }
  return FALSE;
}

// Writes the low bytes of Value straight to the variable and sends no message to the container. A
// choice made by the user goes through StoreOneOfChoice instead.
static EFI_STATUS WriteOption(ONE_OF_CONTROL *Control, UINT64 Value) {
  UI_CONTROL *control = &Control->Control;
  return WriteVariableBytes(control->Record.VariableIndex, ControlStorageOffset(control), ValueWidth(Control), &Value);
}

// Finds the current option without repairing a value that matches none; option 0 is then assumed.
// OneOfControlGetHeight uses this form so that measuring a row does not write to the variable.
VOID ReadOneOfValue(ONE_OF_CONTROL *Control) {
  Control->Current = 0;
  UINT64 value = 0;
  if (ReadStoredValue(Control, &value, FALSE)) FindOption(Control, value);
}

// A stored value that matches no option is repaired from the optimized default, else to the
// smallest option; the whole value is compared and written at the question's width.
VOID SyncOneOfValue(ONE_OF_CONTROL *Control) {
  Control->Current = 0;
  UINT64 value = 0;
  if (!ReadStoredValue(Control, &value, FALSE)) return;
  if (FindOption(Control, value)) return;
  UINT32 index = Control->Control.Record.VariableIndex;
  // Here the stored value is one element of a boot or driver order. Writing a default over it
  // would change the order itself, so an unmatched element stays and Current remains 0.
  if (index == VAR_INDEX_BOOT_ORDER || index == VAR_INDEX_DRIVER_ORDER) return;
  if (Control->Control.Record.DefaultWidth != 0) {
    UINT64 fallback = 0;
    // The default is written only if it is one of the options. FindOption has already moved
    // Current when the write is tried, so a failed write falls through and the smallest option
    // replaces that selection.
    if (ReadStoredValue(Control, &fallback, TRUE) && FindOption(Control, fallback) &&
        !EFI_ERROR(WriteOption(Control, fallback)))
      return;
  }
  if (Control->OptionCount == 0) return;
  UINT16 smallest = 0;
  // The comparison is unsigned, and the strict test keeps the first of equal values. Option values
  // 3, 1, 2 select index 1.
  for (UINT16 i = 1; i < Control->OptionCount; ++i)
    if (Control->Options[i].Value < Control->Options[smallest].Value) smallest = i;
  Control->Current = smallest;
  WriteOption(Control, Control->Options[smallest].Value);
}

static EFI_STATUS OneOfControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(ONE_OF_CONTROL), &gUiControlClass, &gOneOfControlClass);
}

// Drops the popup and resets the fields that go with it. Popup must become null because drawing,
// timer and key handling all test it to decide whether the list is open. It may be called with no
// popup open.
static VOID ClosePopup(ONE_OF_CONTROL *Control) {
  if (Control->Popup != nullptr) UiDestroy(Control->Popup, 1);
  Control->Popup = nullptr;
  Control->PopupClosed = 0;
  Control->Control.State = 0;
}

// With Free equal to 0 the control is shut down but its memory and option array are kept.
// OrderedListControlDestroy depends on that: it calls this with 0 and then frees both itself.
static EFI_STATUS OneOfControlDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  ONE_OF_CONTROL *control = (ONE_OF_CONTROL *)Object;
  // The base class is told not to free the object, since the popup and the options are still
  // reached through it below.
  gUiControlClass.Destroy(Object, 0);
  ClosePopup(control);
  if (Free) {
    FreePoolAndClear((VOID **)&control->Options);
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

// The base class runs first because the lines after it read the record. OptionHandle and
// CallbackQuestionId must be set before RefreshOneOfOptions, which passes them as starting values
// and may replace them.
static EFI_STATUS OneOfControlInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gUiControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  ONE_OF_CONTROL *control = (ONE_OF_CONTROL *)Object;
  UI_CONTROL *base = &control->Control;
  control->OptionHandle = base->Record.HiiHandle;
  control->PromptToken = GetPromptToken(ControlOpcode(base));
  if (IsControlInteractive(base)) {
    control->Interactive = 1;
    control->CallbackQuestionId = base->Record.QuestionId;
  }
  status = RefreshOneOfOptions(control);
  if (EFI_ERROR(status)) return status;
  control->RefreshCountdown = ControlRefreshPeriod(base);
  control->ValueColumnOffset = gTextLayout.ValueColumnOffset;
  control->Popup = nullptr;
  CONTROL_COLORS colors;
  GetControlColorSlots(&colors);
  // The colours are copied once here. Drawing later picks a foreground by focus and combines it
  // with a background by OR, so each pair has to occupy separate bits.
  base->Background = colors.Slot[1];
  base->Foreground = colors.Slot[2];
  control->PromptFocused = colors.Slot[10];
  control->PromptUnfocused = colors.Slot[11];
  control->ValueFocused = colors.Slot[6];
  control->ValueBackgroundFocused = colors.Slot[5];
  control->ValueColor = colors.Slot[8];
  return EFI_SUCCESS;
}

// Returns a new string that the caller must free, or null when memory runs out. An index past the
// list skips the lookup and the copy between the brackets.
CHAR16 *OptionBracketText(ONE_OF_CONTROL *Control, UINT16 Index) {
  CHAR16 *option = nullptr;
  if (Index < Control->OptionCount)
    option = PopupGetString((EFI_HII_HANDLE)(UINTN)Control->OptionHandle, Control->Options[Index].Token);
  UINTN length = TextLength(option);
  // The zeroed buffer also supplies the terminator. For a four-character option it holds 10
  // characters: the brackets sit at 0 and 5, and the rest stays zero.
  CHAR16 *text = (CHAR16 *)AllocateZeroPool((length + 6) * sizeof(CHAR16));
  if (text != nullptr) {
    text[0] = L'[';
    if (option != nullptr) memcpy(text + 1, option, length * sizeof(CHAR16));
    text[length + 1] = L']';
  }
  FreePool(option);
  return text;
}

VOID DrawOneOfPrompt(ONE_OF_CONTROL *Control, BOOLEAN Greyed) {
  UI_CONTROL *control = &Control->Control;
  CHAR16 *prompt = GetControlString(control, Control->PromptToken);
  if (prompt == nullptr) return;
  // Greyed takes precedence over focus, so a greyed prompt looks the same whether or not it has
  // the focus.
  UINT8 fore = Greyed ? FOREGROUND_GREYED : (control->Focus ? Control->PromptFocused : Control->PromptUnfocused);
  // The prompt gets the columns between the control and the value field: a value offset of 30 and
  // a control at column 2 leave 28. The test avoids an unsigned wrap when the control starts at or
  // beyond the offset.
  UINT64 columns = Control->ValueColumnOffset > control->Column ? Control->ValueColumnOffset - control->Column
                                                                : Control->ValueColumnOffset;
  DrawControlPrompt(control, prompt, columns, (UINT8)(fore | control->Background));
  FreePool(prompt);
}

// Greying replaces only the foreground. A focused row keeps its focus background, so the user can
// still see where the focus is on a greyed question.
UINT8 OneOfValueAttribute(ONE_OF_CONTROL *Control, BOOLEAN Greyed) {
  UI_CONTROL *control = &Control->Control;
  if (control->Focus) return (UINT8)((Greyed ? FOREGROUND_GREYED : Control->ValueFocused) | Control->ValueBackgroundFocused);
  return (UINT8)((Greyed ? FOREGROUND_GREYED : Control->ValueColor) | control->Background);
}

// TRUE tells the draw methods to stop, because the list has been drawn and the row beneath it must
// not be painted over it.
BOOLEAN DrawOpenPopup(ONE_OF_CONTROL *Control) {
  if (Control->Popup == nullptr) return FALSE;
  UI_OBJECT *popup = (UI_OBJECT *)Control->Popup;
  popup->Class->Draw(popup);
  return TRUE;
}

static EFI_STATUS OneOfControlDraw(UI_OBJECT *Object) {
  ONE_OF_CONTROL *control = (ONE_OF_CONTROL *)Object;
  UI_CONTROL *base = &control->Control;
  if (DrawOpenPopup(control)) return EFI_SUCCESS;
  UINTN condition = ControlCondition(base);
  if (!IsConditionShown(condition)) return EFI_UNSUPPORTED;
  BOOLEAN greyed = condition == CONDITION_GRAYED;
  // The options have to be current before the stored value is looked up among them. Because
  // SyncOneOfValue repairs unmatched values, drawing a row can write to the variable.
  RefreshOneOfOptions(control);
  SyncOneOfValue(control);
  DrawOneOfPrompt(control, greyed);

  CHAR16 *text = OptionBracketText(control, control->Current);
  if (text == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT8 attribute = OneOfValueAttribute(control, greyed);
  UINT64 column = (UINT64)base->Column + control->ValueColumnOffset;
  UINT64 used = 0;
  if (base->Height < 2) {
    UINT64 room = (UINT64)base->Column + base->Width > control->ValueColumnOffset
                      ? (UINT64)base->Column + base->Width - control->ValueColumnOffset
                      : 0;
    // Column 2, width 60 and offset 30 give a room of 32. A text of 29 columns or more is then cut
    // with a limit of 25, and one of 28 is left whole. The test for more than 7 keeps the
    // subtraction above zero.
    if (TextColumns(text) + 4 > room && room > 7) {
      CutTextWithDots(text, room - 7);
    }
    DrawString(column, base->Row, text, attribute);
    used = TextColumns(text);
  } else {
    UINT64 width = base->Width > control->ValueColumnOffset ? base->Width - control->ValueColumnOffset : 1;
    DrawTextBlock(column, base->Row, width, base->Height, text, attribute);
    // Only the first row counts here. A text wider than the field wraps and leaves nothing to fill
    // on that row.
    used = TextColumns(text) > width ? width : TextColumns(text);
  }
  FreePool(text);
  // The rest of the value field in the value colour.
  UINT64 end = (UINT64)base->Column + base->Width;
  // Blanks remove what a longer option drawn earlier left behind. They use the unfocused colours,
  // so the focus highlight ends with the text. The comparison also keeps the unsigned length from
  // wrapping.
  if (column + used < end)
    DrawBlanks(column + used, base->Row, end - column - used,
               (UINT8)((greyed ? FOREGROUND_GREYED : control->ValueColor) | base->Background));
  MarkRowsChanged(base->Row, base->Row + base->Height);
  return greyed ? DRAW_GREYED : EFI_SUCCESS;
}

// This is called back from the popup, so it only records the result. OneOfControlHandleInput
// destroys the popup after the popup's own input method has returned.
static EFI_STATUS OnOneOfPopupChoice(VOID *Container, UI_OBJECT *Popup, VOID *Message) {
  ONE_OF_CONTROL *control = (ONE_OF_CONTROL *)Container;
  control->PopupClosed = 1;
  if (Message != nullptr) gOneOfPopupChosen = TRUE;
  return EFI_SUCCESS;
}

// The chosen option's value to the frame, the driver's callback, and the control that remains.
static UI_CONTROL *StoreOneOfChoice(ONE_OF_CONTROL *Control) {
  UI_CONTROL *survivor = &Control->Control;
  if (Control->Current >= Control->OptionCount) return survivor;
  UINT64 value = Control->Options[Control->Current].Value;
  // The message can lead to the control being removed. The survivor is then changed through its
  // address, and a null result means that Control must not be touched again.
  SendValueMessageAs(&Control->Control, &value, ValueWidth(Control), Control->Interactive != 0,
                     Control->CallbackQuestionId, &survivor);
  return survivor;
}

// Moves the shown entry of an order row up or down: the value sent is the neighbour's option
// number, and the order's write filter swaps the two entries.
static VOID MoveOrderEntry(ONE_OF_CONTROL *Control, BOOLEAN Up) {
  UI_CONTROL *control = &Control->Control;
  UINT32 index = control->Record.VariableIndex;
  UINT16 number = 0;
  if (index == VAR_INDEX_LEGACY_DEV_ORDER) {
    if (EFI_ERROR(GetAdjacentLegacyDevice(&control->Record, Up, &number))) return;
  } else {
    UINTN size = 0;
    UINT16 *order = (UINT16 *)CopyCachedVariable(index, &size);
    if (order == nullptr) return;
    UINTN offset = ControlStorageOffset(control);
    // The whole two-byte element must lie inside the cached order, or reading order[position]
    // would run past it.
    if (offset + sizeof(UINT16) > size) {
      FreePool(order);
      return;
    }
    UINTN position = offset / sizeof(UINT16), count = size / sizeof(UINT16);
    UINT16 marker = index == VAR_INDEX_BOOT_ORDER ? gDisabledBootValue : gDisabledDriverValue;
    UINTN options = index == VAR_INDEX_BOOT_ORDER ? gBootOptionCount : gDriverOptionCount;
    number = order[position];
    // With the order 3, 1, 2 and the row at position 1, moving up sends 3 and moving down sends 2.
    // At either end, beside a disabled entry below, or on a disabled entry itself, number stays
    // the row's own value and that is what gets sent.
    if (number != marker) {
      if (Up) {
        if (position > 0) number = order[position - 1];
      } else if (position + 1 < options && position + 1 < count && order[position + 1] != marker) {
        number = order[position + 1];
      }
    }
    FreePool(order);
  }
  UI_OBJECT *object = &control->Object;
  CONTROL_MESSAGE_VALUE *message = (CONTROL_MESSAGE_VALUE *)object->Message;
  if (message == nullptr) return;
  message->Head.Kind = CONTROL_MSG_VALUE;
  message->Head.Size = sizeof(CONTROL_MESSAGE_VALUE);
  message->VariableIndex = index;
  message->Offset = ControlStorageOffset(control);
  message->Width = ValueWidth(Control);
  // The message points at a local variable, so the receiver has to use the value before the
  // callback returns.
  message->Value = &number;
  if (object->Callback != nullptr) object->Callback(object->Container, object, message);
}

// Handles input while no list is open. A pointer event outside the control leaves the action at
// none and is reported as unsupported.
static EFI_STATUS RunOneOfPopup(ONE_OF_CONTROL *Control, ACTION_READER *Reader) {
  UI_CONTROL *control = &Control->Control;
  UINT32 action = KEY_ACTION_NONE;
  if (Reader->Kind == ACTION_KEY) action = KeyActionOf(Reader);
  else if (IsPointerInControl(control, Reader)) action = MouseActionOf(Reader);
  switch (action) {
    case KEY_ACTION_SELECT: {
      UI_OBJECT *popup = nullptr;
      if (EFI_ERROR(gPopupListClass.Create(&popup))) return EFI_SUCCESS;
      // State is 1 for as long as the popup exists. ClosePopup resets it later, but the failure
      // path below has to do so itself because Control->Popup is not set yet.
      control->State = 1;
      if (EFI_ERROR(popup->Class->Initialize(popup, &control->Record))) {
        UiDestroy(popup, 1);
        control->State = 0;
        return EFI_SUCCESS;
      }
      POPUP_LIST *list = (POPUP_LIST *)popup;
      // On an 80-column screen the list is at most 75 wide. The first test prevents an unsigned
      // wrap on a very narrow screen.
      if (gScreenColumns > 5 && list->Window.Control.Width > gScreenColumns - 5)
        list->Window.Control.Width = (UINT16)(gScreenColumns - 5);
      list->Current = Control->Current < list->ItemCount ? Control->Current : 0;
      popup->Class->SetCallback(popup, Control, OnOneOfPopupChoice, nullptr);
      Control->Popup = list;
      Control->PopupClosed = 0;
      // The flag is shared by all controls of this kind, so a result left from an earlier popup
      // must be cleared before this one takes input.
      gOneOfPopupChosen = FALSE;
      popup->Class->Draw(popup);
      return EFI_SUCCESS;
    }
    case KEY_ACTION_INCREASE:
    case KEY_ACTION_DECREASE:
      if (IsOrderVariable(control->Record.VariableIndex)) {
        MoveOrderEntry(Control, action == KEY_ACTION_INCREASE);
        return EFI_SUCCESS;
      }
      // An empty list would make the modulo below divide by zero.
      if (Control->OptionCount == 0) return EFI_SUCCESS;
      // Both directions wrap around: with three options, increase goes from 2 to 0 and decrease
      // from 0 to 2.
      if (action == KEY_ACTION_INCREASE) Control->Current = (UINT16)((Control->Current + 1) % Control->OptionCount);
      else Control->Current = Control->Current == 0 ? (UINT16)(Control->OptionCount - 1) : (UINT16)(Control->Current - 1);
      // The result is ignored because nothing reads the control after this call, even if it was
      // removed.
      StoreOneOfChoice(Control);
      return EFI_SUCCESS;
    default:
      return EFI_UNSUPPORTED;
  }
}

static EFI_STATUS OneOfControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  ONE_OF_CONTROL *control = (ONE_OF_CONTROL *)Object;
  UI_CONTROL *base = &control->Control;
  if (Reader->Kind == ACTION_TIMER) {
    // An open list suspends the periodic refresh of the row behind it.
    if (control->Popup != nullptr) return EFI_UNSUPPORTED;
    return ControlRefreshTick(base, &control->RefreshCountdown);
  }
  if (Reader->Kind != ACTION_KEY && Reader->Kind != ACTION_MOUSE) return EFI_UNSUPPORTED;
  ControlCondition(base);
  if (IsControlLocked(base) || !base->Focus) return EFI_UNSUPPORTED;
  if (control->Popup == nullptr) return RunOneOfPopup(control, Reader);

  UI_OBJECT *popup = (UI_OBJECT *)control->Popup;
  EFI_STATUS status = popup->Class->HandleInput(popup, Reader);
  if (control->PopupClosed) {
    // The selection is copied out first, because ClosePopup destroys the list that holds it.
    UINT16 selection = control->Popup->Current;
    BOOLEAN chosen = gOneOfPopupChosen;
    gOneOfPopupChosen = FALSE;
    ClosePopup(control);
    // Closing without Enter, or with the same option, stores nothing and sends no message.
    if (chosen && selection != control->Current && selection < control->OptionCount) {
      control->Current = selection;
      if (StoreOneOfChoice(control) == nullptr) return EFI_SUCCESS;
    }
  }
  return status;
}

static EFI_STATUS OneOfControlGetHeight(UI_OBJECT *Object, VOID *Frame, UINT16 *Lines) {
  ONE_OF_CONTROL *control = (ONE_OF_CONTROL *)Object;
  if (EFI_ERROR(RefreshOneOfOptions(control))) return EFI_OUT_OF_RESOURCES;
  ReadOneOfValue(control);
  CHAR16 *text = OptionBracketText(control, control->Current);
  if (text == nullptr) return EFI_OUT_OF_RESOURCES;
  const UI_FRAME *frame = (const UI_FRAME *)Frame;
  UINT64 frameWidth = frame != nullptr ? frame->Layout.Width : control->Control.Width;
  UINT64 left = frame != nullptr ? frame->Layout.Left : 0;
  UINT64 offset = control->ValueColumnOffset;
  // Four columns of the field are kept free: a frame 80 wide with offset 30 wraps the value at 46.
  // If nothing is left, a width of 1 avoids an unsigned wrap. The prompt is measured the same way,
  // and the taller of the two sets the height.
  UINT16 valueLines = WrappedLineCount(text, frameWidth > offset + 4 ? frameWidth - offset - 4 : 1);
  FreePool(text);
  CHAR16 *prompt = GetControlString(&control->Control, control->PromptToken);
  UINT16 promptLines = WrappedLineCount(prompt, offset > left + 2 ? offset - left - 2 : 1);
  FreePool(prompt);
  *Lines = valueLines > promptLines ? valueLines : promptLines;
  return EFI_SUCCESS;
}

// The entries are positional and must follow the member order of UI_CLASS. The ordered list
// control calls its inherited behaviour through this table.
UI_CLASS gOneOfControlClass = {
    OneOfControlCreate,      OneOfControlDestroy, OneOfControlInitialize, OneOfControlDraw,
    OneOfControlHandleInput, ForwardSetCallback,  {ControlSetFocus},      ForwardSetPosition,
    ForwardSetSize,          ForwardSetColors,    OneOfControlGetHeight,  MethodUnsupported,
    MethodUnsupported,
};
