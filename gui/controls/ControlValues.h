// The values that controls show and edit, and the option data that limits them: value kinds with
// their buffer layouts, option kinds with their records, and the stateless functions that turn a
// value into display text and typed text back into a value. The kinds and records are the
// contract between the front end, which builds them from the forms engine's questions, and every
// control. Every result is a new pool buffer that the caller owns.
#pragma once

#include "gui/GuiPlatform.h"
#include "platform/Ifr.h"

// Value kinds: the layout of a control's value buffer.
#define VALUE_KIND_UINT8 101
#define VALUE_KIND_UINT16 102
#define VALUE_KIND_UINT32 103
#define VALUE_KIND_UINT64 104
#define VALUE_KIND_STRING 105       // UCS-2 text with its terminator
#define VALUE_KIND_ONE_OF_TEXT 106  // the text of a one-of question
#define VALUE_KIND_BOOLEAN 107      // u8, "1" when non-zero
#define VALUE_KIND_DATE 108         // the first four bytes of an EFI_TIME: u16 year, u8 month, u8 day
#define VALUE_KIND_TIME 109         // an EFI_TIME of which hour, minute and second are read
#define VALUE_KIND_INT8 110
#define VALUE_KIND_INT16 111
#define VALUE_KIND_INT32 112
#define VALUE_KIND_INT64 113
#define VALUE_KIND_PASSWORD 114     // UCS-2 text
#define VALUE_KIND_TEXT 115         // UCS-2 text
#define VALUE_KIND_SHORT_TIME 116   // as 109, shown as hours and minutes

// Display flags of a numeric value: the display format of the numeric question.
#define VALUE_DISPLAY_INT_DEC EFI_IFR_DISPLAY_INT_DEC    // 0, signed decimal
#define VALUE_DISPLAY_UINT_DEC EFI_IFR_DISPLAY_UINT_DEC  // 16, unsigned decimal
#define VALUE_DISPLAY_UINT_HEX EFI_IFR_DISPLAY_UINT_HEX  // 32, upper-case hexadecimal

// Option kinds: every record begins with its u32 kind.
#define OPTION_KIND_TEXT_LIMITS 201
#define OPTION_KIND_LIST 202
#define OPTION_KIND_ENTRY 203
#define OPTION_KIND_RANGE_INT8 204
#define OPTION_KIND_RANGE_INT16 205
#define OPTION_KIND_RANGE_INT32 206
#define OPTION_KIND_RANGE_INT64 207
#define OPTION_KIND_RANGE_UINT8 208
#define OPTION_KIND_RANGE_UINT16 209
#define OPTION_KIND_RANGE_UINT32 210
#define OPTION_KIND_RANGE_UINT64 211

// The most entries an option list holds (its count is one byte).
#define OPTION_LIST_MAX_ENTRIES 255

// Length limits of a string or password question.
typedef struct {
  UINT32 Kind;  // 201
  UINT16 MinimumLength;
  UINT16 MaximumLength;
} OPTION_TEXT_LIMITS;

// One choice of an option list; the list owns the entry's text.
typedef struct {
  UINT32 Kind;       // 203
  UINT8 Flags;       // 0
  UINT32 ValueKind;  // 105: the value is the entry's text
  CHAR16 *Text;
} OPTION_ENTRY;

// The choices of a one-of question; it owns its entry array and their texts.
typedef struct {
  UINT32 Kind;  // 202
  UINT8 Count;
  OPTION_ENTRY *Entries;
} OPTION_LIST;

// Ranges of numeric questions: minimum, maximum, step and display flag. The signed kinds 204-207
// and the unsigned kinds 208-211 share each layout.
typedef struct {
  UINT32 Kind;
  UINT8 Minimum, Maximum;  // i8 for 204
  UINT8 Step;
  UINT8 Display;
} OPTION_RANGE_8;
typedef struct {
  UINT32 Kind;
  UINT16 Minimum, Maximum;  // i16 for 205
  UINT8 Step;
  UINT8 Display;
} OPTION_RANGE_16;
typedef struct {
  UINT32 Kind;
  UINT32 Minimum, Maximum;  // i32 for 206
  UINT16 Step;
  UINT8 Display;
} OPTION_RANGE_32;
typedef struct {
  UINT32 Kind;
  UINT64 Minimum, Maximum;  // i64 for 207
  UINT32 Step;
  UINT8 Display;
} OPTION_RANGE_64;

// A range widened to 64 bits. Minimum and maximum are signed for a signed display (flag 0) and
// hold the unsigned value's bits otherwise.
typedef struct {
  INT64 Minimum;
  INT64 Maximum;
  UINT32 Step;
  UINT8 Display;
} VALUE_RANGE;

// Sets *OutText to the display text of the value (none for an unknown kind, no value or no
// memory): numbers by FormatNumber, texts copied, a boolean as "1" or "0", a date as
// "MM/DD/YYYY", times as "HH:MM:SS" (109) or "HH:MM" (116). Fields out of range print in full.
VOID FormatValue(const VOID *Value, CHAR16 **OutText, UINT32 ValueKind, UINT8 Display);
// Integer kinds only (else none): signed decimal for flag 0, unsigned decimal for 16,
// upper-case hexadecimal without prefix or leading zeros for 32, and an empty text for any other
// flag.
VOID FormatNumber(const VOID *Value, CHAR16 **OutText, UINT32 ValueKind, UINT8 Display);
// The decimal digits of the value with a leading "-" when negative, terminated; Buffer holds at
// least 21 characters.
VOID FormatDecimal(INT64 Value, CHAR16 *Buffer);
// Kinds 109 and 116; other kinds leave *OutText as it was.
VOID FormatTime(const VOID *Value, CHAR16 **OutText, UINT32 ValueKind, BOOLEAN ShortForm);

// Turns display text into a new value buffer (*OutValue none when there is none): for the integer
// kinds an 8-byte number (the caller keeps the low bytes its kind needs) read as hexadecimal under
// flag 32 and as decimal (leading blanks, an optional sign, up to the first non-digit) under flags
// 0 and 16; a copy of the text for kinds 105, 106 and 114. A number that does not fit 64 bits
// gives no value.
VOID ParseValue(const CHAR16 *Text, VOID **OutValue, UINT32 ValueKind, UINT8 Display);
// Hexadecimal digits in either case, at most 16; the empty text is 0. False (Out untouched) for
// any other character or a longer text.
BOOLEAN ParseHex(const CHAR16 *Text, UINT64 *Out);
// Characters a value needs under the flag: decimal digits (and a minus sign) for 0, unsigned
// decimal digits for 16, hexadecimal digits for 32, 0 for another flag; the value 0 counts none.
UINT16 CountDigits(INT64 Value, UINT8 Display, UINT32 ValueKind);
// An integer value widened to 64 bits: 101-103 zero-extended, 110-112 sign-extended, 104 and 113
// as they are. False (Out untouched) for other kinds.
BOOLEAN LoadValue(const VOID *Value, INT64 *Out, UINT32 ValueKind);

// The limits of a range record (kinds 204-211): one-byte ranges widen by their kind (signed kinds
// sign-extend, unsigned kinds zero-extend), two- and four-byte ranges zero-extend under a non-zero
// display flag and sign-extend under flag 0, eight-byte ranges as they are. False for none or
// another kind.
BOOLEAN GetValueRange(const VOID *Record, UINT32 OptionKind, VALUE_RANGE *Out);

// A zero-filled option list of Count entries (at most 255: more are cut off), each of kind 203
// with value kind 105 and no text yet; none when memory runs out.
OPTION_LIST *NewOptionList(UINTN Count);
// Gives entry Index a copy of the text (the list owns it). False for an index out of range or no
// memory.
BOOLEAN SetOptionEntryText(OPTION_LIST *List, UINTN Index, const CHAR16 *Text);
// Frees option data by its kind; none is accepted. A list frees its entries' texts and its entry
// array first.
VOID FreeOptionData(VOID *Record, UINT32 OptionKind);
