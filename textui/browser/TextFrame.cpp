// UI_FRAME: one rectangle of a page. It creates its controls through the control-type table,
// lays them out top-down, scrolls them, keeps the focus and routes input to them.
#include "engine/Conditions.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "post/HotKeys.h"
#include "post/KeyActions.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Manages the controls of one rectangle of a page, from creation to drawing and input.
// BuildFrameLayout fills a frame according to its kind, and FrameAddControl turns each record into
// a control object. FrameDraw measures the shown controls, decides on the scroll bar and places
// them between FirstVisible and LastVisible. Input goes to the focused control first; the main
// frame then uses leftover keys to move the focus or scroll. Focus, visible range, control heights
// and the scroll bar flag are shared by these steps, so the ranges computed during input build on
// the heights set by the last draw.
#define FRAME_SCROLL_BAR_ATTRIBUTE 0x71
#define FRAME_COLOR_FOREGROUND 0x01
#define FRAME_COLOR_BACKGROUND 0x70

// Width x height at left, top; foreground, background.
const FRAME_LAYOUT_ENTRY gFrameLayout100x31[PAGE_FRAME_COUNT] = {
    {FRAME_KIND_TITLE, 1, 100, 1, 0, 0, 0x0F, 0x10, {0}},
    {FRAME_KIND_MENU_BAR, 1, 100, 1, 1, 0, 0x07, 0x10, {0}},
    {FRAME_KIND_MAIN, 1, 64, 26, 3, 1, 0x01, 0x70, {0}},
    {FRAME_KIND_HELP, 1, 32, 11, 3, 67, 0x01, 0x70, {0}},
    {FRAME_KIND_LEGEND, 1, 32, 13, 16, 67, 0x01, 0x70, {0}},
    {FRAME_KIND_BOTTOM, 1, 100, 1, 30, 0, 0x07, 0x10, {0}},
};
// The main frame covers columns 1 to 51 and leaves column 52 free, because the scroll bar is drawn
// at Left + Width. A change to a frame here must be matched in gClickAreaTable, which holds its
// own coordinates.
const FRAME_LAYOUT_ENTRY gFrameLayout80x24[PAGE_FRAME_COUNT] = {
    {FRAME_KIND_TITLE, 1, 80, 1, 0, 0, 0x0F, 0x10, {0}},
    {FRAME_KIND_MENU_BAR, 1, 80, 1, 1, 0, 0x07, 0x10, {0}},
    {FRAME_KIND_MAIN, 1, 51, 20, 3, 1, 0x01, 0x70, {0}},
    {FRAME_KIND_HELP, 1, 25, 9, 3, 54, 0x01, 0x70, {0}},
    {FRAME_KIND_LEGEND, 1, 25, 9, 13, 54, 0x01, 0x70, {0}},
    {FRAME_KIND_BOTTOM, 1, 80, 1, 23, 0, 0x07, 0x10, {0}},
};

// The colour-scheme slots that take a frame's background while its controls are created.
static const UINT8 kFrameBackgroundSlots[] = {1, 3, 5, 7, 9, 15};

// ---- Class operations -------------------------------------------------------------------------

static EFI_STATUS FrameCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(UI_FRAME), &gUiObjectClass, &gUiFrameClass);
}

// Destroys the controls but keeps the arrays and their capacity, so the frame can be filled again,
// as FrameLoadControls does for the root page.
static VOID DestroyControls(UI_FRAME *Frame) {
  for (UINT32 i = 0; i < Frame->ControlCount; ++i) UiDestroy(Frame->Controls[i], 1);
  Frame->ControlCount = 0;
  Frame->FocusIndex = FRAME_NO_FOCUS;
  Frame->FirstVisible = Frame->LastVisible = 0;
}

static EFI_STATUS FrameDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  UI_FRAME *frame = (UI_FRAME *)Object;
  // The controls go first: their records hold the address of TextOpcode, and the loop needs the
  // Controls array.
  DestroyControls(frame);
  FreePoolAndClear((VOID **)&frame->Controls);
  FreePoolAndClear((VOID **)&frame->Positions);
  FreePoolAndClear((VOID **)&frame->Scratch);
  FreePoolAndClear((VOID **)&frame->BlankLine);
  FreePoolAndClear((VOID **)&frame->TextOpcode);
  return gUiObjectClass.Destroy(Object, Free);
}

// Data: the frame's FRAME_LAYOUT_ENTRY (PageIndex is set before).
static EFI_STATUS FrameInitialize(UI_OBJECT *Object, VOID *Data) {
  UI_FRAME *frame = (UI_FRAME *)Object;
  if (Data == nullptr) return EFI_INVALID_PARAMETER;
  memcpy(&frame->Layout, Data, sizeof frame->Layout);
  frame->FocusIndex = FRAME_NO_FOCUS;
  frame->FirstVisible = 0;
  // Pages other than the root get a line of blanks as wide as the frame, with the terminator
  // supplied by the zeroed pool. FrameDraw erases the frame with it and skips the erasing where it
  // is null.
  if (frame->PageIndex != 0) {
    frame->BlankLine = (CHAR16 *)AllocateZeroPool(((UINTN)frame->Layout.Width + 1) * sizeof(CHAR16));
    if (frame->BlankLine == nullptr) return EFI_OUT_OF_RESOURCES;
    for (UINT32 i = 0; i < frame->Layout.Width; ++i) frame->BlankLine[i] = L' ';
  }
  return EFI_SUCCESS;
}

// An index outside the controls stands for no focus and gives null.
UI_CONTROL *FrameFocusedControl(UI_FRAME *Frame) {
  if (Frame == nullptr || Frame->FocusIndex >= Frame->ControlCount) return nullptr;
  return Frame->Controls[Frame->FocusIndex];
}

static UINTN ConditionOf(UI_CONTROL *Control) { return EvaluateControlCondition(&Control->Record); }

// A height of 0 counts as one row, so each shown control uses up space in the layout.
static UINT16 RowsOf(UI_CONTROL *Control) { return Control->Height == 0 ? 1 : Control->Height; }

// Rows the frame gives its controls (two less while it shows a scroll bar).
static UINT32 UsableRows(UI_FRAME *Frame) {
  UINT32 rows = Frame->Layout.Height;
  // A frame of 20 rows gives its controls 18 while the bar is shown.
  if (Frame->ScrollBar && rows > 2) rows -= 2;
  return rows;
}

// Computes one end of the visible range from the other: with Last set, FirstVisible is fixed and
// LastVisible is found by walking down; otherwise the walk goes up from LastVisible. Hidden
// controls take no rows. With 18 usable rows, one-row controls and FirstVisible 0, LastVisible
// becomes 17.
VOID GetFrameVisibleRange(UI_FRAME *Frame, BOOLEAN Last) {
  if (Frame->ControlCount == 0) {
    Frame->FirstVisible = Frame->LastVisible = 0;
    return;
  }
  UINT32 rows = UsableRows(Frame), used = 0;
  if (Last) {
    if (Frame->FirstVisible >= Frame->ControlCount) Frame->FirstVisible = Frame->ControlCount - 1;
    UINT32 i = Frame->FirstVisible;
    Frame->LastVisible = i;
    for (; i < Frame->ControlCount; ++i) {
      if (!IsConditionShown(ConditionOf(Frame->Controls[i]))) continue;
      // The starting control is accepted even if it is taller than the frame; without this
      // exception it could not be shown at all.
      if (used + RowsOf(Frame->Controls[i]) > rows && i != Frame->FirstVisible) break;
      used += RowsOf(Frame->Controls[i]);
      Frame->LastVisible = i;
    }
  } else {
    if (Frame->LastVisible >= Frame->ControlCount) Frame->LastVisible = Frame->ControlCount - 1;
    UINT32 i = Frame->LastVisible;
    Frame->FirstVisible = i;
    // The signed counter lets the loop end after index 0; an unsigned one would wrap around.
    for (INT64 j = i; j >= 0; --j) {
      UI_CONTROL *control = Frame->Controls[j];
      if (!IsConditionShown(ConditionOf(control))) continue;
      if (used + RowsOf(control) > rows && (UINT32)j != Frame->LastVisible) break;
      used += RowsOf(control);
      Frame->FirstVisible = (UINT32)j;
    }
  }
}

// Creates the control for a record and appends it to the frame. The frame's count and arrays take
// the control at the very end, so a failure on the way adds nothing to the frame.
EFI_STATUS FrameAddControl(UI_OBJECT *Object, VOID *Record) {
  UI_FRAME *frame = (UI_FRAME *)Object;
  CONTROL_INFO *record = (CONTROL_INFO *)Record;
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  const CONTROL_TYPE_ENTRY *row = FindControlTypeEntry(record->ControlType);
  if (row == nullptr) {
    if (record->ControlType == 0) ++frame->SkippedCount;
    return EFI_UNSUPPORTED;
  }
  UINT32 count = frame->ControlCount;
  if (count == frame->Capacity) {
    // The arrays double, so a page of many controls is not copied once per control.
    UINT32 capacity = count < 8 ? 8 : count * 2;
    UI_CONTROL **controls = (UI_CONTROL **)AllocateZeroPool(capacity * sizeof(UI_CONTROL *));
    FRAME_POSITION *positions = (FRAME_POSITION *)AllocateZeroPool(capacity * sizeof(FRAME_POSITION));
    FRAME_POSITION *scratch = (FRAME_POSITION *)AllocateZeroPool(capacity * sizeof(FRAME_POSITION));
    // The three arrays must keep the same capacity. If one allocation fails, the new ones are
    // released and the frame goes on with its old arrays.
    if (controls == nullptr || positions == nullptr || scratch == nullptr) {
      FreePool(controls);
      FreePool(positions);
      FreePool(scratch);
      return EFI_OUT_OF_RESOURCES;
    }
    if (count != 0) {
      memcpy(controls, frame->Controls, count * sizeof(UI_CONTROL *));
      memcpy(positions, frame->Positions, count * sizeof(FRAME_POSITION));
    }
    FreePool(frame->Controls);
    FreePool(frame->Positions);
    FreePool(frame->Scratch);
    frame->Controls = controls;
    frame->Positions = positions;
    frame->Scratch = scratch;
    frame->Capacity = capacity;
  }
  UI_OBJECT *object = nullptr;
  EFI_STATUS status = row->Class->Create(&object);
  if (!EFI_ERROR(status)) {
    // The callback and message are connected before Initialize runs; changing this order changes
    // what the control's Initialize finds in its object.
    if (row->CallbackFlag) object->Class->SetCallback(object, frame, row->Callback, row->Message);
    status = object->Class->Initialize(object, record);
  }
  if (EFI_ERROR(status)) {
    UiDestroy(object, 1);
    return status;
  }
  UI_CONTROL *control = (UI_CONTROL *)object;
  UINT16 margin = gTextLayout.ControlMargin;
  // The menu bar spans the whole frame. Other controls lose the margin and two more columns: in
  // the 80 x 24 main frame that is 51 - 2 - 2 = 47. The comparison keeps a narrow frame from
  // wrapping below zero.
  if (record->ControlType == 14) {
    object->Class->SetSize(object, frame->Layout.Width, 1);
  } else {
    UINT16 width = frame->Layout.Width > margin + 2 ? (UINT16)(frame->Layout.Width - margin - 2) : 1;
    object->Class->SetSize(object, width, 1);
  }
  if (object->Class == &gTextAreaClass) ((TEXT_AREA_CONTROL *)object)->FrameKind = frame->Layout.Kind;
  // The row is provisional, one per control; FrameDraw replaces it once the real heights are
  // known.
  FRAME_POSITION at = {(UINT16)(frame->Layout.Left + margin), (UINT16)(frame->Layout.Top + count)};
  object->Class->SetPosition(object, at.Column, at.Row);
  frame->Controls[count] = control;
  frame->Positions[count] = at;
  frame->ControlCount = count + 1;
  // Every control starts one row high; the draw lays them out by their real heights.
  if (count - frame->FirstVisible < UsableRows(frame)) frame->LastVisible = count;
  return EFI_SUCCESS;
}

// Moves the focus to the control if it accepts. The new control is asked first, so a refusal
// leaves the old focus as it was. The view is not scrolled; callers that need the control visible
// must see to that.
BOOLEAN FrameFocusControl(UI_FRAME *Frame, UINT32 Index) {
  if (Index >= Frame->ControlCount) return FALSE;
  UI_CONTROL *control = Frame->Controls[Index];
  if (EFI_ERROR(control->Object.Class->SetFocus(&control->Object, 1))) return FALSE;
  UI_CONTROL *previous = FrameFocusedControl(Frame);
  // Refocusing the same control must not end by taking its focus away, hence the comparison.
  if (previous != nullptr && previous != control) previous->Object.Class->SetFocus(&previous->Object, 0);
  Frame->FocusIndex = Index;
  return TRUE;
}

// Focuses the first control that accepts and returns the view to the top. If none accepts, the
// focus index stays unchanged.
VOID FrameFocusFirst(UI_FRAME *Frame) {
  for (UINT32 i = 0; i < Frame->ControlCount; ++i)
    if (FrameFocusControl(Frame, i)) break;
  Frame->FirstVisible = 0;
  GetFrameVisibleRange(Frame, TRUE);
}

// Six lines of the root page, from the system's own texts.
static const EFI_STRING_ID kRootLabelTokens[] = {3, 40, 43, 48, 32, 37};
// Static because the controls' records keep the addresses of these opcodes after FrameLoadControls
// has returned. The root page's frames share them.
static EFI_IFR_SUBTITLE gRootLabelOpcodes[6];

// Appends a control that has no record in the setup data. A record is built around the given
// opcode, which must outlive the control because its address is kept.
EFI_STATUS FrameInsertControl(UI_FRAME *Frame, UINT64 Kind, VOID *TextRecord, UINT32 Index, UINT8 State) {
  CONTROL_INFO record;
  memset(&record, 0, sizeof record);
  record.HiiHandle = ~0ull;
  record.Flags = CONTROL_FLAG_PARSED;
  record.ControlType = (UINT16)Kind;
  record.PageIndex = Frame->PageIndex;
  record.DestinationPage = CONTROL_NO_DESTINATION;
  record.OpcodeAddress = (UINT64)(UINTN)TextRecord;
  EFI_STATUS status = FrameAddControl(&Frame->Object, &record);
  if (EFI_ERROR(status)) return status;
  // A nonzero State has an effect in FrameDraw: when such a control has the focus, it is drawn
  // alone.
  Frame->Controls[Frame->ControlCount - 1]->State = State;
  (void)Index;
  return EFI_SUCCESS;
}

// Creates the page's controls in record order and focuses the first one that accepts. Records that
// cannot become a control are skipped, so an index in the frame may differ from the index in the
// page.
VOID FrameLoadControls(UI_FRAME *Frame, PAGE_INFO *Page) {
  BOOLEAN focused = FALSE;
  for (UINT32 i = 0; i < Page->ControlCount; ++i) {
    CONTROL_INFO *record = ::GetPageControl(Page, i);
    if (record == nullptr || EFI_ERROR(FrameAddControl(&Frame->Object, record))) continue;
    if (!focused) focused = FrameFocusControl(Frame, Frame->ControlCount - 1);
  }
  if (Page->PageIndex != 0) return;
  // The root page shows its own six lines instead.
  DestroyControls(Frame);
  focused = FALSE;
  for (UINT32 i = 0; i < sizeof kRootLabelTokens / sizeof kRootLabelTokens[0]; ++i) {
    EFI_IFR_SUBTITLE *opcode = &gRootLabelOpcodes[i];
    opcode->Header.OpCode = EFI_IFR_SUBTITLE_OP;
    opcode->Header.LengthAndScope = sizeof(EFI_IFR_SUBTITLE);
    opcode->Statement.Prompt = kRootLabelTokens[i];
    opcode->Statement.Help = 0;
    // Type 2 selects the label class in gControlTypeTable. A line that cannot be added is left
    // out, and the rest still follow.
    if (EFI_ERROR(FrameInsertControl(Frame, 2, opcode, i, 0))) continue;
    if (!focused) focused = FrameFocusControl(Frame, Frame->ControlCount - 1);
  }
}

// The text area of a title, help, legend or bottom frame: a SUBTITLE of its own.
static EFI_STATUS AddTextArea(UI_FRAME *Frame, EFI_STRING_ID Token, UINT8 Justify) {
  // The opcode belongs to the frame and is freed in FrameDestroy, after the control that refers to
  // it.
  Frame->TextOpcode = (EFI_IFR_SUBTITLE *)AllocateZeroPool(sizeof(EFI_IFR_SUBTITLE) + 1);
  if (Frame->TextOpcode == nullptr) return EFI_OUT_OF_RESOURCES;
  Frame->TextOpcode->Header.OpCode = EFI_IFR_SUBTITLE_OP;
  Frame->TextOpcode->Header.LengthAndScope = sizeof(EFI_IFR_SUBTITLE);
  Frame->TextOpcode->Statement.Prompt = Token;
  CONTROL_INFO record;
  memset(&record, 0, sizeof record);
  record.HiiHandle = ~0ull;
  record.Flags = CONTROL_FLAG_PARSED;
  record.ControlType = CONTROL_TYPE_SUBTITLE;
  record.PageIndex = Frame->PageIndex;
  record.OpcodeAddress = (UINT64)(UINTN)Frame->TextOpcode;
  EFI_STATUS status = FrameAddControl(&Frame->Object, &record);
  if (EFI_ERROR(status)) return status;
  UI_OBJECT *area = &Frame->Controls[Frame->ControlCount - 1]->Object;
  UINT16 width = Frame->Layout.Width;
  if (Frame->Layout.Kind == FRAME_KIND_HELP && width > 1) --width;
  // FrameAddControl has placed the control with a margin and a height of one row; the text area
  // instead fills the frame from its corner, in the frame's own colours.
  area->Class->SetPosition(area, Frame->Layout.Left, Frame->Layout.Top);
  area->Class->SetSize(area, width, Frame->Layout.Height);
  area->Class->SetColors(area, Frame->Layout.Foreground, Frame->Layout.Background);
  area->Class->Specific11(area, Justify);
  // FrameDraw takes the column from Positions, so without this the first draw would move the area
  // back to the margin.
  Frame->Positions[Frame->ControlCount - 1] = {Frame->Layout.Left, Frame->Layout.Top};
  return EFI_SUCCESS;
}

// One record and one opcode serve the menu bars of the pages; the record is filled anew each time
// a bar is built.
static CONTROL_INFO gMenuBarRecord;
static EFI_IFR_SUBTITLE gMenuBarOpcode = {{EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE)}, {0, 0}, 0};

// Fills a new frame according to its kind. The global colour scheme is changed while the controls
// are created and restored before returning, also for an unknown kind, so the branches must not
// return early.
EFI_STATUS BuildFrameLayout(UI_FRAME *Frame, PAGE_INFO *Page) {
  UINT8 saved[COLOR_SCHEME_SLOTS];
  memcpy(saved, gColorScheme, sizeof saved);
  // The controls made now take the frame's background.
  for (UINT8 slot : kFrameBackgroundSlots) gColorScheme[slot - 1] = Frame->Layout.Background;
  EFI_STATUS status = EFI_SUCCESS;
  switch (Frame->Layout.Kind) {
    case FRAME_KIND_MAIN:
      FrameLoadControls(Frame, Page);
      break;
    case FRAME_KIND_TITLE:
      status = AddTextArea(Frame, APPLICATION_PAGE_TITLE_TOKEN, TEXT_ALIGN_CENTER);
      break;
    case FRAME_KIND_HELP:
      status = AddTextArea(Frame, STR_TOKEN_EMPTY_HELP, TEXT_ALIGN_LEFT);
      break;
    case FRAME_KIND_LEGEND:
      status = AddTextArea(Frame, STR_TOKEN_KEY_LEGEND, TEXT_ALIGN_LEFT);
      break;
    case FRAME_KIND_BOTTOM:
      status = AddTextArea(Frame, STR_TOKEN_VERSION_LINE, TEXT_ALIGN_CENTER);
      break;
    case FRAME_KIND_MENU_BAR:
      // These values must follow the loop above, which has already put the frame's background into
      // slots 3 and 15.
      gColorScheme[3 - 1] = FRAME_COLOR_BACKGROUND;
      gColorScheme[4 - 1] = FRAME_COLOR_FOREGROUND;
      gColorScheme[14 - 1] = 0x07;
      gColorScheme[15 - 1] = 0x10;
      memset(&gMenuBarRecord, 0, sizeof gMenuBarRecord);
      gMenuBarRecord.HiiHandle = ~0ull;
      gMenuBarRecord.Flags = CONTROL_FLAG_PARSED;
      gMenuBarRecord.ControlType = 14;
      gMenuBarRecord.PageIndex = Page->PageIndex;
      gMenuBarRecord.OpcodeAddress = (UINT64)(UINTN)&gMenuBarOpcode;
      status = FrameAddControl(&Frame->Object, &gMenuBarRecord);
      // The bar takes the keys of its frame.
      if (!EFI_ERROR(status)) FrameFocusControl(Frame, 0);
      break;
    case FRAME_KIND_EMPTY:
      break;
    default:
      status = EFI_INVALID_PARAMETER;
      break;
  }
  memcpy(gColorScheme, saved, sizeof saved);
  for (UINT32 i = 0; i < 3; ++i) {
    Frame->ColorPairs[i][0] = FRAME_COLOR_FOREGROUND;
    Frame->ColorPairs[i][1] = FRAME_COLOR_BACKGROUND;
  }
  return status;
}

// ---- Drawing ----------------------------------------------------------------------------------

static VOID DrawScrollBar(UI_FRAME *Frame, UINT32 RowsAbove, UINT32 RowsNeeded) {
  // The bar stands in the column just right of the frame, so the frame's own text is not
  // overwritten.
  UINT64 column = (UINT64)Frame->Layout.Left + Frame->Layout.Width;
  UINT32 top = Frame->Layout.Top, height = Frame->Layout.Height;
  // Below four rows there is no room for a thumb between the arrows, and zero needed rows would be
  // divided by below.
  if (height < 4 || RowsNeeded == 0) return;
  CHAR16 cell[2] = {0x25B2, 0};
  DrawString(column, top + 1, cell, FRAME_SCROLL_BAR_ATTRIBUTE);
  cell[0] = 0x25BC;
  DrawString(column, top + height - 1, cell, FRAME_SCROLL_BAR_ATTRIBUTE);
  // The thumb's share of the track follows the share of rows that fit. With height 20 and 40 rows
  // needed it is 18 * 19 / 40 = 8 rows long. With top 3 and 10 rows above, it starts at 3 + 10 *
  // 19 / 40 + 1 = 8, within a track from row 5 to row 21.
  UINT32 length = (height - 2) * (height - 1) / RowsNeeded;
  if (length == 0) length = 1;
  UINT32 start = top + RowsAbove * (height - 1) / RowsNeeded + 1;
  if (start < top + 2) start = top + 2;
  // Rounding can push the thumb past the lower arrow; it is then moved up so that it ends on the
  // last row of the track.
  if (start + length > top + height - 1) start = top + height - 1 > length ? top + height - 1 - length : top + 2;
  for (UINT32 row = top + 2; row < top + height - 1; ++row) {
    cell[0] = row >= start && row < start + length ? 0x2588 : 0x2591;
    DrawString(column, row, cell, FRAME_SCROLL_BAR_ATTRIBUTE);
  }
}

// Blanks the rows that DrawScrollBar writes, from the upper arrow at top + 1 to the lower one at
// the last row.
static VOID ClearScrollBar(UI_FRAME *Frame) {
  UINT64 column = (UINT64)Frame->Layout.Left + Frame->Layout.Width;
  for (UINT32 row = Frame->Layout.Top + 1; row < (UINT32)Frame->Layout.Top + Frame->Layout.Height; ++row)
    DrawString(column, row, u" ", FRAME_SCROLL_BAR_ATTRIBUTE);
}

static EFI_STATUS FrameDraw(UI_OBJECT *Object) {
  UI_FRAME *frame = (UI_FRAME *)Object;
  // A frame that is switched off or has no controls reports EFI_UNSUPPORTED and leaves the screen
  // alone.
  if (frame->Layout.Flag == 0 || frame->ControlCount == 0) return EFI_UNSUPPORTED;
  UI_CONTROL *focused = FrameFocusedControl(frame);
  // A focused control with a nonzero State is drawn by itself: the frame is neither erased nor
  // laid out again around it.
  if (focused != nullptr && focused->State) return focused->Object.Class->Draw(&focused->Object);
  BOOLEAN main = frame->Layout.Kind == FRAME_KIND_MAIN;
  BOOLEAN focusTaken = FALSE;
  // A condition may have hidden the focused control since the last draw. Its focus is removed
  // here, and a replacement is sought further down, once the visible range is known.
  if (focused != nullptr && !IsConditionShown(ConditionOf(focused))) {
    focused->Object.Class->SetFocus(&focused->Object, 0);
    if (frame->Layout.Kind != FRAME_KIND_HELP) frame->FocusIndex = FRAME_NO_FOCUS;
    focusTaken = TRUE;
  }
  for (UINT32 r = 0; frame->BlankLine != nullptr && r < frame->Layout.Height; ++r)
    DrawString(frame->Layout.Left, (UINT64)frame->Layout.Top + r, frame->BlankLine, frame->Layout.Background);

  // Heights of the shown controls, and whether they all fit.
  UINT16 margin = gTextLayout.ControlMargin;
  UINT32 needed = 0;
  for (UINT32 i = 0; i < frame->ControlCount; ++i) {
    UI_CONTROL *control = frame->Controls[i];
    if (!IsConditionShown(ConditionOf(control))) continue;
    // Heights are measured in the main frame alone; the other frames keep the size set when they
    // were built. A control that gives no usable height gets one row.
    if (main) {
      UINT16 lines = 1;
      if (EFI_ERROR(control->Object.Class->GetHeight(&control->Object, frame, &lines)) || lines == 0) lines = 1;
      UINT16 width = frame->Layout.Width > margin + 2 ? (UINT16)(frame->Layout.Width - margin - 2) : 1;
      control->Object.Class->SetSize(&control->Object, width, lines);
    }
    needed += RowsOf(control);
  }
  BOOLEAN hadScrollBar = frame->ScrollBar;
  // The full height decides, not UsableRows: 20 rows still fit a frame of 20, while 21 bring up
  // the bar and leave 18 rows for controls.
  frame->ScrollBar = main && needed > frame->Layout.Height;
  // When everything fits there is nothing to scroll, and an old offset would hide the first
  // controls.
  if (!frame->ScrollBar) frame->FirstVisible = 0;
  if (frame->FirstVisible >= frame->ControlCount) frame->FirstVisible = 0;

  // Top-down from the first visible control.
  UINT32 rows = UsableRows(frame), used = 0, above = 0;
  for (UINT32 i = 0; i < frame->FirstVisible; ++i)
    if (IsConditionShown(ConditionOf(frame->Controls[i]))) above += RowsOf(frame->Controls[i]);
  frame->LastVisible = frame->FirstVisible;
  for (UINT32 i = frame->FirstVisible; i < frame->ControlCount; ++i) {
    UI_CONTROL *control = frame->Controls[i];
    if (!IsConditionShown(ConditionOf(control))) continue;
    // As in GetFrameVisibleRange, the first control is placed even if it is too tall for the
    // frame.
    if (used + RowsOf(control) > rows && frame->ControlCount > 1 && i != frame->FirstVisible) break;
    control->Object.Class->SetPosition(&control->Object, frame->Positions[i].Column, (UINT16)(frame->Layout.Top + used));
    frame->Positions[i].Row = (UINT16)(frame->Layout.Top + used);
    used += RowsOf(control);
    frame->LastVisible = i;
  }
  if (focusTaken) {
    // Just the controls on the screen are tried, so replacing a lost focus does not scroll the
    // view.
    for (UINT32 i = frame->FirstVisible; i <= frame->LastVisible; ++i)
      if (FrameFocusControl(frame, i)) break;
  }
  // Drawing is a separate pass because the focus may have moved after the positions were set, and
  // the controls should be drawn with their final focus.
  for (UINT32 i = frame->FirstVisible; i <= frame->LastVisible && i < frame->ControlCount; ++i) {
    UI_CONTROL *control = frame->Controls[i];
    if (IsConditionShown(ConditionOf(control))) control->Object.Class->Draw(&control->Object);
  }
  if (frame->ScrollBar) DrawScrollBar(frame, above, needed);
  else if (hadScrollBar) ClearScrollBar(frame);
  MarkRowsChanged(frame->Layout.Top, (UINT64)frame->Layout.Top + frame->Layout.Height);
  return EFI_SUCCESS;
}

// ---- Input ------------------------------------------------------------------------------------

// The frame shows the control at Index.
static VOID ScrollTo(UI_FRAME *Frame, UINT32 Index) {
  // Going up, the control becomes the first visible one. Going down, it becomes the last: with
  // one-row controls 0 to 17 visible in 18 rows, index 18 gives LastVisible 18, and the walk back
  // gives FirstVisible 1.
  if (Index < Frame->FirstVisible) {
    Frame->FirstVisible = Index;
    GetFrameVisibleRange(Frame, TRUE);
  } else if (Index > Frame->LastVisible) {
    Frame->LastVisible = Index;
    GetFrameVisibleRange(Frame, FALSE);
    GetFrameVisibleRange(Frame, TRUE);
  }
}

// Tries the controls in the given direction, wrapping at the ends, until one accepts the focus.
// The count must not be zero, which FrameHandleInput has checked.
static EFI_STATUS MoveFocus(UI_FRAME *Frame, BOOLEAN Down) {
  UINT32 count = Frame->ControlCount;
  // Without a focus, the start is chosen so that the first step lands on control 0 going down and
  // on the last control going up.
  UINT32 start = Frame->FocusIndex < count ? Frame->FocusIndex : (Down ? count - 1 : 0);
  for (UINT32 step = 1; step <= count; ++step) {
    // Adding the count before subtracting keeps the value from going below zero: of 5 controls,
    // two steps up from 1 give (1 + 5 - 2) % 5 = 4.
    UINT32 index = Down ? (start + step) % count : (start + count - step % count) % count;
    if (index == Frame->FocusIndex) break;
    if (FrameFocusControl(Frame, index)) {
      ScrollTo(Frame, index);
      return EFI_SUCCESS;
    }
  }
  // No other control took the focus, but the present one keeps it, so the key counts as handled.
  // With no focus at all, the view returns to the top and the key is passed on.
  if (FrameFocusedControl(Frame) != nullptr) return EFI_SUCCESS;
  Frame->FirstVisible = 0;
  GetFrameVisibleRange(Frame, TRUE);
  return EFI_UNSUPPORTED;
}

// After a scroll the focus stays with a control that can be seen.
static VOID KeepFocusVisible(UI_FRAME *Frame) {
  // If the focus is already visible it stays. If no visible control accepts it, it remains with
  // the control that has scrolled away.
  if (Frame->FocusIndex >= Frame->FirstVisible && Frame->FocusIndex <= Frame->LastVisible) return;
  for (UINT32 i = Frame->FirstVisible; i <= Frame->LastVisible && i < Frame->ControlCount; ++i)
    if (FrameFocusControl(Frame, i)) return;
}

// The next page begins with the control after the last visible one. At the end nothing moves, yet
// the key counts as handled.
EFI_STATUS FrameScrollDown(UI_FRAME *Frame) {
  if (Frame->LastVisible + 1 >= Frame->ControlCount) return EFI_SUCCESS;
  Frame->FirstVisible = Frame->LastVisible + 1;
  GetFrameVisibleRange(Frame, TRUE);
  KeepFocusVisible(Frame);
  return EFI_SUCCESS;
}

EFI_STATUS FrameScrollUp(UI_FRAME *Frame) {
  if (Frame->FirstVisible == 0) return EFI_SUCCESS;
  Frame->LastVisible = Frame->FirstVisible - 1;
  // The first call finds the start of the page above, the second fills the frame downward from
  // there. With one-row controls, 18 rows and FirstVisible 3, LastVisible becomes 2 and
  // FirstVisible 0; the second call then extends LastVisible to 17 if there are that many
  // controls.
  GetFrameVisibleRange(Frame, FALSE);
  GetFrameVisibleRange(Frame, TRUE);
  KeepFocusVisible(Frame);
  return EFI_SUCCESS;
}

// Tells whether a key has a row in the hot-key table, even one whose handler does nothing.
BOOLEAN IsBoundHotKey(const KEY_INPUT_RECORD *Key) {
  for (const KEY_BINDING_ENTRY &row : gKeyBindingTable)
    if (row.ScanCode == Key->ScanCode && row.UnicodeChar == Key->UnicodeChar && IsShiftStateMatch(Key->ShiftState, row.ShiftState))
      return TRUE;
  return FALSE;
}

static EFI_STATUS FrameHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  UI_FRAME *frame = (UI_FRAME *)Object;
  if (frame->ControlCount == 0) return EFI_UNSUPPORTED;
  // A timer tick goes to every control, focused or not, and counts as handled if at least one of
  // them used it.
  if (Reader->Kind == ACTION_TIMER) {
    BOOLEAN any = FALSE;
    for (UINT32 i = 0; i < frame->ControlCount; ++i) {
      UI_OBJECT *control = &frame->Controls[i]->Object;
      if (!EFI_ERROR(control->Class->HandleInput(control, Reader))) any = TRUE;
    }
    return any ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  UI_CONTROL *focused = FrameFocusedControl(frame);
  if (focused != nullptr && (Reader->Kind == ACTION_KEY || Reader->Kind == ACTION_MOUSE)) {
    EFI_STATUS status = focused->Object.Class->HandleInput(&focused->Object, Reader);
    // An error other than EFI_UNSUPPORTED also ends the handling here, so the frame does not act
    // on a key that the control tried and failed to process.
    if (status != EFI_UNSUPPORTED) return status;
  }
  // Only the main frame moves its focus and scrolls; the others pass the rest on.
  if (Reader->Kind != ACTION_KEY || frame->Layout.Kind != FRAME_KIND_MAIN) return EFI_UNSUPPORTED;
  KEY_INPUT_RECORD key = Reader->Data.Key;
  UINT32 action = MapKeyActionHook(&key);
  // Keys that mean something, as a navigation action or as a hot key, are held back while the page
  // is inconsistent. Returning success with the action cleared keeps the application's bindings
  // from running too.
  if ((action != KEY_ACTION_NONE || IsBoundHotKey(&key)) && CheckPageInconsistency(frame->PageIndex)) {
    // The page must be corrected before anything else happens on it.
    Reader->Class->ClearAction(Reader);
    return EFI_SUCCESS;
  }
  switch (action) {
    case KEY_ACTION_UP: return MoveFocus(frame, FALSE);
    case KEY_ACTION_DOWN: return MoveFocus(frame, TRUE);
    case KEY_ACTION_PAGE_UP: return FrameScrollUp(frame);
    case KEY_ACTION_PAGE_DOWN: return FrameScrollDown(frame);
    case KEY_ACTION_HOME:
      // At most as many pages as there are controls.
      for (UINT32 n = 0; n < frame->ControlCount && frame->FirstVisible != 0; ++n) FrameScrollUp(frame);
      return EFI_SUCCESS;
    case KEY_ACTION_END:
      // The loop ends when the last control comes into view, and the count limits the number of
      // steps.
      for (UINT32 n = 0; n < frame->ControlCount && frame->LastVisible + 1 < frame->ControlCount; ++n)
        FrameScrollDown(frame);
      return EFI_SUCCESS;
    // Keys without a scroll or focus action are handed back, which lets the application try its
    // hot keys.
    default: return EFI_UNSUPPORTED;
  }
}

// AddChild is FrameAddControl, so a frame's children are controls made from CONTROL_INFO records.
// Position and size come from the layout entry, hence the unsupported setters.
UI_CLASS gUiFrameClass = {
    .Create = FrameCreate,
    .Destroy = FrameDestroy,
    .Initialize = FrameInitialize,
    .Draw = FrameDraw,
    .HandleInput = FrameHandleInput,
    .SetCallback = ForwardObjectSetCallback,
    .AddChild = FrameAddControl,
    .SetPosition = MethodUnsupported,
    .SetSize = MethodUnsupported,
    .SetColors = MethodUnsupported,
    .GetHeight = MethodUnsupported,
    .Specific11 = MethodUnsupported,
    .Specific12 = MethodUnsupported,
};
