// Internal Forms Representation (UEFI 2.x, "HII Protocols", IFR opcodes): opcode numbers,
// the opcode, statement and question headers, every opcode's packed record, value types,
// default store ids and the browser actions that callbacks receive.
#pragma once

#include "platform/UefiTypes.h"
#include "platform/HiiPackages.h"

// All four are plain 16-bit aliases, so the compiler does not notice when one kind of id is passed
// for another.
typedef UINT16 EFI_QUESTION_ID;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_VARSTORE_ID;
typedef UINT16 EFI_DEFAULT_ID;

// Form-set class GUIDs.
inline EFI_GUID gEfiHiiPlatformSetupFormsetGuid = {0x93039971, 0x8545, 0x4b04, {0xb4, 0x5e, 0x32, 0xeb, 0x83, 0x26, 0x04, 0x0e}};
// Class GUIDs like these stand after an EFI_IFR_FORM_SET record and let a browser pick the form
// sets meant for it.
inline EFI_GUID gEfiHiiDriverHealthFormsetGuid = {0xf22fc20c, 0x8cf4, 0x45eb, {0x8e, 0x06, 0xad, 0x4e, 0x50, 0xb9, 0x5d, 0xd3}};

// Opcodes.
#define EFI_IFR_FORM_OP 0x01
// The value is the first byte of each record. Several record types can share one opcode, as the
// REF family does, and are then told apart by their length.
#define EFI_IFR_SUBTITLE_OP 0x02
#define EFI_IFR_TEXT_OP 0x03
#define EFI_IFR_IMAGE_OP 0x04
#define EFI_IFR_ONE_OF_OP 0x05
#define EFI_IFR_CHECKBOX_OP 0x06
#define EFI_IFR_NUMERIC_OP 0x07
#define EFI_IFR_PASSWORD_OP 0x08
#define EFI_IFR_ONE_OF_OPTION_OP 0x09
#define EFI_IFR_SUPPRESS_IF_OP 0x0a
#define EFI_IFR_LOCKED_OP 0x0b
#define EFI_IFR_ACTION_OP 0x0c
#define EFI_IFR_RESET_BUTTON_OP 0x0d
#define EFI_IFR_FORM_SET_OP 0x0e
#define EFI_IFR_REF_OP 0x0f
#define EFI_IFR_NO_SUBMIT_IF_OP 0x10
#define EFI_IFR_INCONSISTENT_IF_OP 0x11
#define EFI_IFR_EQ_ID_VAL_OP 0x12
#define EFI_IFR_EQ_ID_ID_OP 0x13
#define EFI_IFR_EQ_ID_VAL_LIST_OP 0x14
// Expressions are in postfix order: operands come first and the operator takes them from a stack.
// "A equals 1 and B equals 2" is stored as EQ_ID_VAL, EQ_ID_VAL, AND.
#define EFI_IFR_AND_OP 0x15
#define EFI_IFR_OR_OP 0x16
#define EFI_IFR_NOT_OP 0x17
#define EFI_IFR_RULE_OP 0x18
#define EFI_IFR_GRAY_OUT_IF_OP 0x19
#define EFI_IFR_DATE_OP 0x1a
#define EFI_IFR_TIME_OP 0x1b
#define EFI_IFR_STRING_OP 0x1c
#define EFI_IFR_REFRESH_OP 0x1d
#define EFI_IFR_DISABLE_IF_OP 0x1e
#define EFI_IFR_ANIMATION_OP 0x1f
#define EFI_IFR_TO_LOWER_OP 0x20
#define EFI_IFR_TO_UPPER_OP 0x21
#define EFI_IFR_MAP_OP 0x22
#define EFI_IFR_ORDERED_LIST_OP 0x23
#define EFI_IFR_VARSTORE_OP 0x24
#define EFI_IFR_VARSTORE_NAME_VALUE_OP 0x25
#define EFI_IFR_VARSTORE_EFI_OP 0x26
#define EFI_IFR_VARSTORE_DEVICE_OP 0x27
#define EFI_IFR_VERSION_OP 0x28
// Closes the innermost open scope. Each opcode with the scope bit set needs its own END, so a
// reader has to track the nesting depth.
#define EFI_IFR_END_OP 0x29
#define EFI_IFR_MATCH_OP 0x2a
#define EFI_IFR_GET_OP 0x2b
#define EFI_IFR_SET_OP 0x2c
#define EFI_IFR_READ_OP 0x2d
#define EFI_IFR_WRITE_OP 0x2e
#define EFI_IFR_EQUAL_OP 0x2f
#define EFI_IFR_NOT_EQUAL_OP 0x30
#define EFI_IFR_GREATER_THAN_OP 0x31
#define EFI_IFR_GREATER_EQUAL_OP 0x32
#define EFI_IFR_LESS_THAN_OP 0x33
#define EFI_IFR_LESS_EQUAL_OP 0x34
#define EFI_IFR_BITWISE_AND_OP 0x35
#define EFI_IFR_BITWISE_OR_OP 0x36
#define EFI_IFR_BITWISE_NOT_OP 0x37
#define EFI_IFR_SHIFT_LEFT_OP 0x38
#define EFI_IFR_SHIFT_RIGHT_OP 0x39
#define EFI_IFR_ADD_OP 0x3a
#define EFI_IFR_SUBTRACT_OP 0x3b
#define EFI_IFR_MULTIPLY_OP 0x3c
#define EFI_IFR_DIVIDE_OP 0x3d
#define EFI_IFR_MODULO_OP 0x3e
#define EFI_IFR_RULE_REF_OP 0x3f
#define EFI_IFR_QUESTION_REF1_OP 0x40
#define EFI_IFR_QUESTION_REF2_OP 0x41
#define EFI_IFR_UINT8_OP 0x42
#define EFI_IFR_UINT16_OP 0x43
#define EFI_IFR_UINT32_OP 0x44
#define EFI_IFR_UINT64_OP 0x45
#define EFI_IFR_TRUE_OP 0x46
#define EFI_IFR_FALSE_OP 0x47
#define EFI_IFR_TO_UINT_OP 0x48
#define EFI_IFR_TO_STRING_OP 0x49
#define EFI_IFR_TO_BOOLEAN_OP 0x4a
#define EFI_IFR_MID_OP 0x4b
#define EFI_IFR_FIND_OP 0x4c
#define EFI_IFR_TOKEN_OP 0x4d
#define EFI_IFR_STRING_REF1_OP 0x4e
#define EFI_IFR_STRING_REF2_OP 0x4f
#define EFI_IFR_CONDITIONAL_OP 0x50
#define EFI_IFR_QUESTION_REF3_OP 0x51
#define EFI_IFR_ZERO_OP 0x52
#define EFI_IFR_ONE_OP 0x53
#define EFI_IFR_ONES_OP 0x54
#define EFI_IFR_UNDEFINED_OP 0x55
#define EFI_IFR_LENGTH_OP 0x56
// Pushes a second copy of the value on top of the expression stack.
#define EFI_IFR_DUP_OP 0x57
// Yields the value of the question in whose scope the expression lies.
#define EFI_IFR_THIS_OP 0x58
#define EFI_IFR_SPAN_OP 0x59
#define EFI_IFR_VALUE_OP 0x5a
#define EFI_IFR_DEFAULT_OP 0x5b
#define EFI_IFR_DEFAULTSTORE_OP 0x5c
#define EFI_IFR_FORM_MAP_OP 0x5d
#define EFI_IFR_CATENATE_OP 0x5e
#define EFI_IFR_GUID_OP 0x5f
#define EFI_IFR_SECURITY_OP 0x60
#define EFI_IFR_MODAL_TAG_OP 0x61
#define EFI_IFR_REFRESH_ID_OP 0x62
#define EFI_IFR_WARNING_IF_OP 0x63
#define EFI_IFR_MATCH2_OP 0x64

// Question flags.
#define EFI_IFR_FLAG_READ_ONLY 0x01
// Asks the browser to call the driver's callback for this question with the EFI_BROWSER_ACTION_
// values below.
#define EFI_IFR_FLAG_CALLBACK 0x04
#define EFI_IFR_FLAG_RESET_REQUIRED 0x10
#define EFI_IFR_FLAG_REST_STYLE 0x20
#define EFI_IFR_FLAG_RECONNECT_REQUIRED 0x40
#define EFI_IFR_FLAG_OPTIONS_ONLY 0x80

// Value types (EFI_IFR_ONE_OF_OPTION, EFI_IFR_DEFAULT and expression results).
#define EFI_IFR_TYPE_NUM_SIZE_8 0x00
// The four numeric types have the same values as the EFI_IFR_NUMERIC_SIZE_ codes, so a question's
// size bits can be compared directly with an option's Type.
#define EFI_IFR_TYPE_NUM_SIZE_16 0x01
#define EFI_IFR_TYPE_NUM_SIZE_32 0x02
#define EFI_IFR_TYPE_NUM_SIZE_64 0x03
#define EFI_IFR_TYPE_BOOLEAN 0x04
#define EFI_IFR_TYPE_TIME 0x05
#define EFI_IFR_TYPE_DATE 0x06
#define EFI_IFR_TYPE_STRING 0x07
#define EFI_IFR_TYPE_OTHER 0x08
#define EFI_IFR_TYPE_UNDEFINED 0x09
#define EFI_IFR_TYPE_ACTION 0x0a
#define EFI_IFR_TYPE_BUFFER 0x0b
#define EFI_IFR_TYPE_REF 0x0c

// Numeric and one-of flags: storage size and display.
#define EFI_IFR_NUMERIC_SIZE 0x03
// The code is the base-2 logarithm of the byte count, so the size is 1 << (Flags & 3). Flags 0x12
// selects code 2, hence 4 bytes, shown as unsigned decimal.
#define EFI_IFR_NUMERIC_SIZE_1 0x00
#define EFI_IFR_NUMERIC_SIZE_2 0x01
#define EFI_IFR_NUMERIC_SIZE_4 0x02
#define EFI_IFR_NUMERIC_SIZE_8 0x03
// A two-bit field rather than separate flags: mask first, then compare. Signed decimal is zero and
// cannot be found by testing a bit.
#define EFI_IFR_DISPLAY 0x30
#define EFI_IFR_DISPLAY_INT_DEC 0x00
#define EFI_IFR_DISPLAY_UINT_DEC 0x10
#define EFI_IFR_DISPLAY_UINT_HEX 0x20

// Other opcode flags.
#define EFI_IFR_FLAGS_HORIZONTAL 0x01  // subtitle
// Flag values are reused between opcodes: 0x01 is the default state of a checkbox, multi-line for
// a string and unique entries for an ordered list. Look at OpCode before reading them.
#define EFI_IFR_CHECKBOX_DEFAULT 0x01
#define EFI_IFR_CHECKBOX_DEFAULT_MFG 0x02
#define EFI_IFR_STRING_MULTI_LINE 0x01
#define EFI_IFR_UNIQUE_SET 0x01  // ordered list
#define EFI_IFR_NO_EMPTY_SET 0x02
// Set on a one-of option to make it the question's standard default; the next bit does the same
// for the manufacturing default.
#define EFI_IFR_OPTION_DEFAULT 0x10
#define EFI_IFR_OPTION_DEFAULT_MFG 0x20
#define EFI_IFR_FORM_SET_CLASS_GUID_COUNT 0x03  // low bits of EFI_IFR_FORM_SET.Flags

// The suppress bits hide single parts of the date and combine freely.
#define EFI_QF_DATE_YEAR_SUPPRESS 0x01
#define EFI_QF_DATE_MONTH_SUPPRESS 0x02
#define EFI_QF_DATE_DAY_SUPPRESS 0x04
// Mask of a field that tells where the value lives: in the question's own storage, in the system
// clock or in the wakeup time.
#define EFI_QF_DATE_STORAGE 0x30
#define QF_DATE_STORAGE_NORMAL 0x00
#define QF_DATE_STORAGE_TIME 0x10
#define QF_DATE_STORAGE_WAKEUP 0x20

// Times use the same bit positions as dates, with hour, minute and second in place of year, month
// and day.
#define QF_TIME_HOUR_SUPPRESS 0x01
#define QF_TIME_MINUTE_SUPPRESS 0x02
#define QF_TIME_SECOND_SUPPRESS 0x04
#define QF_TIME_STORAGE 0x30
#define QF_TIME_STORAGE_NORMAL 0x00
#define QF_TIME_STORAGE_TIME 0x10
#define QF_TIME_STORAGE_WAKEUP 0x20

#define EFI_IFR_STRING_UNSIGNED_DEC 0x00  // to-string formats
#define EFI_IFR_STRING_SIGNED_DEC 0x01
#define EFI_IFR_STRING_UNSIGNED_HEX 0x02
#define EFI_IFR_STRING_SIGNED_HEX 0x03
// The same Format byte serves numbers and buffers, so 0x00 means unsigned decimal for a number and
// ASCII for a buffer. The operand's type decides.
#define EFI_IFR_STRING_ASCII 0x00
#define EFI_IFR_STRING_UNICODE 0x08

#define EFI_IFR_FF_CASE_SENSITIVE 0x00  // find formats
#define EFI_IFR_FF_CASE_INSENSITIVE 0x01

#define EFI_IFR_FLAGS_FIRST_MATCHING 0x00  // span flags
#define EFI_IFR_FLAGS_FIRST_NON_MATCHING 0x01

// Var store types of GET and SET.
#define EFI_HII_VARSTORE_BUFFER 0x00
#define EFI_HII_VARSTORE_NAME_VALUE 0x01
#define EFI_HII_VARSTORE_EFI_VARIABLE 0x02
#define EFI_HII_VARSTORE_EFI_VARIABLE_BUFFER 0x03

// Default stores.
#define EFI_HII_DEFAULT_CLASS_STANDARD 0x0000
#define EFI_HII_DEFAULT_CLASS_MANUFACTURING 0x0001
#define EFI_HII_DEFAULT_CLASS_SAFE 0x0002
// From here on the classes are ranges, each given by its first and last id, both included.
#define EFI_HII_DEFAULT_CLASS_PLATFORM_BEGIN 0x4000
#define EFI_HII_DEFAULT_CLASS_PLATFORM_END 0x7fff
#define EFI_HII_DEFAULT_CLASS_HARDWARE_BEGIN 0x8000
#define EFI_HII_DEFAULT_CLASS_HARDWARE_END 0xbfff
#define EFI_HII_DEFAULT_CLASS_FIRMWARE_BEGIN 0xc000
#define EFI_HII_DEFAULT_CLASS_FIRMWARE_END 0xffff

// Browser actions and the action requests a callback may return.
typedef UINTN EFI_BROWSER_ACTION;

// CHANGING comes before the new value is accepted, so the callback can still refuse it; CHANGED
// comes afterwards.
#define EFI_BROWSER_ACTION_CHANGING 0
#define EFI_BROWSER_ACTION_CHANGED 1
#define EFI_BROWSER_ACTION_RETRIEVE 2
#define EFI_BROWSER_ACTION_FORM_OPEN 3
#define EFI_BROWSER_ACTION_FORM_CLOSE 4
#define EFI_BROWSER_ACTION_SUBMITTED 5
// The first three are 0x1000 plus the default class id, so safe defaults (0x0002) give 0x1002. The
// platform, hardware and firmware actions are separate numbers and do not follow their class
// ranges.
#define EFI_BROWSER_ACTION_DEFAULT_STANDARD 0x1000
#define EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING 0x1001
#define EFI_BROWSER_ACTION_DEFAULT_SAFE 0x1002
#define EFI_BROWSER_ACTION_DEFAULT_PLATFORM 0x2000
#define EFI_BROWSER_ACTION_DEFAULT_HARDWARE 0x3000
#define EFI_BROWSER_ACTION_DEFAULT_FIRMWARE 0x4000

typedef UINTN EFI_BROWSER_ACTION_REQUEST;

// Unlike the actions, which the browser passes in, these travel back from the callback to the
// browser.
#define EFI_BROWSER_ACTION_REQUEST_NONE 0
#define EFI_BROWSER_ACTION_REQUEST_RESET 1
#define EFI_BROWSER_ACTION_REQUEST_SUBMIT 2
#define EFI_BROWSER_ACTION_REQUEST_EXIT 3
#define EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT 4
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT 5
#define EFI_BROWSER_ACTION_REQUEST_FORM_APPLY 6
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD 7
#define EFI_BROWSER_ACTION_REQUEST_RECONNECT 8
#define EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY 9

#pragma pack(push, 1)

// Packed like the HII packages, because the records from here to the pack(pop) are overlaid on the
// opcode stream, where nothing is aligned.
typedef struct {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
} EFI_HII_TIME;

typedef struct {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
} EFI_HII_DATE;

// The value of a reference question. At 2 + 2 + 16 + 2 = 22 bytes it is the largest member of
// EFI_IFR_TYPE_VALUE and sets that union's size.
typedef struct {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
} EFI_HII_REF;

// A buffer value (EFI_IFR_TYPE_BUFFER) runs past the union; see the opcode length.
typedef union {
  // All members start at offset 0, and the Type field of the enclosing record says which one is
  // valid.
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
  EFI_HII_REF ref;
  // Marks just the start of the buffer; the real size is what remains of the opcode's length.
  UINT8 buffer[1];
} EFI_IFR_TYPE_VALUE;

// Length:7 and Scope:1 of the UEFI specification share the second byte; use the accessors below.
typedef struct {
  UINT8 OpCode;
  // The low seven bits hold the length with this header included, and bit 7 opens a scope. A
  // 14-byte checkbox with nested options stores 0x8E.
  UINT8 LengthAndScope;
} EFI_IFR_OP_HEADER;

typedef struct {
  // Prompt and Help are ids into the string packages of the same package list, not text.
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
} EFI_IFR_STATEMENT_HEADER;

typedef struct {
  EFI_IFR_STATEMENT_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  // Names the store declared by a VARSTORE opcode with the same id; zero means that the question
  // has no storage. The kind of that store decides which union member applies.
  EFI_VARSTORE_ID VarStoreId;
  union {
    EFI_STRING_ID VarName;  // name/value store
    UINT16 VarOffset;       // buffer store
  } VarStoreInfo;
  // Takes the EFI_IFR_FLAG_ bits common to all questions. Many question records have a second
  // Flags byte of their own after this header.
  UINT8 Flags;
} EFI_IFR_QUESTION_HEADER;

// Minimum, maximum and step of one-of and numeric questions, by storage size.
typedef union {
  struct {
    UINT8 MinValue;
    UINT8 MaxValue;
    // The amount added or taken off per key press; zero means that the user types the value.
    UINT8 Step;
  } u8;
  struct {
    UINT16 MinValue;
    UINT16 MaxValue;
    UINT16 Step;
  } u16;
  struct {
    UINT32 MinValue;
    UINT32 MaxValue;
    UINT32 Step;
  } u32;
  struct {
    UINT64 MinValue;
    UINT64 MaxValue;
    UINT64 Step;
  } u64;
} MINMAXSTEP_DATA;

// Forms and form sets. ClassGuid count (Flags & 3) GUIDs follow EFI_IFR_FORM_SET.
typedef struct {
  // With one class GUID (Flags & 3 equal to 1) the opcode is 23 + 16 = 39 bytes long.
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  UINT8 Flags;
} EFI_IFR_FORM_SET;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  // The id that references jump to, so it must be unique within the form set.
  EFI_FORM_ID FormId;
  EFI_STRING_ID FormTitle;
} EFI_IFR_FORM;

// EFI_IFR_FORM_MAP_METHOD records follow.
typedef struct {
  // The number of methods follows from the length: (length - 4) / 18, so 40 bytes hold two.
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
} EFI_IFR_FORM_MAP;

typedef struct {
  EFI_STRING_ID MethodTitle;
  EFI_GUID MethodIdentifier;
} EFI_IFR_FORM_MAP_METHOD;

typedef struct {
  // Carries no hint of what it closes; that follows from the nesting alone.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_END;

// Statements.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  UINT8 Flags;
} EFI_IFR_SUBTITLE;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  // A second text shown beside the prompt, such as a value that cannot be edited.
  EFI_STRING_ID TextTwo;
} EFI_IFR_TEXT;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IMAGE_ID Id;
} EFI_IFR_IMAGE;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_ANIMATION_ID Id;
} EFI_IFR_ANIMATION;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  // Selects the default store whose values the button loads.
  EFI_DEFAULT_ID DefaultId;
} EFI_IFR_RESET_BUTTON;

// Questions.
typedef struct {
  // The five REF records share EFI_IFR_REF_OP and differ in length: 15, 17, 33 and 35 bytes, and
  // 13 for REF5. Check the length before reading a field that the shorter forms lack.
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
} EFI_IFR_REF;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  // The question to go to within the target form, as opposed to Question.QuestionId, which
  // identifies the reference itself.
  EFI_QUESTION_ID QuestionId;
} EFI_IFR_REF2;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  // Lets the reference lead to a form in another form set.
  EFI_GUID FormSetId;
} EFI_IFR_REF3;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
  // A string id whose text is the device path of the target, not the path itself.
  EFI_STRING_ID DevicePath;
} EFI_IFR_REF4;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  // Has no fixed target; the destination is the question's value, an EFI_HII_REF.
  EFI_IFR_QUESTION_HEADER Question;
} EFI_IFR_REF5;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // A configuration string to be applied when the action is chosen. EFI_IFR_ACTION_1 is the same
  // opcode without it, 13 bytes instead of 15.
  EFI_STRING_ID QuestionConfig;
} EFI_IFR_ACTION;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
} EFI_IFR_ACTION_1;

// One-of and numeric: the opcode is 14 + 3 * size bytes long, so only the member of
// `data` that the size flags select is present.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  // With 2-byte storage the opcode is 14 + 6 = 20 bytes and MaxValue is at offset 16. sizeof is 38
  // and fits the 8-byte form alone, so copying by sizeof would read into the next opcode.
  MINMAXSTEP_DATA data;
} EFI_IFR_ONE_OF;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  MINMAXSTEP_DATA data;
} EFI_IFR_NUMERIC;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Holds the checkbox default bits; the value itself is a one-byte boolean.
  UINT8 Flags;
} EFI_IFR_CHECKBOX;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Password limits are 16 bits wide, while those of EFI_IFR_STRING are 8 bits, so the two records
  // cannot stand in for each other.
  UINT16 MinSize;
  UINT16 MaxSize;
} EFI_IFR_PASSWORD;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
} EFI_IFR_STRING;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // The largest number of entries that the stored array can hold.
  UINT8 MaxContainers;
  UINT8 Flags;
} EFI_IFR_ORDERED_LIST;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Takes the suppress and storage bits for dates, not the general question flags.
  UINT8 Flags;
} EFI_IFR_DATE;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
} EFI_IFR_TIME;

// The value is as long as Type needs (the opcode length tells).
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  UINT8 Flags;
  UINT8 Type;
  // Starts at offset 6, so an option with a 16-bit value is 8 bytes long and a boolean one 7. Only
  // as many bytes of the union as the type needs are present.
  EFI_IFR_TYPE_VALUE Value;
} EFI_IFR_ONE_OF_OPTION;

// Defaults and variable stores.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  // Matches the DefaultId of an EFI_IFR_DEFAULTSTORE. Value starts at offset 5, one byte earlier
  // than in an option, since there is no Flags field.
  UINT16 DefaultId;
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;
} EFI_IFR_DEFAULT;

// The default value comes from the nested expression (a VALUE opcode).
typedef struct {
  // Shares EFI_IFR_DEFAULT_OP with the record above; its length of exactly 5 leaves no room for an
  // inline value.
  EFI_IFR_OP_HEADER Header;
  UINT16 DefaultId;
  UINT8 Type;
} EFI_IFR_DEFAULT_2;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DefaultName;
  UINT16 DefaultId;
} EFI_IFR_DEFAULTSTORE;

// The variable name (NUL-terminated ASCII) follows VARSTORE and VARSTORE_EFI.
typedef struct {
  // The name starts at offset 22; "Setup" with its terminator makes the opcode 28 bytes long. The
  // seven-bit length limits the name to 104 characters.
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
} EFI_IFR_VARSTORE;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  // Here the store id comes before the GUID, the reverse of EFI_IFR_VARSTORE, so the two cannot be
  // read through one record.
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  // The UEFI variable attributes with which the store's variable is read and written.
  UINT32 Attributes;
  UINT16 Size;
} EFI_IFR_VARSTORE_EFI;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
} EFI_IFR_VARSTORE_NAME_VALUE;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
} EFI_IFR_VARSTORE_DEVICE;

// Conditions and tags.
typedef struct {
  // The condition follows as nested opcodes, then the statements it governs, then END. Suppressed
  // statements are hidden, whereas grayed-out ones stay visible but cannot be changed.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_SUPPRESS_IF;

typedef struct {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_GRAY_OUT_IF;

typedef struct {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_DISABLE_IF;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  // Id of the message shown when the nested condition is true. Inconsistent-if is checked when a
  // value is entered, no-submit-if when the form is submitted.
  EFI_STRING_ID Error;
} EFI_IFR_INCONSISTENT_IF;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Error;
} EFI_IFR_NO_SUBMIT_IF;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Warning;
  // In seconds; zero keeps the warning up until the user acknowledges it.
  UINT8 TimeOut;
} EFI_IFR_WARNING_IF;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  // In seconds; zero turns automatic refreshing off.
  UINT8 RefreshInterval;
} EFI_IFR_REFRESH;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  // Refreshes on demand instead of by time: signalling this event group makes the browser read the
  // question again.
  EFI_GUID RefreshEventGroupId;
} EFI_IFR_REFRESH_ID;

// Vendor data follows.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  // Identifies the format of the vendor data, which is the opcode length minus 18 bytes, at most
  // 127 - 18 = 109.
  EFI_GUID Guid;
} EFI_IFR_GUID;

typedef struct {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_LOCKED;

typedef struct {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_MODAL_TAG;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  // EFI_IFR_RULE_REF uses this id to evaluate the expression nested in the rule.
  UINT8 RuleId;
} EFI_IFR_RULE;

typedef struct {
  // Opens the nested expression that supplies a value to the enclosing opcode, for example an
  // EFI_IFR_DEFAULT_2.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_VALUE;

typedef struct {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_READ;

typedef struct {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_WRITE;

// Expression opcodes with operands.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  // The constant is 16 bits wide; comparing with a larger one takes a question reference, a
  // literal and EQUAL.
  UINT16 Value;
} EFI_IFR_EQ_ID_VAL;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId1;
  EFI_QUESTION_ID QuestionId2;
} EFI_IFR_EQ_ID_ID;

// ListLength values; the opcode is 6 + 2 * ListLength bytes long.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 ListLength;
  // Three values make the opcode 6 + 6 = 12 bytes. sizeof already counts one value, so lengths are
  // better worked out from the offset of ValueList. The length limit allows 60 values.
  UINT16 ValueList[1];
} EFI_IFR_EQ_ID_VAL_LIST;

typedef struct {
  // The question's id is built in here, while EFI_IFR_QUESTION_REF2 takes it from the expression
  // stack.
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
} EFI_IFR_QUESTION_REF1;

typedef struct {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_QUESTION_REF2;

typedef struct {
  // The three REF3 records share one opcode and are told apart by length: 2, 4 or 20 bytes. The
  // longer ones add a device path, then a form set GUID, to reach questions elsewhere.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_QUESTION_REF3;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
} EFI_IFR_QUESTION_REF3_2;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
  EFI_GUID Guid;
} EFI_IFR_QUESTION_REF3_3;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT8 RuleId;
} EFI_IFR_RULE_REF;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID StringId;
} EFI_IFR_STRING_REF1;

typedef struct {
  // Takes the string id from the stack, unlike EFI_IFR_STRING_REF1 above.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_STRING_REF2;

typedef struct {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_THIS;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  // Yields true in the expression when the current user has this permission.
  EFI_GUID Permissions;
} EFI_IFR_SECURITY;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  union {
    EFI_STRING_ID VarName;
    UINT16 VarOffset;
  } VarStoreInfo;
  // Follows the union that it explains, so it has to be read before VarStoreInfo is interpreted.
  UINT8 VarStoreType;
} EFI_IFR_GET;

typedef struct {
  // Same layout as EFI_IFR_GET. The value to store comes from the expression stack, and a boolean
  // telling whether it was stored takes its place.
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  union {
    EFI_STRING_ID VarName;
    UINT16 VarOffset;
  } VarStoreInfo;
  UINT8 VarStoreType;
} EFI_IFR_SET;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  // The four literal opcodes differ in the width of Value, giving lengths of 3, 4, 6 and 10 bytes;
  // small constants take less room in the form.
  UINT8 Value;
} EFI_IFR_UINT8;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT16 Value;
} EFI_IFR_UINT16;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT32 Value;
} EFI_IFR_UINT32;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT64 Value;
} EFI_IFR_UINT64;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  // One of the to-string formats above, read according to the operand's type.
  UINT8 Format;
} EFI_IFR_TO_STRING;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT8 Format;
} EFI_IFR_FIND;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  // Chooses whether the search stops at the first character inside the given set or the first one
  // outside it.
  UINT8 Flags;
} EFI_IFR_SPAN;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  // Names the regular expression syntax in which the pattern is written.
  EFI_GUID SyntaxType;
} EFI_IFR_MATCH2;

#pragma pack(pop)

// Expression opcodes without operands: the header alone.
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_TRUE;
// These records lie after the pack(pop) but stay two bytes long, because the header consists of
// two UINT8 fields and needs no padding.
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_FALSE;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_ONE;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_ONES;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_ZERO;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_UNDEFINED;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_VERSION;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_LENGTH;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_DUP;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_NOT;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_BITWISE_NOT;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_TO_BOOLEAN;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_TO_UINT;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_TO_UPPER;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_TO_LOWER;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_AND;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_OR;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_EQUAL;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_NOT_EQUAL;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_GREATER_THAN;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_GREATER_EQUAL;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_LESS_THAN;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_LESS_EQUAL;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_BITWISE_AND;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_BITWISE_OR;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_SHIFT_LEFT;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_SHIFT_RIGHT;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_ADD;
// The left operand is pushed first, so the right one is on top of the stack: 7, 3, SUBTRACT gives
// 4. The same order matters for divide, modulo, shifts and comparisons.
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_SUBTRACT;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_MULTIPLY;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_DIVIDE;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_MODULO;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_CATENATE;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_CONDITIONAL;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_MID;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_TOKEN;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_MATCH;
typedef struct { EFI_IFR_OP_HEADER Header; } EFI_IFR_MAP;

static_assert(sizeof(EFI_HII_TIME) == 3);
static_assert(sizeof(EFI_HII_DATE) == 4);
static_assert(sizeof(EFI_HII_REF) == 22);
// Set by EFI_HII_REF, the largest member, so it says nothing about how many bytes a given value
// takes in the stream.
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22);
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2);
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11);
static_assert(sizeof(EFI_IFR_FORM_SET) == 23);
static_assert(sizeof(EFI_IFR_FORM) == 6);
static_assert(sizeof(EFI_IFR_FORM_MAP_METHOD) == 18);
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7);
static_assert(sizeof(EFI_IFR_TEXT) == 8);
static_assert(sizeof(EFI_IFR_REF) == 15);
static_assert(sizeof(EFI_IFR_REF2) == 17);
static_assert(sizeof(EFI_IFR_REF3) == 33);
static_assert(sizeof(EFI_IFR_REF4) == 35);
static_assert(sizeof(EFI_IFR_REF5) == 13);
static_assert(sizeof(EFI_IFR_ACTION) == 15);
static_assert(sizeof(EFI_IFR_RESET_BUTTON) == 8);
// Header 2, question 11 and flags 1 add up to 14, the fixed part in front of the size-dependent
// data.
static_assert(offsetof(EFI_IFR_ONE_OF, data) == 14);
static_assert(sizeof(EFI_IFR_ONE_OF) == 14 + 24);
static_assert(offsetof(EFI_IFR_NUMERIC, data) == 14);
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14);
static_assert(sizeof(EFI_IFR_PASSWORD) == 17);
static_assert(sizeof(EFI_IFR_STRING) == 16);
static_assert(offsetof(EFI_IFR_STRING, MaxSize) == 14);
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 15);
static_assert(sizeof(EFI_IFR_DATE) == 14);
static_assert(sizeof(EFI_IFR_TIME) == 14);
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Value) == 6);
static_assert(offsetof(EFI_IFR_DEFAULT, Value) == 5);
static_assert(sizeof(EFI_IFR_DEFAULT_2) == 5);
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6);
static_assert(sizeof(EFI_IFR_VARSTORE) == 22);
static_assert(sizeof(EFI_IFR_VARSTORE_EFI) == 26);
static_assert(sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20);
static_assert(sizeof(EFI_IFR_INCONSISTENT_IF) == 4);
static_assert(sizeof(EFI_IFR_WARNING_IF) == 5);
static_assert(sizeof(EFI_IFR_REFRESH) == 3);
static_assert(sizeof(EFI_IFR_REFRESH_ID) == 18);
static_assert(sizeof(EFI_IFR_GUID) == 18);
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6);
static_assert(offsetof(EFI_IFR_EQ_ID_VAL_LIST, ValueList) == 6);
static_assert(sizeof(EFI_IFR_QUESTION_REF3_3) == 20);
static_assert(sizeof(EFI_IFR_GET) == 7);
static_assert(sizeof(EFI_IFR_SET) == 7);
static_assert(sizeof(EFI_IFR_UINT64) == 10);
static_assert(sizeof(EFI_IFR_MATCH2) == 18);
static_assert(sizeof(EFI_IFR_TRUE) == 2);

// Opcode header accessors.
#define EFI_IFR_MAX_OPCODE_LENGTH 0x7f
// Includes the two header bytes, so a valid result is at least 2. A walk over opcodes advances by
// it and would stand still on zero.
static inline UINT8 IfrOpLength(const EFI_IFR_OP_HEADER *Op) { return (UINT8)(Op->LengthAndScope & 0x7f); }
// The shift leaves exactly 0 or 1, so the result can be compared with TRUE.
static inline BOOLEAN IfrOpScope(const EFI_IFR_OP_HEADER *Op) { return (BOOLEAN)(Op->LengthAndScope >> 7); }
// Writes both header bytes. Length must include the header and stay within
// EFI_IFR_MAX_OPCODE_LENGTH, since higher bits are cut off: 130 would be stored as 2.
static inline void IfrSetOpHeader(EFI_IFR_OP_HEADER *Op, UINT8 OpCode, UINT8 Length, BOOLEAN Scope) {
  Op->OpCode = OpCode;
  // Masking keeps an oversized length from setting the scope bit by accident. Length 14 with a
  // scope gives 0x0E | 0x80 = 0x8E.
  Op->LengthAndScope = (UINT8)((Length & 0x7f) | (Scope ? 0x80 : 0));
}
