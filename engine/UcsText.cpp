/*
 * Builds UCS-2 text in a buffer the caller owns. The string, number and GUID appends all pass each
 * character through AppendChar, which alone checks the bound, writes the terminator and sets
 * Truncated. UcsTextInit must run first, because the appends rely on the fields it sets. The last
 * two functions return new pool strings instead.
 */
#include "engine/UcsText.h"

#include "engine/Globals.h"
#include "platform/Library/BaseMemory.h"
#include "textui/TextDraw.h"

VOID UcsTextInit(UCS_TEXT *Text, CHAR16 *Buffer, UINTN Capacity) {
  Text->Buffer = Buffer;
  Text->Capacity = Capacity;
  Text->Length = 0;
  Text->Truncated = FALSE;
  if (Buffer != nullptr && Capacity != 0) Buffer[0] = 0;
}

static VOID AppendChar(UCS_TEXT *Text, CHAR16 Character) {
  // One place is kept for the terminator: a capacity of 4 takes three characters and the fourth
  // sets Truncated. Adding to Length, not subtracting from Capacity, keeps a capacity of 0 from
  // wrapping.
  if (Text->Buffer == nullptr || Text->Length + 1 >= Text->Capacity) {
    Text->Truncated = TRUE;
    return;
  }
  Text->Buffer[Text->Length++] = Character;
  Text->Buffer[Text->Length] = 0;
}

VOID UcsTextAppend(UCS_TEXT *Text, CONST CHAR16 *String) {
  for (UINTN i = 0; String != nullptr && String[i] != 0 && !Text->Truncated; ++i) AppendChar(Text, String[i]);
}

VOID UcsTextAppendAscii(UCS_TEXT *Text, CONST CHAR8 *String) {
  // The cast through UINT8 stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (UINTN i = 0; String != nullptr && String[i] != 0 && !Text->Truncated; ++i)
    AppendChar(Text, (CHAR16)(UINT8)String[i]);
}

VOID UcsTextAppendHex(UCS_TEXT *Text, UINT64 Value, UINTN MinDigits, BOOLEAN Upper) {
  CHAR16 digits[16];
  UINTN count = 0;
  // Digits are collected lowest first and written out backwards; 0x1A3 is held as 3, A, 1. The
  // body runs once even for 0, which gives one digit.
  do {
    UINT8 nibble = (UINT8)(Value & 0xF);
    digits[count++] = (CHAR16)(nibble < 10 ? u'0' + nibble : (Upper ? u'A' : u'a') + nibble - 10);
    Value >>= 4;
  } while (Value != 0 && count < 16);
  // Padding stops at 16 digits, even for a larger MinDigits.
  for (UINTN pad = count; pad < MinDigits && pad < 16; ++pad) AppendChar(Text, u'0');
  while (count > 0) AppendChar(Text, digits[--count]);
}

VOID UcsTextAppendDecimal(UCS_TEXT *Text, UINT64 Value) {
  // The largest 64-bit value has 20 decimal digits.
  CHAR16 digits[20];
  UINTN count = 0;
  do {
    digits[count++] = (CHAR16)(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (count > 0) AppendChar(Text, digits[--count]);
}

VOID UcsTextAppendGuid(UCS_TEXT *Text, CONST EFI_GUID *Guid) {
  UcsTextAppendHex(Text, Guid->Data1, 8, TRUE);
  AppendChar(Text, u'-');
  UcsTextAppendHex(Text, Guid->Data2, 4, TRUE);
  AppendChar(Text, u'-');
  UcsTextAppendHex(Text, Guid->Data3, 4, TRUE);
  AppendChar(Text, u'-');
  for (UINTN i = 0; i < 8; ++i) {
    if (i == 2) AppendChar(Text, u'-');
    UcsTextAppendHex(Text, Guid->Data4[i], 2, TRUE);
  }
}

CHAR16 *UcsTextCopy(CONST UCS_TEXT *Text) {
  CHAR16 *copy = (CHAR16 *)AllocateZeroPool((Text->Length + 1) * sizeof(CHAR16));
  if (copy != nullptr && Text->Length != 0) CopyMem(copy, Text->Buffer, Text->Length * sizeof(CHAR16));
  return copy;
}

CHAR16 *JoinWithFiveSpaces(CONST CHAR16 *First, CONST CHAR16 *Second) {
  if (First == nullptr) return nullptr;
  UINTN first = TextLength(First);
  UINTN second = Second != nullptr ? TextLength(Second) : 0;
  // Without Second the gap goes too, but an empty Second still leaves five trailing spaces.
  UINTN gap = Second != nullptr ? 5 : 0;
  CHAR16 *line = (CHAR16 *)AllocateZeroPool((first + gap + second + 1) * sizeof(CHAR16));
  if (line == nullptr) return nullptr;
  CopyMem(line, First, first * sizeof(CHAR16));
  for (UINTN i = 0; i < gap; ++i) line[first + i] = u' ';
  if (second != 0) CopyMem(line + first + gap, Second, second * sizeof(CHAR16));
  return line;
}
