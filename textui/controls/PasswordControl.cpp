// PASSWORD_CONTROL: a PASSWORD question shown by its prompt; Enter runs the password dialog (the
// current password when one is set, the new one and its confirmation). It serves the setup
// passwords (variable 5), the drive passwords (variable 6) and other drivers' passwords.
#include <openssl/crypto.h>

#include "engine/Conditions.h"
#include "engine/ControlCallbacks.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/SetupPassword.h"
#include "engine/VariableCache.h"
#include "post/KeyActions.h"
#include "post/DrivePasswords.h"
#include "post/PostFlowRun.h"
#include "post/TextBrowserServices.h"
#include "textui/PopupWindow.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Turns a selected password question into a new password that is checked, confirmed and delivered.
// The input handler starts RunPasswordDialog, which checks the current password through
// VerifyPassword, collects the new one and hands it to StorePassword; that sends it to the frame
// and runs the driver's callback for an interactive question. Letters of setup and drive passwords
// are raised to upper case both when set and when checked, and the two sides must stay in step.
#define STR_TOKEN_ENTER_CURRENT_PASSWORD 67
#define STR_TOKEN_CREATE_NEW_PASSWORD 68
#define STR_TOKEN_CONFIRM_NEW_PASSWORD 69
#define STR_TOKEN_CLEAR_OLD_PASSWORD 70
#define YES_NO_FIRST_BUTTON 0

// Only a to z change: "pass-1é" becomes "PASS-1é". The loop ends at Count or at the terminator,
// whichever comes first, and does nothing for null.
VOID UpperCaseLetters(CHAR16 *Text, UINTN Count) {
  for (UINTN i = 0; Text != nullptr && i < Count && Text[i] != 0; ++i)
    if (Text[i] >= L'a' && Text[i] <= L'z') Text[i] = (CHAR16)(Text[i] - L'a' + L'A');
}

// OPENSSL_cleanse is not optimised away, as a plain memset before a free can be. The length runs
// up to the terminator, so the text must still be terminated here.
static VOID Wipe(CHAR16 **Text) {
  if (*Text != nullptr) OPENSSL_cleanse(*Text, TextLength(*Text) * sizeof(CHAR16));
  FreePoolAndClear((VOID **)Text);
}

static BOOLEAN IsSetupOrDriveVariable(UINT32 Index) {
  return Index == VAR_INDEX_PASSWORDS || Index == VAR_INDEX_DRIVE_SECURITY;
}

// Characters of the question: its full maximum size (not only the low byte).
static UINTN PasswordMaximum(PASSWORD_CONTROL *Control) {
  UINT64 max = GetQuestionMaximum(ControlOpcode(&Control->Control));
  // The cap bounds the buffers sized from it: 0xFFFF characters are 131070 bytes, plus a
  // terminator.
  return max > 0xFFFF ? 0xFFFF : (UINTN)max;
}

BOOLEAN VerifyPassword(PASSWORD_CONTROL *Control, CONST CHAR16 *Typed) {
  UI_CONTROL *control = &Control->Control;
  UINTN max = PasswordMaximum(Control);
  UINTN bytes = max * sizeof(CHAR16);
  UINTN size = bytes + sizeof(CHAR16);
  // Both buffers start zeroed because the plain comparison covers the whole field. With a maximum
  // of 20 characters, bytes is 40 and size 42; a typed "abc" is 6 bytes followed by 34 zeros, and
  // the stored field must be padded the same way to match.
  UINT8 *stored = (UINT8 *)AllocateZeroPool(size < SETUP_PASSWORD_SLOT_SIZE ? SETUP_PASSWORD_SLOT_SIZE : size);
  CHAR16 *typed = (CHAR16 *)AllocateZeroPool(size);
  BOOLEAN match = FALSE;
  // A failed allocation or read leaves match FALSE, so a password that cannot be read counts as
  // wrong.
  if (stored != nullptr && typed != nullptr &&
      !EFI_ERROR(ReadVariableBytes(control->Record.VariableIndex, ControlStorageOffset(control), bytes, stored, FALSE))) {
    UINTN length = TextLength(Typed);
    memcpy(typed, Typed, (length < max ? length : max) * sizeof(CHAR16));
    // The dialog hands these passwords to StorePassword in upper case, so the typed text has to be
    // raised too before it is compared.
    if (IsSetupOrDriveVariable(control->Record.VariableIndex)) UpperCaseLetters(typed, max);
    if (IsPasswordEncoded(&control->Record) && bytes >= SETUP_PASSWORD_SLOT_SIZE) {
      // Encoded slots are salted hashes (or the old scramble): they are checked, not re-encoded.
      match = VerifyPasswordSlot(stored, typed, bytes, nullptr);
    } else {
      match = CRYPTO_memcmp(stored, typed, bytes) == 0;
    }
  }
  if (typed != nullptr) OPENSSL_cleanse(typed, size);
  FreePool(typed);
  if (stored != nullptr) OPENSSL_cleanse(stored, size < SETUP_PASSWORD_SLOT_SIZE ? SETUP_PASSWORD_SLOT_SIZE : size);
  FreePool(stored);
  return match;
}

static UINT8 AskYesNo(EFI_STRING_ID Title, EFI_STRING_ID Message) {
  CMessageRecord record = {0, Title, 0, ~0ull, Message, {0}};
  BOOLEAN created = FALSE;
  // An existing action reader is borrowed and left open; only one created here is destroyed. If
  // none can be created the answer is 1, which the dialog takes as "No", so the old password is
  // not cleared.
  if (gActionReader == nullptr) {
    if (EFI_ERROR(CreateActionReader(&gActionReader))) return 1;
    created = TRUE;
  }
  UINT8 answer = RunMessageBox(&record, MSGBOX_STYLE_YES_NO);
  if (created) DestroyActionReader(&gActionReader);
  return answer;
}

// The new password goes to the frame in a buffer of the question's whole width.
static VOID StorePassword(PASSWORD_CONTROL *Control, CONST CHAR16 *Password) {
  UI_CONTROL *control = &Control->Control;
  Wipe(&Control->Text);
  Control->Text = DuplicateString(Password);
  UI_OBJECT *object = &control->Object;
  if (object->Callback != nullptr && object->Message != nullptr) {
    UINTN max = PasswordMaximum(Control);
    // The zeroed buffer sends a short password with zeros behind it, the form VerifyPassword
    // compares. For a maximum of 20, 42 bytes are allocated and the message's Width is 40, without
    // the terminator.
    CHAR16 *value = (CHAR16 *)AllocateZeroPool((max + 1) * sizeof(CHAR16));
    if (value != nullptr) {
      UINTN length = TextLength(Password);
      memcpy(value, Password, (length < max ? length : max) * sizeof(CHAR16));
      CONTROL_MESSAGE_PASSWORD *message = (CONTROL_MESSAGE_PASSWORD *)object->Message;
      message->Value.Head.Kind = CONTROL_MSG_PASSWORD;
      message->Value.Head.Size = sizeof(CONTROL_MESSAGE_PASSWORD);
      message->Value.VariableIndex = control->Record.VariableIndex;
      message->Value.Offset = ControlStorageOffset(control);
      message->Value.Width = (UINT32)(max * sizeof(CHAR16));
      message->Value.Value = value;
      SaveControlNewValue(&control->Record, value);
      SaveControlOldValue(&control->Record);
      // The message points into value, which is wiped and freed below, so the frame must be done
      // with it when the callback returns.
      object->Callback(object->Container, object, message);
      RefreshDriveSecurityState();
      OPENSSL_cleanse(value, (max + 1) * sizeof(CHAR16));
      FreePool(value);
    }
  }
  if (IsControlInteractive(control)) {
    // The callback may replace the control, so State is cleared on the one found again; Control
    // must not be used after this.
    UI_CONTROL *found = RunDriverCallback(control, control->Record.QuestionId);
    if (found != nullptr) found->State = 0;
  }
}

// Each way out answers EFI_SUCCESS, also after a cancelled or wrong entry, so the result does not
// tell whether a password was stored.
EFI_STATUS RunPasswordDialog(PASSWORD_CONTROL *Control) {
  UI_CONTROL *control = &Control->Control;
  UINT32 variable = control->Record.VariableIndex;
  BOOLEAN drive = variable == VAR_INDEX_DRIVE_SECURITY;
  BOOLEAN upper = IsSetupOrDriveVariable(variable);
  BOOLEAN set = IsPasswordControlSet(control);
  // All three start null because Done wipes them from every exit, including those taken before
  // they are filled.
  CHAR16 *current = nullptr, *fresh = nullptr, *confirm = nullptr;
  const UINT8 *op = ControlOpcode(control);
  UINT64 minimum = GetQuestionMinimum(op), maximum = GetQuestionMaximum(op);

  // A drive is not asked for its current password when CheckDrivePassword already answers
  // EFI_SUCCESS for a null one of length 0.
  BOOLEAN skipCurrent = drive && CheckDrivePassword(&control->Record, nullptr, 0) == EFI_SUCCESS;
  if (set && !skipCurrent) {
    if (EFI_ERROR(AskPasswordText(control, STR_TOKEN_ENTER_CURRENT_PASSWORD, &current))) goto Done;
    if (!VerifyPassword(Control, current)) {
      ShowControlError(STR_TOKEN_INVALID_PASSWORD);
      goto Done;
    }
  }
  // Only "No" to the clearing question goes round again; the earlier entry is wiped first, or its
  // buffer would be lost.
  for (;;) {
    Wipe(&fresh);
    if (EFI_ERROR(AskPasswordText(control, STR_TOKEN_CREATE_NEW_PASSWORD, &fresh))) goto Done;
    UINTN length = TextLength(fresh);
    if (upper && length != 0) UpperCaseLetters(fresh, length);
    // Drive passwords leave here, before the clearing question and the length check, and are
    // confirmed below even when empty.
    if (drive) break;
    if (length == 0 && set) {
      if (AskYesNo(STR_TOKEN_WARNING, STR_TOKEN_CLEAR_OLD_PASSWORD) == YES_NO_FIRST_BUTTON) {
        // An agreed clearing needs no second entry: the empty confirmation makes the comparison
        // succeed, and an empty password is stored.
        confirm = DuplicateString(u"");
        goto Compare;
      }
      continue;  // "No": the new password is asked again
    }
    // With limits of 6 and 20, three letters end the dialog with an error rather than a new
    // prompt. An empty text passes this test.
    if (length != 0 && (length < minimum || length > maximum)) {
      ShowControlError(STR_TOKEN_INVALID_INPUT_RANGE);
      goto Done;
    }
    break;
  }
  if (TextLength(fresh) != 0 || drive) {
    if (EFI_ERROR(AskPasswordText(control, STR_TOKEN_CONFIRM_NEW_PASSWORD, &confirm))) goto Done;
  }
Compare:
  // Still null when the new password was left empty although none is set: neither the second
  // prompt nor the clearing has filled it.
  if (confirm == nullptr) {
    ShowControlError(STR_TOKEN_INVALID_PASSWORD);
    goto Done;
  }
  if (upper && confirm[0] != 0) UpperCaseLetters(confirm, TextLength(confirm));
  // The lengths are compared first, so CRYPTO_memcmp never reads past the shorter text.
  if (TextLength(fresh) != TextLength(confirm) ||
      CRYPTO_memcmp(fresh, confirm, TextLength(fresh) * sizeof(CHAR16)) != 0) {
    ShowControlError(STR_TOKEN_INVALID_PASSWORD);
    goto Done;
  }
  StorePassword(Control, fresh);
Done:
  Wipe(&current);
  Wipe(&fresh);
  Wipe(&confirm);
  return EFI_SUCCESS;
}

static EFI_STATUS PasswordControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(PASSWORD_CONTROL), &gUiControlClass, &gPasswordControlClass);
}

static EFI_STATUS PasswordControlInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gUiControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  PASSWORD_CONTROL *password = (PASSWORD_CONTROL *)Object;
  UI_CONTROL *control = &password->Control;
  CONTROL_COLORS colors;
  GetControlColorSlots(&colors);
  password->FocusedBackground = colors.Slot[5];
  password->FocusedForeground = colors.Slot[6];
  control->Background = colors.Slot[7];
  control->Foreground = colors.Slot[8];
  control->Record.HelpToken = GetHelpToken(ControlOpcode(control));
  return EFI_SUCCESS;
}

static EFI_STATUS PasswordControlDraw(UI_OBJECT *Object) {
  PASSWORD_CONTROL *password = (PASSWORD_CONTROL *)Object;
  UI_CONTROL *control = &password->Control;
  UINTN condition = ControlCondition(control);
  if (!IsConditionShown(condition)) return EFI_UNSUPPORTED;
  BOOLEAN greyed = condition == CONDITION_GRAYED;
  CHAR16 *prompt = GetControlPromptText(control);
  if (prompt == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT8 attribute = control->Focus ? (UINT8)(password->FocusedForeground | password->FocusedBackground)
                                   : (UINT8)((greyed ? FOREGROUND_GREYED : control->Foreground) | control->Background);
  DrawControlPrompt(control, prompt, control->Width, attribute);
  FreePool(prompt);
  MarkRowsChanged(control->Row, control->Row);
  return greyed ? DRAW_GREYED : EFI_SUCCESS;
}

static EFI_STATUS PasswordControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  PASSWORD_CONTROL *password = (PASSWORD_CONTROL *)Object;
  UI_CONTROL *control = &password->Control;
  if (Reader->Kind == ACTION_TIMER) return EFI_UNSUPPORTED;
  ControlCondition(control);
  BOOLEAN selected = (Reader->Kind == ACTION_KEY && KeyActionOf(Reader) == KEY_ACTION_SELECT) ||
                     IsPointerSelection(control, Reader);
  return selected ? RunPasswordDialog(password) : EFI_UNSUPPORTED;
}

static EFI_STATUS PasswordControlGetHeight(UI_OBJECT *Object, VOID *Frame, UINT16 *Lines) {
  PASSWORD_CONTROL *password = (PASSWORD_CONTROL *)Object;
  CHAR16 *prompt = GetControlPromptText(&password->Control);
  const UI_FRAME *frame = (const UI_FRAME *)Frame;
  UINT64 width = frame != nullptr ? frame->Layout.Width : password->Control.Width;
  *Lines = WrappedLineCount(prompt, width > 2 ? width - 2 : 1);
  FreePool(prompt);
  return EFI_SUCCESS;
}

// ControlDestroyWithText reads the object as a TEXT_OWNING_CONTROL, so Text must stay the first
// field after Control in PASSWORD_CONTROL.
UI_CLASS gPasswordControlClass = {
    PasswordControlCreate,      ControlDestroyWithText, PasswordControlInitialize, PasswordControlDraw,
    PasswordControlHandleInput, ForwardSetCallback,     {ControlSetFocus},         ForwardSetPosition,
    ForwardSetSize,             ForwardSetColors,       PasswordControlGetHeight,  MethodUnsupported,
    MethodUnsupported,
};
