// Helpers shared by the configuration-string builders and the routing code.
#pragma once

#include "platform/Uefi.h"
#include "engine/SetupData.h"

// A growing pool string. Any failed append marks it failed; CfgTake then gives null.
typedef struct {
  CHAR16 *Buffer;
  UINTN Capacity;   // characters, terminator included
  UINTN Length;     // characters, terminator excluded
  BOOLEAN Failed;
} CONFIG_STRING_BUILDER;

VOID CfgAppend(CONFIG_STRING_BUILDER *B, const CHAR16 *Text, UINTN Length);
VOID CfgAppendString(CONFIG_STRING_BUILDER *B, const CHAR16 *Text);   // bounded by CONFIG_STRING_MAX_CHARS
VOID CfgAppendAscii(CONFIG_STRING_BUILDER *B, const char *Text);
VOID CfgAppendHexNumber(CONFIG_STRING_BUILDER *B, UINT64 Value);     // lower case, no leading zeros
// Two upper-case digits per byte, last byte first.
VOID CfgAppendValueHex(CONFIG_STRING_BUILDER *B, const UINT8 *Bytes, UINTN Size);
// Four upper-case digits per UCS-2 character, first character first.
VOID CfgAppendTextHex(CONFIG_STRING_BUILDER *B, const UINT8 *Bytes, UINTN Size);
// The NUL-terminated string (owned by the caller), or null after a failure (buffer freed).
CHAR16 *CfgTake(CONFIG_STRING_BUILDER *B);
VOID CfgFree(CONFIG_STRING_BUILDER *B);

// Length in characters of a NUL-terminated string, FALSE when it is longer than
// CONFIG_STRING_MAX_CHARS or null.
BOOLEAN CfgStrLen(const CHAR16 *Text, UINTN *Length);
// Characters of the record's name before its terminator (at most VARIABLE_NAME_CHARS - 1).
UINTN VariableNameLength(const VARIABLE_INFO *Variable);
// First occurrence of the ASCII key in Text[From..Length), or Length when absent.
UINTN CfgFind(const CHAR16 *Text, UINTN Length, UINTN From, const char *Key);
// First occurrence of Key (KeyLength characters) in Text[From..Length), or Length when absent.
UINTN CfgFindText(const CHAR16 *Text, UINTN Length, UINTN From, const CHAR16 *Key, UINTN KeyLength);
// Hex digits at Text, counting at most Limit + 1 of them.
UINTN CfgCountHexDigits(const CHAR16 *Text, UINTN Limit);

// The positions ValidateConfigAnswer checks: the end of the last key found (the start of the
// block value for block stores, the end of "&PATH=" for name/value stores).
EFI_STATUS LocateConfigAnswerKeys(const CHAR16 *Answer, UINTN Length, BOOLEAN NameValue, UINTN *End);
