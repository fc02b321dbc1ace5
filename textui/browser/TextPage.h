// The page level of the text page browser: a page (UI_PAGE) shows one form of the setup data as
// six frames (UI_FRAME): title line, menu bar, main area, help, key legend and bottom line. A
// frame creates one control per control record through the control-type table, lays them out
// top-down, scrolls, keeps the focus and routes input; controls report back with a
// CONTROL_MESSAGE that the frame's handlers apply.
#pragma once

#include "engine/SetupData.h"
#include "platform/Ifr.h"
#include "textui/TextArea.h"
#include "platform/Protocol/KeyCodeInput.h"
#include "textui/UiObject.h"

#define FRAME_KIND_MAIN 0
#define FRAME_KIND_TITLE 1
// FRAME_KIND_HELP 2 (textui/TextArea.h)
#define FRAME_KIND_LEGEND 3
#define FRAME_KIND_MENU_BAR 4
#define FRAME_KIND_BOTTOM 5
#define FRAME_KIND_EMPTY 7

#define PAGE_FRAME_COUNT 6
#define FRAME_NO_FOCUS 0xFFFFFFFFu

#pragma pack(push, 1)
struct FRAME_LAYOUT_ENTRY {
  UINT32 Kind;
  UINT32 Flag;  // 1 in every row; a frame of flag 0 draws nothing
  UINT8 Width;
  UINT8 Height;
  UINT8 Top;
  UINT8 Left;
  UINT8 Foreground;
  UINT8 Background;
  UINT8 Reserved[6];
};
#pragma pack(pop)
static_assert(sizeof(FRAME_LAYOUT_ENTRY) == 20);

// Rows in layout order: title, menu bar, main, help, legend, bottom.
extern const FRAME_LAYOUT_ENTRY gFrameLayout100x31[PAGE_FRAME_COUNT];
extern const FRAME_LAYOUT_ENTRY gFrameLayout80x24[PAGE_FRAME_COUNT];

typedef struct {
  UINT16 Column;
  UINT16 Row;
} FRAME_POSITION;

struct UI_FRAME {
  UI_OBJECT Object;
  FRAME_LAYOUT_ENTRY Layout;
  UINT8 ColorPairs[3][2];     // {foreground, background}
  UINT16 PageIndex;
  UINT32 ControlCount;
  UINT32 SkippedCount;        // records without a class
  UINT32 FocusIndex;          // FRAME_NO_FOCUS: none
  UI_CONTROL **Controls;
  UINT32 Capacity;            // slots of Controls, Positions and Scratch
  CHAR16 *BlankLine;          // Width spaces; not on page 0
  UINT32 FirstVisible;
  UINT32 LastVisible;
  FRAME_POSITION *Positions;
  FRAME_POSITION *Scratch;
  BOOLEAN ScrollBar;          // the shown controls need more rows than the frame has
  EFI_IFR_SUBTITLE *TextOpcode;  // owned SUBTITLE of a text frame's area (its prompt is the text)
};

struct UI_PAGE {
  UI_OBJECT Object;
  PAGE_INFO Head;
  UINT32 FrameCount;
  UI_FRAME **Frames;          // layout order
  UINT32 KeyObjectCount;      // further key objects offered after the frames (none are made)
  UI_OBJECT **KeyObjects;
};

extern UI_CLASS gUiFrameClass;
extern UI_CLASS gUiPageClass;

// ---- Control-type table and messages ---------------------------------------------------------

typedef struct {
  UINT64 ControlType;
  UI_CLASS *Class;
  UINT64 CallbackFlag;
  UI_CALLBACK Callback;
  VOID *Message;
} CONTROL_TYPE_ENTRY;

// Ended by a row of type 0.
extern const CONTROL_TYPE_ENTRY gControlTypeTable[];
const CONTROL_TYPE_ENTRY *FindControlTypeEntry(UINT64 ControlType);

EFI_STATUS HandleGotoMessage(VOID *Frame, UI_OBJECT *Control, VOID *Message);
EFI_STATUS HandleMenuSelectMessage(VOID *Frame, UI_OBJECT *Control, VOID *Message);
EFI_STATUS HandleValueMessage(VOID *Frame, UI_OBJECT *Control, VOID *Message);
EFI_STATUS HandlePasswordMessage(VOID *Frame, UI_OBJECT *Control, VOID *Message);
// The callback of labels, reset buttons and action controls.
EFI_STATUS IgnoreControlMessage(VOID *Frame, UI_OBJECT *Control, VOID *Message);

// TRUE when the control's question names no variable store (its value belongs to its driver's
// callback, not to a variable of the cache).
BOOLEAN IsStorelessQuestion(const CONTROL_INFO *Record);

// ---- Frames ----------------------------------------------------------------------------------

// Fills a frame by its kind (the page record gives the main frame its controls).
EFI_STATUS BuildFrameLayout(UI_FRAME *Frame, PAGE_INFO *Page);
EFI_STATUS FrameAddControl(UI_OBJECT *Frame, VOID *Record);
VOID FrameLoadControls(UI_FRAME *Frame, PAGE_INFO *Page);
// Adds a control of Kind made from a static text record; State is its starting state byte.
EFI_STATUS FrameInsertControl(UI_FRAME *Frame, UINT64 Kind, VOID *TextRecord, UINT32 Index, UINT8 State);
// TRUE when the control at Index took the focus (it then is the frame's focused control).
BOOLEAN FrameFocusControl(UI_FRAME *Frame, UINT32 Index);
// Focuses the first control that takes the focus and shows the frame from its top.
VOID FrameFocusFirst(UI_FRAME *Frame);
EFI_STATUS FrameScrollUp(UI_FRAME *Frame);
EFI_STATUS FrameScrollDown(UI_FRAME *Frame);
// Recomputes the last visible control from the first (Last) or the first from the last.
VOID GetFrameVisibleRange(UI_FRAME *Frame, BOOLEAN Last);
// The focused control, or null.
UI_CONTROL *FrameFocusedControl(UI_FRAME *Frame);
// TRUE when the key is one of the 11 hot keys of the key-binding table.
BOOLEAN IsBoundHotKey(const KEY_INPUT_RECORD *Key);

// ---- Pages -----------------------------------------------------------------------------------

UI_FRAME *PageFrame(UI_PAGE *Page, UINT32 Kind);
// Gives the frame's subtitle text area a new text; nothing unless its first control is one.
VOID SetFrameTitleToken(UI_PAGE *Page, UINT32 Kind, EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token);
VOID UpdateHelpFrame(UI_PAGE *Page);
// TRUE when a frame's focused control is being edited.
BOOLEAN IsPageInEditMode(UI_PAGE *Page);

// Tokens of the system's package that the page frames show.
#define STR_TOKEN_EMPTY_HELP 75
#define STR_TOKEN_KEY_LEGEND 151
#define STR_TOKEN_VERSION_LINE 4
