// DATE_CONTROL and TIME_CONTROL: three fields that the user moves between, types digits into or
// steps. They send no message: the value goes straight to its storage (the variable cache, the
// real-time clock or the wake-up time) through SetDateTimeValue.
#include "engine/Conditions.h"
#include "engine/ControlCallbacks.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/IfrAccessors.h"
#include "engine/PageData.h"
#include "engine/StatusCodeReport.h"
#include "post/KeyActions.h"
#include "textui/LiveRefresh.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Shows a date or time as three fields and lets the user change one field at a time, with the same
// code serving both kinds of control. Input passes from DateTimeHandleInput to HandleFieldInput,
// which turns it into an action that moves, steps, types, commits or cancels. Typed digits gather
// in the shared edit text while State is set, and CommitField later merges them into a freshly
// read value. A step writes to storage at once. Drawing takes the focused field from the edit text
// while State is set and the other fields from the value read. A commit has to come before
// FocusedField changes, because that index decides which field receives the digits.
CHAR16 gDateEditText[5];
// Two digits and a terminator; the date's buffer is longer because a year takes four digits. There
// is one buffer per kind of control, not per control, so its content counts only for the focused
// control whose State is set.
CHAR16 gTimeEditText[3];

#define FIELD_FIRST 0
#define FIELD_LAST 2
#define YEAR_MAX 9999

// Indexed by the result of GetDayOfWeek, so the order has to be Sunday first.
static const EFI_STRING_ID kDayNameTokens[7] = {60, 61, 62, 63, 64, 65, 66};

static BOOLEAN IsDate(const DATE_CONTROL *Control) { return Control->Control.Record.ControlType == CONTROL_TYPE_DATE; }
static CHAR16 *EditText(const DATE_CONTROL *Control) { return IsDate(Control) ? gDateEditText : gTimeEditText; }

// Floor division and remainder: the weekday formula reaches below zero in year 0.
static INT64 FloorDiv(INT64 A, INT64 B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0))); }
// For a positive B the result lies in 0 to B - 1 even when A is negative: FloorMod(-1, 100) is 99,
// where the % operator gives -1. GetDayOfWeek relies on this to return a valid table index.
static INT64 FloorMod(INT64 A, INT64 B) { return A - FloorDiv(A, B) * B; }

// Returns 0 for Sunday to 6 for Saturday by Zeller-style arithmetic on the Gregorian calendar. The
// result stays in that range even for a zeroed or invalid date, so it can index the day names
// without a check.
UINT8 GetDayOfWeek(const EFI_TIME *Time) {
  INT64 month = Time->Month, year = Time->Year;
  // March counts as month 1 and February as month 12 of the previous year. The leap day then falls
  // at the end of the counted year and needs no special case.
  INT64 m = month >= 3 ? month - 2 : month + 10;
  if (month < 3) --year;
  INT64 y = FloorMod(year, 100), j = FloorDiv(year, 100);
  // For 1 March 2024, m is 1, y is 24 and j is 20: 1 + 2 + 24 + 6 + 5 + 100 = 138, and 138 modulo
  // 7 is 5, a Friday. For 1 January 2024, m is 11 and the year becomes 2023: 1 + 28 + 23 + 5 + 5 +
  // 100 = 162, which leaves 1, a Monday.
  INT64 day = Time->Day + FloorDiv(13 * m - 1, 5) + y + FloorDiv(y, 4) + FloorDiv(j, 4) + 5 * j;
  return (UINT8)FloorMod(day, 7);
}

// Writes Value into the edit text with at least Digits digits, clamped to what the text holds.
static VOID FormatField(CHAR16 *Text, UINTN Capacity, UINT64 Value, UINTN Digits) {
  // Capacity counts characters without the terminator. Limiting the value first keeps the digit
  // loop from cutting off leading digits: 130 in a two-digit field becomes 99, not 30.
  UINT64 limit = Capacity == 4 ? YEAR_MAX : 99;
  if (Value > limit) Value = limit;
  CHAR16 digits[4];
  UINTN n = 0;
  // The digits come out lowest first and are reversed below. The loop tests at its end so that 0
  // still yields one digit. With Capacity 2, the value 7 becomes "07" when Digits is 2 and "7"
  // when it is 1.
  do {
    digits[n++] = (CHAR16)(L'0' + Value % 10);
    Value /= 10;
  } while (Value != 0 && n < Capacity);
  while (n < Digits && n < Capacity) digits[n++] = L'0';
  // Clears Capacity + 1 characters, so the caller's buffer must be at least that long.
  for (UINTN i = 0; i <= Capacity; ++i) Text[i] = 0;
  for (UINTN i = 0; i < n; ++i) Text[i] = digits[n - 1 - i];
}

// Fields are numbered in screen order: month, day, year or hour, minute, second. SetFieldValue and
// the field numbers passed to DrawField must use the same order.
static UINT64 FieldValue(const DATE_CONTROL *Control, const EFI_TIME *Time, UINT8 Field) {
  if (IsDate(Control)) return Field == 0 ? Time->Month : Field == 1 ? Time->Day : Time->Year;
  return Field == 0 ? Time->Hour : Field == 1 ? Time->Minute : Time->Second;
}

static VOID SetFieldValue(const DATE_CONTROL *Control, EFI_TIME *Time, UINT8 Field, UINT64 Value) {
  if (IsDate(Control)) {
    // Values saturate instead of wrapping in the narrow type: 300 becomes 255 and not 44, which
    // would look like a plausible number. Calendar limits are not applied here.
    if (Field == 0) Time->Month = (UINT8)(Value > 0xFF ? 0xFF : Value);
    else if (Field == 1) Time->Day = (UINT8)(Value > 0xFF ? 0xFF : Value);
    else Time->Year = (UINT16)(Value > YEAR_MAX ? YEAR_MAX : Value);
  } else {
    UINT8 v = (UINT8)(Value > 0xFF ? 0xFF : Value);
    if (Field == 0) Time->Hour = v;
    else if (Field == 1) Time->Minute = v;
    else Time->Second = v;
  }
}

// The focused field into the edit text: two digits, or four for the year.
static VOID FieldToEditText(DATE_CONTROL *Control, const EFI_TIME *Time, BOOLEAN Padded) {
  UINT8 field = Control->FocusedField;
  BOOLEAN year = IsDate(Control) && field == 2;
  // The year has four digits in either mode. For the other fields Padded chooses between "07",
  // shown after a step, and "7", the start of typing.
  FormatField(EditText(Control), year ? 4 : 2, FieldValue(Control, Time, field), year ? 4 : (Padded ? 2 : 1));
}

static EFI_STATUS ReadValue(DATE_CONTROL *Control, EFI_TIME *Time) {
  // Callers ignore the returned status, so the structure is cleared first; a read that fills in
  // nothing then gives zeros instead of stack content.
  memset(Time, 0, sizeof *Time);
  return GetDateTimeValue(&Control->Control.Record, Time);
}

// The clock and the wake-up time have no driver callback.
static BOOLEAN IsVariableStorage(const DATE_CONTROL *Control) {
  UINT8 flags = 0;
  // Offset 13 is the flags byte that follows the two-byte opcode header and the question header.
  // Date and time opcodes share this layout and the same storage bits, so one test serves both.
  IfrReadU8(ControlOpcode(&Control->Control), 13, &flags);
  return (flags & EFI_QF_DATE_STORAGE) == QF_DATE_STORAGE_NORMAL;
}

static VOID ReportRefusedWrite(EFI_STATUS Status) {
  if (EFI_ERROR(Status)) ReportDebugText("setup: the date or time was refused by its storage; the old value stays");
}

// Writes the edit text into the focused field and ends the edit. Without a pending edit it does
// nothing, so callers may run it before any action. State is cleared even when the storage refuses
// the value, and the next draw then shows what the storage holds.
static VOID CommitField(DATE_CONTROL *Control) {
  UI_CONTROL *control = &Control->Control;
  if (!control->State) return;
  EFI_TIME time;
  // The value is read again so that only the focused field is replaced. If minutes are typed while
  // a clock runs on, the hour and second written back are the current ones and not those from the
  // start of the edit.
  ReadValue(Control, &time);
  UINT64 value = 0;
  // Stops at the first character that is not a digit, so "12" gives 12 and an empty text gives 0.
  for (CONST CHAR16 *p = EditText(Control); *p >= L'0' && *p <= L'9'; ++p) value = value * 10 + (*p - L'0');
  SetFieldValue(Control, &time, Control->FocusedField, value);
  // Has to run before the write, while the storage still holds the previous value.
  SaveControlOldValue(&control->Record);
  ReportRefusedWrite(SetDateTimeValue(&control->Record, &time));
  if (IsControlInteractive(control) && IsVariableStorage(Control)) {
    // The callback gets a copy, so changes it makes to the record's fields do not reach the
    // control.
    CONTROL_INFO record = control->Record;
    InvokeControlCallback(&record, record.QuestionId, CALLBACK_CHANGING);
  }
  control->State = 0;
}

// Steps the focused field by one. A day beyond the new month's length becomes 1 when stepping
// up and the month's last day when stepping down; a write the storage refuses for any other
// reason leaves the old value and is reported.
static VOID StepField(DATE_CONTROL *Control, BOOLEAN Up) {
  UI_CONTROL *control = &Control->Control;
  control->State = 1;
  EFI_TIME time;
  ReadValue(Control, &time);
  // Kept for the case where the storage refuses the step; the edit text is then filled from this
  // value instead of the new one.
  EFI_TIME old = time;
  UINT8 field = Control->FocusedField;
  if (IsDate(Control)) {
    // The comparisons use >= and <= so that a value already out of range also returns to the
    // range: month 0 steps down to 12 and month 13 steps up to 1.
    if (field == 0) time.Month = Up ? (time.Month >= 12 ? 1 : time.Month + 1) : (time.Month <= 1 ? 12 : time.Month - 1);
    else if (field == 1) time.Day = Up ? (time.Day >= 31 ? 1 : time.Day + 1) : (time.Day <= 1 ? 31 : time.Day - 1);
    else time.Year = Up ? (time.Year >= YEAR_MAX ? 0 : time.Year + 1) : (time.Year == 0 || time.Year > YEAR_MAX ? YEAR_MAX : time.Year - 1);
    // Applies to a step of any date field. Month up from 31 January gives 1 February, and month
    // down from 31 March gives 28 or 29 February. Day down from 1 April first wraps to 31 and is
    // then cut to 30. A length of 0 skips the adjustment.
    UINT8 days = DaysInMonth(time.Year, time.Month);
    if (days != 0 && time.Day > days) time.Day = Up ? 1 : days;
  } else {
    UINT8 *value = field == 0 ? &time.Hour : field == 1 ? &time.Minute : &time.Second;
    UINT8 top = field == 0 ? 23 : 59;
    *value = Up ? (*value >= top ? 0 : *value + 1) : (*value == 0 || *value > top ? top : *value - 1);
  }
  EFI_STATUS status = SetDateTimeValue(&control->Record, &time);
  ReportRefusedWrite(status);
  // Refills the edit text with what the storage should now hold. Callers set State again
  // afterwards, so this text is what the focused field shows.
  FieldToEditText(Control, EFI_ERROR(status) ? &old : &time, TRUE);
  control->State = 0;
}

static VOID MoveField(DATE_CONTROL *Control, BOOLEAN Next) {
  // Wraps at both ends. State and the edit text are left alone, so a caller that wants the digits
  // stored must commit before the move.
  if (Next) Control->FocusedField = Control->FocusedField >= FIELD_LAST ? FIELD_FIRST : Control->FocusedField + 1;
  else Control->FocusedField = Control->FocusedField == FIELD_FIRST ? FIELD_LAST : Control->FocusedField - 1;
}

static VOID TypeDigit(DATE_CONTROL *Control, CHAR16 Digit) {
  UI_CONTROL *control = &Control->Control;
  CHAR16 *text = EditText(Control);
  UINTN capacity = IsDate(Control) && Control->FocusedField == 2 ? 4 : 2;
  // The first digit loads the current value unpadded and then adds to it; it does not replace it.
  // With minute 3, typing 5 gives "35".
  if (!control->State) {
    control->State = 1;
    EFI_TIME time;
    ReadValue(Control, &time);
    FieldToEditText(Control, &time, FALSE);
  }
  UINTN length = TextLength(text);
  if (length >= capacity) {
    // A full field drops its leftmost digit: minute "12" followed by 5 becomes "25", and year
    // "2024" followed by 5 becomes "0245".
    for (UINTN i = 0; i + 1 < capacity; ++i) text[i] = text[i + 1];
    text[capacity - 1] = Digit;
    text[capacity] = 0;
  } else {
    text[length] = Digit;
    text[length + 1] = 0;
  }
}

// The action code of a key or pointer action. A pointer selection counts inside the control's
// rectangle, or, in the live variants, anywhere on its row.
static UINT32 DateTimeAction(DATE_CONTROL *Control, ACTION_READER *Reader, BOOLEAN Live, BOOLEAN *OtherPointer) {
  *OtherPointer = FALSE;
  // Keys return before the pointer data is looked at, since Reader->Data holds only the member
  // that matches Kind.
  if (Reader->Kind == ACTION_KEY) return KeyActionOf(Reader);
  UI_CONTROL *control = &Control->Control;
  BOOLEAN hit = Live ? Reader->Data.Mouse.Row == control->Row : IsPointerInControl(control, Reader);
  if (hit && MouseActionOf(Reader) == KEY_ACTION_SELECT) return KEY_ACTION_SELECT;
  *OtherPointer = TRUE;
  return KEY_ACTION_NONE;
}

static EFI_STATUS DrawThroughTable(DATE_CONTROL *Control) {
  UI_OBJECT *object = &Control->Control.Object;
  // Goes through the class table instead of calling the draw function, so a Draw entry replaced by
  // InstallLiveRefreshOverrides takes effect here too.
  return (IsDate(Control) ? gDateControlClass : gTimeControlClass).Draw(object);
}

static EFI_STATUS HandleFieldInput(DATE_CONTROL *Control, ACTION_READER *Reader, BOOLEAN Live) {
  UI_CONTROL *control = &Control->Control;
  // A locked control refuses input before anything is committed, moved or typed.
  if (IsControlLocked(control)) return EFI_UNSUPPORTED;
  BOOLEAN otherPointer = FALSE;
  UINT32 action = DateTimeAction(Control, Reader, Live, &otherPointer);
  // The time commits a pending edit before it refuses another pointer action; the date treats it
  // as an action of no known code, which does the same.
  if (otherPointer && !Live && !IsDate(Control)) {
    CommitField(Control);
    return EFI_UNSUPPORTED;
  }
  if (Live && IsDate(Control)) {
    // The live date never commits typed digits.
    switch (action) {
      case KEY_ACTION_SELECT:
      case KEY_ACTION_NEXT: MoveField(Control, TRUE); return EFI_SUCCESS;
      case KEY_ACTION_PREVIOUS: MoveField(Control, FALSE); return EFI_SUCCESS;
      case KEY_ACTION_INCREASE:
      case KEY_ACTION_DECREASE:
        StepField(Control, action == KEY_ACTION_INCREASE);
        // StepField cleared State. Setting it again keeps the focused field drawn from the edit
        // text and lets the next digit add to the stepped value.
        control->State = 1;
        return EFI_SUCCESS;
      // Drops the edit text only. A step has already been written, so Escape does not take it
      // back.
      case KEY_ACTION_ESCAPE: control->State = 0; return EFI_SUCCESS;
      case KEY_ACTION_DIGIT:
        TypeDigit(Control, Reader->Data.Key.UnicodeChar);
        return DrawThroughTable(Control);
      default: return EFI_UNSUPPORTED;
    }
  }
  switch (action) {
    case KEY_ACTION_PREVIOUS:
      // The commit comes first because it stores into FocusedField; after the move the digits
      // would land in the neighbouring field.
      CommitField(Control);
      MoveField(Control, FALSE);
      return EFI_SUCCESS;
    case KEY_ACTION_SELECT:
    case KEY_ACTION_NEXT:
      CommitField(Control);
      MoveField(Control, TRUE);
      return EFI_SUCCESS;
    case KEY_ACTION_INCREASE:
    case KEY_ACTION_DECREASE:
      // Typed digits are stored first so that the step starts from them: typing up to "25" and
      // then increasing gives 26. Without this, StepField would read the old value from storage.
      CommitField(Control);
      StepField(Control, action == KEY_ACTION_INCREASE);
      // The stepped value counts as a pending edit again. The next commit therefore writes it once
      // more and, for a question kept in a variable, runs the changing callback, which StepField
      // does not do itself.
      control->State = 1;
      return EFI_SUCCESS;
    case KEY_ACTION_ESCAPE:
      if (!control->State) return EFI_UNSUPPORTED;
      // The edit text may keep stale digits, since TypeDigit reloads it whenever State is clear.
      // With no edit pending, Escape is refused above and left to the caller.
      control->State = 0;
      return EFI_SUCCESS;
    case KEY_ACTION_DIGIT:
      TypeDigit(Control, Reader->Data.Key.UnicodeChar);
      return DrawThroughTable(Control);
    default:
      // Arrows and the rest: a pending edit is committed and the frame moves the focus.
      CommitField(Control);
      return EFI_UNSUPPORTED;
  }
}

static EFI_STATUS DateTimeHandleInput(UI_OBJECT *Object, ACTION_READER *Reader, BOOLEAN Live) {
  DATE_CONTROL *control = (DATE_CONTROL *)Object;
  switch (Reader->Kind) {
    case ACTION_TIMER:
      // Timer ticks are handled without focus, so a control refreshes while the user is elsewhere
      // on the page.
      return ControlRefreshTick(&control->Control, &control->RefreshCountdown);
    case ACTION_KEY:
    case ACTION_MOUSE:
      if (!control->Control.Focus) return EFI_UNSUPPORTED;
      return HandleFieldInput(control, Reader, Live);
    default:
      return EFI_UNSUPPORTED;
  }
}

static EFI_STATUS DateControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  return DateTimeHandleInput(Object, Reader, FALSE);
}
static EFI_STATUS TimeControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  return DateTimeHandleInput(Object, Reader, FALSE);
}
EFI_STATUS DateControlRefreshInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  return DateTimeHandleInput(Object, Reader, TRUE);
}
EFI_STATUS TimeControlRefreshInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  return DateTimeHandleInput(Object, Reader, TRUE);
}

// ---- Drawing ----------------------------------------------------------------------------------

static VOID DrawField(DATE_CONTROL *Control, UINT64 Column, UINT64 Value, UINTN Digits, UINT8 Field, UINTN Attribute,
                      UINTN FocusAttribute) {
  UI_CONTROL *control = &Control->Control;
  BOOLEAN focused = control->Focus && Control->FocusedField == Field;
  CHAR16 text[5];
  // Only the focused field of a focused control shows the edit text. The buffer is shared, so
  // other controls of the same kind must format their own value.
  if (focused && control->State) {
    UINTN i = 0;
    for (CONST CHAR16 *p = EditText(Control); *p != 0 && i < 4; ++p) text[i++] = *p;
    text[i] = 0;
    // A shorter edit text keeps the field's width.
    for (; i < Digits; ++i) text[i] = L' ';
    text[i] = 0;
  } else {
    FormatField(text, Digits, Value, Digits);
  }
  DrawString(Column, control->Row, text, focused ? FocusAttribute : Attribute);
}

static VOID DrawPrompt(DATE_CONTROL *Control, UINTN Attribute) {
  UI_CONTROL *control = &Control->Control;
  CHAR16 *prompt = GetControlPromptText(control);
  // The prompt gets the columns up to the value. If the offset is not beyond the control's column,
  // the whole offset is used, which avoids an unsigned wrap.
  UINT64 columns = Control->ValueColumnOffset > control->Column ? Control->ValueColumnOffset - control->Column
                                                                : Control->ValueColumnOffset;
  DrawControlPrompt(control, prompt != nullptr ? prompt : u" ", columns, Attribute);
  FreePool(prompt);
}

static EFI_STATUS DateTimeDraw(DATE_CONTROL *Control, EFI_TIME *Time) {
  UI_CONTROL *control = &Control->Control;
  UINTN condition = ControlCondition(control);
  if (!IsConditionShown(condition)) return EFI_UNSUPPORTED;
  BOOLEAN greyed = condition == CONDITION_GRAYED;
  UINT8 promptFore = greyed ? FOREGROUND_GREYED : (control->Focus ? Control->PromptFocused : Control->PromptUnfocused);
  DrawPrompt(Control, (UINT8)(promptFore | control->Background));
  UINT8 value = (UINT8)((greyed ? FOREGROUND_GREYED : Control->ValueColor) | control->Background);
  UINT8 focus = (UINT8)((greyed ? FOREGROUND_GREYED : Control->FieldColor) | Control->FieldBackground);
  // The value starts at an offset from the control's own column; all field positions below count
  // from here.
  UINT64 column = (UINT64)control->Column + Control->ValueColumnOffset;
  if (IsDate(Control)) {
    // The day names are the system's own strings.
    CHAR16 *name = GetHiiString(ENGINE_STRINGS_HANDLE, kDayNameTokens[GetDayOfWeek(Time) % 7], nullptr);
    CONST CHAR16 *shown = name != nullptr && name[0] != 0 ? name : u" ";
    UINTN length = TextLength(shown);
    // The frame adds 13 characters and a terminator to the day name, which fits in the 16 extra
    // places.
    CHAR16 *line = (CHAR16 *)AllocateZeroPool((length + 16) * sizeof(CHAR16));
    if (line == nullptr) {
      FreePool(name);
      return EFI_NOT_FOUND;
    }
    UINTN n = 0;
    line[n++] = L'[';
    for (UINTN i = 0; i < length; ++i) line[n++] = shown[i];
    for (CONST CHAR16 *p = u" XX/XX/XXXX]"; *p != 0; ++p) line[n++] = *p;
    DrawString(column, control->Row, line, value);
    // Columns are measured in display cells, not characters, because a wide glyph covers two
    // cells. Using the text length would put the fields over the wrong places.
    UINT64 width = GetStringDisplayWidth(shown) / DISPLAY_WIDTH_UNIT;
    FreePool(line);
    FreePool(name);
    // The bracket takes one cell and the name is followed by a space, so the month starts at width
    // + 2. For a name three cells wide the fields start at 5, 8 and 11, over the XX marks of the
    // line just drawn.
    DrawField(Control, column + width + 2, Time->Month, 2, 0, value, focus);
    DrawField(Control, column + width + 5, Time->Day, 2, 1, value, focus);
    DrawField(Control, column + width + 8, Time->Year, 4, 2, value, focus);
  } else {
    DrawString(column, control->Row, u"[  :  :  ]", value);
    DrawField(Control, column + 1, Time->Hour, 2, 0, value, focus);
    DrawField(Control, column + 4, Time->Minute, 2, 1, value, focus);
    DrawField(Control, column + 7, Time->Second, 2, 2, value, focus);
  }
  MarkRowsChanged(control->Row, control->Row);
  // A greyed control is drawn in full; the distinct code tells the caller so.
  return greyed ? DRAW_GREYED : EFI_SUCCESS;
}

static EFI_STATUS DateControlDraw(UI_OBJECT *Object) {
  DATE_CONTROL *control = (DATE_CONTROL *)Object;
  EFI_TIME time;
  ReadValue(control, &time);
  return DateTimeDraw(control, &time);
}

static EFI_STATUS TimeControlDraw(UI_OBJECT *Object) {
  DATE_CONTROL *control = (DATE_CONTROL *)Object;
  if (control->Time == nullptr) return EFI_OUT_OF_RESOURCES;
  // While an edit is pending the stored copy is kept, so the two other fields stand still until
  // the commit. The date reads its value at each draw instead.
  if (!control->Control.State) ReadValue(control, control->Time);
  return DateTimeDraw(control, control->Time);
}

// ---- Life cycle -------------------------------------------------------------------------------

static EFI_STATUS DateControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(DATE_CONTROL), &gUiControlClass, &gDateControlClass);
}
static EFI_STATUS TimeControlCreate(UI_OBJECT **Object) {
  // Allocated as a TIME_CONTROL but used by the shared code as a DATE_CONTROL, so the members
  // touched here must lie at the same offsets in both types.
  return CreateQuestionControl(Object, sizeof(TIME_CONTROL), &gUiControlClass, &gTimeControlClass);
}

static EFI_STATUS DateTimeInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gUiControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  DATE_CONTROL *control = (DATE_CONTROL *)Object;
  UI_CONTROL *base = &control->Control;
  base->Record.HelpToken = GetHelpToken(ControlOpcode(base));
  control->ValueColumnOffset = (UINT8)gTextLayout.ValueColumnOffset;
  control->FocusedField = FIELD_FIRST;
  base->Focus = 0;
  base->State = 0;
  control->RefreshCountdown = ControlRefreshPeriod(base);
  CONTROL_COLORS colors;
  GetControlColorSlots(&colors);
  base->Foreground = colors.Slot[4];
  base->Background = colors.Slot[7];
  control->PromptFocused = colors.Slot[10];
  control->PromptUnfocused = colors.Slot[11];
  control->FieldColor = colors.Slot[6];
  control->FieldBackground = colors.Slot[5];
  control->ValueColor = colors.Slot[8];
  return EFI_SUCCESS;
}

static EFI_STATUS TimeControlInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = DateTimeInitialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  DATE_CONTROL *control = (DATE_CONTROL *)Object;
  // An existing buffer is reused, so a second initialization does not lose the first allocation.
  if (control->Time == nullptr) control->Time = (EFI_TIME *)AllocateZeroPool(sizeof(EFI_TIME));
  return control->Time == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

static EFI_STATUS DateControlSetFocus(UI_OBJECT *Object, UINT8 Focus) {
  DATE_CONTROL *control = (DATE_CONTROL *)Object;
  // A greyed control can still be shown but cannot take focus. Removing focus is not subject to
  // the condition.
  if (Focus && ControlCondition(&control->Control) != CONDITION_NONE) return EFI_UNSUPPORTED;
  // Granting focus to a control that already has it changes nothing, so the user stays in the
  // current field. Any real change of focus starts again at the first field.
  if (!control->Control.Focus || !Focus) {
    control->Control.Focus = Focus;
    control->FocusedField = FIELD_FIRST;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS TimeControlSetFocus(UI_OBJECT *Object, UINT8 Focus) {
  DATE_CONTROL *control = (DATE_CONTROL *)Object;
  if (Focus && ControlCondition(&control->Control) != CONDITION_NONE) return EFI_UNSUPPORTED;
  if (control->Control.Focus && Focus) return EFI_SUCCESS;
  control->Control.Focus = Focus;
  control->FocusedField = FIELD_FIRST;
  return EFI_SUCCESS;
}

static EFI_STATUS PromptValueHeight(UI_OBJECT *Object, VOID *Frame, UINT16 *Lines) {
  DATE_CONTROL *control = (DATE_CONTROL *)Object;
  CHAR16 *prompt = GetControlPromptText(&control->Control);
  UINT64 left = Frame != nullptr ? ((UI_FRAME *)Frame)->Layout.Left : 0;
  // Two columns are kept free before the value, and the width never falls below 1. With the value
  // at offset 30 and a left edge of 2, the prompt wraps at 26.
  UINT64 width = control->ValueColumnOffset > left + 2 ? control->ValueColumnOffset - left - 2 : 1;
  *Lines = WrappedLineCount(prompt, width);
  FreePool(prompt);
  return EFI_SUCCESS;
}

UI_CLASS gDateControlClass = {
    DateControlCreate,  ControlDestroySimple, DateTimeInitialize, DateControlDraw,   DateControlHandleInput,
    MethodUnsupported,  {DateControlSetFocus}, ForwardSetPosition, ForwardSetSize,   ForwardSetColors,
    PromptValueHeight,  MethodUnsupported,    MethodUnsupported,
};

UI_CLASS gTimeControlClass = {
    TimeControlCreate,  ControlDestroyWithExtra, TimeControlInitialize, TimeControlDraw, TimeControlHandleInput,
    MethodUnsupported,  {TimeControlSetFocus},   ForwardSetPosition,    ForwardSetSize,  ForwardSetColors,
    PromptValueHeight,  MethodUnsupported,       MethodUnsupported,
};

// Handler of HOOK_ADJUST_SETUP_ITEMS at every graphical setup entry; writing the same bodies
// again changes nothing.
VOID InstallLiveRefreshOverrides() {
  // The changes are made in the class tables, so they affect all controls that dispatch through
  // them, including DrawThroughTable above. The time control keeps its Draw and only its input
  // handler changes.
  gDateControlClass.Draw = MethodUnsupported;
  gDateControlClass.HandleInput = DateControlRefreshInput;
  gTimeControlClass.HandleInput = TimeControlRefreshInput;
  gNumericControlClass.HandleInput = NumericControlRefreshInput;
  gNumericControlClass.Draw = MethodUnsupported;
}
