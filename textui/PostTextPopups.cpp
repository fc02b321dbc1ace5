/*
 * Runs the text-mode popups (message, progress, information and input boxes and the POST menu) and
 * fills the version and banner strings. The first three box kinds write their texts into string
 * tokens, then build a box from a record naming those tokens. Message boxes, the input box and the
 * menu loop over draw, read and dispatch until a choice or a cancel; progress and information
 * boxes return while still on the screen and are removed by a later call or a timer. State shared
 * with callbacks and draw methods sits in statics, which the menu saves and restores so that menus
 * can nest.
 */
#include "textui/PostTextPopups.h"

#include "engine/Globals.h"
#include "platform/Ifr.h"
#include "platform/Protocol/HiiString.h"
#include "platform/Protocol/SimpleText.h"
#include "post/Languages.h"
#include "post/PostFlow.h"
#include "textui/ActionReader.h"
#include "textui/PopupHooks.h"
#include "textui/PopupWindow.h"
#include "textui/TextDraw.h"

// The information box now on the screen, or null; TextInfoBox and the timer callback both clear it
// when they destroy the box.
MESSAGE_BOX *gInfoBox = nullptr;
// The caller's array of the innermost running menu; TextPostMenu puts the previous value back when
// it ends.
POST_MENU_ITEM *gPostMenuItems = nullptr;
static EFI_EVENT gInfoBoxTimer = nullptr;

// Each box kind owns two tokens of the system's package for the life of the driver.
static CMessageRecord gMessageBoxText = {0, 0, 0, ~0ull, 0, {0}};
// A token of 0 gets its number at the first write and is overwritten in later calls, so repeated
// boxes do not keep adding strings.
static CMessageRecord gMessageBoxExText = {0, 0, 0, ~0ull, 0, {0}};
static CMessageRecord gInfoBoxText = {0, 0, 0, ~0ull, 0, {0}};
// The progress box uses fixed tokens, so an update can rewrite the message without going through
// this record.
static CMessageRecord gProgressBoxText = {0, STR_TOKEN_PROGRESS_TITLE, 0, ~0ull, STR_TOKEN_PROGRESS_MESSAGE, {0}};

static EFI_STATUS WriteRecordTexts(CMessageRecord *Record, CONST CHAR16 *Title, CONST CHAR16 *Message) {
  // A null text is written as one space, which replaces what the previous box left in the token.
  EFI_STATUS status = SetStringAllLanguages(POPUP_OWN_PACKAGE, &Record->TitleToken, Title != nullptr ? Title : u" ");
  if (EFI_ERROR(status)) return status;
  return SetStringAllLanguages(POPUP_OWN_PACKAGE, &Record->MessageToken, Message != nullptr ? Message : u" ");
}

// The popups' reader: created by the entry point when none exists and destroyed before it returns.
static BOOLEAN AcquireActionReader() {
  // The result says who must destroy the reader, not whether one exists: FALSE covers both a
  // reader that was already there and a failed creation. Callers therefore test gActionReader
  // itself.
  if (gActionReader != nullptr) return FALSE;
  return !EFI_ERROR(CreateActionReader(&gActionReader));
}
static VOID ReleaseActionReader(BOOLEAN Created) {
  if (Created) DestroyActionReader(&gActionReader);
}

// ChosenButton takes whatever RunMessageBox gives, its 255 for a failed Initialize included, and
// the status is then EFI_SUCCESS. An error status means that no box was run.
EFI_STATUS TextMessageBox(CONST CHAR16 *Title, CONST CHAR16 *Message, UINT8 ButtonStyle, UINT8 *ChosenButton) {
  EFI_STATUS status = WriteRecordTexts(&gMessageBoxText, Title, Message);
  if (EFI_ERROR(status)) return status;
  BOOLEAN created = AcquireActionReader();
  if (gActionReader == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT8 chosen = RunMessageBox(&gMessageBoxText, ButtonStyle);
  if (ChosenButton != nullptr) *ChosenButton = chosen;
  ReleaseActionReader(created);
  return EFI_SUCCESS;
}

static BOOLEAN KeyMatchesHotKey(const KEY_INPUT_RECORD *Key, const POST_HOT_KEY *HotKey) {
  return Key->ScanCode == HotKey->ScanCode && Key->UnicodeChar == HotKey->UnicodeChar &&
         IsShiftStateMatch(Key->ShiftState, HotKey->ShiftState);
}

// Shows a box with an optional footer, custom buttons and hot keys, and waits. ChosenButton is
// written only when a button was chosen and KeyPressed only when a hot key ended the box, so a
// caller who has to tell the cases apart must preset both.
EFI_STATUS TextMessageBoxEx(CONST CHAR16 *Title, CONST CHAR16 *Message, CONST CHAR16 *Footer, UINT32 ColorSelector,
                            UINT8 ButtonStyle, EFI_STRING_ID *ButtonTokens, UINT16 ButtonCount,
                            POST_HOT_KEY *HotKeys, UINT16 HotKeyCount, UINT8 *ChosenButton,
                            POST_HOT_KEY *KeyPressed) {
  if (gST == nullptr || gST->ConOut == nullptr) return EFI_NOT_READY;
  // The low nibble picks the buttons; the whole byte still goes to the box, whose high nibble sets
  // the justification.
  UINT8 style = ButtonStyle & 0x0F;
  if (Title == nullptr || Message == nullptr || (style == MSGBOX_STYLE_CUSTOM && ButtonTokens == nullptr) ||
      (ButtonCount != 0 && ButtonTokens == nullptr) || (HotKeyCount != 0 && HotKeys == nullptr))
    return EFI_INVALID_PARAMETER;
  if (style == MSGBOX_STYLE_CUSTOM && ButtonCount > MSGBOX_MAX_CUSTOM_BUTTONS) return EFI_UNSUPPORTED;

  EFI_STATUS status = WriteRecordTexts(&gMessageBoxExText, Title, Message);
  if (EFI_ERROR(status)) return status;
  BOOLEAN created = AcquireActionReader();
  ACTION_READER *reader = gActionReader;
  UI_OBJECT *object = nullptr;
  if (EFI_ERROR(gMessageBoxClass.Create(&object))) {
    ReleaseActionReader(created);
    return (EFI_STATUS)255;
  }
  MESSAGE_BOX *box = (MESSAGE_BOX *)object;
  // The clear-screen flag travels in the colour selector, so it is masked off here and tested just
  // before the loop.
  MsgBoxSetColorSelector(box, ColorSelector & ~(UINT32)POST_MESSAGE_BOX_CLEAR_SCREEN);
  // As with the progress box, the footer has to be in place before Initialize chooses the width.
  // The box owns this copy.
  if (Footer != nullptr) box->Footer = DuplicateString(Footer);
  if (ButtonCount != 0) {
    box->ButtonTokens = (EFI_STRING_ID *)AllocateZeroPool(sizeof(EFI_STRING_ID) * ButtonCount);
    if (box->ButtonTokens != nullptr) {
      memcpy(box->ButtonTokens, ButtonTokens, sizeof(EFI_STRING_ID) * ButtonCount);
      // Set together with the array, so a failed allocation does not leave a count without tokens.
      box->ButtonCount = ButtonCount;
    }
  }
  CONTROL_INFO record;
  BuildMessageControlRecord(&record, &gMessageBoxExText);
  box->BoxType = ButtonStyle;  // the width rule looks at the style
  status = object->Class->Initialize(object, &record);
  UINT8 chosen = POST_MESSAGE_BOX_NO_BUTTON;
  if (!EFI_ERROR(status)) {
    box->BoxType = 0;
    object->Class->Specific11(object, ButtonStyle);
    CONTROL_MESSAGE_BOX_CHOICE message = {{CONTROL_MSG_BOX_CHOICE, sizeof(CONTROL_MESSAGE_BOX_CHOICE)}, 0, {0}};
    // The address of chosen is handed over as the callback's container; the loop below ends once
    // it no longer holds POST_MESSAGE_BOX_NO_BUTTON.
    object->Class->SetCallback(object, &chosen, OnMessageBoxChoice, &message);
    if (ColorSelector & POST_MESSAGE_BOX_CLEAR_SCREEN) ClearScreen();
    // Without a reader the loop is skipped and the call returns Initialize's status with no
    // choice.
    BOOLEAN done = reader == nullptr;
    // Ends on a button, on a matching hot key or, for a box with neither buttons nor hot keys, on
    // the first key read. A failed read just leads to another redraw.
    while (!done && chosen == POST_MESSAGE_BOX_NO_BUTTON) {
      reader->Class->ClearAction(reader);
      object->Class->Draw(object);
      if (reader->Class->GetAction(reader) != EFI_SUCCESS) continue;
      if (reader->Kind == ACTION_KEY) {
        const KEY_INPUT_RECORD *key = &reader->Data.Key;
        if (HotKeyCount != 0) {
          for (UINT16 i = 0; i < HotKeyCount; ++i) {
            // Hot keys are tried before the box sees the key, so a match does not also act on a
            // button. KeyPressed gets the key as read, not the table entry.
            if (!KeyMatchesHotKey(key, &HotKeys[i])) continue;
            if (KeyPressed != nullptr) {
              KeyPressed->ScanCode = key->ScanCode;
              KeyPressed->UnicodeChar = key->UnicodeChar;
              KeyPressed->ShiftState = key->ShiftState;
            }
            done = TRUE;
            break;
          }
          // The break above leaves just the search; this one leaves the wait before HandleInput
          // runs.
          if (done) break;
        } else if (style == MSGBOX_STYLE_NONE) {
          break;
        }
      }
      object->Class->HandleInput(object, reader);
      FlushScreen();
    }
  }
  if (chosen != POST_MESSAGE_BOX_NO_BUTTON && ChosenButton != nullptr) *ChosenButton = chosen;
  UiDestroy(object, 1);
  ReleaseActionReader(created);
  return status;
}

// ---- Progress box ---------------------------------------------------------------------------

EFI_STATUS TextProgressBox(UINT8 Operation, CONST CHAR16 *Title, CONST CHAR16 *Message, CHAR16 *Footer,
                           UINT8 Percent, VOID **BoxHandle, POST_HOT_KEY *KeyPressed) {
  // One box lives across calls, with *BoxHandle as the link: OPEN stores it, UPDATE redraws
  // through it and CLOSE clears it. An unknown operation does nothing and succeeds.
  if (Operation == POST_PROGRESS_BOX_OPEN) {
    UI_OBJECT *object = nullptr;
    if (EFI_ERROR(gMessageBoxClass.Create(&object))) return EFI_UNSUPPORTED;
    // SetStringAllLanguages takes its token by address and may store a new number there, so it
    // gets local copies.
    EFI_STRING_ID title = STR_TOKEN_PROGRESS_TITLE, message = STR_TOKEN_PROGRESS_MESSAGE;
    SetStringAllLanguages(POPUP_OWN_PACKAGE, &title, Title != nullptr ? Title : u" ");
    SetStringAllLanguages(POPUP_OWN_PACKAGE, &message, Message != nullptr ? Message : u" ");
    MESSAGE_BOX *box = (MESSAGE_BOX *)object;
    MsgBoxSetColorSelector(box, 0);
    // The footer is known before the width is chosen, so that it fits on the bottom border.
    box->Footer = Footer;
    // The box keeps the caller's pointer and does not own it, so the footer must stay valid until
    // CLOSE.
    box->FooterByReference = TRUE;
    CONTROL_INFO record;
    BuildMessageControlRecord(&record, &gProgressBoxText);
    EFI_STATUS status = object->Class->Initialize(object, &record);
    if (EFI_ERROR(status)) {
      UiDestroy(object, 1);
      return status;
    }
    if (BoxHandle != nullptr) *BoxHandle = object;
    box->Progress = 0;
    object->Class->Specific11(object, MSGBOX_STYLE_PROGRESS);
    object->Class->Draw(object);  // draws and flushes
    return EFI_SUCCESS;
  }
  if (Operation == POST_PROGRESS_BOX_UPDATE) {
    if (BoxHandle == nullptr || *BoxHandle == nullptr) return EFI_UNSUPPORTED;
    MESSAGE_BOX *box = (MESSAGE_BOX *)*BoxHandle;
    box->Progress = Percent;
    // A null Message leaves the last one showing and changes the percentage alone.
    if (Message != nullptr) {
      // The body reads token 119 at each draw: the same token takes every new message.
      EFI_STRING_ID token = STR_TOKEN_PROGRESS_MESSAGE;
      SetStringAllLanguages(POPUP_OWN_PACKAGE, &token, Message);
    }
    UI_OBJECT *object = &box->Window.Control.Object;
    object->Class->Draw(object);
    // Each update asks a short-lived reader once for a key. KeyPressed stays untouched when there
    // is none, so the caller should clear it first.
    ACTION_READER *reader = nullptr;
    if (!EFI_ERROR(CreateActionReader(&reader))) {
      reader->TickCount = 0;
      if (reader->Class->GetAction(reader) == EFI_SUCCESS && reader->Kind == ACTION_KEY && KeyPressed != nullptr) {
        KeyPressed->ScanCode = reader->Data.Key.ScanCode;
        KeyPressed->UnicodeChar = reader->Data.Key.UnicodeChar;
        KeyPressed->ShiftState = reader->Data.Key.ShiftState;
      }
      DestroyActionReader(&reader);
    }
    return EFI_SUCCESS;
  }
  if (Operation == POST_PROGRESS_BOX_CLOSE) {
    // Clearing the handle makes a second CLOSE do nothing.
    if (BoxHandle != nullptr && *BoxHandle != nullptr) {
      UiDestroy(*BoxHandle, 1);
      *BoxHandle = nullptr;
    }
    return EFI_SUCCESS;
  }
  return EFI_SUCCESS;
}

// ---- Information box ------------------------------------------------------------------------

static VOID EFIAPI OnInfoBoxTimeout(EFI_EVENT Event, VOID *Context) {
  if (gInfoBox != nullptr) UiDestroy(gInfoBox, 1);
  gInfoBox = nullptr;
  // The callback closes its own event, so the static must be cleared if it names the same one;
  // otherwise the next TextInfoBox would close it again.
  if (gInfoBoxTimer == Event) gInfoBoxTimer = nullptr;
  gBS->CloseEvent(Event);
}

// Shows a box and returns without waiting. With Seconds 0 no timer is made, TimerEvent is not
// written and the box stays until the next call replaces it.
EFI_STATUS TextInfoBox(CONST CHAR16 *Title, CONST CHAR16 *Message, UINTN Seconds, EFI_EVENT *TimerEvent) {
  EFI_STATUS status = WriteRecordTexts(&gInfoBoxText, Title, Message);
  if (EFI_ERROR(status)) return status;
  // A new box replaces the one on the screen, and the old box's timer goes with it.
  if (gInfoBox != nullptr) UiDestroy(gInfoBox, 1);
  gInfoBox = nullptr;
  CloseTimerEvent(&gInfoBoxTimer);
  status = OpenMessagePopup(&gInfoBoxText, &gInfoBox);
  if (EFI_ERROR(status)) return status;
  if (Seconds == 0) return EFI_SUCCESS;
  // UEFI timers count in units of 100 ns, so 3 seconds become 30000000.
  status = StartTimerEvent(&gInfoBoxTimer, OnInfoBoxTimeout, nullptr, TimerRelative, (UINT64)Seconds * 10000000ull,
                           TPL_CALLBACK);
  // The caller's copy of the event does not outlast the box: the event is closed when it fires or
  // when the next information box replaces this one.
  if (TimerEvent != nullptr) *TimerEvent = gInfoBoxTimer;
  return status;
}

// ---- Input box ------------------------------------------------------------------------------

typedef struct {
  POPUP_WINDOW *Frame;
  POPUP_ENTRY **Entries;
  POST_INPUT_FIELD *Fields;
  UINT16 Count;
  UINT16 Current;
  // Distance from the frame's left edge to an entry's opening bracket, so it includes the margins
  // and not just the prompt.
  UINT16 PromptWidth;
  POST_INPUT_VALIDATE Validate;
} INPUT_BOX_STATE;

// Lets DrawInputField, which receives just the entry, find the frame and the current field. Null
// except while RunInputBox runs.
static INPUT_BOX_STATE *gInputBox = nullptr;

// Stands in for the entry class's Draw while an input box runs: the prompt goes to the left of the
// control's column and the text between brackets on the same row.
static EFI_STATUS DrawInputField(UI_OBJECT *Object) {
  POPUP_ENTRY *entry = (POPUP_ENTRY *)Object;
  INPUT_BOX_STATE *state = gInputBox;
  if (state == nullptr) return EFI_SUCCESS;
  UI_CONTROL *control = &entry->Window.Control;
  UINT8 boxAttribute = PopupAttribute(state->Frame);
  UINT8 background = state->Frame->Control.Background;
  BOOLEAN current = state->Entries[state->Current] == entry;
  UINT8 frameAttribute = current ? (UINT8)(0x0F | background) : boxAttribute;
  if (entry->Window.Title != nullptr && control->Column >= 2) {
    UINT64 width = TextColumns(entry->Window.Title);
    // The prompt is right-aligned with a gap of two cells: for a bracket at column 30, a 10-cell
    // prompt starts at 18 and ends at 27. A prompt that does not fit starts at column 0.
    UINT64 end = control->Column - 2;
    DrawString(end >= width ? end - width : 0, control->Row, entry->Window.Title, frameAttribute);
  }
  static CONST CHAR16 open[] = {L'[', 0}, close[] = {L']', 0};
  DrawString(control->Column, control->Row, open, frameAttribute);
  // The brackets enclose MaxLength cells: at column 30 with MaxLength 8 they stand at 30 and 39.
  DrawString(control->Column + entry->MaxLength + 1, control->Row, close, frameAttribute);
  // Dropping the background bits puts the current field on black, so it stands out from the box.
  UINT8 inside = current ? (UINT8)(state->Frame->Control.Foreground & 0x0F) : boxAttribute;
  FillScreenArea(control->Column + 1, control->Row, entry->MaxLength, 1, inside);
  UINTN length = TextLength(entry->EditText);
  CHAR16 cell[2] = {0, 0};
  // Drawn one character at a time so that the echo character can replace each one without touching
  // EditText.
  for (UINTN i = 0; i < length && i < entry->MaxLength; ++i) {
    cell[0] = entry->EchoChar ? entry->EchoChar : entry->EditText[i];
    DrawString(control->Column + 1 + i, control->Row, cell, current ? 0x0F : boxAttribute);
  }
  MarkRowsChanged(0, gScreenRows > 25 ? gScreenRows - 1 : 24);
  return EFI_SUCCESS;
}

static EFI_STATUS InputEntryCallback(VOID *Container, UI_OBJECT *Sender, VOID *Message) { return EFI_SUCCESS; }

// Decides on a character before the entry gets it, so Validate sees the text without it. Letters
// are the ASCII ones. With POST_INPUT_BY_CALLBACK and no Validate every character is refused,
// while an unlisted kind accepts everything.
static BOOLEAN IsCharAccepted(INPUT_BOX_STATE *State, UINT16 Field, CHAR16 C) {
  BOOLEAN digit = C >= L'0' && C <= L'9';
  BOOLEAN letter = (C >= L'A' && C <= L'Z') || (C >= L'a' && C <= L'z');
  switch (State->Fields[Field].AcceptedChars) {
    case POST_INPUT_DIGITS: return digit;
    case POST_INPUT_LETTERS: return letter;
    case POST_INPUT_LETTERS_DIGITS: return digit || letter;
    case POST_INPUT_BY_CALLBACK:
      return State->Validate != nullptr && State->Validate(Field, C, State->Entries[Field]->EditText) != 0;
    default: return TRUE;
  }
}

static VOID PlaceInputCursor(INPUT_BOX_STATE *State) {
  POPUP_ENTRY *entry = State->Entries[State->Current];
  UINTN length = TextLength(entry->EditText);
  // In a full field the next cell would be the closing bracket, so the cursor is hidden instead.
  if (length >= entry->MaxLength) {
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
    return;
  }
  gST->ConOut->SetAttribute(gST->ConOut, 0x0F);
  gST->ConOut->SetCursorPosition(gST->ConOut, entry->Window.Control.Column + 1 + length, entry->Window.Control.Row);
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
}

// TRUE: accepted; FALSE: left with ESC or without a reader.
static BOOLEAN RunInputBox(INPUT_BOX_STATE *State, ACTION_READER *Reader) {
  if (Reader == nullptr) return FALSE;
  UI_OBJECT *frame = &State->Frame->Control.Object;
  for (;;) {
    Reader->Class->ClearAction(Reader);
    frame->Class->Draw(frame);
    // The frame's Draw has just settled its Row and Column and filled its area, so the entries are
    // placed and drawn after it; before it they would use the old position and be painted over.
    for (UINT16 i = 0; i < State->Count; ++i) {
      UI_OBJECT *entry = &State->Entries[i]->Window.Control.Object;
      entry->Class->SetPosition(entry, (UINT16)(State->Frame->Control.Column + State->PromptWidth),
                                (UINT16)(State->Frame->Control.Row + 1 + i));
      entry->Class->Draw(entry);
    }
    UI_CONTROL *fc = &State->Frame->Control;
    // Starts two rows higher because the title box lies above the frame's Row.
    MarkRowsChanged(fc->Row >= 2 ? fc->Row - 2 : 0, fc->Row + fc->Height);
    FlushScreen();
    PlaceInputCursor(State);
    if (Reader->Class->GetAction(Reader) != EFI_SUCCESS || Reader->Kind != ACTION_KEY) continue;
    KEY_INPUT_RECORD *key = &Reader->Data.Key;
    UINT32 action = MapKeyActionHook(key);
    switch (action) {
      // Movement stops at the first and last field. The key then goes on to the entry that is
      // current after the move.
      case KEY_ACTION_UP: if (State->Current > 0) --State->Current; break;
      case KEY_ACTION_DOWN: case KEY_ACTION_NEXT: if (State->Current + 1 < State->Count) ++State->Current; break;
      case KEY_ACTION_HOME: State->Current = 0; break;
      case KEY_ACTION_END: State->Current = (UINT16)(State->Count - 1); break;
      case KEY_ACTION_ESCAPE: return FALSE;
      default: break;
    }
    BOOLEAN refused = FALSE;
    // Editing and confirming keys bypass the filter although they may carry a character; keys with
    // no character pass as well. A letter typed in a POST_INPUT_DIGITS field is refused and does
    // not reach the entry.
    if (action != KEY_ACTION_NEXT && action != KEY_ACTION_BACKSPACE && action != KEY_ACTION_SELECT &&
        key->UnicodeChar != 0)
      refused = !IsCharAccepted(State, State->Current, key->UnicodeChar);
    if (!refused) {
      UI_OBJECT *entry = &State->Entries[State->Current]->Window.Control.Object;
      entry->Class->HandleInput(entry, Reader);
    }
    if (action == KEY_ACTION_SELECT) {
      // Confirming steps through the fields and accepts on the last one: with three fields,
      // started at the first, the third confirmation returns TRUE.
      if (State->Current + 1 >= State->Count) return TRUE;
      ++State->Current;
    }
  }
}

// Lets the user edit one text per field in a single frame. The edited texts are copied to Fields
// on acceptance alone, and a cancel gives EFI_ABORTED. Each Text must have room for MaxLength + 1
// characters. Once the task priority has been changed, a failure is carried in status to the
// common cleanup instead of returning at once.
EFI_STATUS TextInputBox(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, POST_INPUT_FIELD *Fields,
                        UINT16 FieldCount, POST_INPUT_VALIDATE Validate) {
  if (HiiHandle == nullptr) return EFI_UNSUPPORTED;
  if (Fields == nullptr || FieldCount == 0) return EFI_INVALID_PARAMETER;
  if (gST == nullptr || gST->ConOut == nullptr) return EFI_NOT_READY;
  BOOLEAN cursorVisible = gST->ConOut->Mode != nullptr && gST->ConOut->Mode->CursorVisible;
  // Raising to the highest level is done for its return value, the caller's level. The box then
  // runs at TPL_APPLICATION, the one level at which UEFI allows WaitForEvent, and the caller's
  // level is raised again at the end.
  EFI_TPL callerTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(TPL_APPLICATION);

  INPUT_BOX_STATE state;
  memset(&state, 0, sizeof state);
  state.Fields = Fields;
  state.Count = FieldCount;
  state.Validate = Validate;
  EFI_STATUS status = EFI_SUCCESS;
  UI_OBJECT *frame = nullptr;
  // The controls' records hold the addresses of this opcode and of those in fieldOpcodes, so both
  // must outlive the controls; cleanup frees the array after destroying them.
  EFI_IFR_SUBTITLE titleOpcode;
  memset(&titleOpcode, 0, sizeof titleOpcode);
  EFI_IFR_STRING *fieldOpcodes = nullptr;
  CONTROL_MESSAGE_VALUE *messages = nullptr;
  BOOLEAN accepted = FALSE, shown = FALSE;

  state.Entries = (POPUP_ENTRY **)AllocateZeroPool(sizeof(POPUP_ENTRY *) * FieldCount);
  fieldOpcodes = (EFI_IFR_STRING *)AllocateZeroPool(sizeof(EFI_IFR_STRING) * FieldCount);
  messages = (CONTROL_MESSAGE_VALUE *)AllocateZeroPool(sizeof(CONTROL_MESSAGE_VALUE) * FieldCount);
  if (state.Entries == nullptr || fieldOpcodes == nullptr || messages == nullptr) status = EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR(status)) status = gPopupWindowClass.Create(&frame);
  if (!EFI_ERROR(status)) {
    state.Frame = (POPUP_WINDOW *)frame;
    titleOpcode.Header.OpCode = EFI_IFR_SUBTITLE_OP;
    titleOpcode.Header.LengthAndScope = sizeof titleOpcode;
    titleOpcode.Statement.Prompt = TitleToken;
    CONTROL_INFO record;
    memset(&record, 0, sizeof record);
    record.HiiHandle = (UINT64)(UINTN)HiiHandle;
    record.Flags = CONTROL_FLAG_PARSED;
    record.ControlType = CONTROL_TYPE_STRING;
    record.OpcodeAddress = (UINT64)(UINTN)&titleOpcode;
    status = frame->Class->Initialize(frame, &record);
    UINT8 background = 0, foreground = 0;
    GetControlColorsHook(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &background, &foreground, nullptr, nullptr);
    // Foreground keeps the low four bits and background bits 4 to 6, so that PopupAttribute can OR
    // them: 0x0E and 0x10 give 0x1E.
    state.Frame->Control.Foreground = foreground & 0x0F;
    state.Frame->Control.Background = background & 0x70;
    state.Frame->Frame = TRUE;
    state.Frame->Title = PopupGetString(HiiHandle, TitleToken);
    state.Frame->Sectioned = 1;
  }
  UINT64 promptWidth = 0, maxLength = 0;
  for (UINT16 i = 0; i < FieldCount && !EFI_ERROR(status); ++i) {
    if (Fields[i].Text == nullptr || Fields[i].MaxLength == 0) {
      status = EFI_INVALID_PARAMETER;
      break;
    }
    EFI_IFR_STRING *opcode = &fieldOpcodes[i];
    opcode->Header.OpCode = EFI_IFR_STRING_OP;
    opcode->Header.LengthAndScope = sizeof(EFI_IFR_STRING);
    opcode->Question.Header.Prompt = Fields[i].PromptToken;
    opcode->MaxSize = Fields[i].MaxLength;
    CONTROL_INFO record;
    memset(&record, 0, sizeof record);
    record.HiiHandle = (UINT64)(UINTN)HiiHandle;
    record.Flags = CONTROL_FLAG_PARSED;
    record.ControlType = CONTROL_TYPE_STRING;
    record.OpcodeAddress = (UINT64)(UINTN)opcode;
    UI_OBJECT *entry = nullptr;
    status = gPopupEntryClass.Create(&entry);
    if (EFI_ERROR(status)) break;
    // Stored before the next step can fail, so that cleanup finds the entry.
    state.Entries[i] = (POPUP_ENTRY *)entry;
    entry->Class->Specific12(entry, (UINTN)Fields[i].Text);
    entry->Class->Specific11(entry, Fields[i].Hidden ? POPUP_ENTRY_PASSWORD : POPUP_ENTRY_PLAIN);
    status = entry->Class->Initialize(entry, &record);
    if (EFI_ERROR(status)) break;
    state.Entries[i]->Window.Frame = FALSE;
    state.Entries[i]->Window.Sectioned = 0;
    entry->Class->SetCallback(entry, nullptr, InputEntryCallback, &messages[i]);
    // The widest prompt and the longest field set one layout for all rows, which lines up the
    // opening brackets.
    UINT64 w = TextColumns(state.Entries[i]->Window.Title);
    if (w > promptWidth) promptWidth = w;
    if (Fields[i].MaxLength > maxLength) maxLength = Fields[i].MaxLength;
  }
  if (!EFI_ERROR(status)) {
    // For a 10-cell prompt and MaxLength 20 the width is 42 and the offset 16: the prompt starts
    // at 4, the brackets stand at 16 and 37 and the right border at 41, with three free cells at
    // either side. A title of 50 cells widens the frame to 58 and moves the offset by 8 to 24,
    // which keeps the fields centred.
    UINT64 width = maxLength + promptWidth + 12, offset = promptWidth + 6;
    UINT64 titleWidth = TextColumns(state.Frame->Title);
    if (titleWidth + 8 > width) {
      offset += (titleWidth + 8 - width) / 2;
      width = titleWidth + 8;
    }
    UINT64 height = (UINT64)FieldCount + 2;
    // The title box stands two rows above the frame.
    if (width + 2 > gScreenColumns || height + 2 + 2 > gScreenRows) {
      // Refused rather than left to PlacePopup, which would shrink the frame but not the fields.
      // Three fields give height 5 and need 9 rows.
      status = EFI_UNSUPPORTED;
    } else {
      state.Frame->Control.Width = (UINT16)width;
      state.Frame->Control.Height = (UINT16)height;
      state.PromptWidth = (UINT16)offset;
      shown = TRUE;
    }
  }
  if (shown) {
    BOOLEAN created = AcquireActionReader();
    // Entries are drawn through their class table, so swapping its Draw affects every POPUP_ENTRY
    // until it is put back below. gInputBox has to be set before the first draw.
    UI_DRAW entryDraw = gPopupEntryClass.Draw;
    gPopupEntryClass.Draw = DrawInputField;
    gInputBox = &state;
    gST->ConOut->EnableCursor(gST->ConOut, TRUE);
    gST->ConOut->SetAttribute(gST->ConOut, PopupAttribute(state.Frame));
    // Without a reader nothing can be typed: the box counts as cancelled.
    accepted = RunInputBox(&state, gActionReader);
    gInputBox = nullptr;
    gPopupEntryClass.Draw = entryDraw;
    gST->ConOut->EnableCursor(gST->ConOut, cursorVisible);
    ReleaseActionReader(created);
    if (accepted) {
      for (UINT16 i = 0; i < FieldCount; ++i) {
        UINTN length = TextLength(state.Entries[i]->EditText);
        if (length > Fields[i].MaxLength) length = Fields[i].MaxLength;
        memcpy(Fields[i].Text, state.Entries[i]->EditText, length * sizeof(CHAR16));
        Fields[i].Text[length] = 0;
      }
    }
  }
  // Entries restore the screen each saved; the last one destroyed saw the screen before the box.
  if (state.Entries != nullptr) {
    for (UINT16 i = FieldCount; i > 0; --i) UiDestroy(state.Entries[i - 1], 1);
    FreePool(state.Entries);
  }
  UiDestroy(frame, 1);
  if (fieldOpcodes != nullptr) FreePool(fieldOpcodes);
  if (messages != nullptr) FreePool(messages);
  if (callerTpl > TPL_APPLICATION) gBS->RaiseTPL(callerTpl);
  // A box that could not be shown returns its own error; EFI_ABORTED means that the user, or the
  // lack of a reader, ended it.
  if (shown && !accepted) return EFI_ABORTED;
  return status;
}

// ---- POST menu ------------------------------------------------------------------------------

typedef struct {
  POPUP_LIST *List;
  POST_MENU_ITEM *Items;    // the caller's array
  UINT16 Count;
  UINT16 *ListToCaller;     // caller's index of each list item
} POST_MENU_STATE;

// The list order: every item of a type other than 2 and 3 in order, then those of types 2 and 3.
static UINT16 BuildMenuOrder(POST_MENU_ITEM *Items, UINT16 Count, POST_MENU_ITEM *Ordered, UINT16 *ListToCaller) {
  // Keeping the late types at the end lets the shown items fill the list indexes from 0 without
  // gaps. Caller's items of the kinds normal, hidden, normal, hot-key-only give the map {0, 2, 1,
  // 3} and a result of 2.
  UINT16 n = 0, hidden = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (UINT16 i = 0; i < Count; ++i) {
      BOOLEAN late = Items[i].Type == POST_MENU_ITEM_HIDDEN || Items[i].Type == POST_MENU_ITEM_HOT_KEY_ONLY;
      if (late != (pass == 1)) continue;
      Ordered[n] = Items[i];
      ListToCaller[n++] = i;
      if (late) ++hidden;
    }
  }
  return hidden;
}

// Menu->Items points at a temporary array that is freed before the return, since the list keeps
// its own copy. Only the two counts in Menu may be read afterwards.
static EFI_STATUS SetMenuItems(POST_MENU_STATE *State, POST_MENU_DESCRIPTOR *Menu) {
  POST_MENU_ITEM *ordered = (POST_MENU_ITEM *)AllocateZeroPool(sizeof(POST_MENU_ITEM) * State->Count);
  if (ordered == nullptr) return EFI_OUT_OF_RESOURCES;
  Menu->HiddenCount = BuildMenuOrder(State->Items, State->Count, ordered, State->ListToCaller);
  Menu->Items = ordered;
  Menu->ItemCount = State->Count;
  UI_OBJECT *object = &State->List->Window.Control.Object;
  EFI_STATUS status = object->Class->Specific11(object, (UINTN)Menu);
  FreePool(ordered);
  return status;
}

static BOOLEAN MenuItemsDiffer(const POST_MENU_ITEM *A, const POST_MENU_ITEM *B) {
  return A->TextToken != B->TextToken || A->Type != B->Type || A->Callback != B->Callback ||
         A->HotKeyScanCode != B->HotKeyScanCode || A->HotKeyUnicodeChar != B->HotKeyUnicodeChar ||
         A->HotKeyShiftState != B->HotKeyShiftState;
}

// Descriptor of the running menu, kept so that SyncPostMenuItems can hand it to the list again
// with new items.
static POST_MENU_DESCRIPTOR gMenuDescriptor;

// Takes over what callbacks changed in the caller's items and moves off items the cursor skips.
static VOID SyncPostMenuItems(POST_MENU_STATE *State) {
  POPUP_LIST *list = State->List;
  BOOLEAN differ = FALSE;
  for (UINT16 i = 0; i < list->ItemCount && !differ; ++i) {
    for (UINT16 j = 0; j < State->Count; ++j) {
      // A callback hides an item by giving it this token. The type must change before the items
      // are ordered again, or the item would keep its place among the shown ones.
      if (State->Items[j].Type == POST_MENU_ITEM_NORMAL && State->Items[j].TextToken == POST_MENU_TOKEN_HIDE)
        State->Items[j].Type = POST_MENU_ITEM_HIDDEN;
    }
    differ = MenuItemsDiffer(&list->Items[i], &State->Items[State->ListToCaller[i]]);
  }
  if (differ) {
    UINT16 current = list->Current;
    SCREEN_BUFFER *saved = list->SavedScreen;
    // Setting the items again may take a new snapshot, now with the menu on it. The first snapshot
    // is put aside and then restored, so that the list still holds the screen from before the
    // menu.
    list->SavedScreen = nullptr;
    SetMenuItems(State, &gMenuDescriptor);
    if (list->SavedScreen != nullptr) FreePool(list->SavedScreen);
    list->SavedScreen = saved;
    // Puts the old screen back under the menu, because the rebuilt box may be smaller than the one
    // drawn.
    if (saved != nullptr) memcpy(gScreenBuffer->Attribute, saved->Attribute, sizeof saved->Attribute),
                          memcpy(gScreenBuffer->Character, saved->Character, sizeof saved->Character);
    UINT16 shown = (UINT16)(list->ItemCount - list->HiddenCount);
    list->Current = current < shown ? current : 0;
  }
  if (list->Current < list->ItemCount) {
    const POST_MENU_ITEM *item = &list->Items[list->Current];
    if (item->Type == POST_MENU_ITEM_DISABLED) {
      UI_OBJECT *object = &list->Window.Control.Object;
      // A made-up Down key lets the list's own input code move the highlight off a disabled item.
      ACTION_READER synthetic;
      memset(&synthetic, 0, sizeof synthetic);
      synthetic.Class = &gActionReaderClass;
      synthetic.Kind = ACTION_KEY;
      synthetic.Data.Key.ScanCode = SCAN_DOWN;
      object->Class->HandleInput(object, &synthetic);
    } else if ((item->Type == POST_MENU_ITEM_HIDDEN || item->Type == POST_MENU_ITEM_HOT_KEY_ONLY) &&
               item->Callback == nullptr) {
      // OnPostMenuItem can put Current on such an item; with no callback to run, it counts as the
      // choice and closes the menu.
      list->Done = 1;
    }
  }
}

static EFI_STATUS OnPostMenuItem(VOID *Context, UI_OBJECT *Sender, VOID *Message) {
  POST_MENU_STATE *state = (POST_MENU_STATE *)Context;
  if (state == nullptr || Message == nullptr) return EFI_SUCCESS;
  POPUP_LIST *list = state->List;
  UINT16 index = *(UINT16 *)Message;
  if (index >= list->ItemCount) return EFI_SUCCESS;
  // A copy, because the callback and the rebuild can replace list->Items while the item is still
  // needed below.
  POST_MENU_ITEM item = list->Items[index];
  if (item.Callback != nullptr) {
    POST_MENU_ITEM *saved = gPostMenuItems;
    // The callback gets the index in the caller's array, not the list's, and through a local, so
    // it cannot alter the map.
    UINT16 callerIndex = state->ListToCaller[index];
    item.Callback(item.CallbackContext, list, &callerIndex);
    gPostMenuItems = saved;
  } else {
    list->Current = index;
  }
  SyncPostMenuItems(state);
  // An item without a callback is a final choice; one with a callback does not by itself close the
  // menu.
  if (item.Callback == nullptr) list->Done = 1;
  return EFI_SUCCESS;
}

// Runs the menu until an item is chosen or the user leaves. On entry *Selection asks for the first
// highlight; once the loop has read an action it holds an index in Items. EFI_ABORTED stands for
// the escape action and for a matched hot-key-only item, and in the second case *Selection names
// that item.
EFI_STATUS TextPostMenu(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, EFI_STRING_ID HelpToken,
                        POST_MENU_ITEM *Items, UINT16 ItemCount, UINT16 *Selection) {
  if (Items == nullptr || Selection == nullptr || ItemCount == 0) return EFI_INVALID_PARAMETER;
  EFI_HII_HANDLE handle = HiiHandle != nullptr ? HiiHandle : POPUP_OWN_PACKAGE;
  POST_MENU_DESCRIPTOR descriptor;
  memset(&descriptor, 0, sizeof descriptor);
  descriptor.TitleToken = TitleToken;
  descriptor.HelpToken = HelpToken;
  descriptor.Record.HiiHandle = handle == POPUP_OWN_PACKAGE ? ~0ull : (UINT64)(UINTN)handle;
  descriptor.Record.Flags = CONTROL_FLAG_PARSED;
  for (UINT16 i = 0; i < ItemCount; ++i)
    if (Items[i].TextToken == POST_MENU_TOKEN_HIDE) Items[i].Type = POST_MENU_ITEM_HIDDEN;
  UINT16 shown = 0, selectable = 0;
  for (UINT16 i = 0; i < ItemCount; ++i) {
    // A separator or a disabled item counts as shown but not as selectable.
    if (Items[i].Type != POST_MENU_ITEM_HIDDEN && Items[i].Type != POST_MENU_ITEM_HOT_KEY_ONLY) ++shown;
    if (!IsPostMenuItemSkipped(&Items[i])) ++selectable;
  }
  // A menu that nothing can be highlighted in (every shown item disabled or a separator) is
  // not shown either: it has no first highlight and no item that Enter could choose.
  if (shown == 0 || selectable == 0) return EFI_UNSUPPORTED;

  POST_MENU_STATE state;
  memset(&state, 0, sizeof state);
  state.Items = Items;
  state.Count = ItemCount;
  state.ListToCaller = (UINT16 *)AllocateZeroPool(sizeof(UINT16) * ItemCount);
  if (state.ListToCaller == nullptr) return EFI_OUT_OF_RESOURCES;
  ACTION_READER *reader = nullptr;
  EFI_STATUS status = CreateActionReader(&reader);
  UI_OBJECT *object = nullptr;
  if (!EFI_ERROR(status)) status = gPopupListClass.Create(&object);
  // Saved because a menu may be opened from another menu's callback; both statics are restored on
  // the common way out.
  POST_MENU_DESCRIPTOR saveDescriptor = gMenuDescriptor;
  POST_MENU_ITEM *savedItems = gPostMenuItems;
  if (!EFI_ERROR(status)) {
    state.List = (POPUP_LIST *)object;
    gPostMenuItems = Items;
    gMenuDescriptor = descriptor;
    status = SetMenuItems(&state, &gMenuDescriptor);
  }
  if (!EFI_ERROR(status)) {
    POPUP_LIST *list = state.List;
    // The first highlight: the item at the selection index unless the cursor skips it.
    UINT16 first = 0;
    while (first < shown && IsPostMenuItemSkipped(&list->Items[first])) ++first;
    // The range check comes first, so a Selection past the shown items does not index the list.
    list->Current = (*Selection < shown && !IsPostMenuItemSkipped(&list->Items[*Selection])) ? *Selection : first;
    object->Class->SetCallback(object, &state, OnPostMenuItem, nullptr);
    object->Class->Draw(object);
    FlushScreen();
    BOOLEAN aborted = FALSE;
    while (!list->Done && !aborted) {
      reader->Class->ClearAction(reader);
      object->Class->Draw(object);
      FlushScreen();
      if (reader->Class->GetAction(reader) != EFI_SUCCESS) continue;
      *Selection = state.ListToCaller[list->Current];
      // Copied before HandleInput gets the reader, so the tests below use the key as it was read.
      KEY_INPUT_RECORD key = reader->Data.Key;
      BOOLEAN isKey = reader->Kind == ACTION_KEY;
      object->Class->HandleInput(object, reader);
      if (!isKey) continue;
      UINT32 action = MapKeyActionHook(&key);
      *Selection = state.ListToCaller[list->Current];
      // Searches the caller's array, so i can go to *Selection directly; if two items share a key,
      // the later one wins.
      for (UINT16 i = 0; i < ItemCount; ++i) {
        const POST_MENU_ITEM *item = &Items[i];
        if (item->Type == POST_MENU_ITEM_HOT_KEY_ONLY && item->HotKeyScanCode == key.ScanCode &&
            item->HotKeyUnicodeChar == key.UnicodeChar && IsShiftStateMatch(key.ShiftState, item->HotKeyShiftState)) {
          *Selection = i;
          aborted = TRUE;
        }
      }
      if (action == KEY_ACTION_SELECT) {
        // Choosing an item may have run a callback that changed the language or the text, so the
        // title is read again; the old one stays if that fails.
        CHAR16 *title = PopupGetString(list->Handle, TitleToken);
        if (title != nullptr) {
          FreePoolAndClear((VOID **)&list->Window.Title);
          list->Window.Title = title;
        }
        gPostMenuItems = Items;
        SyncPostMenuItems(&state);
      }
      if (action == KEY_ACTION_ESCAPE) aborted = TRUE;
    }
    if (aborted) status = EFI_ABORTED;
  }
  UiDestroy(object, 1);
  DestroyActionReader(&reader);
  FreePool(state.ListToCaller);
  gMenuDescriptor = saveDescriptor;
  gPostMenuItems = savedItems;
  MarkRowsChanged(0, gScreenRows - 1);
  FlushScreen();
  return status;
}

// ---- Version and banner lines ---------------------------------------------------------------

#define BUILD_YEAR 0x2019  // "2019" read as four hexadecimal digits by "%04x"

// The token's text in one language (pool, the caller frees), or null.
static CHAR16 *ReadOwnString(CONST CHAR8 *Language, EFI_STRING_ID Token) {
  UINTN size = 0;
  CHAR16 probe = 0;
  // A size of zero asks for the length: EFI_BUFFER_TOO_SMALL puts the needed bytes in size, and
  // another result is taken as no text in this language. The extra character allocated below
  // leaves room for a terminator.
  if (gHiiString->GetString(gHiiString, Language, gEngineHiiHandle, Token, &probe, &size, nullptr) !=
      EFI_BUFFER_TOO_SMALL)
    return nullptr;
  CHAR16 *text = (CHAR16 *)AllocateZeroPool(size + sizeof(CHAR16));
  if (text != nullptr && EFI_ERROR(gHiiString->GetString(gHiiString, Language, gEngineHiiHandle, Token, text, &size,
                                                         nullptr)))
    FreePoolAndClear((VOID **)&text);
  return text;
}

// For each language, reads the two lines, replaces their hex placeholders and writes them back to
// the same tokens, so a second call finds the filled text and not the template.
VOID UpdateVersionAndYearStrings() {
  if (gHiiString == nullptr || gEngineHiiHandle == nullptr) return;
  static CONST UINT64 kFallback[4] = {VERSION_FALLBACK_MAJOR, VERSION_FALLBACK_MINOR, VERSION_FALLBACK_BUILD,
                                      VERSION_FALLBACK_YEAR};
  static CONST UINT64 kYear[1] = {BUILD_YEAR};
  for (UINTN i = 0;; ++i) {
    CONST CHAR8 *language = PopupLanguageAt(POPUP_OWN_PACKAGE, i);
    if (language == nullptr) break;
    // PopupLanguageAt's result lasts until its next call, so the code is copied; at most 40
    // characters are kept.
    CHAR8 code[41];
    UINTN length = 0;
    while (language[length] != 0 && length < 40) code[length] = language[length], ++length;
    code[length] = 0;
    CHAR16 *format = ReadOwnString(code, STR_TOKEN_VERSION_LINE);
    // A language without a version line ends the whole pass, while one without a banner is just
    // passed over.
    if (format == nullptr) break;
    // The board's version numbers, or the fixed ones when the platform does not give them.
    CHAR16 *line = nullptr;
    if (EFI_ERROR(FormatVersionString(format, &line))) line = FormatHexPlaceholders(format, kFallback, 4);
    FreePool(format);
    if (line != nullptr) {
      gHiiString->SetString(gHiiString, gEngineHiiHandle, STR_TOKEN_VERSION_LINE, code, line, nullptr);
      FreePool(line);
    }
    CHAR16 *banner = ReadOwnString(code, STR_TOKEN_BANNER_LINE);
    if (banner == nullptr) continue;
    CHAR16 *filled = FormatHexPlaceholders(banner, kYear, 1);
    FreePool(banner);
    if (filled != nullptr) {
      gHiiString->SetString(gHiiString, gEngineHiiHandle, STR_TOKEN_BANNER_LINE, code, filled, nullptr);
      FreePool(filled);
    }
  }
}
