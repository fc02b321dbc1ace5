// The popup classes: POPUP_WINDOW (a centred box with a title and text sections) and the three
// classes built on it, POPUP_ENTRY, MESSAGE_BOX and POPUP_LIST.
#pragma once

#include "platform/Ifr.h"
#include "platform/Protocol/PostServices.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextArea.h"
#include "textui/UiObject.h"

struct POPUP_WINDOW {
  UI_CONTROL Control;
  CHAR16 *Title;        // owned
  BOOLEAN Initialised;
  BOOLEAN Frame;
  UINT16 Sectioned;     // 1: title box, body box and text lines (input box); POPUP_LIST: list mode
  CHAR16 *Body;         // owned; lines separated by LF, CR LF or CR
  VOID *Extra1;         // owned buffers of derived classes
  VOID *Extra2;
  BOOLEAN Shadow;
};

extern UI_CLASS gPopupWindowClass;

// The window's drawing attribute.
inline UINT8 PopupAttribute(const POPUP_WINDOW *Window) {
  return (UINT8)(Window->Control.Foreground | Window->Control.Background);
}
// Replaces an owned text with a copy of Text (null clears it).
EFI_STATUS PopupSetOwnedText(CHAR16 **Field, CONST CHAR16 *Text);
// Draws " text " centred on Row of the popup, cut with "..." when wider than the popup.
VOID DrawPopupText(POPUP_WINDOW *Popup, CONST CHAR16 *Text, UINT64 Row);
// Width in cells of a text (0 for null).
UINT64 TextColumns(CONST CHAR16 *Text);
// Number of lines of a text split at LF, CR LF or CR (0 for null or empty).
UINT64 CountTextLines(CONST CHAR16 *Text);

// ---- MESSAGE_BOX ---------------------------------------------------------------------------

#define MSGBOX_STYLE_NONE 0
#define MSGBOX_STYLE_OK 1
#define MSGBOX_STYLE_OK_CANCEL 2
#define MSGBOX_STYLE_YES_NO 3
#define MSGBOX_STYLE_CUSTOM 4
#define MSGBOX_STYLE_PROGRESS 5
#define MSGBOX_MAX_CUSTOM_BUTTONS 4
#define MSGBOX_MAX_WIDTH 45

#define STR_TOKEN_OK 56
#define STR_TOKEN_CANCEL 57
#define STR_TOKEN_YES 58
#define STR_TOKEN_NO 59

// The text record a message box is initialised from (also the engine's static message table
// and the front end's dialog record).
typedef struct {
  UINT16 Reserved0;
  EFI_STRING_ID TitleToken;   // offset 2
  UINT32 Reserved1;
  UINT64 HiiHandle;           // offset 8; all ones: the system's own package
  EFI_STRING_ID MessageToken; // offset 16
  UINT8 Reserved2[6];
} CMessageRecord;
static_assert(sizeof(CMessageRecord) == 24);

struct MESSAGE_BOX {
  POPUP_WINDOW Window;
  SCREEN_BUFFER *SavedScreen;
  TEXT_AREA_CONTROL *Body;
  EFI_IFR_SUBTITLE *BodyOpcode;  // owned synthetic opcode of the body
  UINT8 BoxType;                 // low nibble buttons, high nibble justification
  UINT8 LabelWidth[2];
  CHAR16 *Footer;                // owned, except a progress box's (kept by reference)
  BOOLEAN FooterByReference;
  UINT32 ColorSelector;
  EFI_STRING_ID *ButtonTokens;   // owned
  UINT16 ButtonCount;
  UINT8 CurrentButton;
  UINT64 Progress;               // percent
};

extern UI_CLASS gMessageBoxClass;

// Box attribute of a colour selector.
UINT8 MessageBoxAttribute(UINT32 ColorSelector);
// A 64-byte control record that carries a CMessageRecord (own package, active).
VOID BuildMessageControlRecord(CONTROL_INFO *Record, CMessageRecord *Message);
// Creates, initialises and styles a box, waits for the choice and destroys it. Needs
// gActionReader. The chosen button; 255 when Initialize fails; Create's status with its low byte
// set to 0xFF when Create fails.
UINT8 RunMessageBox(CMessageRecord *Message, UINT8 Style);
UINT8 WaitMessageBoxChoice(MESSAGE_BOX *Box);
// A message box without buttons, drawn from the record and left on the screen: *Box until the
// caller destroys it. The Create failure gives 1, as the information box's does.
EFI_STATUS OpenMessagePopup(CMessageRecord *Text, MESSAGE_BOX **Box);
EFI_STATUS OnMessageBoxChoice(VOID *Container, UI_OBJECT *Box, VOID *Message);
VOID DrawMessageBoxButtons(MESSAGE_BOX *Box);
// A label cut to at most 10 columns (pool copy).
CHAR16 *FitButtonLabel(CONST CHAR16 *Label, UINTN Columns);
EFI_STATUS MsgBoxSetColorSelector(MESSAGE_BOX *Box, UINT32 Selector);

// ---- POPUP_ENTRY ---------------------------------------------------------------------------

#define POPUP_ENTRY_PLAIN 0
#define POPUP_ENTRY_PASSWORD 1
#define POPUP_ENTRY_UNDO_FLAG 0x01  // in UI_CONTROL.State

struct POPUP_ENTRY {
  POPUP_WINDOW Window;
  SCREEN_BUFFER *SavedScreen;
  UINT8 EditMode;
  UINT8 Spare;
  UINT16 LinesShown;
  CHAR16 *BlankLine;  // Width - 2 spaces
  UINT16 MaxLength;
  CHAR16 *EditText;   // MaxLength + 1 characters
  CHAR16 *UndoText;   // what ESC restores
  CHAR16 EchoChar;    // '*' in password mode
};

extern UI_CLASS gPopupEntryClass;
// Where the cursor belongs after the last draw (read by the entry loops).
extern UINT16 gEntryCursorColumn;
extern UINT16 gEntryCursorRow;

// ---- POPUP_LIST ----------------------------------------------------------------------------

// Menu descriptor given to SetItems.
typedef struct {
  EFI_STRING_ID TitleToken;
  UINT16 ItemCount;
  POST_MENU_ITEM *Items;
  EFI_STRING_ID HelpToken;
  CONTROL_INFO Record;
  UINT16 HiddenCount;
} POST_MENU_DESCRIPTOR;

struct POPUP_LIST {
  POPUP_WINDOW Window;
  SCREEN_BUFFER *SavedScreen;
  EFI_HII_HANDLE Handle;
  UINT16 Current;
  UINT16 FirstVisible;
  UINT16 LastVisible;
  EFI_STRING_ID *OptionTokens;  // owned (one-of options)
  POST_MENU_ITEM *Items;        // owned copy
  UINT16 ItemCount;
  UINT16 Done;
  UINT16 HiddenCount;           // items of types 2 and 3, at the end
  BOOLEAN ScrollBar;
  CHAR16 *HelpText;             // owned
};

extern UI_CLASS gPopupListClass;
// An item that the cursor skips: a separator or a disabled, hidden or hot-key-only item.
BOOLEAN IsPostMenuItemSkipped(const POST_MENU_ITEM *Item);
