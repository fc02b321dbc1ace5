// A bounded UCS-2 text under construction: appends strings, numbers and GUIDs to a caller's
// buffer and keeps it terminated. Appending past the capacity cuts the text and marks it, so a
// caller can refuse or keep a cut text.
#pragma once

#include "platform/Uefi.h"

typedef struct {
  CHAR16 *Buffer;
  UINTN Capacity;   // characters, the terminating 0 included
  UINTN Length;
  BOOLEAN Truncated;
} UCS_TEXT;

VOID UcsTextInit(UCS_TEXT *Text, CHAR16 *Buffer, UINTN Capacity);
VOID UcsTextAppend(UCS_TEXT *Text, CONST CHAR16 *String);
VOID UcsTextAppendAscii(UCS_TEXT *Text, CONST CHAR8 *String);
// Hex digits of Value, at least MinDigits of them (zero-padded), upper or lower case.
VOID UcsTextAppendHex(UCS_TEXT *Text, UINT64 Value, UINTN MinDigits, BOOLEAN Upper);
VOID UcsTextAppendDecimal(UCS_TEXT *Text, UINT64 Value);
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in upper case.
VOID UcsTextAppendGuid(UCS_TEXT *Text, CONST EFI_GUID *Guid);
// A pool copy of the text (the caller frees it), or null.
CHAR16 *UcsTextCopy(CONST UCS_TEXT *Text);
// A new pool string "First     Second" (five spaces), or First alone when Second is null.
CHAR16 *JoinWithFiveSpaces(CONST CHAR16 *First, CONST CHAR16 *Second);
