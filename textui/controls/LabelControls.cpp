// The command-like lines: LABEL_CONTROL (a selectable line that only calls its owner),
// RESET_BUTTON_CONTROL (loads one default store for the page) and ACTION_CONTROL (an ACTION
// question: its configuration string and its driver's callback). They share one drawing scheme.
#include "engine/ConfigRoutingAccess.h"
#include "engine/Conditions.h"
#include "engine/ControlCallbacks.h"
#include "engine/DefaultStores.h"
#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "post/KeyActions.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Builds, draws and answers input for the three lines, each class being a table of entry points
// over a common control layout. Initialization runs the base class first and then loads the
// colors; drawing and height measuring both take their text from LineText. The classes part ways
// in their input handlers, which answer EFI_UNSUPPORTED for input they do not take. The action
// line also listens to timer ticks, which it counts down to a periodic callback.
#define SUPPRESS_IF_SELECT_CALLBACK 11

// All three classes come through here, the reset button by a cast, so its layout must begin like
// LABEL_CONTROL's down to the focused colors.
static VOID TakeColors(LABEL_CONTROL *Control) {
  CONTROL_COLORS colors;
  GetControlColorSlots(&colors);
  Control->FocusedBackground = colors.Slot[5];
  Control->FocusedForeground = colors.Slot[6];
  Control->Control.Background = colors.Slot[7];
  Control->Control.Foreground = colors.Slot[8];
}

// The label's text is the prompt of its statement header; the others' the question prompt.
static CHAR16 *LineText(LABEL_CONTROL *Control) {
  UI_CONTROL *control = &Control->Control;
  EFI_STRING_ID token = control->Record.ControlType == 2 ? IfrU16(ControlOpcode(control), 2)
                                                         : GetPromptToken(ControlOpcode(control));
  // The string is a buffer that the caller has to free. It can be null, which LineDraw shows as a
  // single space.
  return GetControlString(control, token);
}

static EFI_STATUS LineDraw(UI_OBJECT *Object) {
  LABEL_CONTROL *label = (LABEL_CONTROL *)Object;
  UI_CONTROL *control = &label->Control;
  UINTN condition = ControlCondition(control);
  // A hidden line leaves before any text is fetched: nothing is drawn and its row is not marked.
  if (!IsConditionShown(condition)) return EFI_UNSUPPORTED;
  BOOLEAN greyed = condition == CONDITION_GRAYED;
  // Focus picks the color pair. Greying replaces the foreground alone, so a greyed line with focus
  // keeps the focused background.
  UINT8 attribute = control->Focus
                        ? (UINT8)((greyed ? FOREGROUND_GREYED : label->FocusedForeground) | label->FocusedBackground)
                        : (UINT8)((greyed ? FOREGROUND_GREYED : control->Foreground) | control->Background);
  CHAR16 *text = LineText(label);
  DrawControlPrompt(control, text != nullptr ? text : u" ", control->Width, attribute);
  FreePool(text);
  MarkRowsChanged(control->Row, control->Row);
  return greyed ? DRAW_GREYED : EFI_SUCCESS;
}

static EFI_STATUS PromptHeight(UI_OBJECT *Object, VOID *Frame, UINT16 *Lines) {
  LABEL_CONTROL *label = (LABEL_CONTROL *)Object;
  CHAR16 *text = LineText(label);
  const UI_FRAME *frame = (const UI_FRAME *)Frame;
  // Two columns are held back and at least one remains: a width of 30 wraps at 28, a width of 2 or
  // less wraps at 1. Without that floor the unsigned subtraction would wrap around. With no frame
  // the control's own width counts.
  UINT64 width = frame != nullptr ? frame->Layout.Width : label->Control.Width;
  *Lines = WrappedLineCount(text, width > 2 ? width - 2 : 1);
  FreePool(text);
  return EFI_SUCCESS;
}

// ---- Label ------------------------------------------------------------------------------------

static EFI_STATUS LabelControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(LABEL_CONTROL), &gUiControlClass, &gLabelControlClass);
}

static EFI_STATUS LabelControlInitialize(UI_OBJECT *Object, VOID *Data) {
  // The base has to run first, because the opcode used below is reached through the control it
  // sets up.
  EFI_STATUS status = gUiControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  LABEL_CONTROL *label = (LABEL_CONTROL *)Object;
  // The statement header holds the prompt token at offset 2 and the help token right behind it at
  // offset 4.
  label->Control.Record.HelpToken = IfrU16(ControlOpcode(&label->Control), 4);
  TakeColors(label);
  return EFI_SUCCESS;
}

static EFI_STATUS LabelControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  if (Reader->Kind != ACTION_KEY || KeyActionOf(Reader) != KEY_ACTION_SELECT) return EFI_UNSUPPORTED;
  // A label without a callback still answers EFI_SUCCESS, so the select key counts as handled.
  if (Object->Callback != nullptr) Object->Callback(Object->Container, Object, Object->Message);
  return EFI_SUCCESS;
}

// The table is filled by position, so a function must stay in the slot that UI_CLASS gives it;
// MethodUnsupported holds the place of a method the class lacks.
UI_CLASS gLabelControlClass = {
    LabelControlCreate,      ControlDestroyWithText, LabelControlInitialize, LineDraw,
    LabelControlHandleInput, ForwardSetCallback,     {ControlSetFocus},      ForwardSetPosition,
    ForwardSetSize,          ForwardSetColors,       PromptHeight,           MethodUnsupported,
    MethodUnsupported,
};

// ---- Reset button -----------------------------------------------------------------------------

static EFI_STATUS ResetButtonControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(RESET_BUTTON_CONTROL), &gUiControlClass, &gResetButtonControlClass);
}

static EFI_STATUS ResetButtonControlInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gUiControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  TakeColors((LABEL_CONTROL *)Object);
  return EFI_SUCCESS;
}

static EFI_STATUS ResetButtonControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  UI_CONTROL *control = (UI_CONTROL *)Object;
  UINT32 action;
  if (Reader->Kind == ACTION_KEY) action = KeyActionOf(Reader);
  else if (Reader->Kind == ACTION_MOUSE) action = MouseActionOf(Reader);
  else return EFI_UNSUPPORTED;
  const UINT8 *op = ControlOpcode(control);
  // The opcode is tested before offset 6 is read, since it is in a reset button opcode that this
  // offset holds the default id.
  if (action != KEY_ACTION_SELECT || op[0] != EFI_IFR_RESET_BUTTON_OP) return EFI_UNSUPPORTED;
  UINT16 defaultId = IfrU16(op, 6);
  // The load gets a copy on the stack and thus no pointer into this control. Its status is passed
  // on unchanged.
  CONTROL_INFO record = control->Record;
  return LoadPageDefaultStore(&record, defaultId);
}

UI_CLASS gResetButtonControlClass = {
    ResetButtonControlCreate,      ControlDestroyWithText, ResetButtonControlInitialize, LineDraw,
    ResetButtonControlHandleInput, ForwardSetCallback,     {ControlSetFocus},            ForwardSetPosition,
    ForwardSetSize,                ForwardSetColors,       PromptHeight,                 MethodUnsupported,
    MethodUnsupported,
};

// ---- Action -----------------------------------------------------------------------------------

static EFI_STATUS ActionControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(ACTION_CONTROL), &gUiControlClass, &gActionControlClass);
}

static EFI_STATUS ActionControlInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gUiControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  ACTION_CONTROL *action = (ACTION_CONTROL *)Object;
  UI_CONTROL *control = &action->Control;
  // Starting at the full period puts the first refresh one whole period after initialization.
  action->RefreshCountdown = ControlRefreshPeriod(control);
  // A help token already in the record wins; the opcode is asked only when that token is 0.
  if (control->Record.HelpToken == 0) control->Record.HelpToken = GetHelpToken(ControlOpcode(control));
  TakeColors(action);
  return EFI_SUCCESS;
}

static EFI_STATUS ActionControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  ACTION_CONTROL *action = (ACTION_CONTROL *)Object;
  UI_CONTROL *control = &action->Control;
  if (Reader->Kind == ACTION_TIMER) {
    UINT8 period = ControlRefreshPeriod(control);
    if (period == 0) return EFI_UNSUPPORTED;
    // With a period of 3, two ticks take the countdown from 3 to 2 to 1, and the third restores 3
    // and goes on. Ticks that merely count are reported as unsupported.
    if (action->RefreshCountdown > 1) {
      --action->RefreshCountdown;
      return EFI_UNSUPPORTED;
    }
    action->RefreshCountdown = period;
    const UINT8 *start = (const UINT8 *)(UINTN)control->Record.ConditionAddress;
    // An elapsed tick calls the driver only if the condition lookup yields 11 and the control is
    // interactive. Otherwise it ends as EFI_SUCCESS with nothing called.
    if (GetSuppressIfValue(start, ControlOpcode(control)) == SUPPRESS_IF_SELECT_CALLBACK && IsControlInteractive(control)) {
      CONTROL_INFO record = control->Record;
      return InvokeControlSelectCallback(&record, record.QuestionId);
    }
    return EFI_SUCCESS;
  }
  BOOLEAN selected = (Reader->Kind == ACTION_KEY && KeyActionOf(Reader) == KEY_ACTION_SELECT) ||
                     IsPointerSelection(control, Reader);
  if (!selected) return EFI_UNSUPPORTED;
  // The flag goes up before anything runs and the results below are not examined, so it stays set
  // even if the string or the callback fails.
  if (control->Record.Flags & CONTROL_FLAG_RESET_REQUIRED) gResetOnExit = 1;
  CONTROL_INFO record = control->Record;
  RunActionConfigString(&record);
  // The configuration string has been run by now, so the driver's callback comes after it, not
  // before.
  if (IsControlInteractive(control)) {
    SaveControlOldValue(nullptr);
    InvokeControlCallback(&record, record.QuestionId, CALLBACK_CHANGING);
  }
  return EFI_SUCCESS;
}

UI_CLASS gActionControlClass = {
    ActionControlCreate,      ControlDestroyWithText, ActionControlInitialize, LineDraw,
    ActionControlHandleInput, ForwardSetCallback,     {ControlSetFocus},       ForwardSetPosition,
    ForwardSetSize,           ForwardSetColors,       PromptHeight,            MethodUnsupported,
    MethodUnsupported,
};
