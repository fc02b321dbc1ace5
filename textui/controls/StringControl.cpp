// STRING_CONTROL: a STRING question with its current text; Enter asks for a new text in an entry
// popup and sends it to the frame. A text outside the question's length limits is refused.
#include "engine/Conditions.h"
#include "engine/ControlCallbacks.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/PageData.h"
#include "engine/VariableCache.h"
#include "post/KeyActions.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// The question's text from the cache, in a new buffer of storage width + 1 characters.
static CHAR16 *ReadQuestionText(STRING_CONTROL *Control) {
  // The storage width is in bytes. The buffer has four zero bytes beyond it, so the text ends in a
  // zero character even when the stored bytes fill the whole width or the width is odd. The caller
  // owns the buffer and frees it; null means no memory.
  UI_CONTROL *control = &Control->Control;
  UINT16 width = ControlStorageWidth(control);
  CHAR16 *text = (CHAR16 *)AllocateZeroPool((UINTN)width + sizeof(CHAR16) * 2);
  if (text == nullptr) return nullptr;
  ReadVariableBytes(control->Record.VariableIndex, ControlStorageOffset(control), width, text, FALSE);
  return text;
}

// The size passed is that of STRING_CONTROL, because the methods below cast the UI_OBJECT pointer
// back to that larger type.
static EFI_STATUS StringControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(STRING_CONTROL), &gUiControlClass, &gStringControlClass);
}

static EFI_STATUS StringControlInitialize(UI_OBJECT *Object, VOID *Data) {
  // The base class goes first; if it fails, nothing has been allocated here yet.
  EFI_STATUS status = gUiControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  STRING_CONTROL *string = (STRING_CONTROL *)Object;
  UI_CONTROL *control = &string->Control;
  CONTROL_COLORS colors;
  GetControlColorSlots(&colors);
  string->FocusedBackground = colors.Slot[5];
  string->FocusedForeground = colors.Slot[6];
  control->Background = colors.Slot[7];
  control->Foreground = colors.Slot[8];
  string->PromptFocused = colors.Slot[10];
  string->PromptUnfocused = colors.Slot[11];
  control->Record.HelpToken = GetHelpToken(ControlOpcode(control));
  string->ValueColumnOffset = (UINT8)gTextLayout.ValueColumnOffset;
  string->RefreshCountdown = ControlRefreshPeriod(control);
  // A length still at 0 is taken from the storage, two bytes to a character: a width of 40 bytes
  // gives 20.
  if (string->Length == 0) string->Length = (UINT16)(ControlStorageWidth(control) / 2);
  // The comparison comes before the subtraction because the values are unsigned and would wrap in
  // a narrow control. With a width of 60 and an offset of 30, room is 28, so a length of 20 stays
  // fully visible and one of 40 is held to 28.
  UINT32 room = control->Width > string->ValueColumnOffset + 2u ? control->Width - string->ValueColumnOffset - 2u : 0;
  string->VisibleLength = (UINT16)(string->Length < room ? string->Length : room);
  // One character more than Length, for the terminating zero.
  string->Text = (CHAR16 *)AllocateZeroPool(((UINTN)string->Length + 1) * sizeof(CHAR16));
  return string->Text == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Replaces the control's text with the one in the cache, then draws the prompt and, right of it,
// the value. A hidden question returns before anything is read or drawn.
static EFI_STATUS StringControlDraw(UI_OBJECT *Object) {
  STRING_CONTROL *string = (STRING_CONTROL *)Object;
  UI_CONTROL *control = &string->Control;
  UINTN condition = ControlCondition(control);
  if (!IsConditionShown(condition)) return EFI_UNSUPPORTED;
  BOOLEAN greyed = condition == CONDITION_GRAYED;
  UINT8 promptFore = greyed ? FOREGROUND_GREYED : (control->Focus ? string->PromptFocused : string->PromptUnfocused);
  UINT8 promptAttribute = (UINT8)(promptFore | control->Background);
  UINT8 focusAttribute = (UINT8)((greyed ? FOREGROUND_GREYED : string->FocusedForeground) | string->FocusedBackground);

  // The new text is read before the old one is freed, so running out of memory leaves string->Text
  // valid.
  CHAR16 *text = ReadQuestionText(string);
  if (text == nullptr) return EFI_OUT_OF_RESOURCES;
  FreePool(string->Text);
  string->Text = text;
  BOOLEAN empty = text[0] == 0;
  CHAR16 *prompt = GetControlPromptText(control);
  if (prompt != nullptr) {
    // Columns between the control's left edge and the value: offset 30 and column 2 give 28. An
    // offset that is not beyond the column is used whole, which avoids an unsigned wrap.
    UINT64 columns = string->ValueColumnOffset > control->Column ? string->ValueColumnOffset - control->Column
                                                                 : string->ValueColumnOffset;
    // An empty value leaves the focus to the prompt.
    DrawControlPrompt(control, prompt, columns, control->Focus && empty ? focusAttribute : promptAttribute);
    FreePool(prompt);
  }
  if (!empty) {
    UINT64 column = (UINT64)control->Column + string->ValueColumnOffset;
    // At least one column is kept, so the drawing calls below do not get a width of zero.
    UINT64 room = control->Width > string->ValueColumnOffset ? control->Width - string->ValueColumnOffset : 1;
    UINT8 attribute = control->Focus ? focusAttribute : promptAttribute;
    // A single row cannot wrap, so the text is shortened; a taller control wraps it into a block
    // instead.
    if (control->Height < 2) {
      // The cut is made in a copy, so string->Text keeps the full value for the entry popup. The
      // four extra characters hold the terminator and three more.
      CHAR16 *shown = (CHAR16 *)AllocateZeroPool((TextLength(text) + 4) * sizeof(CHAR16));
      if (shown != nullptr) {
        memcpy(shown, text, TextLength(text) * sizeof(CHAR16));
        // The test is in screen columns, not characters. With room 20, a text of 25 columns is cut
        // to 17, which leaves three columns for the dots.
        if (TextColumns(shown) > room) {
          CutTextWithDots(shown, room > 3 ? room - 3 : 0);
        }
        DrawString(column, control->Row, shown, attribute);
        FreePool(shown);
      }
    } else {
      DrawTextBlock(column, control->Row, room, control->Height, text, attribute);
    }
  }
  MarkRowsChanged(control->Row, control->Row);
  return greyed ? DRAW_GREYED : EFI_SUCCESS;
}

// A timer tick counts down to the next refresh; a key or a click counts only if it maps to the
// select action. A select then runs in order: ask, check the length, send the message, run the
// question's callback.
static EFI_STATUS StringControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  STRING_CONTROL *string = (STRING_CONTROL *)Object;
  UI_CONTROL *control = &string->Control;
  if (Reader->Kind == ACTION_TIMER) {
    // A countdown of 0 means no periodic refresh. Ticks during edit mode return before the
    // decrement, so the count stands still meanwhile.
    if (string->RefreshCountdown == 0 || IsCurrentPageInEditMode()) return EFI_UNSUPPORTED;
    // With a period of 3, two ticks end here and the third restarts the count and syncs with the
    // storage.
    if (--string->RefreshCountdown != 0) return EFI_UNSUPPORTED;
    string->RefreshCountdown = ControlRefreshPeriod(control);
    return SyncControlWithStorage(&control->Record);
  }
  ControlCondition(control);
  if (IsControlLocked(control)) return EFI_UNSUPPORTED;
  UINT32 action = KEY_ACTION_NONE;
  if (Reader->Kind == ACTION_KEY) action = KeyActionOf(Reader);
  else if (IsPointerInControl(control, Reader)) action = MouseActionOf(Reader);
  if (action != KEY_ACTION_SELECT) return EFI_UNSUPPORTED;

  // The popup works on string->Text itself, so the old text is copied first. From here on kept
  // must be freed, or handed back to the control, on each way out.
  CHAR16 *kept = DuplicateString(string->Text != nullptr ? string->Text : u"");
  if (kept == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT16 keptLength = string->Length;
  if (string->Text == nullptr) string->Text = DuplicateString(u"");
  // An error from the popup ends the input quietly: no message goes to the frame, and the key
  // still counts as handled.
  if (EFI_ERROR(AskStringText(control, GetPromptToken(ControlOpcode(control)), &string->Text))) {
    FreePool(kept);
    return EFI_SUCCESS;
  }
  UINTN length = TextLength(string->Text);
  string->Length = (UINT16)length;
  const UINT8 *op = ControlOpcode(control);
  // The limits are compared in characters. On refusal kept becomes the control's text again, so it
  // is not freed on this path.
  if (length < GetQuestionMinimum(op) || length > GetQuestionMaximum(op)) {
    FreePool(string->Text);
    string->Text = kept;
    string->Length = keptLength;
    ShowControlError(STR_TOKEN_INVALID_INPUT_RANGE);
    return EFI_ABORTED;
  }
  // The message carries the whole storage width: the text, zero after its end.
  UINT16 width = ControlStorageWidth(control);
  CHAR16 *value = (CHAR16 *)AllocateZeroPool((UINTN)width + sizeof(CHAR16));
  if (value == nullptr) {
    FreePool(kept);
    return EFI_OUT_OF_RESOURCES;
  }
  // Copies no more than the storage holds. For a width of 20 bytes, 5 characters copy 10 bytes and
  // leave 10 zero, while 12 characters would need 24 and are held to 20.
  memcpy(value, string->Text, length * sizeof(CHAR16) < width ? length * sizeof(CHAR16) : width);
  UI_OBJECT *object = &control->Object;
  CONTROL_MESSAGE_VALUE *message = (CONTROL_MESSAGE_VALUE *)object->Message;
  if (message != nullptr) {
    message->Head.Kind = CONTROL_MSG_VALUE;
    message->Head.Size = sizeof(CONTROL_MESSAGE_VALUE);
    message->VariableIndex = control->Record.VariableIndex;
    message->Offset = ControlStorageOffset(control);
    message->Width = width;
    message->Value = value;
  }
  // The old value is saved before the frame's callback receives the new one.
  SaveControlOldValue(&control->Record);
  // The message points at value, which is freed right after this call, so the pointer is good only
  // while the callback runs.
  if (object->Callback != nullptr) object->Callback(object->Container, object, message);
  FreePool(value);
  EFI_STATUS result = EFI_SUCCESS;
  if (IsControlInteractive(control)) {
    // Works on a copy of the record and looks the control up again after the callback, so that no
    // step after it relies on the control still being on the page.
    CONTROL_INFO record = control->Record;
    EFI_STATUS status = InvokeControlCallback(&record, record.QuestionId, CALLBACK_CHANGING);
    STRING_CONTROL *found = (STRING_CONTROL *)FindControlInCurrentPage(record.HiiHandle, CONTROL_TYPE_STRING, record.QuestionId);
    // The callback refused the change: the old text and length go back into the control that was
    // found. Clearing kept passes its ownership on and prevents a second free below. If the
    // control is no longer found, there is nothing to restore and the result stays EFI_SUCCESS.
    if (found != nullptr && EFI_ERROR(status)) {
      FreePool(found->Text);
      found->Text = kept;
      found->Length = keptLength;
      kept = nullptr;
      result = EFI_ABORTED;
    }
  }
  FreePool(kept);
  return result;
}

// The height is that of the taller side, value or prompt, each wrapped to its own columns. Without
// a frame, the control's own width is used and the left edge is 0.
static EFI_STATUS StringControlGetHeight(UI_OBJECT *Object, VOID *Frame, UINT16 *Lines) {
  STRING_CONTROL *string = (STRING_CONTROL *)Object;
  const UI_FRAME *frame = (const UI_FRAME *)Frame;
  UINT64 frameWidth = frame != nullptr ? frame->Layout.Width : string->Control.Width;
  UINT64 left = frame != nullptr ? frame->Layout.Left : 0;
  UINT64 offset = string->ValueColumnOffset;
  CHAR16 *text = ReadQuestionText(string);
  // With a frame width of 80 and an offset of 30 the value wraps at 46 columns. An empty or
  // unreadable value still takes one line.
  UINT16 textLines = text != nullptr && text[0] != 0 ? WrappedLineCount(text, frameWidth > offset + 4 ? frameWidth - offset - 4 : 1) : 1;
  FreePool(text);
  CHAR16 *prompt = GetControlPromptText(&string->Control);
  // With an offset of 30 and a left edge of 2 the prompt wraps at 26 columns.
  UINT16 promptLines = WrappedLineCount(prompt, offset > left + 2 ? offset - left - 2 : 1);
  FreePool(prompt);
  *Lines = textLines > promptLines ? textLines : promptLines;
  return EFI_SUCCESS;
}

// The entries are matched to the class's slots by position, so their order must follow UI_CLASS.
UI_CLASS gStringControlClass = {
    StringControlCreate,      ControlDestroyWithText, StringControlInitialize, StringControlDraw,
    StringControlHandleInput, ForwardSetCallback,     {ControlSetFocus},       ForwardSetPosition,
    ForwardSetSize,           ForwardSetColors,       StringControlGetHeight,  MethodUnsupported,
    MethodUnsupported,
};
