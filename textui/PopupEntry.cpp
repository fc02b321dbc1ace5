/*
 * Edits one string or password in a framed box. Initialize reads the prompt and maximum length
 * from the question's opcode, moves a text stored earlier by SetText into a buffer of MaxLength +
 * 1 characters, saves the screen and sets the size. Keys then change EditText at its end, and the
 * box is redrawn through the class table. SELECT and ESC report through the callback, ESC after
 * putting the undo copy back, and Destroy restores the saved screen.
 */
#include "engine/Globals.h"
#include "textui/ActionReader.h"
#include "textui/PopupHooks.h"
#include "textui/PopupStrings.h"
#include "textui/PopupWindow.h"
#include "textui/TextDraw.h"

// Screen position reached when the text has been drawn, written anew by each PopupEntryDraw.
UINT16 gEntryCursorColumn = 0;
UINT16 gEntryCursorRow = 0;

// Compared with EfiKey, not ScanCode, so that pressing a lock key is not answered as an invalid
// key.
#define EFI_KEY_CAPS_LOCK 31
#define EFI_KEY_NUM_LOCK 85
#define EFI_KEY_SCROLL_LOCK 103

// The memory is allocated at the size of POPUP_ENTRY before the window class works on it. The
// class pointer goes in after the base Create, so that later calls through it reach the entry's
// methods.
static EFI_STATUS PopupEntryCreate(UI_OBJECT **Object) {
  EFI_STATUS status = UiAllocateObject(Object, sizeof(POPUP_ENTRY));
  if (EFI_ERROR(status)) return status;
  status = gPopupWindowClass.Create(Object);
  if (EFI_ERROR(status)) return status;
  (*Object)->Class = &gPopupEntryClass;
  return EFI_SUCCESS;
}

static VOID ZeroText(CHAR16 *Text, UINTN Characters) {
  if (Text != nullptr) memset(Text, 0, Characters * sizeof(CHAR16));
}

// The screen is put back whatever Free says, and SavedScreen is cleared so that a second call does
// not restore it again. The buffers go only when Free is set, and the base Destroy comes last,
// once the entry's own fields are done with.
static EFI_STATUS PopupEntryDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  POPUP_ENTRY *entry = (POPUP_ENTRY *)Object;
  if (entry->SavedScreen != nullptr) {
    RestoreScreen(entry->SavedScreen);
    entry->SavedScreen = nullptr;
  }
  if (Free) {
    // A password's text must not stay in freed pool, nor the undo copy of it.
    if (entry->EditMode == POPUP_ENTRY_PASSWORD) {
      ZeroText(entry->EditText, (UINTN)entry->MaxLength + 1);
      ZeroText(entry->UndoText, (UINTN)entry->MaxLength + 1);
    }
    FreePoolAndClear((VOID **)&entry->EditText);
    FreePoolAndClear((VOID **)&entry->UndoText);
    FreePoolAndClear((VOID **)&entry->BlankLine);
  }
  return gPopupWindowClass.Destroy(Object, Free);
}

// Prompt token and maximum length of a STRING or PASSWORD opcode.
static VOID ReadEntryOpcode(const CONTROL_INFO *Record, EFI_STRING_ID *Prompt, UINT16 *Max) {
  // The header is read first because the opcode decides which structure it belongs to. Another
  // opcode leaves both results at 0, which gives a box without a title that takes no characters.
  const EFI_IFR_OP_HEADER *header = (const EFI_IFR_OP_HEADER *)(UINTN)Record->OpcodeAddress;
  *Prompt = 0;
  *Max = 0;
  if (header->OpCode == EFI_IFR_STRING_OP) {
    const EFI_IFR_STRING *opcode = (const EFI_IFR_STRING *)header;
    *Prompt = opcode->Question.Header.Prompt;
    *Max = opcode->MaxSize;
  } else if (header->OpCode == EFI_IFR_PASSWORD_OP) {
    const EFI_IFR_PASSWORD *opcode = (const EFI_IFR_PASSWORD *)header;
    *Prompt = opcode->Question.Header.Prompt;
    *Max = opcode->MaxSize;
  }
}

// Keeps BlankLine in step with the width: a width of 24 gives 22 blanks, the inside between the
// frame columns, and a terminator. A width of 2 or less gives an empty string.
static EFI_STATUS PopupEntrySetSize(UI_OBJECT *Object, UINT16 Width, UINT16 Height) {
  POPUP_ENTRY *entry = (POPUP_ENTRY *)Object;
  gUiControlClass.SetSize(Object, Width, Height);
  FreePoolAndClear((VOID **)&entry->BlankLine);
  UINT16 blank = Width > 2 ? (UINT16)(Width - 2) : 0;
  entry->BlankLine = (CHAR16 *)AllocateZeroPool(((UINTN)blank + 1) * sizeof(CHAR16));
  if (entry->BlankLine == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINT16 i = 0; i < blank; ++i) entry->BlankLine[i] = L' ';
  return EFI_SUCCESS;
}

static EFI_STATUS PopupEntryInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gPopupWindowClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  POPUP_ENTRY *entry = (POPUP_ENTRY *)Object;
  POPUP_WINDOW *window = &entry->Window;
  UI_CONTROL *control = &window->Control;
  UINT8 background = 0, foreground = 0;
  GetControlColorsHook(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &background, &foreground, nullptr, nullptr);
  // Foreground sits in bits 0 to 3 and background in bits 4 to 6, as in a UEFI text attribute.
  control->Foreground = foreground & 0x0F;
  control->Background = background & 0x70;
  window->Frame = TRUE;
  window->Shadow = TRUE;

  EFI_STRING_ID prompt = 0;
  UINT16 max = 0;
  ReadEntryOpcode(&control->Record, &prompt, &max);
  FreePoolAndClear((VOID **)&window->Title);
  window->Title = PopupGetString((EFI_HII_HANDLE)(UINTN)control->Record.HiiHandle, prompt);
  entry->MaxLength = max;

  UINT64 columns = gScreenColumns > 10 ? gScreenColumns - 10 : gScreenColumns;
  // The longer of prompt and maximum text decides the width. With 80 screen columns, a maximum of
  // 100 and a short prompt, 104 exceeds the limit of 70, so (104 + 69) / 70 - 1 adds one row and
  // the width becomes 70. Further down, 100 / 70 + 3 adds 4 more, for a height of 5.
  UINT64 width = TextColumns(window->Title);
  if (width < max) width = max;
  width += 4;
  UINT64 height = 0;
  if (width > columns) {
    height += (width + columns - 1) / columns - 1;
    width = columns;
  }
  // The edit text keeps what SetText stored, cut to the maximum.
  CHAR16 *text = (CHAR16 *)AllocateZeroPool(((UINTN)max + 1) * sizeof(CHAR16));
  if (text == nullptr) return EFI_OUT_OF_RESOURCES;
  if (entry->EditText != nullptr) {
    UINTN length = TextLength(entry->EditText);
    if (length > max) length = max;
    memcpy(text, entry->EditText, length * sizeof(CHAR16));
    FreePool(entry->EditText);
  }
  entry->EditText = text;
  // Has to be taken before the box is drawn, so that Destroy can bring back what was beneath.
  entry->SavedScreen = SaveScreen();
  // PopupEntrySetText takes the presence of both buffers as the sign that EditText has its full
  // size.
  entry->UndoText = (CHAR16 *)AllocateZeroPool(((UINTN)max + 1) * sizeof(CHAR16));
  if (entry->UndoText == nullptr) return EFI_OUT_OF_RESOURCES;
  height += max / width + 3;
  return Object->Class->SetSize(Object, (UINT16)width, (UINT16)height);
}

static EFI_STATUS PopupEntryDraw(UI_OBJECT *Object) {
  POPUP_ENTRY *entry = (POPUP_ENTRY *)Object;
  UI_CONTROL *control = &entry->Window.Control;
  gPopupWindowClass.Draw(Object);
  UINT8 attribute = PopupAttribute(&entry->Window);
  UINT16 width = control->Width > 2 ? (UINT16)(control->Width - 2) : 1;
  UINT16 first = (UINT16)(control->Height - entry->MaxLength / control->Width - 2);
  for (UINT16 r = first; r + 2 < control->Height + 0 && entry->BlankLine; ++r)
    DrawString(control->Column + 1, control->Row + r, entry->BlankLine, attribute);
  UINTN length = TextLength(entry->EditText);
  UINT16 row = first, column = 0;
  CHAR16 cell[2] = {0, 0};
  for (UINTN i = 0; i < length && row + 2 < control->Height; ++i) {
    // EchoChar masks a password; 0 means that the text itself is drawn.
    cell[0] = entry->EchoChar ? entry->EchoChar : entry->EditText[i];
    DrawString(control->Column + 1 + column, control->Row + row, cell, attribute);
    if (++column >= width) {
      column = 0;
      ++row;
    }
  }
  gEntryCursorColumn = (UINT16)(control->Column + 1 + column);
  gEntryCursorRow = (UINT16)(control->Row + row);
  MarkRowsChanged(control->Row, control->Row + control->Height);
  return EFI_SUCCESS;
}

// Must be called before the text is changed. The flag keeps later keystrokes from overwriting the
// copy: with "abc", typing d and e and then pressing ESC gives "abc" again, not "abcd".
static VOID SaveUndo(POPUP_ENTRY *Entry) {
  UI_CONTROL *control = &Entry->Window.Control;
  if (control->State & POPUP_ENTRY_UNDO_FLAG) return;
  memcpy(Entry->UndoText, Entry->EditText, ((UINTN)Entry->MaxLength + 1) * sizeof(CHAR16));
  control->State |= POPUP_ENTRY_UNDO_FLAG;
}

// The message is built in the object's own Message storage and Value points at EditText itself, so
// a receiver that keeps the text must copy it. A null message means cancelled, but an object
// without Message storage passes null for SELECT too.
static VOID ReportValue(POPUP_ENTRY *Entry, BOOLEAN Null) {
  UI_OBJECT *object = &Entry->Window.Control.Object;
  if (object->Callback == nullptr) return;
  CONTROL_MESSAGE_VALUE *message = (CONTROL_MESSAGE_VALUE *)object->Message;
  if (message != nullptr) {
    message->Head.Kind = CONTROL_MSG_VALUE;
    message->Head.Size = sizeof(CONTROL_MESSAGE_VALUE);
    message->VariableIndex = Entry->Window.Control.Record.VariableIndex;
    message->Width = Entry->MaxLength;
    message->Value = Entry->EditText;
  }
  object->Callback(object->Container, object, Null ? nullptr : message);
}

static EFI_STATUS PopupEntryHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  POPUP_ENTRY *entry = (POPUP_ENTRY *)Object;
  UI_CONTROL *control = &entry->Window.Control;
  if (Reader->Kind == ACTION_MOUSE) {
    // A click outside the box closes it like ESC; nothing else of the pointer is handled here.
    return EFI_UNSUPPORTED;
  }
  if (Reader->Kind != ACTION_KEY || entry->EditText == nullptr) return EFI_UNSUPPORTED;
  KEY_INPUT_RECORD *key = &Reader->Data.Key;
  UINTN length = TextLength(entry->EditText);
  switch (MapKeyActionHook(key)) {
    // Editing happens at the end of the text, so these keys have nothing to move, yet they count
    // as handled.
    case KEY_ACTION_LEFT: case KEY_ACTION_RIGHT: case KEY_ACTION_UP: case KEY_ACTION_DOWN: case KEY_ACTION_NEXT:
      break;
    case KEY_ACTION_SELECT:
      ReportValue(entry, FALSE);
      // The edited text is now the accepted one; the next change makes a new undo copy.
      control->State &= ~POPUP_ENTRY_UNDO_FLAG;
      break;
    case KEY_ACTION_ESCAPE:
      if (control->State & POPUP_ENTRY_UNDO_FLAG)
        memcpy(entry->EditText, entry->UndoText, ((UINTN)entry->MaxLength + 1) * sizeof(CHAR16));
      ReportValue(entry, TRUE);
      control->State &= ~POPUP_ENTRY_UNDO_FLAG;
      break;
    case KEY_ACTION_BACKSPACE:
      if (length > 0) {
        SaveUndo(entry);
        entry->EditText[length - 1] = 0;
      }
      break;
    default: {
      CHAR16 c = key->UnicodeChar;
      // A password takes ASCII 0x20 to 0x7E; other text takes every character but null and
      // carriage return.
      BOOLEAN printable = c >= 0x20 && c <= 0x7E;
      BOOLEAN accepted = entry->EditMode == POPUP_ENTRY_PASSWORD ? printable : (c != 0 && c != L'\r');
      // With a MaxLength of 8, the eighth character goes to index 7 and the terminator to index 8,
      // the last place in the buffer. A ninth character is refused.
      if (accepted && length < entry->MaxLength) {
        SaveUndo(entry);
        entry->EditText[length] = c;
        entry->EditText[length + 1] = 0;
      } else if ((key->ScanCode == 0 && c == 0) || key->EfiKey == EFI_KEY_CAPS_LOCK ||
                 key->EfiKey == EFI_KEY_NUM_LOCK || key->EfiKey == EFI_KEY_SCROLL_LOCK) {
        // Lock keys and empty records say nothing.
      } else {
        InvokeInvalidKeyHook();
      }
      break;
    }
  }
  // The object is used after the callback has returned, so a callback must not free it.
  Object->Class->Draw(Object);
  return EFI_SUCCESS;
}

static EFI_STATUS PopupEntrySetPosition(UI_OBJECT *Object, UINT16 Column, UINT16 Row) {
  return gUiControlClass.SetPosition(Object, Column, Row);
}

static EFI_STATUS PopupEntrySetEditMode(UI_OBJECT *Object, UINTN Mode) {
  POPUP_ENTRY *entry = (POPUP_ENTRY *)Object;
  entry->EditMode = (UINT8)Mode;
  entry->EchoChar = Mode == POPUP_ENTRY_PASSWORD ? L'*' : 0;
  return EFI_SUCCESS;
}

static EFI_STATUS PopupEntrySetText(UI_OBJECT *Object, UINTN Text) {
  POPUP_ENTRY *entry = (POPUP_ENTRY *)Object;
  CONST CHAR16 *text = Text != 0 ? (CONST CHAR16 *)Text : u"";
  UINTN length = TextLength(text);
  if (entry->EditText != nullptr && entry->UndoText != nullptr) {
    // Initialised: the buffer holds MaxLength + 1 characters.
    if (length > entry->MaxLength) length = entry->MaxLength;
    // Clearing the whole buffer supplies the terminator and removes the tail of a longer old text.
    memset(entry->EditText, 0, ((UINTN)entry->MaxLength + 1) * sizeof(CHAR16));
    memcpy(entry->EditText, text, length * sizeof(CHAR16));
    return EFI_SUCCESS;
  }
  FreePoolAndClear((VOID **)&entry->EditText);
  // MaxLength is not known before Initialize, so the buffer fits this text for now and Initialize
  // cuts it later.
  entry->EditText = (CHAR16 *)AllocateZeroPool((length + 1) * sizeof(CHAR16));
  if (entry->EditText == nullptr) return EFI_OUT_OF_RESOURCES;
  memcpy(entry->EditText, text, length * sizeof(CHAR16));
  return EFI_SUCCESS;
}

UI_CLASS gPopupEntryClass = {
    PopupEntryCreate,   PopupEntryDestroy, PopupEntryInitialize,  PopupEntryDraw,     PopupEntryHandleInput,
    ForwardSetCallback, PopupSetFocus,     PopupEntrySetPosition, PopupEntrySetSize,  ForwardSetColors,
    MethodUnsupported,  PopupEntrySetEditMode, PopupEntrySetText,
};
