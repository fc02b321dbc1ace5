// The control-type table of the frames and the handlers of the messages that controls send them:
// page jumps, menu selections, new values and new passwords.
#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/SetupPassword.h"
#include "engine/VariableCache.h"
#include "post/TextBrowserServices.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// One message record per kind, shared by every control of that kind.
static CONTROL_MESSAGE_PAGE gGotoMessage = {{CONTROL_MSG_GOTO, sizeof(CONTROL_MESSAGE_PAGE)}, 0};
// The menu bar's row in the table below hands this record to HandleMenuSelectMessage, which reads
// the chosen page from PageIndex.
static CONTROL_MESSAGE_PAGE gMenuMessage = {{CONTROL_MSG_MENU, sizeof(CONTROL_MESSAGE_PAGE)}, 0};
static CONTROL_MESSAGE_VALUE gValueMessage = {{CONTROL_MSG_VALUE, sizeof(CONTROL_MESSAGE_VALUE)}, 0, 0, 0, 0, nullptr};
// The value record is the first part of the password record, so both handlers find the kind,
// variable index, offset, width and data pointer in the same CONTROL_MESSAGE_VALUE fields.
static CONTROL_MESSAGE_PASSWORD gPasswordMessage = {
    {{CONTROL_MSG_PASSWORD, sizeof(CONTROL_MESSAGE_PASSWORD)}, 0, 0, 0, 0, nullptr}, {0}};

// Reports success without acting, so a control whose row names it can send its message and have it
// count as handled. Its rows carry no message record.
EFI_STATUS IgnoreControlMessage(VOID *Frame, UI_OBJECT *Control, VOID *Message) { return EFI_SUCCESS; }

// FrameAddControl looks a record's type up here, makes an object of the row's class and, where the
// third column is 1, connects the handler and the message record before the object is initialised.
// The row with type 0 ends the search, so new types must go above it.
const CONTROL_TYPE_ENTRY gControlTypeTable[] = {
    {14, &gMenuBarControlClass, 1, HandleMenuSelectMessage, &gMenuMessage},
    {CONTROL_TYPE_REF, &gPageLinkControlClass, 1, HandleGotoMessage, &gGotoMessage},
    {2, &gLabelControlClass, 1, IgnoreControlMessage, nullptr},
    {CONTROL_TYPE_TEXT, &gTextControlClass, 0, nullptr, nullptr},
    {CONTROL_TYPE_STRING, &gStringControlClass, 1, HandleValueMessage, &gValueMessage},
    {CONTROL_TYPE_DATE, &gDateControlClass, 0, nullptr, nullptr},
    {CONTROL_TYPE_TIME, &gTimeControlClass, 0, nullptr, nullptr},
    {CONTROL_TYPE_ONE_OF, &gOneOfControlClass, 1, HandleValueMessage, &gValueMessage},
    {CONTROL_TYPE_CHECKBOX, &gOneOfControlClass, 1, HandleValueMessage, &gValueMessage},
    {CONTROL_TYPE_SUBTITLE, &gTextAreaClass, 0, nullptr, nullptr},
    {CONTROL_TYPE_NUMERIC, &gNumericControlClass, 1, HandleValueMessage, &gValueMessage},
    {CONTROL_TYPE_ORDERED_LIST, &gOrderedListControlClass, 1, HandleValueMessage, &gValueMessage},
    {CONTROL_TYPE_PASSWORD, &gPasswordControlClass, 1, HandlePasswordMessage, &gPasswordMessage},
    {CONTROL_TYPE_ACTION, &gActionControlClass, 1, IgnoreControlMessage, nullptr},
    {CONTROL_TYPE_RESET_BUTTON, &gResetButtonControlClass, 1, IgnoreControlMessage, nullptr},
    {0, nullptr, 0, nullptr, nullptr},
};

// Returns the first row of the type. The loop stops at type 0, so asking for type 0 gives null,
// which FrameAddControl counts as a skipped record.
const CONTROL_TYPE_ENTRY *FindControlTypeEntry(UINT64 ControlType) {
  for (const CONTROL_TYPE_ENTRY *row = gControlTypeTable; row->ControlType != 0; ++row)
    if (row->ControlType == ControlType) return row;
  return nullptr;
}

// A question is storeless if its record names no variable, or if its opcode says so. In an IFR
// question header the 16-bit store id lies at byte 8, after the opcode header (2 bytes), the
// prompt and help ids (4) and the question id (2); zero means no storage. References are exempt
// from this second test.
BOOLEAN IsStorelessQuestion(const CONTROL_INFO *Record) {
  if (Record->VariableIndex == VARIABLE_INDEX_NONE) return TRUE;
  const UINT8 *op = (const UINT8 *)(UINTN)Record->OpcodeAddress;
  return op != nullptr && IsIfrQuestionOpcode(op[0]) && op[0] != EFI_IFR_REF_OP && IfrU16(op, 8) == 0;
}

static UI_FRAME *MainFrameOf(UINT32 PageIndex) {
  if (gTextApplication == nullptr || PageIndex >= gTextApplication->PageCount) return nullptr;
  UI_PAGE *page = gTextApplication->Pages[PageIndex];
  return page != nullptr ? PageFrame(page, FRAME_KIND_MAIN) : nullptr;
}

// Makes the link's page current and, if the link names a question, moves the focus there. A
// message of another kind or a page that does not exist changes nothing and still returns success.
EFI_STATUS HandleGotoMessage(VOID *Frame, UI_OBJECT *Control, VOID *Message) {
  CONTROL_MESSAGE_PAGE *message = (CONTROL_MESSAGE_PAGE *)Message;
  if (message == nullptr || message->Head.Kind != CONTROL_MSG_GOTO || gTextApplication == nullptr) return EFI_SUCCESS;
  // A link without a page of the application goes nowhere.
  if (message->PageIndex >= gTextApplication->PageCount || gTextApplication->Pages[message->PageIndex] == nullptr)
    return EFI_SUCCESS;
  gTextApplication->CurrentPage = message->PageIndex;
  // The target question comes from the sending control's record, not from the message; 0 means
  // that the link leads to the page as a whole.
  UINT16 target = Control != nullptr ? ((UI_CONTROL *)Control)->Record.RefQuestionId : 0;
  UI_FRAME *main = MainFrameOf(message->PageIndex);
  if (target != 0 && main != nullptr) {
    for (UINT32 i = 0; i < main->ControlCount; ++i) {
      if (main->Controls[i]->Record.QuestionId != target) continue;
      // Focusing does not scroll. A target outside the visible range therefore becomes the first
      // visible control, and the end of the range is worked out again from it. The search ends at
      // the first matching id even when that control refuses the focus.
      if (FrameFocusControl(main, i) && (i < main->FirstVisible || i > main->LastVisible)) {
        main->FirstVisible = i;
        GetFrameVisibleRange(main, TRUE);
      }
      break;
    }
  }
  gTextApplication->Redraw = 1;
  gTextApplication->RedrawLevel = 2;
  return EFI_SUCCESS;
}

EFI_STATUS HandleMenuSelectMessage(VOID *Frame, UI_OBJECT *Control, VOID *Message) {
  CONTROL_MESSAGE_PAGE *message = (CONTROL_MESSAGE_PAGE *)Message;
  if (message == nullptr || message->Head.Kind != CONTROL_MSG_MENU || gTextApplication == nullptr) return EFI_SUCCESS;
  if (message->PageIndex >= gTextApplication->PageCount || gTextApplication->Pages[message->PageIndex] == nullptr)
    return EFI_SUCCESS;
  gTextApplication->CurrentPage = message->PageIndex;
  gTextApplication->Redraw = 1;
  gTextApplication->RedrawLevel = 1;
  // With the history empty, GetPageHistory finds nothing and GoBackOrExit falls back to the parent
  // of the page chosen from the menu.
  ClearPageHistory();
  return EFI_SUCCESS;
}

// Copies Width bytes from the message to Offset in the variable. The result of this first write is
// what the caller gets; the second write for the language variable does not alter it.
EFI_STATUS HandleValueMessage(VOID *Frame, UI_OBJECT *Control, VOID *Message) {
  CONTROL_MESSAGE_VALUE *message = (CONTROL_MESSAGE_VALUE *)Message;
  if (message == nullptr || message->Head.Kind != CONTROL_MSG_VALUE || message->Value == nullptr) return EFI_SUCCESS;
  if (message->VariableIndex >= GetVariableCount()) return EFI_SUCCESS;
  const UI_CONTROL *control = (const UI_CONTROL *)Control;
  // A question without a variable store keeps its value with its driver.
  if (control != nullptr && IsStorelessQuestion(&control->Record)) return EFI_SUCCESS;
  EFI_STATUS status = WriteVariableBytes(message->VariableIndex, message->Offset, message->Width, message->Value);
  if (message->VariableIndex == VAR_INDEX_LANGUAGE)
    WriteVariableBytesQuietly(message->VariableIndex, message->Offset, message->Width, message->Value);
  // This handler raises the flag but does not lower it, so a later change to another question
  // leaves the reset pending.
  if (control != nullptr && (control->Record.Flags & CONTROL_FLAG_RESET_REQUIRED)) gResetOnExit = 1;
  return status;
}

EFI_STATUS HandlePasswordMessage(VOID *Frame, UI_OBJECT *Control, VOID *Message) {
  CONTROL_MESSAGE_PASSWORD *message = (CONTROL_MESSAGE_PASSWORD *)Message;
  if (message == nullptr || message->Value.Head.Kind != CONTROL_MSG_PASSWORD || Control == nullptr) return EFI_SUCCESS;
  CONTROL_MESSAGE_VALUE *value = &message->Value;
  if (value->VariableIndex >= GetVariableCount() || value->Value == nullptr) return EFI_SUCCESS;
  UI_CONTROL *control = (UI_CONTROL *)Control;
  if (IsStorelessQuestion(&control->Record)) return EFI_SUCCESS;
  CHAR16 *text = (CHAR16 *)value->Value;
  // The drive's own password is changed first. If that fails, the function returns before the
  // variable is touched, so the stored text does not get ahead of the drive.
  if (value->VariableIndex == VAR_INDEX_DRIVE_SECURITY && EFI_ERROR(ChangeDrivePassword(&control->Record, text)))
    return EFI_SUCCESS;
  CHAR16 *stored = text;
  // An empty password is stored as it stands: its first character stays zero, which is what
  // IsPasswordControlSet takes as no password.
  if (IsPasswordEncoded(&control->Record) && text[0] != 0) {
    stored = EncodePasswordCopy(text, value->Width);
    if (stored == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS status = WriteVariableBytes(value->VariableIndex, value->Offset, value->Width, stored);
  // The pointers differ when an encoded copy was allocated above. That copy belongs to this
  // function and is cleared before it is freed; otherwise the buffer is the message's and must be
  // left alone.
  if (stored != text) {
    UINTN size = value->Width < SETUP_PASSWORD_SLOT_SIZE ? SETUP_PASSWORD_SLOT_SIZE : value->Width;
    memset(stored, 0, size);
    FreePool(stored);
  }
  if (control->Record.Flags & CONTROL_FLAG_RESET_REQUIRED) gResetOnExit = 1;
  return status;
}
