// The text entries of the string and password controls: a POPUP_ENTRY over a copy of the
// question's opcode (its prompt replaced by the asked one), run in its own loop until Enter or
// Esc. Typed passwords never stay in freed pool.
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "platform/Protocol/SimpleText.h"
#include "textui/ActionReader.h"
#include "textui/PopupWindow.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/controls/QuestionControl.h"

// Asks the user for a line of text in a modal popup and replaces the caller's string with the
// answer. AskText builds a temporary question record on its stack, creates the popup from it and
// passes control to RunEntry, which draws and feeds input until the popup's callback changes the
// result byte. The popup refers to that stack data, so it is destroyed before AskText returns.
#define ENTRY_PENDING 255
#define ENTRY_CONFIRMED 0
#define ENTRY_CANCELLED 1

static EFI_STATUS OnStringPopupClosed(VOID *Container, UI_OBJECT *Popup, VOID *Message) {
  *(UINT8 *)Container = Message != nullptr ? ENTRY_CONFIRMED : ENTRY_CANCELLED;
  return EFI_SUCCESS;
}

static VOID PlaceCursor(POPUP_ENTRY *Entry) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  if (out == nullptr) return;
  out->SetAttribute(out, PopupAttribute(&Entry->Window));
  out->SetCursorPosition(out, gEntryCursorColumn, gEntryCursorRow);
  out->EnableCursor(out, TRUE);
}

// The modal loop of one entry: 0 confirmed, 1 cancelled.
static UINT8 RunEntry(POPUP_ENTRY *Entry) {
  UI_OBJECT *object = &Entry->Window.Control.Object;
  UINT8 result = ENTRY_PENDING;
  // Its message record only marks Enter apart from Esc; the entry fills it.
  CONTROL_MESSAGE_VALUE message = {};
  // The result byte is passed as the container, and OnStringPopupClosed writes through it to end
  // the loop. Both it and the message are locals, so the popup must not report after this function
  // returns.
  object->Class->SetCallback(object, &result, OnStringPopupClosed, &message);
  object->Class->SetSize(object, Entry->Window.Control.Width, Entry->Window.Control.Height);
  BOOLEAN created = FALSE;
  // A reader that already exists is borrowed and left in place; only one created here is destroyed
  // at the end.
  if (gActionReader == nullptr) {
    if (EFI_ERROR(CreateActionReader(&gActionReader))) return ENTRY_CANCELLED;
    created = TRUE;
  }
  ACTION_READER *reader = gActionReader;
  BOOLEAN place = TRUE;
  while (result == ENTRY_PENDING) {
    reader->Class->ClearAction(reader);
    object->Class->Draw(object);
    FlushScreen();
    // The cursor is set again only after input the popup handled, and after the drawing, which
    // could otherwise move it. Timer ticks redraw without touching it.
    if (place) PlaceCursor(Entry);
    place = FALSE;
    if (reader->Class->GetAction(reader) != EFI_SUCCESS) continue;
    if (reader->Kind == ACTION_TIMER) continue;
    place = !EFI_ERROR(object->Class->HandleInput(object, reader));
  }
  if (created) DestroyActionReader(&gActionReader);
  return result;
}

static VOID FreeText(CHAR16 **Text) {
  // Cleared up to the terminator while the text is still owned; the pointer is then reset along
  // with the free.
  if (*Text != nullptr) memset(*Text, 0, TextLength(*Text) * sizeof(CHAR16));
  FreePoolAndClear((VOID **)Text);
}

static EFI_STATUS AskText(UI_CONTROL *Control, EFI_STRING_ID PromptToken, CHAR16 **Text, BOOLEAN Password) {
  UI_OBJECT *object = nullptr;
  EFI_STATUS status = gPopupEntryClass.Create(&object);
  if (EFI_ERROR(status)) return status;
  POPUP_ENTRY *entry = (POPUP_ENTRY *)object;

  // The popup's record: the question's opcode with the asked prompt.
  const UINT8 *op = ControlOpcode(Control);
  UINT8 copy[128] = {0};
  UINTN length = IfrOpLength(op);
  // An IFR opcode's length field has seven bits, so at most 127 bytes are copied and the buffer of
  // 128 holds them.
  memcpy(copy, op, length);
  // The prompt token follows the two-byte opcode header. A byte copy is used because the opcode
  // need not be aligned.
  if (IsIfrQuestionOpcode(copy[0]) && length >= 4) memcpy(copy + 2, &PromptToken, sizeof PromptToken);
  CONTROL_INFO record;
  memset(&record, 0, sizeof record);
  record.HiiHandle = Password ? ~0ull : Control->Record.HiiHandle;
  record.Flags = CONTROL_FLAG_PARSED;
  record.OpcodeAddress = (UINT64)(UINTN)copy;

  BOOLEAN cursorVisible = gST->ConOut != nullptr && gST->ConOut->Mode != nullptr && gST->ConOut->Mode->CursorVisible;
  object->Class->Specific12(object, (UINTN)*Text);
  object->Class->Specific11(object, Password ? POPUP_ENTRY_PASSWORD : POPUP_ENTRY_PLAIN);
  status = object->Class->Initialize(object, &record);
  // Starts as cancelled, so a popup that fails to initialize leaves the caller's text alone and
  // its error is returned.
  UINT8 result = ENTRY_CANCELLED;
  if (!EFI_ERROR(status)) {
    result = RunEntry(entry);
    if (gST->ConOut != nullptr) gST->ConOut->EnableCursor(gST->ConOut, cursorVisible);
  }
  if (result == ENTRY_CONFIRMED) {
    // The text is duplicated while the popup still exists. The old string is freed only once the
    // copy has succeeded, so running out of memory leaves the caller's text intact.
    CHAR16 *typed = DuplicateString(entry->EditText != nullptr ? entry->EditText : u"");
    if (typed == nullptr) {
      status = EFI_OUT_OF_RESOURCES;
    } else {
      FreeText(Text);
      *Text = typed;
    }
  } else if (Password && !EFI_ERROR(status)) {
    // A cancelled password is reported as an error, whereas a cancelled string returns success
    // with the text unchanged.
    status = EFI_UNSUPPORTED;
  }
  // The popup goes before the opcode copy is cleared, because its record points into that copy.
  UiDestroy(object, 1);
  memset(copy, 0, sizeof copy);
  return status;
}

EFI_STATUS AskStringText(UI_CONTROL *Control, EFI_STRING_ID PromptToken, CHAR16 **Text) {
  return AskText(Control, PromptToken, Text, FALSE);
}

EFI_STATUS AskPasswordText(UI_CONTROL *Control, EFI_STRING_ID PromptToken, CHAR16 **Text) {
  return AskText(Control, PromptToken, Text, TRUE);
}
