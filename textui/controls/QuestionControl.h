// The question controls of the text page browser: one UI_CONTROL subclass per engine control
// type, created by a frame through the control-type table. This header holds their records and
// the rules they share: colour slots, the condition, focus, prompt drawing, pointer hits, locked
// questions, the refresh countdown and value messages.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"
#include "textui/ActionReader.h"
#include "textui/PopupStrings.h"
#include "textui/PopupWindow.h"
#include "textui/UiObject.h"

struct POPUP_LIST;

#define FOREGROUND_GREYED 0x08
// Draw's answer for a control drawn greyed.
#define DRAW_GREYED ((EFI_STATUS)3)

// The fifteen attribute bytes of HOOK_GET_CONTROL_COLORS, Slot[1] to Slot[15].
typedef struct {
  UINT8 Slot[16];
} CONTROL_COLORS;
VOID GetControlColorSlots(CONTROL_COLORS *Colors);

// ---- Records ---------------------------------------------------------------------------------

struct EDIT_BOX_CONTROL {
  UI_CONTROL Control;         // foreground slot 8, background slot 7
  CHAR16 *EditBuffer;         // MaxLength + 1 characters
  CHAR16 *BackupBuffer;       // the text from before the edit
  UINT16 ValueColumnOffset;
  UINT16 MaxLength;
  UINT16 VisibleLength;
  UINT8 PromptFocused;        // slot 10
  UINT8 PromptUnfocused;      // slot 11
  UINT8 ValueColor;           // slot 6
  UINT8 FocusedBackground;    // slot 12
  UINT8 EditColor;            // slot 13
  CHAR16 EchoChar;            // '*' for a PASSWORD opcode
};

#define NUMERIC_BASE_HEX 16
#define NUMERIC_BASE_UNSIGNED 10
#define NUMERIC_BASE_SIGNED 32

struct NUMERIC_CONTROL {
  EDIT_BOX_CONTROL EditBox;
  UINT8 DisplayBase;
  UINT64 Minimum;
  UINT64 Maximum;
  UINT64 Current;
  UINT64 Step;
  UINT8 RefreshCountdown;
};

// Date and time: three fields; the time keeps the value it shows.
struct DATE_CONTROL {
  UI_CONTROL Control;         // foreground slot 4, background slot 7
  EFI_TIME *Time;             // time control only
  UINT8 PromptFocused;        // slot 10
  UINT8 PromptUnfocused;      // slot 11
  UINT8 ValueColumnOffset;
  UINT8 FocusedField;         // 0 month/hour, 1 day/minute, 2 year/second
  UINT8 FieldColor;           // slot 6
  UINT8 FieldBackground;      // slot 5
  UINT8 ValueColor;           // slot 8
  UINT8 RefreshCountdown;
};
typedef DATE_CONTROL TIME_CONTROL;

typedef struct {
  EFI_STRING_ID Token;
  UINT64 Value;
} ONE_OF_OPTION;

struct ONE_OF_CONTROL {
  UI_CONTROL Control;         // background slot 1, foreground slot 2
  EFI_STRING_ID PromptToken;
  UINT8 PromptFocused;        // slot 10
  UINT8 PromptUnfocused;      // slot 11
  UINT16 ValueColumnOffset;
  UINT8 ValueFocused;         // slot 6
  UINT8 ValueBackgroundFocused;  // slot 5
  UINT8 ValueColor;           // slot 8
  POPUP_LIST *Popup;          // the open option popup
  UINT8 PopupClosed;
  UINT64 OptionHandle;        // where the option tokens are looked up
  UINT16 Current;
  UINT16 OptionCount;
  UINT8 Interactive;
  UINT16 CallbackQuestionId;
  ONE_OF_OPTION *Options;     // in the order shown (the stored order for an ordered list)
  UINT8 RefreshCountdown;
};
typedef ONE_OF_CONTROL ORDERED_LIST_CONTROL;

// Controls that own one text (freed by ControlDestroyWithText, zeroed first).
struct TEXT_OWNING_CONTROL {
  UI_CONTROL Control;
  CHAR16 *Text;
};

struct TEXT_CONTROL {
  UI_CONTROL Control;         // background slot 1, foreground always 8
  CHAR16 *Prompt;
  UINT16 ValueColumnOffset;
  CHAR16 *SecondText;
  UINT8 RefreshCountdown;
};

// Label, reset button and action control.
struct LABEL_CONTROL {
  UI_CONTROL Control;         // background slot 7, foreground slot 8
  CHAR16 *Text;
  UINT8 FocusedForeground;    // slot 6
  UINT8 FocusedBackground;    // slot 5
  UINT8 RefreshCountdown;     // action control only
};
typedef LABEL_CONTROL RESET_BUTTON_CONTROL;
typedef LABEL_CONTROL ACTION_CONTROL;

struct PAGE_LINK_CONTROL {
  UI_CONTROL Control;         // background slot 1, foreground slot 2
  UINT8 PromptFocused;        // slot 10
  UINT8 PromptUnfocused;      // slot 11
  UINT8 ValueColumnOffset;
  UINT8 DisplayKind;          // 0 for every link the browser creates
  UINT8 FocusedButtonForeground;  // slot 6
  UINT8 FocusedBackground;    // slot 5
  UINT8 Background;           // slot 7
  UINT8 RefreshCountdown;
};

typedef struct {
  UINT64 HiiHandle;
  UINT16 PageIndex;
  EFI_STRING_ID TitleToken;
} MENU_ENTRY;

struct MENU_BAR_CONTROL {
  UI_CONTROL Control;         // strip: foreground slot 14, background slot 15
  MENU_ENTRY *Entries;        // one per page at most
  UINT8 CurrentBackground;    // slot 3
  UINT8 CurrentForeground;    // slot 4
  UINT16 EntryCount;
  UINT16 CurrentEntry;
  UINT8 OnSubPage;
  UINT8 InnerWidth;
  UINT16 FirstShown;
  UINT16 PartsBefore;
  UINT16 PartCount;
  UINT16 EntriesShown;
  UINT16 EntryCapacity;
};

// The board's list of top-level forms for the menu bar (rows {form-set GUID, form id, HII
// handle or 0 for any}); filled by a board handler of HOOK_ADJUST_SETUP_ITEMS, empty otherwise.
typedef struct {
  EFI_GUID FormSetGuid;
  UINT16 FormId;
  UINT8 Reserved[6];
  UINT64 HiiHandle;
} TOP_LEVEL_FORM_ROW;
static_assert(sizeof(TOP_LEVEL_FORM_ROW) == 32);
typedef struct {
  BOOLEAN Installed;
  UINT32 Count;
  const TOP_LEVEL_FORM_ROW *Rows;
} TOP_LEVEL_FORM_LIST;
extern TOP_LEVEL_FORM_LIST gTopLevelFormList;

struct STRING_CONTROL {
  UI_CONTROL Control;         // background slot 7, foreground slot 8
  CHAR16 *Text;               // the question's text, read at every draw
  UINT8 FocusedForeground;    // slot 6
  UINT8 FocusedBackground;    // slot 5
  UINT8 ValueColumnOffset;
  UINT16 Length;              // storage width / 2, then the length of the last accepted text
  UINT16 VisibleLength;
  UINT8 PromptFocused;        // slot 10
  UINT8 PromptUnfocused;      // slot 11
  UINT8 RefreshCountdown;
};

struct PASSWORD_CONTROL {
  UI_CONTROL Control;         // background slot 7, foreground slot 8
  CHAR16 *Text;               // the password last set through this control (zeroed when replaced)
  UINT8 FocusedForeground;    // slot 6
  UINT8 FocusedBackground;    // slot 5
};

// ---- Classes ---------------------------------------------------------------------------------

extern UI_CLASS gEditBoxControlClass;
extern UI_CLASS gNumericControlClass;
extern UI_CLASS gDateControlClass;
extern UI_CLASS gTimeControlClass;
extern UI_CLASS gOneOfControlClass;
extern UI_CLASS gOrderedListControlClass;
extern UI_CLASS gTextControlClass;
extern UI_CLASS gLabelControlClass;
extern UI_CLASS gPageLinkControlClass;
extern UI_CLASS gMenuBarControlClass;
extern UI_CLASS gResetButtonControlClass;
extern UI_CLASS gActionControlClass;
extern UI_CLASS gStringControlClass;
extern UI_CLASS gPasswordControlClass;

// ---- Common rules ----------------------------------------------------------------------------

// Creation every question class shares: allocate when null, the parent's Create, own table.
EFI_STATUS CreateQuestionControl(UI_OBJECT **Object, UINTN Size, UI_CLASS *Parent, UI_CLASS *Own);
EFI_STATUS ControlDestroySimple(UI_OBJECT *Object, UINT8 Free);
EFI_STATUS ControlDestroyWithText(UI_OBJECT *Object, UINT8 Free);
EFI_STATUS ControlDestroyWithExtra(UI_OBJECT *Object, UINT8 Free);
EFI_STATUS ControlSetFocus(UI_OBJECT *Object, UINT8 Focus);

// The opcode of the record copy.
inline const UINT8 *ControlOpcode(const UI_CONTROL *Control) {
  return (const UINT8 *)(UINTN)Control->Record.OpcodeAddress;
}
inline EFI_HII_HANDLE ControlHandle(const UI_CONTROL *Control) {
  return (EFI_HII_HANDLE)(UINTN)Control->Record.HiiHandle;
}
inline BOOLEAN IsControlLocked(const UI_CONTROL *Control) {
  return (Control->Record.Flags & CONTROL_FLAG_LOCKED) != 0;
}
inline BOOLEAN IsControlInteractive(const UI_CONTROL *Control) {
  return (Control->Record.Flags & CONTROL_FLAG_INTERACTIVE) != 0;
}
inline UINT8 ControlRefreshPeriod(const UI_CONTROL *Control) {
  return (UINT8)((Control->Record.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
}
inline UINT8 ControlAttribute(const UI_CONTROL *Control) {
  return (UINT8)(Control->Foreground | Control->Background);
}
// Storage offset and width of the question (offset read for the control's own form set).
UINT16 ControlStorageOffset(const UI_CONTROL *Control);
UINT16 ControlStorageWidth(const UI_CONTROL *Control);

// The control's condition; TRUE for the results under which it is drawn (none and greyed).
UINTN ControlCondition(UI_CONTROL *Control);
inline BOOLEAN IsConditionShown(UINTN Condition) { return Condition == 0 || Condition == 3; }

// The prompt text of the opcode in the control's package, or null (token 0xFFFF, no text).
CHAR16 *GetControlPromptText(UI_CONTROL *Control);
// A text of the given token in the control's package, or null.
CHAR16 *GetControlString(UI_CONTROL *Control, EFI_STRING_ID Token);
// Draws Text from the control's column in Columns cells: cut on one row below a height of 2,
// else as a text block over the control's height.
VOID DrawControlPrompt(UI_CONTROL *Control, CONST CHAR16 *Text, UINT64 Columns, UINTN Attribute);
// Lines of Text word-wrapped to Width, at least 1 (1 for null).
UINT16 WrappedLineCount(CONST CHAR16 *Text, UINT64 Width);
// Cuts Text after the characters that fit in Keep columns and appends "..." (the buffer has
// room for three more characters).
VOID CutTextWithDots(CHAR16 *Text, UINT64 Keep);
// Draws Columns cells of spaces at (Column, Row).
VOID DrawBlanks(UINT64 Column, UINT64 Row, UINT64 Columns, UINTN Attribute);

// The key action of a key action (from a fresh copy of its key record).
UINT32 KeyActionOf(ACTION_READER *Reader);
// The pointer event of a mouse action, for the pointer mapping hook.
UINT32 MouseActionOf(ACTION_READER *Reader);
// TRUE when a mouse action lies inside the control's rectangle.
BOOLEAN IsPointerInControl(const UI_CONTROL *Control, ACTION_READER *Reader);
// TRUE for a mouse action that maps to select and lies inside the control.
BOOLEAN IsPointerSelection(const UI_CONTROL *Control, ACTION_READER *Reader);

// Rule 10: a timer action counts down (when neither the control nor its page is being edited);
// at the end the countdown is reloaded and the control re-read from storage. EFI_UNSUPPORTED
// before the end and for a period of 0.
EFI_STATUS ControlRefreshTick(UI_CONTROL *Control, UINT8 *Countdown);

// Rule 11: fills the cookie as a VALUE message (variable, storage offset, Width, Value), keeps
// the old value and calls the frame; an interactive question then runs its driver's callback and
// the control is looked up again. *Survivor: the control after the callback, null when it is
// gone.
VOID SendValueMessage(UI_CONTROL *Control, VOID *Value, UINT32 Width, UI_CONTROL **Survivor);
// The same with the driver callback's own terms (the one-of's callback question id).
VOID SendValueMessageAs(UI_CONTROL *Control, VOID *Value, UINT32 Width, BOOLEAN Interactive, UINT16 QuestionId,
                        UI_CONTROL **Survivor);
// After a driver callback of the control's question: the control found again, or null.
UI_CONTROL *RunDriverCallback(UI_CONTROL *Control, UINT16 QuestionId);
// Shows the "ERROR" box with the given message token (one Ok button).
VOID ShowControlError(EFI_STRING_ID MessageToken);

#define STR_TOKEN_ERROR 71
#define STR_TOKEN_WARNING 72
#define STR_TOKEN_INVALID_INPUT_RANGE 74
#define STR_TOKEN_INVALID_PASSWORD 20

// ---- Page lookups ----------------------------------------------------------------------------

EFI_STATUS GetPageRecord(UINT32 PageIndex, PAGE_INFO **Page);
BOOLEAN IsPageModal(UINT32 PageIndex);
// TRUE when an INCONSISTENT_IF of the page holds; shows nothing (CheckPageInconsistency shows
// the error text).
BOOLEAN IsPageInconsistent(UINT32 PageIndex);

// ---- Operations of the classes that other files call -----------------------------------------

// Numeric controls.
BOOLEAN IsValueOutOfRange(NUMERIC_CONTROL *Control, UINT64 *Value);
BOOLEAN IsValueInRange(NUMERIC_CONTROL *Control, UINT64 *Value);
VOID StepNumericValue(UINT64 *Value, NUMERIC_CONTROL *Control, UINT32 Action, BOOLEAN *Stepped);
VOID FormatNumericControlValue(NUMERIC_CONTROL *Control, UINT64 Value);
// Parses the edit text in the display base (stopping at the first other character); *Overflow
// when the number does not fit the question's width (signed for the signed base).
UINT64 ParseNumericText(CONST CHAR16 *Text, UINT8 Base, UINT16 Width, BOOLEAN *Overflow);
EFI_STATUS NumericControlRefreshInput(UI_OBJECT *Object, ACTION_READER *Reader);

// Date and time controls.
UINT8 GetDayOfWeek(const EFI_TIME *Time);
EFI_STATUS DateControlRefreshInput(UI_OBJECT *Object, ACTION_READER *Reader);
EFI_STATUS TimeControlRefreshInput(UI_OBJECT *Object, ACTION_READER *Reader);
extern CHAR16 gDateEditText[5];
extern CHAR16 gTimeEditText[3];

// One-of and ordered list.
VOID SyncOneOfValue(ONE_OF_CONTROL *Control);
VOID ReadOneOfValue(ONE_OF_CONTROL *Control);
VOID LoadOrderedListValues(ORDERED_LIST_CONTROL *Control);
EFI_STATUS MoveOrderedListEntry(ORDERED_LIST_CONTROL *Control, BOOLEAN Up);
// Rebuilds the option entries from the opcode (resized when the count changed).
EFI_STATUS RefreshOneOfOptions(ONE_OF_CONTROL *Control);
// "[text]" of an option (a pool copy; "[]" for an option without text).
CHAR16 *OptionBracketText(ONE_OF_CONTROL *Control, UINT16 Index);
VOID DrawOneOfPrompt(ONE_OF_CONTROL *Control, BOOLEAN Greyed);
UINT8 OneOfValueAttribute(ONE_OF_CONTROL *Control, BOOLEAN Greyed);
// Draws the open option popup instead of the control; FALSE when none is open.
BOOLEAN DrawOpenPopup(ONE_OF_CONTROL *Control);

// Menu bar.
EFI_STATUS MenuBarControlSetInnerWidth(UI_OBJECT *Object, UINTN Width);

// String and password.
EFI_STATUS AskStringText(UI_CONTROL *Control, EFI_STRING_ID PromptToken, CHAR16 **Text);
EFI_STATUS AskPasswordText(UI_CONTROL *Control, EFI_STRING_ID PromptToken, CHAR16 **Text);
BOOLEAN VerifyPassword(PASSWORD_CONTROL *Control, CONST CHAR16 *Typed);
EFI_STATUS RunPasswordDialog(PASSWORD_CONTROL *Control);
VOID UpperCaseLetters(CHAR16 *Text, UINTN Count);
