// EDIT_BOX_CONTROL: a one-line editor of the value field, in place; the parent of the numeric
// control (no control type maps to it alone).
#include "engine/Conditions.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/VariableCache.h"
#include "post/KeyActions.h"
#include "textui/PopupHooks.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/controls/QuestionControl.h"

// Edits a short text in place inside a question's value field. Initialization allocates two
// buffers of equal size and loads the question's stored bytes into EditBuffer, which both drawing
// and key handling then use. The first change copies EditBuffer to BackupBuffer and sets State;
// Escape, Up and Down copy it back, while Enter hands the text to the container through the
// callback. Nothing is written to storage here, so whoever receives the message decides what
// happens to the text. Key handling needs both buffers and refuses input when either is missing.
static EFI_STATUS EditBoxControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(EDIT_BOX_CONTROL), &gUiControlClass, &gEditBoxControlClass);
}

static EFI_STATUS EditBoxControlDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  // The parent is told not to free the object, because the two buffers are still reached through
  // it. The object itself goes last, and only if Free asks for it.
  gUiControlClass.Destroy(Object, 0);
  EDIT_BOX_CONTROL *box = (EDIT_BOX_CONTROL *)Object;
  FreePoolAndClear((VOID **)&box->EditBuffer);
  FreePoolAndClear((VOID **)&box->BackupBuffer);
  if (Free) FreePool(Object);
  return EFI_SUCCESS;
}

// The characters of the value field: the smaller of the maximum and what the width leaves.
static UINT16 VisibleLength(const EDIT_BOX_CONTROL *Box) {
  // Two columns of the width are held back, and a width too small for the value gives 0 instead of
  // an unsigned wrap. Width 60 with offset 30 leaves 28, so a MaxLength of 12 gives 12 and one of
  // 40 gives 28.
  UINT32 room = Box->Control.Width > Box->ValueColumnOffset + 2u ? Box->Control.Width - Box->ValueColumnOffset - 2u : 0;
  return (UINT16)(Box->MaxLength < room ? Box->MaxLength : room);
}

static EFI_STATUS EditBoxControlInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gUiControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  EDIT_BOX_CONTROL *box = (EDIT_BOX_CONTROL *)Object;
  UI_CONTROL *control = &box->Control;
  CONTROL_COLORS colors;
  GetControlColorSlots(&colors);
  control->Foreground = colors.Slot[8];
  control->Background = colors.Slot[7];
  box->PromptFocused = colors.Slot[10];
  box->PromptUnfocused = colors.Slot[11];
  box->ValueColor = colors.Slot[6];
  box->FocusedBackground = colors.Slot[12];
  box->EditColor = colors.Slot[13];
  box->ValueColumnOffset = gTextLayout.ValueColumnOffset;

  UINT16 width = ControlStorageWidth(control);
  // A length that is already set is kept. Otherwise three characters per byte cover any decimal
  // value: two bytes allow 6, enough for "-32768", and eight bytes allow 24, while the longest
  // number has 20. One byte gets 4, enough for "-128".
  if (box->MaxLength == 0) box->MaxLength = width < 2 ? 4 : (UINT16)(width * 3);
  box->VisibleLength = VisibleLength(box);
  // Both buffers must have this size, since StartEdit and RestoreBackup copy the full length
  // between them, terminator included.
  UINTN bytes = ((UINTN)box->MaxLength + 1) * sizeof(CHAR16);
  box->EditBuffer = (CHAR16 *)AllocateZeroPool(bytes);
  box->BackupBuffer = (CHAR16 *)AllocateZeroPool(bytes);
  if (box->EditBuffer == nullptr || box->BackupBuffer == nullptr) return EFI_OUT_OF_RESOURCES;
  // The question's bytes, bounded by the buffer (the terminator stays).
  UINTN read = width < bytes - sizeof(CHAR16) ? width : bytes - sizeof(CHAR16);
  ReadVariableBytes(control->Record.VariableIndex, ControlStorageOffset(control), read, box->EditBuffer, FALSE);
  const UINT8 *op = ControlOpcode(control);
  // A nonzero EchoChar makes the draw code show this character in place of the text; the buffer
  // keeps the real characters.
  if (op[0] == EFI_IFR_PASSWORD_OP) box->EchoChar = L'*';
  return EFI_SUCCESS;
}

static EFI_STATUS EditBoxControlDraw(UI_OBJECT *Object) {
  EDIT_BOX_CONTROL *box = (EDIT_BOX_CONTROL *)Object;
  UI_CONTROL *control = &box->Control;
  UINTN condition = ControlCondition(control);
  if (!IsConditionShown(condition)) return EFI_UNSUPPORTED;
  BOOLEAN greyed = condition == CONDITION_GRAYED;
  UINT8 prompt = (UINT8)((greyed ? FOREGROUND_GREYED : (control->Focus ? box->PromptFocused : box->PromptUnfocused)) |
                         control->Background);
  UINT8 value;
  // With focus the field has its own background, and its text colour tells a pending edit from a
  // value that is only selected.
  if (control->Focus)
    value = (UINT8)(box->FocusedBackground | (greyed ? FOREGROUND_GREYED : (control->State ? box->EditColor : box->ValueColor)));
  else
    value = (UINT8)(control->Background | (greyed ? FOREGROUND_GREYED : control->Foreground));

  CHAR16 *text = GetControlPromptText(control);
  UINT64 promptColumns = box->ValueColumnOffset > control->Column ? box->ValueColumnOffset - control->Column : box->ValueColumnOffset;
  DrawControlPrompt(control, text != nullptr ? text : u" ", promptColumns, prompt);
  FreePool(text);

  // Computed again at each draw because the width may have changed since initialization.
  box->VisibleLength = VisibleLength(box);
  UINT64 valueColumn = (UINT64)control->Column + box->ValueColumnOffset;
  // Blanks the whole field first, so a text that has become shorter leaves no old characters
  // behind.
  DrawBlanks(valueColumn, control->Row, box->VisibleLength, value);
  if (box->EditBuffer != nullptr && box->EditBuffer[0] != 0) {
    // Masking and cutting are done on a copy, so the edited text keeps its full length even when
    // only part of it fits.
    CHAR16 *shown = DuplicateString(box->EditBuffer);
    if (shown != nullptr) {
      if (box->EchoChar != 0) {
        UINT64 cells = GetStringDisplayWidth(shown) / DISPLAY_WIDTH_UNIT;
        if (cells > box->VisibleLength) cells = box->VisibleLength;
        UINTN length = TextLength(shown);
        // Writing 0 past the visible cells also ends the string: a five-letter text in a field
        // three cells wide shows as "***".
        for (UINTN i = 0; i < length; ++i) shown[i] = i < cells ? box->EchoChar : 0;
      } else {
        shown[CountCharsInWidth(shown, box->VisibleLength)] = 0;
      }
      DrawString(valueColumn, control->Row, shown, value);
      FreePool(shown);
    }
  }
  MarkRowsChanged(control->Row, control->Row);
  FlushScreen();
  return greyed ? DRAW_GREYED : EFI_SUCCESS;
}

// Uses the edit box's own table and not the object's class, so the Draw of a derived control is
// not reached from here.
static EFI_STATUS Redraw(EDIT_BOX_CONTROL *Box) { return gEditBoxControlClass.Draw(&Box->Control.Object); }

// Has to be called before EditBuffer is touched. Later calls in the same edit return at once, so
// the backup stays the text from before the first change.
static VOID StartEdit(EDIT_BOX_CONTROL *Box) {
  if (Box->Control.State) return;
  memcpy(Box->BackupBuffer, Box->EditBuffer, ((UINTN)Box->MaxLength + 1) * sizeof(CHAR16));
  Box->Control.State = 1;
}

static VOID RestoreBackup(EDIT_BOX_CONTROL *Box) {
  memcpy(Box->EditBuffer, Box->BackupBuffer, ((UINTN)Box->MaxLength + 1) * sizeof(CHAR16));
  Box->Control.State = 0;
}

static EFI_STATUS HandleEditKey(EDIT_BOX_CONTROL *Box, KEY_INPUT_RECORD *Key) {
  UI_CONTROL *control = &Box->Control;
  if (Box->EditBuffer == nullptr || Box->BackupBuffer == nullptr) return EFI_UNSUPPORTED;
  // The mapping hook gets a pointer to a copy, so the reader's record stays as it was. The default
  // case below tests the copy as the hook left it.
  KEY_INPUT_RECORD key = *Key;
  UINTN length = TextLength(Box->EditBuffer);
  switch (MapKeyActionHook(&key)) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_RIGHT:
      // This editor has no cursor position; text changes only at its end. During an edit the keys
      // are consumed without effect, otherwise they are left to the caller.
      return control->State ? EFI_SUCCESS : EFI_UNSUPPORTED;
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN:
      if (!control->State) return EFI_UNSUPPORTED;
      // Leaving with Up or Down abandons the edit just as Escape does; only Enter hands the text
      // on.
      RestoreBackup(Box);
      return Redraw(Box);
    case KEY_ACTION_SELECT: {
      UI_OBJECT *object = &control->Object;
      if (object->Callback != nullptr && object->Message != nullptr) {
        CONTROL_MESSAGE_VALUE *message = (CONTROL_MESSAGE_VALUE *)object->Message;
        message->Head.Kind = CONTROL_MSG_VALUE;
        message->Head.Size = sizeof(CONTROL_MESSAGE_VALUE);
        message->VariableIndex = control->Record.VariableIndex;
        message->Offset = ControlStorageOffset(control);
        message->Width = ControlStorageWidth(control);
        // The message lends the live buffer. It stays owned by the box and changes with the next
        // key, so a receiver that needs the text longer must copy it.
        message->Value = Box->EditBuffer;
        object->Callback(object->Container, object, message);
      }
      // Cleared after the callback, which therefore still sees the edit as pending. The backup is
      // not copied back, so the entered text stays in the field.
      control->State = 0;
      Redraw(Box);
      return EFI_SUCCESS;
    }
    case KEY_ACTION_BACKSPACE:
      if (length == 0) return EFI_UNSUPPORTED;
      // Unlike a typed character, Backspace works on the shown text: "120" becomes "12", and
      // Escape brings "120" back.
      StartEdit(Box);
      Box->EditBuffer[length - 1] = 0;
      Redraw(Box);
      return EFI_SUCCESS;
    case KEY_ACTION_ESCAPE:
      if (!control->State) return EFI_UNSUPPORTED;
      RestoreBackup(Box);
      Redraw(Box);
      return EFI_SUCCESS;
    default:
      if (key.ScanCode != 0 || key.UnicodeChar == 0) return EFI_UNSUPPORTED;
      if (control->Record.ControlType != CONTROL_TYPE_NUMERIC) return EFI_UNSUPPORTED;
      // The length limit applies only within an edit. Before one, even a full buffer accepts a
      // character, because that character replaces the whole text.
      if (control->State && length >= Box->MaxLength) return EFI_UNSUPPORTED;
      if (!control->State) {
        // The first character replaces the shown text.
        StartEdit(Box);
        // With "120" shown, typing 5 gives "5" and then 0 gives "50". StartEdit has saved "120"
        // just before this clearing, so Escape can still restore it.
        memset(Box->EditBuffer, 0, ((UINTN)Box->MaxLength + 1) * sizeof(CHAR16));
        length = 0;
      }
      if (length < Box->MaxLength) {
        Box->EditBuffer[length] = key.UnicodeChar;
        Box->EditBuffer[length + 1] = 0;
      }
      Redraw(Box);
      return EFI_SUCCESS;
  }
}

static EFI_STATUS EditBoxControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  if (Reader->Kind != ACTION_KEY) return EFI_UNSUPPORTED;
  return HandleEditKey((EDIT_BOX_CONTROL *)Object, &Reader->Data.Key);
}

static EFI_STATUS EditBoxControlSetFocus(UI_OBJECT *Object, UINT8 Focus) {
  UI_CONTROL *control = (UI_CONTROL *)Object;
  if (Focus && ControlCondition(control) != CONDITION_NONE) return EFI_UNSUPPORTED;
  // Granting focus again leaves a pending edit untouched; only losing focus clears State.
  if (Focus && control->Focus) return EFI_SUCCESS;
  control->Focus = Focus;
  if (!Focus) control->State = 0;
  return EFI_SUCCESS;
}

// Unlike the date and time tables, this one accepts a callback, which Enter uses to report the
// text.
UI_CLASS gEditBoxControlClass = {
    EditBoxControlCreate, EditBoxControlDestroy, EditBoxControlInitialize, EditBoxControlDraw,
    EditBoxControlHandleInput, ForwardSetCallback, {EditBoxControlSetFocus}, ForwardSetPosition,
    ForwardSetSize, ForwardSetColors, MethodUnsupported, MethodUnsupported, MethodUnsupported,
};
