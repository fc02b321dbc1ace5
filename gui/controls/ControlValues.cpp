/*
 * Converts raw value buffers to display text and typed text back to values, and builds, widens and
 * frees the option records that go with them. No state is kept between calls: the value kind
 * selects the buffer layout and the display flag the number format. Numbers pass through
 * LoadValue, which widens them to 64 bits, and WriteDigits, which turns a magnitude into
 * characters; dates and times use the same digit writer. Parsing runs the other way and yields an
 * eight-byte number whatever the width of the kind.
 */
#include "gui/controls/ControlValues.h"

#include "gui/controls/WideText.h"
#include "platform/Library/BaseMemory.h"

// Characters of the longest number: "-9223372036854775808" or "18446744073709551615" and the
// terminator.
#define NUMBER_TEXT_CHARACTERS 21

// The integer kinds form two runs, 101-104 and 110-113, with text, boolean, date and time kinds
// between them.
static BOOLEAN IsIntegerKind(UINT32 Kind) {
  return (Kind >= VALUE_KIND_UINT8 && Kind <= VALUE_KIND_UINT64) || (Kind >= VALUE_KIND_INT8 && Kind <= VALUE_KIND_INT64);
}

// Used for display only: ParseValue names its text kinds itself and leaves out VALUE_KIND_TEXT.
static BOOLEAN IsTextKind(UINT32 Kind) {
  return Kind == VALUE_KIND_STRING || Kind == VALUE_KIND_ONE_OF_TEXT || Kind == VALUE_KIND_PASSWORD ||
         Kind == VALUE_KIND_TEXT;
}

// Characters includes the terminator. The pool is zero-filled, so a buffer that is never written
// to is a valid empty text.
static CHAR16 *AllocateText(UINTN Characters) {
  return (CHAR16 *)GuiAllocateZeroPool(Characters * sizeof(CHAR16));
}

// ---- Numbers ------------------------------------------------------------------------------

BOOLEAN LoadValue(const VOID *Value, INT64 *Out, UINT32 ValueKind) {
  if (Value == nullptr || Out == nullptr) return FALSE;
  switch (ValueKind) {
    case VALUE_KIND_UINT8: *Out = *(const UINT8 *)Value; return TRUE;
    // Wider values are copied out and not dereferenced, so the buffer needs no alignment.
    case VALUE_KIND_UINT16: { UINT16 v; CopyMem(&v, Value, sizeof v); *Out = v; return TRUE; }
    case VALUE_KIND_UINT32: { UINT32 v; CopyMem(&v, Value, sizeof v); *Out = v; return TRUE; }
    case VALUE_KIND_INT8: *Out = *(const INT8 *)Value; return TRUE;
    case VALUE_KIND_INT16: { INT16 v; CopyMem(&v, Value, sizeof v); *Out = v; return TRUE; }
    case VALUE_KIND_INT32: { INT32 v; CopyMem(&v, Value, sizeof v); *Out = v; return TRUE; }
    // Both 64-bit kinds keep their bits, so an unsigned 2^64 - 1 arrives as -1 and callers need
    // the kind to tell them apart.
    case VALUE_KIND_UINT64:
    case VALUE_KIND_INT64: { INT64 v; CopyMem(&v, Value, sizeof v); *Out = v; return TRUE; }
    default: return FALSE;
  }
}

// Digits of an unsigned magnitude in the base, most significant first, terminated; no digit for
// 0 unless KeepZero.
static UINTN WriteDigits(UINT64 Magnitude, UINT32 Base, CHAR16 *Buffer, BOOLEAN KeepZero) {
  // Large enough for the two bases in use, 10 and 16. A base of 8 could need 22 digits and would
  // overrun it.
  CHAR16 reversed[NUMBER_TEXT_CHARACTERS];
  UINTN count = 0;
  // Remainders come out last digit first, 123 as 3, 2, 1, and are turned round below. The body
  // runs once even for 0, which gives its single digit.
  do {
    UINT32 digit = (UINT32)(Magnitude % Base);
    reversed[count++] = (CHAR16)(digit < 10 ? u'0' + digit : u'A' + digit - 10);
    Magnitude /= Base;
  } while (Magnitude != 0);
  if (count == 1 && reversed[0] == u'0' && !KeepZero) count = 0;
  for (UINTN i = 0; i < count; ++i) Buffer[i] = reversed[count - 1 - i];
  Buffer[count] = 0;
  return count;
}

// The magnitude of a signed value as unsigned, so that the most negative value has one too.
static UINT64 Magnitude(INT64 Value) { return Value < 0 ? 0 - (UINT64)Value : (UINT64)Value; }

VOID FormatDecimal(INT64 Value, CHAR16 *Buffer) {
  if (Buffer == nullptr) return;
  UINTN at = 0;
  // The sign takes the first place and the digits follow it: -42 writes "-" and then the magnitude
  // 42.
  if (Value < 0) Buffer[at++] = u'-';
  WriteDigits(Magnitude(Value), 10, Buffer + at, TRUE);
}

VOID FormatNumber(const VOID *Value, CHAR16 **OutText, UINT32 ValueKind, UINT8 Display) {
  if (OutText == nullptr) return;
  *OutText = nullptr;
  INT64 number;
  if (!IsIntegerKind(ValueKind) || !LoadValue(Value, &number, ValueKind)) return;
  CHAR16 *text = AllocateText(NUMBER_TEXT_CHARACTERS);
  if (text == nullptr) return;
  // A flag that matches neither branch leaves the zeroed buffer alone, which gives an empty text
  // and not none.
  if (Display == VALUE_DISPLAY_INT_DEC || Display == VALUE_DISPLAY_UINT_DEC) {
    // A 64-bit unsigned value prints unsigned: 2^63 and above are not negative numbers.
    if (ValueKind == VALUE_KIND_UINT64)
      WriteDigits((UINT64)number, 10, text, TRUE);
    else
      FormatDecimal(number, text);
  } else if (Display == VALUE_DISPLAY_UINT_HEX) {
    WriteDigits((UINT64)number, 16, text, TRUE);
  }
  *OutText = text;
}

// ---- Dates and times ----------------------------------------------------------------------

// Appends the value with at least MinDigits digits (zero-padded); returns the new end.
static CHAR16 *AppendPadded(CHAR16 *At, UINT32 Value, UINTN MinDigits) {
  CHAR16 digits[NUMBER_TEXT_CHARACTERS];
  // Zero keeps its digit, so 0 with two places becomes one padding zero and "0". A value longer
  // than MinDigits is written in full.
  UINTN count = WriteDigits(Value, 10, digits, TRUE);
  for (UINTN i = count; i < MinDigits; ++i) *At++ = u'0';
  for (UINTN i = 0; i < count; ++i) *At++ = digits[i];
  *At = 0;
  // The end returned is the terminator's place, so the caller's separator overwrites it and the
  // text continues from there.
  return At;
}

// The longest texts that stored fields can give: "255/255/65535", "255:255:255", "255:255".
#define DATE_TEXT_CHARACTERS 14
// Nothing checks the fields' ranges, so the size allows three digits for each byte: 3 + 1 + 3 + 1
// + 3 and the terminator make 12.
#define TIME_TEXT_CHARACTERS 12
#define SHORT_TIME_TEXT_CHARACTERS 8

static CHAR16 *FormatDate(const VOID *Value) {
  EFI_TIME time = {};
  // Copying a whole EFI_TIME would read past the end of a four-byte date buffer.
  CopyMem(&time, Value, 4);  // year, month, day: a date value holds no more
  CHAR16 *text = AllocateText(DATE_TEXT_CHARACTERS);
  if (text == nullptr) return nullptr;
  // The month is written first although the year is stored first: 2024, 3, 5 becomes "03/05/2024".
  CHAR16 *at = AppendPadded(text, time.Month, 2);
  *at++ = u'/';
  at = AppendPadded(at, time.Day, 2);
  *at++ = u'/';
  AppendPadded(at, time.Year, 4);
  return text;
}

// Bytes of an EFI_TIME that a time value is read from.
#define TIME_HOUR_BYTE 4
// Offsets follow the EFI_TIME layout: a two-byte year, then month, day, hour, minute and second of
// one byte each.
#define TIME_MINUTE_BYTE 5
#define TIME_SECOND_BYTE 6

// ShortForm alone decides whether seconds are shown; the kind is only checked for being a time.
// FormatValue derives the one from the other.
VOID FormatTime(const VOID *Value, CHAR16 **OutText, UINT32 ValueKind, BOOLEAN ShortForm) {
  if (OutText == nullptr || (ValueKind != VALUE_KIND_TIME && ValueKind != VALUE_KIND_SHORT_TIME)) return;
  *OutText = nullptr;
  if (Value == nullptr) return;
  // Single bytes are read, so the buffer needs no alignment and, in the short form, need not reach
  // the seconds.
  const UINT8 *time = (const UINT8 *)Value;
  CHAR16 *text = AllocateText(ShortForm ? SHORT_TIME_TEXT_CHARACTERS : TIME_TEXT_CHARACTERS);
  if (text == nullptr) return;
  CHAR16 *at = AppendPadded(text, time[TIME_HOUR_BYTE], 2);
  *at++ = u':';
  at = AppendPadded(at, time[TIME_MINUTE_BYTE], 2);
  if (!ShortForm) {
    *at++ = u':';
    AppendPadded(at, time[TIME_SECOND_BYTE], 2);
  }
  *OutText = text;
}

VOID FormatValue(const VOID *Value, CHAR16 **OutText, UINT32 ValueKind, UINT8 Display) {
  if (OutText == nullptr) return;
  *OutText = nullptr;
  if (Value == nullptr) return;
  // A kind that no branch accepts leaves the text none, as set above.
  if (IsIntegerKind(ValueKind)) {
    FormatNumber(Value, OutText, ValueKind, Display);
  } else if (IsTextKind(ValueKind)) {
    *OutText = DuplicateWideText((const CHAR16 *)Value);
  } else if (ValueKind == VALUE_KIND_BOOLEAN) {
    *OutText = DuplicateWideText(*(const UINT8 *)Value != 0 ? u"1" : u"0");
  } else if (ValueKind == VALUE_KIND_DATE) {
    *OutText = FormatDate(Value);
  } else if (ValueKind == VALUE_KIND_TIME || ValueKind == VALUE_KIND_SHORT_TIME) {
    FormatTime(Value, OutText, ValueKind, ValueKind == VALUE_KIND_SHORT_TIME);
  }
}

// ---- Parsing ------------------------------------------------------------------------------

static INTN HexDigit(CHAR16 Character) {
  if (Character >= u'0' && Character <= u'9') return Character - u'0';
  if (Character >= u'A' && Character <= u'F') return Character - u'A' + 10;
  if (Character >= u'a' && Character <= u'f') return Character - u'a' + 10;
  return -1;
}

BOOLEAN ParseHex(const CHAR16 *Text, UINT64 *Out) {
  if (Text == nullptr || Out == nullptr) return FALSE;
  UINTN length = WideTextLength(Text);
  // Sixteen digits fill 64 bits; a longer text cannot be held exactly.
  if (length > 16) return FALSE;
  UINT64 value = 0;
  for (UINTN i = 0; i < length; ++i) {
    INTN digit = HexDigit(Text[i]);
    // Out is written only after the last digit has been accepted, so a bad character leaves it
    // untouched.
    if (digit < 0) return FALSE;
    // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 16 + 15 = 31.
    value = (value << 4) | (UINT64)digit;
  }
  *Out = value;
  return TRUE;
}

// Leading blanks, an optional sign and the digits up to the first other character. False when the
// number does not fit: above 2^64 - 1 unsigned (flag 16), above 2^63 - 1 signed, below -2^63.
static BOOLEAN ParseDecimal(const CHAR16 *Text, UINT8 Display, INT64 *Out) {
  while (*Text == u' ' || *Text == u'\t') ++Text;
  BOOLEAN negative = FALSE;
  // One sign at most is taken. In "--5" the digit loop stops at the second sign at once, and the
  // result is 0 with success, as for any text without leading digits.
  if (*Text == u'+' || *Text == u'-') negative = *Text++ == u'-';
  UINT64 magnitude = 0;
  for (; *Text >= u'0' && *Text <= u'9'; ++Text) {
    UINT64 digit = (UINT64)(*Text - u'0');
    // Tested before multiplying, because the product could wrap unnoticed. With
    // 1844674407370955161 so far, a next digit 5 still fits and reaches 2^64 - 1, while 6 is
    // refused.
    if (magnitude > (~0ull - digit) / 10) return FALSE;
    magnitude = magnitude * 10 + digit;
  }
  // A minus sign is accepted under either decimal flag and allows one more than the signed
  // maximum, so that -2^63 can be typed.
  UINT64 limit = negative ? (1ull << 63) : Display == VALUE_DISPLAY_UINT_DEC ? ~0ull : (1ull << 63) - 1;
  if (magnitude > limit) return FALSE;
  *Out = negative ? (INT64)(0 - magnitude) : (INT64)magnitude;
  return TRUE;
}

// None is the only sign of failure, so bad text, an unsupported kind or flag and lack of memory
// look alike to the caller.
VOID ParseValue(const CHAR16 *Text, VOID **OutValue, UINT32 ValueKind, UINT8 Display) {
  if (OutValue == nullptr) return;
  *OutValue = nullptr;
  if (Text == nullptr) return;
  if (IsIntegerKind(ValueKind)) {
    INT64 number;
    if (Display == VALUE_DISPLAY_UINT_HEX) {
      UINT64 hex;
      if (!ParseHex(Text, &hex)) return;
      number = (INT64)hex;
    } else if (Display == VALUE_DISPLAY_INT_DEC || Display == VALUE_DISPLAY_UINT_DEC) {
      if (!ParseDecimal(Text, Display, &number)) return;
    } else {
      return;
    }
    // The kind's width is not checked here: "300" for VALUE_KIND_UINT8 comes back as 300, so
    // limits must be applied before the low byte is taken.
    INT64 *buffer = (INT64 *)GuiAllocateZeroPool(sizeof(INT64));
    if (buffer != nullptr) *buffer = number;
    *OutValue = buffer;
  } else if (ValueKind == VALUE_KIND_STRING || ValueKind == VALUE_KIND_ONE_OF_TEXT ||
             ValueKind == VALUE_KIND_PASSWORD) {
    *OutValue = DuplicateWideText(Text);
  }
}

UINT16 CountDigits(INT64 Value, UINT8 Display, UINT32 ValueKind) {
  CHAR16 digits[NUMBER_TEXT_CHARACTERS];
  switch (Display) {
    case VALUE_DISPLAY_INT_DEC:
      // An unsigned value of 2^63 or more is negative as an INT64 and would otherwise be counted
      // with a minus sign.
      if (ValueKind == VALUE_KIND_UINT64) return (UINT16)WriteDigits((UINT64)Value, 10, digits, FALSE);
      // The sign takes a place too: -12 needs 2 + 1 = 3 characters.
      return (UINT16)(WriteDigits(Magnitude(Value), 10, digits, FALSE) + (Value < 0 ? 1 : 0));
    case VALUE_DISPLAY_UINT_DEC: return (UINT16)WriteDigits((UINT64)Value, 10, digits, FALSE);
    case VALUE_DISPLAY_UINT_HEX: return (UINT16)WriteDigits((UINT64)Value, 16, digits, FALSE);
    default: return 0;
  }
}

// ---- Option data --------------------------------------------------------------------------

// The record's limits sign-extended (Signed) or zero-extended to 64 bits.
template <typename RECORD, typename SIGNED>
static BOOLEAN WidenRange(const VOID *Record, BOOLEAN Signed, VALUE_RANGE *Out) {
  // Record must really have the layout of RECORD. Its fields are unsigned, so a direct cast
  // zero-extends and the detour through SIGNED brings the sign in: a byte 0xFF becomes 255 or -1.
  const RECORD *r = (const RECORD *)Record;
  Out->Minimum = Signed ? (INT64)(SIGNED)r->Minimum : (INT64)r->Minimum;
  Out->Maximum = Signed ? (INT64)(SIGNED)r->Maximum : (INT64)r->Maximum;
  Out->Step = r->Step, Out->Display = r->Display;
  return TRUE;
}

// The layout is chosen by the OptionKind argument; the record's own Kind is not consulted.
BOOLEAN GetValueRange(const VOID *Record, UINT32 OptionKind, VALUE_RANGE *Out) {
  if (Record == nullptr || Out == nullptr) return FALSE;
  switch (OptionKind) {
    // By kind: an unsigned 0-255 range must not widen to 0..-1.
    case OPTION_KIND_RANGE_INT8: return WidenRange<OPTION_RANGE_8, INT8>(Record, TRUE, Out);
    case OPTION_KIND_RANGE_UINT8: return WidenRange<OPTION_RANGE_8, INT8>(Record, FALSE, Out);
    // Here the display flag decides and not the kind: a maximum of 0xFFFF is -1 under flag 0 and
    // 65535 under flag 16.
    case OPTION_KIND_RANGE_INT16:
    case OPTION_KIND_RANGE_UINT16:
      return WidenRange<OPTION_RANGE_16, INT16>(Record, ((const OPTION_RANGE_16 *)Record)->Display == 0, Out);
    case OPTION_KIND_RANGE_INT32:
    case OPTION_KIND_RANGE_UINT32:
      return WidenRange<OPTION_RANGE_32, INT32>(Record, ((const OPTION_RANGE_32 *)Record)->Display == 0, Out);
    case OPTION_KIND_RANGE_INT64:
    // At full width both casts keep the same bits, so the Signed argument makes no difference.
    case OPTION_KIND_RANGE_UINT64: return WidenRange<OPTION_RANGE_64, INT64>(Record, TRUE, Out);
    default: return FALSE;
  }
}

OPTION_LIST *NewOptionList(UINTN Count) {
  // Count is stored in one byte, where 256 would turn into 0 while the array held 256 entries.
  if (Count > OPTION_LIST_MAX_ENTRIES) Count = OPTION_LIST_MAX_ENTRIES;
  OPTION_LIST *list = (OPTION_LIST *)GuiAllocateZeroPool(sizeof(OPTION_LIST));
  if (list == nullptr) return nullptr;
  list->Kind = OPTION_KIND_LIST;
  // An empty list is valid and has no entry array.
  if (Count != 0) {
    list->Entries = (OPTION_ENTRY *)GuiAllocateZeroPool(Count * sizeof(OPTION_ENTRY));
    if (list->Entries == nullptr) {
      // The list is released as well, so a failure leaves nothing allocated.
      GuiFreePool(list);
      return nullptr;
    }
  }
  list->Count = (UINT8)Count;
  for (UINTN i = 0; i < Count; ++i) {
    list->Entries[i].Kind = OPTION_KIND_ENTRY;
    list->Entries[i].ValueKind = VALUE_KIND_STRING;
  }
  return list;
}

BOOLEAN SetOptionEntryText(OPTION_LIST *List, UINTN Index, const CHAR16 *Text) {
  if (List == nullptr || Index >= List->Count || List->Entries == nullptr) return FALSE;
  // The copy is made before the old text is freed, so running out of memory keeps the entry as it
  // was, and Text may even be the entry's present text.
  CHAR16 *copy = DuplicateWideText(Text);
  if (copy == nullptr) return FALSE;
  GuiFreePool(List->Entries[Index].Text);
  List->Entries[Index].Text = copy;
  return TRUE;
}

VOID FreeOptionData(VOID *Record, UINT32 OptionKind) {
  if (Record == nullptr) return;
  // The texts must go before the array that holds their pointers, and the array before the list.
  // Other kinds own no further buffers, so freeing a list under another kind would leak its
  // entries.
  if (OptionKind == OPTION_KIND_LIST) {
    OPTION_LIST *list = (OPTION_LIST *)Record;
    if (list->Entries != nullptr) {
      for (UINTN i = 0; i < list->Count; ++i) GuiFreePool(list->Entries[i].Text);
      GuiFreePool(list->Entries);
    }
  }
  GuiFreePool(Record);
}
