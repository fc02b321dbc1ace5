// The top of the text page browser: the application object (UI_APPLICATION) with its action
// reader, one page object per page of the setup data, the key bindings and click areas; the
// hot-key table that the graphical front end dispatches as well; the page history; and the
// screen-layout values that the text controls read.
//
// Setup is always shown by the graphical front end: nothing in the system creates the
// application, so gTextApplication stays null at run time (the engine's teardown destroys one
// when it exists). Only the hot-key table and InitScreenLayout are used outside the browser.
#pragma once

#include "platform/Protocol/KeyCodeInput.h"
#include "platform/Uefi.h"
#include "textui/UiObject.h"

struct UI_PAGE;
struct UI_FRAME;
struct KEY_BINDING;
struct CLICK_AREA;

struct UI_APPLICATION {
  UI_OBJECT Object;
  ACTION_READER *Reader;       // also gActionReader while the application lives
  UINT32 CurrentPage;
  UI_PAGE **Pages;             // an empty slot for a page without HII handle
  UINT32 PageCount;
  UINT32 KeyBindingCount;
  KEY_BINDING **KeyBindings;
  UINT32 ClickAreaCount;
  CLICK_AREA **ClickAreas;
  UINT8 Redraw;                // 1 after Create
  UINT8 Exit;                  // ends the browser loop
  UINT32 RedrawLevel;          // 1 after a menu-bar selection, 2 after a page jump
};

extern UI_CLASS gUiApplicationClass;
extern UI_APPLICATION *gTextApplication;   // null: none exists

// The class's Destroy, asked to free the object.
VOID DestroyTextApplication(UI_APPLICATION *Application);
// Clears the object's exit flag and keeps it (a nested POST flow still runs on it).
VOID ClearTextApplicationFlag(UI_APPLICATION *Application);
// The page object of the current page, or null.
UI_PAGE *CurrentTextPage();
// TRUE when a control of the current page is being edited (false without an application).
BOOLEAN IsCurrentPageInEditMode();
// One pass of the browser: draws the current page when needed, takes the next action and offers
// it to the page and then to the application, and flushes the screen. EFI_NOT_READY when no
// action came.
EFI_STATUS RunTextApplicationOnce(UI_APPLICATION *Application);

// ---- Key bindings (KEY_BINDING_ENTRY) --------------------------------------------------------

// Hot-key handlers belong to the graphical front end and take no arguments that they read.
typedef VOID (*KEY_BINDING_HANDLER)(VOID *Container, VOID *Binding, VOID *Message);

typedef struct {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftState;
  KEY_BINDING_HANDLER Handler;
  UINT64 Flag;
} KEY_BINDING_ENTRY;
static_assert(sizeof(KEY_BINDING_ENTRY) == 24);

#define KEY_BINDING_COUNT 11
extern const KEY_BINDING_ENTRY gKeyBindingTable[KEY_BINDING_COUNT];
// Runs, in row order, the handler of every row whose scan code and character equal the key's and
// whose shift state matches; it does not stop at the first match. The number of rows run.
UINTN DispatchKeyBindings(const KEY_BINDING_ENTRY *Table, UINTN Count, const KEY_INPUT_RECORD *Key);

struct KEY_BINDING {
  UI_OBJECT Object;            // callback: the row's handler; container: the application
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftState;
  UINT32 Flag;                 // copied from the row, not read
  KEY_BINDING_HANDLER Handler;
};
extern UI_CLASS gKeyBindingClass;

// ---- Click areas (CLICK_AREA_ENTRY) ----------------------------------------------------------

typedef VOID (*CLICK_AREA_HANDLER)(UI_APPLICATION *Application, CLICK_AREA *Area);

typedef struct {
  UINT32 Left, Top, Right, Bottom;   // inclusive, in text cells
  CLICK_AREA_HANDLER Handler;
  UINT64 Flag;
} CLICK_AREA_ENTRY;
static_assert(sizeof(CLICK_AREA_ENTRY) == 32);

#define CLICK_AREA_COUNT 7
extern const CLICK_AREA_ENTRY gClickAreaTable[CLICK_AREA_COUNT];

struct CLICK_AREA {
  UI_OBJECT Object;
  UINT32 Left, Top, Right, Bottom;
  UINT64 Flag;                 // copied from the row, not read
  CLICK_AREA_HANDLER Handler;
};
extern UI_CLASS gClickAreaClass;

VOID OnMainAreaClick(UI_APPLICATION *Application, CLICK_AREA *Area);
VOID OnKeyLegendClick(UI_APPLICATION *Application, CLICK_AREA *Area);
// Leaves the current page for the previous one (or the parent); on a top-level page, leaves setup
// without saving when the user confirms.
VOID GoBackOrExit(UI_APPLICATION *Application);

// ---- Page history ----------------------------------------------------------------------------

typedef struct {
  UINT64 HiiHandle;
  UINT32 FormId;
  UINT32 Reserved;
  UINT64 FromHiiHandle;        // 0: the entry has no previous page
  UINT32 FromFormId;
  UINT32 Reserved2;
} PAGE_HISTORY_ENTRY;
static_assert(sizeof(PAGE_HISTORY_ENTRY) == 32);

#define PAGE_HISTORY_GROWTH 20

EFI_STATUS RecordPageVisit(UINT32 FromPage, UINT32 ToPage);
EFI_STATUS GetPageHistory(UINT32 Page, UINT32 *PreviousPage, UINT32 *Position);
VOID ClearPageHistory();
// Entries recorded (for tests and diagnostics).
UINT32 PageHistoryCount();

// ---- Screen layout ---------------------------------------------------------------------------

struct FRAME_LAYOUT_ENTRY;
typedef struct {
  UINT16 ControlMargin;        // 2
  UINT16 ValueColumnOffset;    // 24 at 80 columns, 37 at 100 columns
  UINT16 Spare1;               // 2
  UINT16 Spare2;               // 27
  UINT8 BootMenuTemplateByte;  // 66 at 100 columns (the front end's boot-menu template)
  UINT16 WidthValue;           // 15 at 100 columns
  const FRAME_LAYOUT_ENTRY *FrameLayout;  // the six frames for the screen size
} TEXT_SCREEN_LAYOUT;
extern TEXT_SCREEN_LAYOUT gTextLayout;

// Selects the text mode (SelectTextMode) and sets the layout values for 80 or 100 columns.
VOID InitScreenLayout();

// The control of the current page's main frame with that handle, type and question id, or null.
UI_CONTROL *FindControlInCurrentPage(UINT64 HiiHandle, UINT16 ControlType, UINT16 QuestionId);
// TRUE when the stored value of a password control (its question's bytes in the variable cache)
// is not empty.
BOOLEAN IsPasswordControlSet(UI_CONTROL *Control);
