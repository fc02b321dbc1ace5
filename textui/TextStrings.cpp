// Small string routines shared by the text screens and controls.
#include <string.h>

#include "engine/Globals.h"
#include "textui/TextDraw.h"
#include "textui/TextInternal.h"

// Counts characters, not bytes, without the terminator; null counts as empty.
UINTN TextLength(CONST CHAR16 *Text) {
  if (Text == nullptr) return 0;
  UINTN n = 0;
  while (Text[n] != 0) ++n;
  return n;
}

// Base selects a notation: 10 is decimal, 16 is hexadecimal without a prefix, and 32 is decimal
// with an optional leading minus, not radix 32. Parsing stops at the first character that is no
// digit, so "12ab" in base 10 gives 12 and a text without leading digits gives 0. Nothing reports
// overflow; the value wraps modulo 2^64.
UINT64 ParseNumber(CONST CHAR16 *Text, UINTN Base) {
  if (Text == nullptr) return 0;
  UINT64 value = 0;
  switch (Base) {
    case 10:
      for (; *Text >= u'0' && *Text <= u'9'; ++Text) value = value * 10 + (UINT64)(*Text - u'0');
      return value;
    case 16:
      for (;; ++Text) {
        CHAR16 c = *Text;
        UINT64 digit;
        if (c >= u'0' && c <= u'9') digit = (UINT64)(c - u'0');
        else if (c >= u'a' && c <= u'f') digit = (UINT64)(c - u'a' + 10);
        else if (c >= u'A' && c <= u'F') digit = (UINT64)(c - u'A' + 10);
        else return value;
        value = value * 16 + digit;
      }
    case 32: {
      BOOLEAN negative = *Text == u'-';
      if (negative) ++Text;
      for (; *Text >= u'0' && *Text <= u'9'; ++Text) value = value * 10 + (UINT64)(*Text - u'0');
      // A negative result is returned in two's complement: "-5" gives 2^64 - 5, which reads as -5
      // once cast to INT64.
      return negative ? (UINT64)0 - value : value;
    }
    default:
      return 0;
  }
}

// Writes no terminator; the caller adds one at the returned count if it needs it. Out must have
// room for up to 20 characters.
UINTN WriteDecimal(UINT64 Value, CHAR16 *Out) {
  CHAR16 digits[20];
  UINTN n = 0;
  do {
    digits[n++] = (CHAR16)(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  for (UINTN i = 0; i < n; ++i) Out[i] = digits[n - 1 - i];
  return n;
}

// Pads to at least two digits and needs room for five characters, terminator included. 7 gives
// "07", 123 gives "123", and 10007 is first reduced to 7 and so gives "07".
CHAR16 *FormatTwoDigits(UINT64 Number, CHAR16 *Buffer) {
  if (Buffer == nullptr) return nullptr;
  // The buffer holds four digits: larger numbers keep their last four.
  Number %= 10000;
  CHAR16 digits[4];
  UINTN count = 0;
  do {
    digits[count++] = (CHAR16)(u'0' + Number % 10);
    Number /= 10;
  } while (Number != 0);
  UINTN out = 0;
  if (count == 1) Buffer[out++] = u'0';
  while (count > 0) Buffer[out++] = digits[--count];
  Buffer[out] = 0;
  return Buffer;
}

// The copy is a pool allocation that the caller owns; null means a null text or no memory.
CHAR16 *DuplicateString(CONST CHAR16 *Text) {
  if (Text == nullptr) return nullptr;
  UINTN size = (TextLength(Text) + 1) * sizeof(CHAR16);
  CHAR16 *copy = (CHAR16 *)AllocateZeroPool(size);
  if (copy != nullptr) memcpy(copy, Text, size);
  return copy;
}

CHAR8 *DuplicateAsciiString(CONST CHAR8 *Text) {
  if (Text == nullptr) return nullptr;
  UINTN size = strlen(Text) + 1;
  CHAR8 *copy = (CHAR8 *)AllocateZeroPool(size);
  if (copy != nullptr) memcpy(copy, Text, size);
  return copy;
}

CHAR16 *AsciiToUnicode(CONST CHAR8 *Text) {
  if (Text == nullptr) return nullptr;
  UINTN length = strlen(Text);
  CHAR16 *copy = (CHAR16 *)AllocateZeroPool((length + 1) * sizeof(CHAR16));
  if (copy == nullptr) return nullptr;
  // The cast to UINT8 prevents sign extension. The terminator is already there, because the pool
  // came back zeroed.
  for (UINTN i = 0; i < length; ++i) copy[i] = (UINT8)Text[i];
  return copy;
}

CHAR8 *UnicodeToAscii(CONST CHAR16 *Text) {
  if (Text == nullptr) return nullptr;
  UINTN length = TextLength(Text);
  CHAR8 *copy = (CHAR8 *)AllocateZeroPool(length + 1);
  if (copy == nullptr) return nullptr;
  // Only the low byte survives, so 0x0141 turns into 0x41, "A".
  for (UINTN i = 0; i < length; ++i) copy[i] = (CHAR8)(Text[i] & 0xFF);
  return copy;
}
