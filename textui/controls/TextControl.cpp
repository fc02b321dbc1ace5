// TEXT_CONTROL: a TEXT statement, its prompt and its second text side by side; both are read
// again at every draw, so texts a driver changes show at once.
#include "engine/Conditions.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Slot 11's argument: the two texts (either may be null: kept as it is).
typedef struct {
  CONST CHAR16 *Prompt;
  CONST CHAR16 *SecondText;
} TEXT_CONTROL_TEXTS;

// Stores copies, so the caller keeps ownership of the argument's texts. Each copy is made before
// the old text is freed: a failed allocation leaves that text as it was, though a prompt replaced
// just before stays replaced.
static EFI_STATUS TextControlSetTexts(UI_OBJECT *Object, UINTN Argument) {
  TEXT_CONTROL *control = (TEXT_CONTROL *)Object;
  const TEXT_CONTROL_TEXTS *texts = (const TEXT_CONTROL_TEXTS *)Argument;
  if (texts == nullptr) return EFI_INVALID_PARAMETER;
  if (texts->Prompt != nullptr) {
    CHAR16 *copy = DuplicateString(texts->Prompt);
    if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
    FreePool(control->Prompt);
    control->Prompt = copy;
  }
  if (texts->SecondText != nullptr) {
    CHAR16 *copy = DuplicateString(texts->SecondText);
    if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
    FreePool(control->SecondText);
    control->SecondText = copy;
  }
  return EFI_SUCCESS;
}

// Reads both texts again; a statement without a second text (token 0) shows its prompt alone.
static EFI_STATUS ReadTexts(TEXT_CONTROL *Control) {
  const UINT8 *op = ControlOpcode(&Control->Control);
  // Offsets into the TEXT opcode: the prompt token follows the two-byte header, the help token
  // stands at 4 and the second text's token at 6.
  EFI_STRING_ID promptToken = IfrU16(op, 2), secondToken = IfrU16(op, 6);
  CHAR16 *prompt = GetControlString(&Control->Control, promptToken);
  // Token 0 gets an allocated string rather than null, because null would count as a failure below
  // and would mean "keep the old text" in slot 11.
  CHAR16 *second = secondToken == 0 ? DuplicateString(u"") : GetControlString(&Control->Control, secondToken);
  EFI_STATUS status = EFI_OUT_OF_RESOURCES;
  if (prompt != nullptr && second != nullptr) {
    TEXT_CONTROL_TEXTS texts = {prompt, second};
    // Goes through the class table, where slot 11 is TextControlSetTexts. It copies both texts, so
    // the local ones are freed afterwards whatever the status.
    status = Control->Control.Object.Class->Specific11(&Control->Control.Object, (UINTN)&texts);
  }
  FreePool(prompt);
  FreePool(second);
  return status;
}

static EFI_STATUS TextControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(TEXT_CONTROL), &gUiControlClass, &gTextControlClass);
}

// Accepts null. With Free at 0 only the contents are released and the object's memory stays with
// the caller.
static EFI_STATUS TextControlDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  // The base part is taken down with Free at 0, because the two text pointers are still read from
  // the object below.
  gUiControlClass.Destroy(Object, 0);
  TEXT_CONTROL *control = (TEXT_CONTROL *)Object;
  // The pointers are cleared as well as freed, so an object that is kept holds no stale texts.
  FreePoolAndClear((VOID **)&control->Prompt);
  FreePoolAndClear((VOID **)&control->SecondText);
  if (Free) FreePool(Object);
  return EFI_SUCCESS;
}

static EFI_STATUS TextControlInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gUiControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  TEXT_CONTROL *control = (TEXT_CONTROL *)Object;
  UI_CONTROL *base = &control->Control;
  CONTROL_COLORS colors;
  GetControlColorSlots(&colors);
  base->Background = colors.Slot[1];
  // The starting foreground is the greyed one, not a slot from the color table.
  base->Foreground = FOREGROUND_GREYED;
  base->Record.HelpToken = GetHelpToken(ControlOpcode(base));
  control->ValueColumnOffset = gTextLayout.ValueColumnOffset;
  control->RefreshCountdown = ControlRefreshPeriod(base);
  // A failure here does not fail the initialization, since the texts are read again, and the
  // status checked, at each draw.
  ReadTexts(control);
  return EFI_SUCCESS;
}

// Draws one line cut to Columns. The cut writes a zero into the text, so it is done on a copy;
// without memory nothing is drawn.
static VOID DrawCut(UINT64 Column, UINT64 Row, CONST CHAR16 *Text, UINT64 Columns, UINTN Attribute) {
  CHAR16 *copy = DuplicateString(Text);
  if (copy == nullptr) return;
  copy[CountCharsInWidth(copy, Columns)] = 0;
  DrawString(Column, Row, copy, Attribute);
  FreePool(copy);
}

// A hidden statement returns before its texts are read. If reading them fails, nothing is drawn
// and the error goes to the caller.
static EFI_STATUS TextControlDraw(UI_OBJECT *Object) {
  TEXT_CONTROL *control = (TEXT_CONTROL *)Object;
  UI_CONTROL *base = &control->Control;
  UINTN condition = ControlCondition(base);
  if (!IsConditionShown(condition)) return EFI_UNSUPPORTED;
  EFI_STATUS status = ReadTexts(control);
  if (EFI_ERROR(status)) return status;
  if (control->Prompt == nullptr) return EFI_UNSUPPORTED;
  UINT8 attribute = ControlAttribute(base);
  UINT64 offset = control->ValueColumnOffset;
  // Offset 30 and column 2 leave 28 columns for the prompt; the comparison avoids an unsigned
  // wrap.
  UINT64 promptColumns = offset > base->Column ? offset - base->Column : offset;
  DrawControlPrompt(base, control->Prompt, promptColumns, attribute);
  if (control->SecondText != nullptr && control->SecondText[0] != 0) {
    UINT64 column = (UINT64)base->Column + offset;
    // The columns from the value to two short of the control's right edge: width 76, column 2 and
    // offset 30 give 46. The additions are done in 64 bits and the result is at least 1.
    UINT64 columns = (UINT64)base->Width + base->Column > offset + 2 ? (UINT64)base->Width + base->Column - offset - 2 : 1;
    // One row gets a cut line, more rows get a wrapped block.
    if (base->Height < 2) DrawCut(column, base->Row, control->SecondText, columns, attribute);
    else DrawTextBlock(column, base->Row, columns, base->Height, control->SecondText, attribute);
  }
  // Covers each row of the control: row 5 with height 3 marks 5 to 7. A height of 0 is treated as
  // one row, since 0 - 1 would wrap.
  MarkRowsChanged(base->Row, base->Row + (base->Height ? base->Height - 1 : 0));
  return condition == CONDITION_GRAYED ? DRAW_GREYED : EFI_SUCCESS;
}

// Reacts to timer ticks only, and only when the statement has a refresh period. With a period of 2
// the first tick returns EFI_UNSUPPORTED and the second EFI_SUCCESS.
static EFI_STATUS TextControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  TEXT_CONTROL *control = (TEXT_CONTROL *)Object;
  if (Reader->Kind != ACTION_TIMER || ControlRefreshPeriod(&control->Control) == 0 || control->RefreshCountdown == 0)
    return EFI_UNSUPPORTED;
  if (--control->RefreshCountdown != 0) return EFI_UNSUPPORTED;
  // The end of the count: the frame redraws the control, which reads its texts again.
  control->RefreshCountdown = ControlRefreshPeriod(&control->Control);
  return EFI_SUCCESS;
}

// The texts are read first, because the height must fit what the next draw will show, not what was
// stored earlier.
static EFI_STATUS TextControlGetHeight(UI_OBJECT *Object, VOID *Frame, UINT16 *Lines) {
  TEXT_CONTROL *control = (TEXT_CONTROL *)Object;
  ReadTexts(control);
  const UI_FRAME *frame = (const UI_FRAME *)Frame;
  UINT64 frameWidth = frame != nullptr ? frame->Layout.Width : control->Control.Width;
  UINT64 left = frame != nullptr ? frame->Layout.Left : 0;
  UINT64 offset = control->ValueColumnOffset;
  // With a frame width of 80 and an offset of 30 the second text wraps at 48 columns; without one
  // this side counts as one line.
  UINT16 second = control->SecondText != nullptr && control->SecondText[0] != 0
                      ? WrappedLineCount(control->SecondText, frameWidth > offset + 2 ? frameWidth - offset - 2 : 1)
                      : 1;
  // The prompt wraps between the frame's left edge and the value column: offset 30 and left 2 give
  // 26 columns. The taller side decides the height.
  UINT16 prompt = WrappedLineCount(control->Prompt, offset > left + 2 ? offset - left - 2 : 1);
  *Lines = second > prompt ? second : prompt;
  return EFI_SUCCESS;
}

// Entries go by position. The focus slot is MethodUnsupported, and TextControlSetTexts must stay
// in slot 11, where ReadTexts calls it.
UI_CLASS gTextControlClass = {
    TextControlCreate,      TextControlDestroy, TextControlInitialize, TextControlDraw,
    TextControlHandleInput, ForwardSetCallback, {MethodUnsupported},   ForwardSetPosition,
    ForwardSetSize,         ForwardSetColors,   TextControlGetHeight,  TextControlSetTexts,
    MethodUnsupported,
};
