// PAGE_LINK_CONTROL: a REF to another page, shown as "► prompt" with the mark two columns left of
// the control. Enter sends a GOTO message to the frame.
#include "engine/Conditions.h"
#include "engine/ControlCallbacks.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/IfrAccessors.h"
#include "post/KeyActions.h"
#include "post/SpecialControlActions.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Draws a link to another page and, on selection, asks the frame to go there. Initialize stores
// the colours and the refresh countdown that Draw and the input handler use later. On selection
// the handler sends the GOTO first and runs the driver's callback afterwards, so a refusal is
// answered with a second GOTO back to the link's own page. GetHeight measures the same
// mark-and-prompt text that Draw builds.
#define LINK_MARK 0x25BA
#define LINK_FOREGROUND_UNFOCUSED 0x01
#define LINK_KIND1_ATTRIBUTE 0x1F
#define STR_TOKEN_PRESS_ENTER 55

// "%c %s": the mark (or a space), a space and the prompt.
static CHAR16 *LinkText(PAGE_LINK_CONTROL *Link, CHAR16 Mark) {
  CHAR16 *prompt = GetControlPromptText(&Link->Control);
  if (prompt == nullptr) return nullptr;
  UINTN length = TextLength(prompt);
  // Mark, space, prompt and terminator need length + 3 characters; the rest is room for the dots.
  // A 10-character prompt gets 18, and CutTextWithDots writes at index 15 at the furthest.
  CHAR16 *text = (CHAR16 *)AllocateZeroPool((length + 8) * sizeof(CHAR16));
  if (text != nullptr) {
    text[0] = Mark;
    text[1] = L' ';
    memcpy(text + 2, prompt, length * sizeof(CHAR16));
  }
  FreePool(prompt);
  return text;
}

// Cuts Text to Keep columns and appends "...", when it is wider than Limit columns.
static VOID CutWithDots(CHAR16 *Text, UINT64 Limit, UINT64 Keep) {
  if (TextColumns(Text) <= Limit) return;
  CutTextWithDots(Text, Keep);
}

static EFI_STATUS PageLinkControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(PAGE_LINK_CONTROL), &gUiControlClass, &gPageLinkControlClass);
}

static EFI_STATUS PageLinkControlInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gUiControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  PAGE_LINK_CONTROL *link = (PAGE_LINK_CONTROL *)Object;
  UI_CONTROL *control = &link->Control;
  control->Record.HelpToken = GetHelpToken(ControlOpcode(control));
  link->RefreshCountdown = ControlRefreshPeriod(control);
  link->ValueColumnOffset = (UINT8)gTextLayout.ValueColumnOffset;
  control->Focus = 0;
  CONTROL_COLORS colors;
  GetControlColorSlots(&colors);
  control->Background = colors.Slot[1];
  control->Foreground = colors.Slot[2];
  link->FocusedBackground = colors.Slot[5];
  link->FocusedButtonForeground = colors.Slot[6];
  link->Background = colors.Slot[7];
  link->PromptFocused = colors.Slot[10];
  link->PromptUnfocused = colors.Slot[11];
  return EFI_SUCCESS;
}

static EFI_STATUS PageLinkControlDraw(UI_OBJECT *Object) {
  PAGE_LINK_CONTROL *link = (PAGE_LINK_CONTROL *)Object;
  UI_CONTROL *control = &link->Control;
  UINTN condition = ControlCondition(control);
  if (!IsConditionShown(condition)) return EFI_UNSUPPORTED;
  BOOLEAN greyed = condition == CONDITION_GRAYED;
  // Focus is tested before greyed, so a focused link that has become greyed keeps the focus
  // colours, while the return value still says greyed.
  UINT8 fore = control->Focus ? link->PromptFocused : (greyed ? FOREGROUND_GREYED : LINK_FOREGROUND_UNFOCUSED);
  UINT8 background = control->Focus ? link->FocusedBackground : link->Background;
  UINT8 attribute = (UINT8)(fore | background);
  CHAR16 *text = LinkText(link, link->DisplayKind == 2 ? L' ' : (CHAR16)LINK_MARK);
  if (text == nullptr) return EFI_OUT_OF_RESOURCES;
  // The mark and its space sit in the two columns before the control. Column 10 gives 8; columns 0
  // and 1 give 0, since the subtraction must not wrap.
  UINT64 markColumn = control->Column >= 2 ? control->Column - 2 : 0;
  if (link->DisplayKind == 1) {
    // With a width of 20, text wider than 18 columns is cut to 15 and gets three dots, 18 in all.
    // The tests for 2 and 5 keep narrow widths from turning into huge unsigned values.
    CutWithDots(text, control->Width > 2 ? control->Width - 2 : 0, control->Width > 5 ? control->Width - 5 : 0);
    DrawString(markColumn, control->Row, text, LINK_KIND1_ATTRIBUTE);
    CHAR16 *press = GetHiiString(ENGINE_STRINGS_HANDLE, STR_TOKEN_PRESS_ENTER, nullptr);
    if (press != nullptr) {
      UINTN length = TextLength(press);
      CHAR16 *button = (CHAR16 *)AllocateZeroPool((length + 8) * sizeof(CHAR16));
      if (button != nullptr) {
        button[0] = L'[';
        memcpy(button + 1, press, length * sizeof(CHAR16));
        button[length + 1] = L']';
        CutWithDots(button, control->Width > 2 ? control->Width - 2 : 0, control->Width > 5 ? control->Width - 5 : 0);
        UINT64 column = (UINT64)control->Column + link->ValueColumnOffset;
        DrawString(column, control->Row, button, (UINT8)(fore | link->Background));
        if (control->Focus)
          DrawString(column + 1, control->Row, button, (UINT8)(link->FocusedButtonForeground | link->FocusedBackground));
        FreePool(button);
      }
      FreePool(press);
    }
  } else if (control->Height < 2) {
    // The text starts two columns left of the control, so it may take Width + 2 columns. For a
    // width of 20 the limit is 22; a wider text keeps 18 columns and ends in three dots.
    CutWithDots(text, (UINT64)control->Width + 2, control->Width > 2 ? control->Width - 2 : 0);
    DrawString(markColumn, control->Row, text, attribute);
  } else {
    // A tall control wraps the prompt alone inside its rectangle: text + 2 skips the mark and its
    // space, and the mark is drawn separately for kind 0.
    DrawTextBlock(control->Column, control->Row, control->Width, control->Height, text + 2, attribute);
    if (link->DisplayKind == 0) {
      CHAR16 mark[3] = {LINK_MARK, L' ', 0};
      DrawString(markColumn, control->Row, mark, attribute);
    }
  }
  FreePool(text);
  MarkRowsChanged(control->Row, control->Row);
  return greyed ? DRAW_GREYED : EFI_SUCCESS;
}

static VOID SendGoto(UI_CONTROL *Control, UINT32 PageIndex) {
  UI_OBJECT *object = &Control->Object;
  CONTROL_MESSAGE_PAGE *message = (CONTROL_MESSAGE_PAGE *)object->Message;
  if (message != nullptr) {
    message->Head.Kind = CONTROL_MSG_GOTO;
    message->Head.Size = sizeof(CONTROL_MESSAGE_PAGE);
    message->PageIndex = PageIndex;
  }
  if (object->Callback != nullptr) object->Callback(object->Container, object, message);
}

static EFI_STATUS PageLinkControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  PAGE_LINK_CONTROL *link = (PAGE_LINK_CONTROL *)Object;
  UI_CONTROL *control = &link->Control;
  if (Reader->Kind == ACTION_TIMER) {
    // A countdown of 0 means no refresh. With a period of 3 the ticks take it from 3 to 2 and 1,
    // and the third reaches 0, reloads 3 and answers EFI_SUCCESS.
    if (link->RefreshCountdown == 0 || --link->RefreshCountdown != 0) return EFI_UNSUPPORTED;
    link->RefreshCountdown = ControlRefreshPeriod(control);
    return EFI_SUCCESS;
  }
  // Pointer selection needs focus too: a click on an unfocused link is left unsupported here.
  if (!control->Focus) return EFI_UNSUPPORTED;
  BOOLEAN selected = (Reader->Kind == ACTION_KEY && KeyActionOf(Reader) == KEY_ACTION_SELECT) ||
                     IsPointerSelection(control, Reader);
  if (!selected) return EFI_UNSUPPORTED;
  ControlCondition(control);
  // The copy is taken before the first callback, so the destination, the link's own page, the
  // handle and the question id stay readable even if the page is rebuilt.
  CONTROL_INFO record = control->Record;
  if (Object->Callback != nullptr) {
    SaveControlOldValue(nullptr);
    SendGoto(control, record.DestinationPage);
  }
  if (IsControlInteractive(control)) {
    EFI_STATUS status = InvokeControlCallback(&record, record.QuestionId, CALLBACK_CHANGING);
    // EFI_UNSUPPORTED counts as agreement, like EFI_SUCCESS; another status takes the browser back
    // and skips the special action below.
    if (status != EFI_SUCCESS && status != EFI_UNSUPPORTED) {
      // The driver refused: the browser stays on the link's page.
      SendGoto(control, record.PageIndex);
      return EFI_SUCCESS;
    }
  }
  // The lookup goes by handle, type and question id in the page that is current now. When the
  // question is not found there, no special action runs.
  UI_CONTROL *found = FindControlInCurrentPage(record.HiiHandle, CONTROL_TYPE_REF, record.QuestionId);
  if (found != nullptr) HandleSpecialControlAction(&found->Record);
  return EFI_SUCCESS;
}

static EFI_STATUS PageLinkControlGetHeight(UI_OBJECT *Object, VOID *Frame, UINT16 *Lines) {
  PAGE_LINK_CONTROL *link = (PAGE_LINK_CONTROL *)Object;
  CHAR16 *text = LinkText(link, LINK_MARK);
  const UI_FRAME *frame = (const UI_FRAME *)Frame;
  // A frame's width wins over the control's own. 80 columns wrap at 78; a width of 2 or less wraps
  // at 1 instead of going below zero.
  UINT64 width = frame != nullptr ? frame->Layout.Width : link->Control.Width;
  *Lines = WrappedLineCount(text, width > 2 ? width - 2 : 1);
  FreePool(text);
  return EFI_SUCCESS;
}

// ControlDestroySimple is enough here because PAGE_LINK_CONTROL adds only plain byte fields and
// owns no memory of its own.
UI_CLASS gPageLinkControlClass = {
    PageLinkControlCreate,      ControlDestroySimple, PageLinkControlInitialize, PageLinkControlDraw,
    PageLinkControlHandleInput, ForwardSetCallback,   {ControlSetFocus},         ForwardSetPosition,
    ForwardSetSize,             ForwardSetColors,     PageLinkControlGetHeight,  MethodUnsupported,
    MethodUnsupported,
};
