/*
 * Shows a word-wrapped block of text whose string is fetched again from its opcode for each draw
 * or height query, so only geometry, colours, alignment and scroll state persist between calls.
 * Callers reach the functions through the class table at the end, and creation, set-up and
 * destruction build on gUiControlClass. SetSize prepares the row of spaces with which Draw wipes
 * earlier text, so it belongs before the first draw. Keys change ScrollOffset and redraw at once,
 * while Draw sets that offset back to zero unless a help area has more lines than it can show.
 */
#include "textui/TextArea.h"

#include "engine/Conditions.h"
#include "engine/Globals.h"
#include "platform/Ifr.h"
#include "textui/ActionReader.h"
#include "textui/PopupHooks.h"
#include "textui/PopupStrings.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"

// Null when the record carries no opcode. Otherwise the caller owns the string and frees it, as
// Draw and GetHeight do.
CHAR16 *TextAreaGetText(TEXT_AREA_CONTROL *Area) {
  const CONTROL_INFO &record = Area->Control.Record;
  if (record.OpcodeAddress == 0) return nullptr;
  const EFI_IFR_SUBTITLE *opcode = (const EFI_IFR_SUBTITLE *)(UINTN)record.OpcodeAddress;
  return PopupGetString((EFI_HII_HANDLE)(UINTN)record.HiiHandle, opcode->Statement.Prompt);
}

static EFI_STATUS TextAreaCreate(UI_OBJECT **Object) {
  // Allocated here at the full derived size, because the base Create receives only the pointer.
  // The class pointer is set after the base Create so that this table is the one left in place.
  EFI_STATUS status = UiAllocateObject(Object, sizeof(TEXT_AREA_CONTROL));
  if (EFI_ERROR(status)) return status;
  status = gUiControlClass.Create(Object);
  if (EFI_ERROR(status)) return status;
  (*Object)->Class = &gTextAreaClass;
  return EFI_SUCCESS;
}

static EFI_STATUS TextAreaDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  TEXT_AREA_CONTROL *area = (TEXT_AREA_CONTROL *)Object;
  // Must precede the base Destroy, which may free the object that holds this pointer.
  FreePoolAndClear((VOID **)&area->BlankLine);
  return gUiControlClass.Destroy(Object, Free);
}

static EFI_STATUS TextAreaInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gUiControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  TEXT_AREA_CONTROL *area = (TEXT_AREA_CONTROL *)Object;
  UINT8 background = 0, foreground = 0;
  GetControlColorsHook(&background, &foreground, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Keeps the three background bits only: 0x1F would become 0x10.
  area->Control.Background = background & 0x70;
  area->Control.Foreground = 0;  // draws with the background alone until SetColors
  area->Justify = 1;
  area->ScrollOffset = 0;
  // The refresh interval sits in a bit field of the record's flags; zero turns the periodic
  // refresh off in HandleInput.
  area->RefreshCountdown = (UINT8)((area->Control.Record.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
  return EFI_SUCCESS;
}

static EFI_STATUS TextAreaDraw(UI_OBJECT *Object) {
  TEXT_AREA_CONTROL *area = (TEXT_AREA_CONTROL *)Object;
  UI_CONTROL *control = &area->Control;
  // A subtitle of a form follows its condition; the areas of boxes and frames have none.
  UINTN condition = control->Record.ConditionAddress != 0 ? EvaluateControlCondition(&control->Record) : CONDITION_NONE;
  // Grayed text is still drawn, in another colour; any other condition leaves the screen
  // untouched.
  if (condition != CONDITION_NONE && condition != CONDITION_GRAYED) return EFI_UNSUPPORTED;
  CHAR16 *text = TextAreaGetText(area);
  // An empty string gets the same status as an absent one, but it is still an allocation that has
  // to be freed.
  if (text == nullptr || text[0] == 0) {
    if (text != nullptr) FreePool(text);
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 foreground = condition == CONDITION_GRAYED ? 0x08 : control->Foreground;
  UINT8 attribute = (UINT8)(foreground | control->Background);
  // Blanks the whole rectangle first, so that shorter new text leaves nothing of the old behind.
  // BlankLine is null until SetSize has succeeded.
  if (area->BlankLine != nullptr) {
    for (UINT16 r = 0; r < control->Height; ++r) DrawString(control->Column, control->Row + r, area->BlankLine, attribute);
  }
  UINT64 lines = 0;
  CHAR16 *wrapped = WrapText(text, control->Width, &lines);
  FreePool(text);
  if (wrapped == nullptr) return EFI_OUT_OF_RESOURCES;
  BOOLEAN scrolled = area->FrameKind == FRAME_KIND_HELP && lines > control->Height;
  if (!scrolled) area->ScrollOffset = 0;
  UINT64 skip = scrolled ? area->ScrollOffset : 0;
  UINT64 row = 0, index = 0;
  // index counts every wrapped line and row only the drawn ones. Each line is terminated in place,
  // and the saved character then tells whether another line follows.
  for (CHAR16 *line = wrapped; *line != 0 && row < control->Height; ++index) {
    CHAR16 *end = line;
    while (*end != 0 && *end != L'\n') ++end;
    CHAR16 saved = *end;
    *end = 0;
    if (index >= skip) {
      DrawAlignedText(control->Column, control->Column + control->Width, control->Row + row, area->Justify, line,
                      attribute);
      ++row;
    }
    *end = saved;
    line = saved ? end + 1 : end;
  }
  area->LinesShown = (UINT16)row;
  FreePool(wrapped);
  MarkRowsChanged(control->Row, control->Row + control->Height);
  if (scrolled) FlushScreen();
  return EFI_SUCCESS;
}

static EFI_STATUS TextAreaHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  TEXT_AREA_CONTROL *area = (TEXT_AREA_CONTROL *)Object;
  if (Reader->Kind == ACTION_TIMER) {
    // An interval of 3 falls to 1 on the second timer action, which reloads it and returns
    // EFI_SUCCESS; intervals of 1 and 2 do so on every timer action.
    if (area->RefreshCountdown != 0) {
      --area->RefreshCountdown;
      if (area->RefreshCountdown <= 1) {
        area->RefreshCountdown =
            (UINT8)((area->Control.Record.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
        return EFI_SUCCESS;
      }
    }
    return EFI_UNSUPPORTED;
  }
  if (Reader->Kind == ACTION_KEY) {
    // Scrolling also ends in EFI_UNSUPPORTED, so the status does not tell the caller that the key
    // had an effect.
    UINT32 action = MapKeyActionHook(&Reader->Data.Key);
    if (action == KEY_ACTION_KEY_K && area->ScrollOffset > 0) {
      --area->ScrollOffset;
      TextAreaDraw(Object);
    } else if (action == KEY_ACTION_KEY_M) {
      ++area->ScrollOffset;
      TextAreaDraw(Object);
    }
  }
  return EFI_UNSUPPORTED;
}

static EFI_STATUS TextAreaSetSize(UI_OBJECT *Object, UINT16 Width, UINT16 Height) {
  TEXT_AREA_CONTROL *area = (TEXT_AREA_CONTROL *)Object;
  gUiControlClass.SetSize(Object, Width, Height);
  // The old row has the old width. Clearing the pointer means a failed allocation below leaves
  // null, which Draw checks for.
  FreePoolAndClear((VOID **)&area->BlankLine);
  area->BlankLine = (CHAR16 *)AllocateZeroPool(((UINTN)Width + 1) * sizeof(CHAR16));
  if (area->BlankLine == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINT16 i = 0; i < Width; ++i) area->BlankLine[i] = L' ';
  return EFI_SUCCESS;
}

// Wraps the text just to count its lines and draws nothing.
static EFI_STATUS TextAreaGetHeight(UI_OBJECT *Object, VOID *Frame, UINT16 *Lines) {
  TEXT_AREA_CONTROL *area = (TEXT_AREA_CONTROL *)Object;
  CHAR16 *text = TextAreaGetText(area);
  if (text == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT64 width = area->Control.Width;
  if (Frame != nullptr) {
    // In a frame: its width less the control margin and 2.
    UINT64 frameWidth = ((UI_FRAME *)Frame)->Layout.Width, margin = gTextLayout.ControlMargin;
    // A frame 30 wide with a margin of 2 gives 26. The comparison keeps the unsigned subtraction
    // from wrapping, and narrow frames fall back to one cell.
    width = frameWidth > margin + 2 ? frameWidth - margin - 2 : 1;
  }
  UINT64 lines = 0;
  CHAR16 *wrapped = WrapText(text, width, &lines);
  FreePool(text);
  if (wrapped == nullptr) return EFI_OUT_OF_RESOURCES;
  FreePool(wrapped);
  if (Lines != nullptr) *Lines = (UINT16)lines;
  return EFI_SUCCESS;
}

static EFI_STATUS TextAreaSetJustify(UI_OBJECT *Object, UINTN Justify) {
  if (Justify > 2) return EFI_INVALID_PARAMETER;
  ((TEXT_AREA_CONTROL *)Object)->Justify = (UINT8)Justify;
  return EFI_SUCCESS;
}

// The entries are positional and must keep the order of the members of UI_CLASS.
UI_CLASS gTextAreaClass = {
    TextAreaCreate,     TextAreaDestroy, TextAreaInitialize, TextAreaDraw,       TextAreaHandleInput,
    MethodUnsupported,  MethodUnsupported, ForwardSetPosition, TextAreaSetSize, ForwardSetColors,
    TextAreaGetHeight,  TextAreaSetJustify, MethodUnsupported,
};
