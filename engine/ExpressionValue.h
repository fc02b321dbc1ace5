// Typed values of IFR expressions (UEFI 2.x, "Expression Encoding"): one type byte and 22 value
// bytes, the layout that drivers' callbacks also receive. Integers are little-endian from the
// first value byte and zero above their width, so every integer reads as one 64-bit number.
#pragma once

#include "platform/Ifr.h"
#include "platform/Uefi.h"

#pragma pack(push, 1)
typedef struct {
  UINT8 Type;        // EFI_IFR_TYPE_*
  UINT8 Value[22];   // STRING: token in the first two bytes; BOOLEAN: first byte
} EXPRESSION_VALUE;
#pragma pack(pop)
static_assert(sizeof(EXPRESSION_VALUE) == 23);

// The IFR version that VERSION reports (2.31).
#define EXPRESSION_IFR_VERSION 0x0231

// ---- building and reading values ----
VOID ExprSetUint(EXPRESSION_VALUE *Value, UINT8 Type, UINT64 Number);
VOID ExprSetBoolean(EXPRESSION_VALUE *Value, BOOLEAN Flag);
VOID ExprSetString(EXPRESSION_VALUE *Value, EFI_STRING_ID Token);
VOID ExprSetUndefined(EXPRESSION_VALUE *Value);
UINT64 ExprGetUint(const EXPRESSION_VALUE *Value);   // the first eight value bytes
EFI_STRING_ID ExprGetToken(const EXPRESSION_VALUE *Value);
BOOLEAN ExprIsTrue(const EXPRESSION_VALUE *Value);   // a BOOLEAN that holds

inline BOOLEAN ExprIsInteger(const EXPRESSION_VALUE *V) { return V->Type <= EFI_IFR_TYPE_NUM_SIZE_64; }
// Integers, BOOLEAN, TIME and DATE: the types arithmetic takes.
inline BOOLEAN ExprIsNumeric(const EXPRESSION_VALUE *V) { return V->Type <= EFI_IFR_TYPE_DATE; }
inline BOOLEAN ExprIsUndefined(const EXPRESSION_VALUE *V) { return V->Type == EFI_IFR_TYPE_UNDEFINED; }

// Compares two values: integers, BOOLEAN, TIME and DATE as unsigned 64-bit numbers (any mix of
// them), two STRINGs by their text in the form set HiiHandle (equal tokens are equal), two
// BUFFERs by their value bytes. *Result is <0, 0 or >0. EFI_INVALID_PARAMETER for any other
// pair or a string without text.
EFI_STATUS CompareHiiValues(const EXPRESSION_VALUE *Left, const EXPRESSION_VALUE *Right, EFI_HII_HANDLE HiiHandle,
                            INTN *Result);

// ---- texts of STRING values ----
// The text of a token in the current language (pool copy; FreePool), or null.
CHAR16 *ExprGetText(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token);
// A new string in every language of the form set, as a STRING value. EFI_OUT_OF_RESOURCES
// when no token could be had.
EFI_STATUS ExprNewString(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text, EXPRESSION_VALUE *Value);
UINTN ExprStrLen(const CHAR16 *Text);
// A pool copy of Length characters of Text, terminated.
CHAR16 *ExprStrDup(const CHAR16 *Text, UINTN Length);
// Case mapping in place and wildcard matching: Unicode Collation when the platform has it,
// else the evaluator's own rules (Latin-1 letters; "*", "?" and "[...]" patterns).
VOID ExprStrUpper(CHAR16 *Text);
VOID ExprStrLower(CHAR16 *Text);
BOOLEAN ExprMetaMatch(CHAR16 *Text, CHAR16 *Pattern);
// Forgets the located collation protocol (engine teardown, tests).
VOID ExprResetCollation();
