// The rules every question control shares.
#include "textui/controls/QuestionControl.h"

#include "engine/Conditions.h"
#include "engine/ControlCallbacks.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/IfrAccessors.h"
#include "engine/PageData.h"
#include "post/HotKeys.h"
#include "textui/PopupHooks.h"
#include "textui/PopupWindow.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"

// Holds the behaviour that question controls have in common; a class table can name some of these
// functions directly, and a class can call the others from its own methods. Creation and
// destruction wrap the base control class, drawing helpers fit text to a number of columns, and
// input helpers translate reader actions through hooks. A changed value travels through
// SendValueMessage to the frame and then, for an interactive question, to the driver, after which
// the caller must go on with the survivor it gets back. The two page tests at the end answer FALSE
// for a page that cannot be found.
VOID GetControlColorSlots(CONTROL_COLORS *Colors) {
  memset(Colors, 0, sizeof *Colors);
  UINT8 *s = Colors->Slot;
  GetControlColorsHook(&s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7], &s[8], &s[9], &s[10], &s[11], &s[12],
                       &s[13], &s[14], &s[15]);
}

EFI_STATUS CreateQuestionControl(UI_OBJECT **Object, UINTN Size, UI_CLASS *Parent, UI_CLASS *Own) {
  EFI_STATUS status = UiAllocateObject(Object, Size);
  if (EFI_ERROR(status)) return status;
  // The parent's Create runs on the block already allocated at the full Size. Class is set after
  // it, because a parent built on this function sets its own table there.
  status = Parent->Create(Object);
  if (EFI_ERROR(status)) return status;
  (*Object)->Class = Own;
  return EFI_SUCCESS;
}

EFI_STATUS ControlDestroySimple(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  return gUiControlClass.Destroy(Object, Free);
}

EFI_STATUS ControlDestroyWithText(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  // Free is 0 here so that the object's memory stays valid: Text is still read, zeroed and freed
  // below, and the block itself goes last.
  gUiControlClass.Destroy(Object, 0);
  TEXT_OWNING_CONTROL *control = (TEXT_OWNING_CONTROL *)Object;
  // The text may be a password: it does not stay in freed pool.
  if (control->Text != nullptr) memset(control->Text, 0, TextLength(control->Text) * sizeof(CHAR16));
  FreePoolAndClear((VOID **)&control->Text);
  if (Free) FreePool(Object);
  return EFI_SUCCESS;
}

EFI_STATUS ControlDestroyWithExtra(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  gUiControlClass.Destroy(Object, 0);
  if (Free) {
    // DATE_CONTROL's time buffer and MENU_BAR_CONTROL's entries both follow the control part.
    VOID **extra = (VOID **)((UINT8 *)Object + sizeof(UI_CONTROL));
    FreePoolAndClear(extra);
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

UINTN ControlCondition(UI_CONTROL *Control) { return EvaluateControlCondition(&Control->Record); }

EFI_STATUS ControlSetFocus(UI_OBJECT *Object, UINT8 Focus) {
  UI_CONTROL *control = (UI_CONTROL *)Object;
  // Only a control without a condition takes focus; a greyed one is drawn but refused. Removing
  // focus is not tested, so a control that has since become greyed can still lose it.
  if (Focus && ControlCondition(control) != CONDITION_NONE) return EFI_UNSUPPORTED;
  if (!control->Focus || !Focus) control->Focus = Focus;
  return EFI_SUCCESS;
}

UINT16 ControlStorageOffset(const UI_CONTROL *Control) {
  return GetQuestionStorageOffsetForHandle(ControlOpcode(Control), Control->Record.HiiHandle);
}

UINT16 ControlStorageWidth(const UI_CONTROL *Control) { return GetQuestionStorageWidth(ControlOpcode(Control)); }

CHAR16 *GetControlString(UI_CONTROL *Control, EFI_STRING_ID Token) {
  if (Token == 0 || Token == INVALID_STRING_TOKEN) return nullptr;
  CHAR16 *text = GetHiiString(ControlHandle(Control), Token, nullptr);
  // An empty string is freed and reported as null, so callers have one test for "nothing to show".
  // A returned text is theirs to free.
  if (text != nullptr && text[0] == 0) {
    FreePool(text);
    return nullptr;
  }
  return text;
}

CHAR16 *GetControlPromptText(UI_CONTROL *Control) {
  return GetControlString(Control, GetPromptToken(ControlOpcode(Control)));
}

VOID DrawControlPrompt(UI_CONTROL *Control, CONST CHAR16 *Text, UINT64 Columns, UINTN Attribute) {
  if (Text == nullptr) return;
  if (Control->Height < 2) {
    // The cut writes a terminator, so it works on a copy and leaves the caller's text whole.
    CHAR16 *copy = DuplicateString(Text);
    if (copy == nullptr) return;
    copy[CountCharsInWidth(copy, Columns)] = 0;
    DrawString(Control->Column, Control->Row, copy, Attribute);
    FreePool(copy);
  } else {
    DrawTextBlock(Control->Column, Control->Row, Columns, Control->Height, Text, Attribute);
  }
}

UINT16 WrappedLineCount(CONST CHAR16 *Text, UINT64 Width) {
  if (Text == nullptr || Width == 0) return 1;
  UINT64 lines = 0;
  CHAR16 *wrapped = WrapText(Text, Width, &lines);
  if (wrapped != nullptr) FreePool(wrapped);
  // No lines count as one, and the cap keeps the cast from wrapping: 70000 lines give 65535, not
  // 4464.
  return lines == 0 ? 1 : (UINT16)(lines > 0xFFFF ? 0xFFFF : lines);
}

VOID CutTextWithDots(CHAR16 *Text, UINT64 Keep) {
  // With one column per character, "Advanced Menu" and a Keep of 8 give "Advanced...": dots at
  // indexes 8 to 10, the terminator at 11.
  UINTN at = CountCharsInWidth(Text, Keep);
  Text[at] = Text[at + 1] = Text[at + 2] = L'.';
  Text[at + 3] = 0;
}

VOID DrawBlanks(UINT64 Column, UINT64 Row, UINT64 Columns, UINTN Attribute) {
  if (Columns == 0) return;
  CHAR16 *blank = (CHAR16 *)AllocateZeroPool((Columns + 1) * sizeof(CHAR16));
  if (blank == nullptr) return;
  for (UINT64 i = 0; i < Columns; ++i) blank[i] = L' ';
  DrawString(Column, Row, blank, Attribute);
  FreePool(blank);
}

UINT32 KeyActionOf(ACTION_READER *Reader) {
  if (Reader->Kind != ACTION_KEY) return KEY_ACTION_NONE;
  // The hook gets the address of a local copy, so it cannot change the reader's record through it.
  KEY_INPUT_RECORD key = Reader->Data.Key;
  return MapKeyActionHook(&key);
}

UINT32 MouseActionOf(ACTION_READER *Reader) {
  if (Reader->Kind != ACTION_MOUSE) return KEY_ACTION_NONE;
  POINTER_EVENT_RECORD event = {Reader->Data.Mouse.Kind, Reader->Data.Mouse.Row, Reader->Data.Mouse.Column,
                                Reader->Data.Mouse.Buttons};
  return MapMouseActionHook(&event);
}

BOOLEAN IsPointerInControl(const UI_CONTROL *Control, ACTION_READER *Reader) {
  if (Reader->Kind != ACTION_MOUSE) return FALSE;
  UINT32 row = Reader->Data.Mouse.Row, column = Reader->Data.Mouse.Column;
  // The far edges are outside: row 5 with height 1 covers row 5 alone, and column 10 with width 20
  // covers columns 10 to 29.
  return Control->Row <= row && row < (UINT32)Control->Row + Control->Height && Control->Column <= column &&
         column < (UINT32)Control->Column + Control->Width;
}

BOOLEAN IsPointerSelection(const UI_CONTROL *Control, ACTION_READER *Reader) {
  return IsPointerInControl(Control, Reader) && MouseActionOf(Reader) == KEY_ACTION_SELECT;
}

EFI_STATUS ControlRefreshTick(UI_CONTROL *Control, UINT8 *Countdown) {
  UINT8 period = ControlRefreshPeriod(Control);
  // Editing pauses the countdown where it stands instead of resetting it.
  if (period == 0 || Control->State || IsCurrentPageInEditMode()) return EFI_UNSUPPORTED;
  // With a period of 3, two ticks take the countdown from 3 to 1, and the third reloads 3 and
  // reads storage. A countdown still at 0 fires on the first tick.
  if (*Countdown > 1) {
    --*Countdown;
    return EFI_UNSUPPORTED;
  }
  *Countdown = period;
  return SyncControlWithStorage(&Control->Record);
}

UI_CONTROL *RunDriverCallback(UI_CONTROL *Control, UINT16 QuestionId) {
  // The driver's callback may rebuild the page: the control is found again by its question.
  CONTROL_INFO record = Control->Record;
  // QuestionId goes to the driver only; the search below uses the record's own id, as the two can
  // differ for SendValueMessageAs. The driver's status is not passed on.
  InvokeControlCallback(&record, QuestionId, CALLBACK_CHANGING);
  return FindControlInCurrentPage(record.HiiHandle, record.ControlType, record.QuestionId);
}

VOID SendValueMessageAs(UI_CONTROL *Control, VOID *Value, UINT32 Width, BOOLEAN Interactive, UINT16 QuestionId,
                        UI_CONTROL **Survivor) {
  UI_OBJECT *object = &Control->Object;
  CONTROL_MESSAGE_VALUE *message = (CONTROL_MESSAGE_VALUE *)object->Message;
  if (message != nullptr) {
    message->Head.Kind = CONTROL_MSG_VALUE;
    message->Head.Size = sizeof(CONTROL_MESSAGE_VALUE);
    message->VariableIndex = Control->Record.VariableIndex;
    message->Offset = ControlStorageOffset(Control);
    message->Width = Width;
    message->Value = Value;
  }
  // The old value has to be saved before the frame is called, as the frame may store the new one.
  SaveControlOldValue(&Control->Record);
  if (object->Callback != nullptr) object->Callback(object->Container, object, message);
  *Survivor = Interactive ? RunDriverCallback(Control, QuestionId) : Control;
}

VOID SendValueMessage(UI_CONTROL *Control, VOID *Value, UINT32 Width, UI_CONTROL **Survivor) {
  SendValueMessageAs(Control, Value, Width, IsControlInteractive(Control), Control->Record.QuestionId, Survivor);
}

VOID ShowControlError(EFI_STRING_ID MessageToken) {
  CMessageRecord record = {0, STR_TOKEN_ERROR, 0, ~0ull, MessageToken, {0}};
  BOOLEAN created = FALSE;
  if (gActionReader == nullptr) {
    if (EFI_ERROR(CreateActionReader(&gActionReader))) return;
    created = TRUE;
  }
  RunMessageBox(&record, MSGBOX_STYLE_OK);
  if (created) DestroyActionReader(&gActionReader);
}

EFI_STATUS GetPageRecord(UINT32 PageIndex, PAGE_INFO **Page) {
  if (Page == nullptr) return EFI_INVALID_PARAMETER;
  if (gPageList == nullptr) return EFI_NOT_READY;
  // GetPageInfo is reached only with an index below the page count, and only once a page list
  // exists.
  if (PageIndex >= GetPageCount()) return EFI_INVALID_PARAMETER;
  *Page = GetPageInfo(PageIndex);
  return *Page == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

BOOLEAN IsPageInconsistent(UINT32 PageIndex) {
  PAGE_INFO *page = nullptr;
  if (EFI_ERROR(GetPageRecord(PageIndex, &page))) return FALSE;
  for (UINT32 i = 0; i < page->ControlCount; ++i) {
    CONTROL_INFO *control = ::GetPageControl(page, i);
    // The type is tested first, so conditions are evaluated for INCONSISTENT_IF entries alone; the
    // first that holds ends the search.
    if (control != nullptr && control->ControlType == CONTROL_TYPE_INCONSISTENT_IF &&
        EvaluateControlCondition(control) == CONDITION_INCONSISTENT)
      return TRUE;
  }
  return FALSE;
}

BOOLEAN IsPageModal(UINT32 PageIndex) {
  PAGE_INFO *page = nullptr;
  // The order matters: page is still null when there is no page list or the index is too high, so
  // Flags may be read only after the lookup succeeded.
  return !EFI_ERROR(GetPageRecord(PageIndex, &page)) && (page->Flags & PAGE_FLAG_MODAL) != 0;
}
