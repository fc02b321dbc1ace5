// NUMERIC_CONTROL: a NUMERIC question in hexadecimal, unsigned or signed decimal, with its range
// and step. Typed text is committed with Enter (or by leaving the field); a number outside the
// range is never written.
#include "engine/Conditions.h"
#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/SimpleText.h"
#include "post/KeyActions.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Keeps a number in three forms: the stored bytes, Current, and the text in the edit box that it
// extends. Initialize reads range, step and display base from the opcode, and RefreshNumericValue
// then loads the value and formats it. Typed characters go to the edit box; committing parses its
// text, tests the range and sends the value to the owner. Leaving the field or stepping commits by
// sending a synthetic Enter through this class's own input handler. While the control's State is
// set, drawing does not reload the value, so unfinished text survives. Widths other than 1, 2, 4
// and 8 bytes are treated as 8.
static UINT16 QuestionWidth(const NUMERIC_CONTROL *Control) {
  UINT16 width = Control->EditBox.Control.Record.DefaultWidth;
  return (width == 1 || width == 2 || width == 4 || width == 8) ? width : 8;
}

// The value as a signed number of the question's width.
static INT64 SignedAt(UINT64 Value, UINT16 Width) {
  // The cast drops the upper bytes and extends the sign: at width 1, 0xFF becomes -1 and 0x7F
  // stays 127.
  switch (Width) {
    case 1: return (INT8)Value;
    case 2: return (INT16)Value;
    case 4: return (INT32)Value;
    default: return (INT64)Value;
  }
}

static UINT64 MaskTo(UINT64 Value, UINT16 Width) {
  // Width 8 is handled apart because shifting a 64-bit number by 64 is undefined. Width 2 gives
  // the mask 0xFFFF.
  return Width >= 8 ? Value : Value & ((1ull << (Width * 8)) - 1);
}

// Both bounds belong to the range. In the signed base, value and bounds are all sign-extended from
// the question's width first: at width 1 with bounds 0xF6 (-10) and 0x0A, the value 0xFF is -1 and
// passes, while an unsigned comparison would reject it.
BOOLEAN IsValueOutOfRange(NUMERIC_CONTROL *Control, UINT64 *Value) {
  if (Control->DisplayBase != NUMERIC_BASE_SIGNED) return *Value < Control->Minimum || *Value > Control->Maximum;
  UINT16 width = QuestionWidth(Control);
  INT64 v = SignedAt(*Value, width);
  return v < SignedAt(Control->Minimum, width) || v > SignedAt(Control->Maximum, width);
}

BOOLEAN IsValueInRange(NUMERIC_CONTROL *Control, UINT64 *Value) { return !IsValueOutOfRange(Control, Value); }

// Into the range, compared as the range test compares.
static UINT64 ClampToRange(NUMERIC_CONTROL *Control, UINT64 Value) {
  if (Control->DisplayBase != NUMERIC_BASE_SIGNED) {
    if (Value < Control->Minimum) return Control->Minimum;
    if (Value > Control->Maximum) return Control->Maximum;
    return Value;
  }
  UINT16 width = QuestionWidth(Control);
  INT64 v = SignedAt(Value, width);
  // The bound is returned as it is held, not sign-extended, so its upper bytes may differ from
  // those of a parsed negative number.
  if (v < SignedAt(Control->Minimum, width)) return Control->Minimum;
  if (v > SignedAt(Control->Maximum, width)) return Control->Maximum;
  return Value;
}

// Reads digits up to the first character that does not fit the base; null or empty text gives 0.
// The result is usable only if Overflow comes back FALSE, since parsing goes on after an overflow.
UINT64 ParseNumericText(CONST CHAR16 *Text, UINT8 Base, UINT16 Width, BOOLEAN *Overflow) {
  *Overflow = FALSE;
  if (Text == nullptr) return 0;
  BOOLEAN negative = FALSE;
  UINT64 radix = Base == NUMERIC_BASE_HEX ? 16 : 10;
  if (Base == NUMERIC_BASE_SIGNED && *Text == L'-') {
    negative = TRUE;
    ++Text;
  }
  UINT64 value = 0;
  for (; *Text != 0; ++Text) {
    CHAR16 c = *Text;
    UINT64 digit;
    if (c >= L'0' && c <= L'9') digit = c - L'0';
    else if (radix == 16 && c >= L'a' && c <= L'f') digit = c - L'a' + 10;
    else if (radix == 16 && c >= L'A' && c <= L'F') digit = c - L'A' + 10;
    else break;
    // Tested before multiplying, as the product would wrap unnoticed. In decimal,
    // 1844674407370955161 may still take the digit 5, which gives the largest 64-bit number, but
    // not 6.
    if (value > (~0ull - digit) / radix) *Overflow = TRUE;
    value = value * radix + digit;
  }
  if (Width > 8) Width = 8;
  UINT64 bits = (UINT64)Width * 8;
  if (Base == NUMERIC_BASE_SIGNED) {
    // The magnitude must fit the signed range of the width.
    UINT64 limit = 1ull << (bits - 1);
    // The negative side reaches one further: at width 1 the limit is 128, so -128 fits, 127 fits
    // and 128 overflows.
    if (negative ? value > limit : value >= limit) *Overflow = TRUE;
    // A negative result is sign-extended to 64 bits, whatever the width: -1 has all 64 bits set.
    return negative ? (UINT64)0 - value : value;
  }
  // The test of bits avoids an undefined shift by 64. At width 1, 256 >> 8 is 1, so 256 overflows.
  if (bits < 64 && value >> bits != 0) *Overflow = TRUE;
  return value;
}

// Replaces the text in the edit box and leaves Current and the stored value alone. Without an edit
// buffer it does nothing.
VOID FormatNumericControlValue(NUMERIC_CONTROL *Control, UINT64 Value) {
  EDIT_BOX_CONTROL *box = &Control->EditBox;
  if (box->EditBuffer == nullptr) return;
  CHAR16 digits[24];
  UINTN n = 0;
  BOOLEAN negative = FALSE;
  UINT64 magnitude = Value;
  UINT64 radix = Control->DisplayBase == NUMERIC_BASE_HEX ? 16 : 10;
  if (Control->DisplayBase == NUMERIC_BASE_SIGNED) {
    INT64 v = SignedAt(Value, QuestionWidth(Control));
    negative = v < 0;
    // Negating as unsigned also works for the smallest 64-bit number, whose positive counterpart
    // does not fit in INT64.
    magnitude = negative ? (UINT64)0 - (UINT64)v : (UINT64)v;
  }
  // Digits come out lowest first and are copied back to front below. The body runs at least once,
  // so zero becomes one digit; 64 bits need at most 20 digits.
  do {
    UINT64 digit = magnitude % radix;
    digits[n++] = (CHAR16)(digit < 10 ? L'0' + digit : L'a' + digit - 10);
    magnitude /= radix;
  } while (magnitude != 0 && n < 23);
  // The whole buffer is cleared, so nothing of a longer earlier text remains and the new text is
  // terminated.
  memset(box->EditBuffer, 0, ((UINTN)box->MaxLength + 1) * sizeof(CHAR16));
  UINTN out = 0;
  if (negative && out < box->MaxLength) box->EditBuffer[out++] = L'-';
  while (n > 0 && out < box->MaxLength) box->EditBuffer[out++] = digits[--n];
}

// Moves by one whole step or not at all: from 8 with step 5 and maximum 10, the value stays 8 and
// Stepped is FALSE. An action other than KEY_ACTION_INCREASE steps down.
VOID StepNumericValue(UINT64 *Value, NUMERIC_CONTROL *Control, UINT32 Action, BOOLEAN *Stepped) {
  *Stepped = FALSE;
  BOOLEAN up = Action == KEY_ACTION_INCREASE;
  if (Control->DisplayBase == NUMERIC_BASE_SIGNED) {
    UINT16 width = QuestionWidth(Control);
    INT64 v = SignedAt(*Value, width), step = (INT64)Control->Step, next = 0;
    // The sum is checked for 64-bit overflow first; a wrapped result could otherwise land inside
    // the range.
    if (up ? __builtin_add_overflow(v, step, &next) : __builtin_sub_overflow(v, step, &next)) return;
    if (next < SignedAt(Control->Minimum, width) || next > SignedAt(Control->Maximum, width)) return;
    *Value = (UINT64)next;
  } else {
    UINT64 next = 0;
    // A step past either end of 64 bits would wrap into the range: it leaves the range.
    if (up ? __builtin_add_overflow(*Value, Control->Step, &next) : __builtin_sub_overflow(*Value, Control->Step, &next))
      return;
    if (next < Control->Minimum || next > Control->Maximum) return;
    *Value = next;
  }
  *Stepped = TRUE;
}

// The question's value: from the cache, from the optimized defaults when out of range, then
// into the range. The current value and the edit text follow.
static VOID RefreshNumericValue(NUMERIC_CONTROL *Control) {
  UI_CONTROL *control = &Control->EditBox.Control;
  // The read fills just width bytes, so the rest of the value must already be zero.
  UINT64 value = 0;
  UINT16 width = QuestionWidth(Control);
  UINT16 offset = ControlStorageOffset(control);
  // On a failed read, Current and the text stay as they were.
  if (EFI_ERROR(ReadVariableBytes(control->Record.VariableIndex, offset, width, &value, FALSE))) return;
  if (IsValueOutOfRange(Control, &value)) {
    // Cleared again because the status of the second read is not examined. If that read delivers
    // nothing, 0 goes into the clamp, which with a minimum of 5 gives 5.
    value = 0;
    ReadVariableBytes(control->Record.VariableIndex, offset, width, &value, TRUE);
  }
  value = ClampToRange(Control, value);
  Control->Current = value;
  FormatNumericControlValue(Control, value);
}

static EFI_STATUS NumericControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(NUMERIC_CONTROL), &gEditBoxControlClass, &gNumericControlClass);
}

static EFI_STATUS NumericControlDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  // The 0 tells the base to keep the object's memory, so it can be released here once, and only if
  // the caller asked for it.
  gEditBoxControlClass.Destroy(Object, 0);
  if (Free) FreePool(Object);
  return EFI_SUCCESS;
}

static EFI_STATUS NumericControlInitialize(UI_OBJECT *Object, VOID *Data) {
  NUMERIC_CONTROL *numeric = (NUMERIC_CONTROL *)Object;
  EDIT_BOX_CONTROL *box = &numeric->EditBox;
  const CONTROL_INFO *record = (const CONTROL_INFO *)Data;
  if (record == nullptr || record->OpcodeAddress == 0) return EFI_UNSUPPORTED;
  const UINT8 *op = (const UINT8 *)(UINTN)record->OpcodeAddress;
  UINT16 width = GetQuestionStorageWidth(op);
  // Room for the longest text of each width: -128 takes 4 characters, -32768 takes 6 and
  // -2147483648 takes 11 of 12. Three per byte would lose a digit at width 1. It is set before the
  // base runs, as FormatNumericControlValue later clears MaxLength + 1 characters of the buffer.
  box->MaxLength = width < 2 ? 4 : (UINT16)(width * 3);
  EFI_STATUS status = gEditBoxControlClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  UI_CONTROL *control = &box->Control;
  box->EchoChar = 0;
  numeric->Minimum = GetQuestionMinimum(op);
  numeric->Maximum = GetQuestionMaximum(op);
  numeric->Step = GetNumericStep(op);
  // QuestionWidth reads this field, so it must be set before the value is loaded at the end.
  control->Record.DefaultWidth = width;
  numeric->RefreshCountdown = ControlRefreshPeriod(control);
  UINT8 flags = 0;
  // Byte 13 follows the two-byte opcode header and the eleven-byte question header. If it cannot
  // be read, or the opcode is not a numeric one, the base is hexadecimal.
  if (op[0] == EFI_IFR_NUMERIC_OP && IfrReadU8(op, 13, &flags)) {
    switch (flags & EFI_IFR_DISPLAY) {
      case EFI_IFR_DISPLAY_UINT_HEX: numeric->DisplayBase = NUMERIC_BASE_HEX; break;
      case EFI_IFR_DISPLAY_INT_DEC: numeric->DisplayBase = NUMERIC_BASE_SIGNED; break;
      default: numeric->DisplayBase = NUMERIC_BASE_UNSIGNED; break;
    }
  } else {
    numeric->DisplayBase = NUMERIC_BASE_HEX;
  }
  // Comes last because loading the value needs the range, the width and the display base.
  RefreshNumericValue(numeric);
  return EFI_SUCCESS;
}

static EFI_STATUS NumericControlDraw(UI_OBJECT *Object) {
  NUMERIC_CONTROL *numeric = (NUMERIC_CONTROL *)Object;
  UI_CONTROL *control = &numeric->EditBox.Control;
  // During an edit both the condition test and the reload are skipped; a reload would overwrite
  // the typed text.
  if (!control->State) {
    if (!IsConditionShown(ControlCondition(control))) return EFI_UNSUPPORTED;
    RefreshNumericValue(numeric);
  }
  return gEditBoxControlClass.Draw(Object);
}

// A copy of the action as a key of that scan code and character, without shift state.
static ACTION_READER SyntheticKey(ACTION_READER *Reader, UINT16 ScanCode, CHAR16 Char) {
  ACTION_READER copy = *Reader;
  copy.Kind = ACTION_KEY;
  // The source may be a mouse action, so its data is wiped before the key fields are set.
  memset(&copy.Data, 0, sizeof copy.Data);
  copy.Data.Key.ScanCode = ScanCode;
  copy.Data.Key.UnicodeChar = Char;
  return copy;
}

static EFI_STATUS CommitTyped(UI_OBJECT *Object, ACTION_READER *Reader) {
  ACTION_READER enter = SyntheticKey(Reader, 0, CHAR_CARRIAGE_RETURN);
  // Going through the class table makes this take the same path as an Enter from the keyboard.
  return gNumericControlClass.HandleInput(Object, &enter);
}

// A minus sign is not accepted here, in the signed base either.
static BOOLEAN FitsBase(CHAR16 Char, UINT8 Base) {
  if (Char >= L'0' && Char <= L'9') return TRUE;
  return Base == NUMERIC_BASE_HEX && ((Char >= L'a' && Char <= L'f') || (Char >= L'A' && Char <= L'F'));
}

static EFI_STATUS CommitNumeric(NUMERIC_CONTROL *Numeric, ACTION_READER *Reader) {
  EDIT_BOX_CONTROL *box = &Numeric->EditBox;
  UI_CONTROL *control = &box->Control;
  CHAR16 *text = box->EditBuffer;
  if (text == nullptr) return EFI_UNSUPPORTED;
  // Without this test, -1-2 would be read as -1, because parsing stops at the second minus.
  BOOLEAN doubleMinus = FALSE;
  if (Numeric->DisplayBase == NUMERIC_BASE_SIGNED && text[0] == L'-')
    for (UINTN i = 1; text[i] != 0; ++i) doubleMinus = doubleMinus || text[i] == L'-';
  // Empty text and a second minus both turn into the minimum. The text pointer refers to the same
  // buffer, so the parse below reads the new text.
  if (text[0] == 0 || doubleMinus) FormatNumericControlValue(Numeric, Numeric->Minimum);
  BOOLEAN overflow = FALSE;
  UINT64 value = ParseNumericText(text, Numeric->DisplayBase, QuestionWidth(Numeric), &overflow);
  if (!overflow && IsValueInRange(Numeric, &value)) {
    UI_CONTROL *survivor = nullptr;
    SendValueMessage(control, &value, QuestionWidth(Numeric), &survivor);
    // After the message the control is reached through survivor alone, and a null survivor is left
    // untouched. Clearing State ends the edit, so the next draw reloads the value.
    if (survivor != nullptr) survivor->State = 0;
    return EFI_SUCCESS;
  }
  ShowControlError(STR_TOKEN_INVALID_INPUT_RANGE);
  // A rejected number is not sent. Escape goes straight to the edit box class, past this class's
  // own handler, and the input still counts as handled.
  ACTION_READER escape = SyntheticKey(Reader, SCAN_ESC, 0);
  gEditBoxControlClass.HandleInput(&control->Object, &escape);
  return EFI_SUCCESS;
}

static EFI_STATUS HandleNumericInput(NUMERIC_CONTROL *Numeric, ACTION_READER *Reader) {
  EDIT_BOX_CONTROL *box = &Numeric->EditBox;
  UI_CONTROL *control = &box->Control;
  UI_OBJECT *object = &control->Object;
  ControlCondition(control);
  if (IsControlLocked(control)) return EFI_UNSUPPORTED;
  UINT32 action;
  if (Reader->Kind == ACTION_MOUSE) {
    if (IsPointerSelection(control, Reader)) return CommitNumeric(Numeric, Reader);
    // A mouse action inside a field being edited stops here; the default case below would commit
    // the text.
    if (IsPointerInControl(control, Reader) && control->State) return EFI_UNSUPPORTED;
    action = MouseActionOf(Reader);
  } else {
    action = KeyActionOf(Reader);
  }
  switch (action) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_RIGHT:
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN:
      if (!control->State) return EFI_UNSUPPORTED;
      // Leaving the field commits what was typed; the frame then moves the focus.
      CommitTyped(object, Reader);
      // Unsupported even after a commit, so the arrow key is still available to the caller.
      return EFI_UNSUPPORTED;
    case KEY_ACTION_LETTER:
    case KEY_ACTION_DIGIT:
      if (Reader->Kind != ACTION_KEY || !FitsBase(Reader->Data.Key.UnicodeChar, Numeric->DisplayBase))
        return EFI_UNSUPPORTED;
      return gEditBoxControlClass.HandleInput(object, Reader);
    case KEY_ACTION_BACKSPACE:
      return gEditBoxControlClass.HandleInput(object, Reader);
    case KEY_ACTION_INCREASE:
    case KEY_ACTION_DECREASE: {
      // During an edit the key is not a step: the signed base hands it to the edit box, the other
      // bases refuse it.
      if (control->State)
        return Numeric->DisplayBase == NUMERIC_BASE_SIGNED ? gEditBoxControlClass.HandleInput(object, Reader)
                                                          : EFI_UNSUPPORTED;
      if (Numeric->Step == 0) return EFI_UNSUPPORTED;
      BOOLEAN overflow = FALSE;
      // Stepping starts from the displayed text, not from Current.
      UINT64 value = ParseNumericText(box->EditBuffer, Numeric->DisplayBase, QuestionWidth(Numeric), &overflow);
      UINT16 width = QuestionWidth(Numeric);
      UINT64 end = action == KEY_ACTION_INCREASE ? Numeric->Maximum : Numeric->Minimum;
      // Parsed negatives fill 64 bits while a bound may fill just the question's width. At width
      // 1, -10 and 0xF6 both become 0xF6 under the mask and compare equal.
      BOOLEAN atEnd = MaskTo(value, width) == MaskTo(end, width);
      BOOLEAN stepped = FALSE;
      if (!atEnd) StepNumericValue(&value, Numeric, action, &stepped);
      FormatNumericControlValue(Numeric, value);
      // A successful step is committed at once and does not wait for Enter.
      if (stepped && IsValueInRange(Numeric, &value)) CommitTyped(object, Reader);
      return gNumericControlClass.Draw(object);
    }
    case KEY_ACTION_SELECT:
      return CommitNumeric(Numeric, Reader);
    default:
      // Any other action ends an edit by committing it first. A key with a scan code then still
      // goes to the edit box.
      if (control->State) {
        ACTION_READER enter = SyntheticKey(Reader, 0, CHAR_CARRIAGE_RETURN);
        gNumericControlClass.HandleInput(object, &enter);
      }
      if (Reader->Kind == ACTION_KEY && Reader->Data.Key.ScanCode != 0)
        return gEditBoxControlClass.HandleInput(object, Reader);
      return EFI_UNSUPPORTED;
  }
}

static EFI_STATUS NumericControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  NUMERIC_CONTROL *numeric = (NUMERIC_CONTROL *)Object;
  switch (Reader->Kind) {
    case ACTION_TIMER: return ControlRefreshTick(&numeric->EditBox.Control, &numeric->RefreshCountdown);
    case ACTION_KEY:
    case ACTION_MOUSE: return HandleNumericInput(numeric, Reader);
    default: return EFI_UNSUPPORTED;
  }
}

// The timer part of NumericControlHandleInput by itself. Both use the same countdown field, and
// keys and mouse actions are refused here.
EFI_STATUS NumericControlRefreshInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  NUMERIC_CONTROL *numeric = (NUMERIC_CONTROL *)Object;
  if (Reader->Kind != ACTION_TIMER) return EFI_UNSUPPORTED;
  return ControlRefreshTick(&numeric->EditBox.Control, &numeric->RefreshCountdown);
}

// This and the next three methods look up the edit box's table when called, so the table below
// holds no copies of its pointers.
static EFI_STATUS NumericControlSetCallback(UI_OBJECT *Object, VOID *Container, UI_CALLBACK Callback, VOID *Message) {
  return gEditBoxControlClass.SetCallback(Object, Container, Callback, Message);
}
static EFI_STATUS NumericControlSetPosition(UI_OBJECT *Object, UINT16 Column, UINT16 Row) {
  return gEditBoxControlClass.SetPosition(Object, Column, Row);
}
static EFI_STATUS NumericControlSetSize(UI_OBJECT *Object, UINT16 Width, UINT16 Height) {
  return gEditBoxControlClass.SetSize(Object, Width, Height);
}
static EFI_STATUS NumericControlSetColors(UI_OBJECT *Object, UINT8 Foreground, UINT8 Background) {
  return gEditBoxControlClass.SetColors(Object, Foreground, Background);
}

static EFI_STATUS NumericControlGetHeight(UI_OBJECT *Object, VOID *Frame, UINT16 *Lines) {
  NUMERIC_CONTROL *numeric = (NUMERIC_CONTROL *)Object;
  UI_CONTROL *control = &numeric->EditBox.Control;
  CHAR16 *prompt = GetControlPromptText(control);
  if (prompt == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT64 left = Frame != nullptr ? ((UI_FRAME *)Frame)->Layout.Left : 0;
  UINT64 offset = numeric->EditBox.ValueColumnOffset;
  // The prompt wraps in the columns left of the value: with a value offset of 40 and a left edge
  // of 4, 34 columns remain. The comparison keeps the unsigned subtraction from wrapping and
  // leaves at least one column.
  UINT64 width = offset > left + 2 ? offset - left - 2 : 1;
  *Lines = WrappedLineCount(prompt, width);
  FreePool(prompt);
  return EFI_SUCCESS;
}

// The draw and input slots are also used from within this code, for redrawing after a step and for
// synthetic keys, so replacing them changes those paths too.
UI_CLASS gNumericControlClass = {
    NumericControlCreate,      NumericControlDestroy,  NumericControlInitialize, NumericControlDraw,
    NumericControlHandleInput, NumericControlSetCallback, {ControlSetFocus},     NumericControlSetPosition,
    NumericControlSetSize,     NumericControlSetColors, NumericControlGetHeight, MethodUnsupported,
    MethodUnsupported,
};
