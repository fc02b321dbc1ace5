/*
 * Expands a format string into a caller's UCS-2 buffer without writing past its end. FormatText
 * only wraps its arguments for FormatTextV, which walks the format once and sends each output
 * character through Put, directly or by way of PutNumber. The OUTPUT record carries the fill
 * position between them, and the terminator is written last, into the place that Capacity leaves
 * free.
 */
#include "textui/TextFormat.h"

namespace {

struct OUTPUT {
  CHAR16 *Buffer;
  UINTN Capacity;   // characters before the terminator
  UINTN Used;
};

// Characters beyond Capacity are dropped silently, so callers need no length checks and Used never
// passes Capacity.
VOID Put(OUTPUT *Out, CHAR16 C) {
  if (Out->Used < Out->Capacity) Out->Buffer[Out->Used++] = C;
}

// Digits come out lowest first and are then emitted in reverse; the do loop makes 0 print as "0".
// The longest case, a 64-bit value in base 10, has 20 digits and fits the array.
VOID PutNumber(OUTPUT *Out, UINT64 Value, UINT32 Base, BOOLEAN Upper, BOOLEAN Negative) {
  CHAR16 digits[24];
  UINTN n = 0;
  do {
    const UINT32 digit = (UINT32)(Value % Base);
    digits[n++] = (CHAR16)(digit < 10 ? u'0' + digit : (Upper ? u'A' : u'a') + digit - 10);
    Value /= Base;
  } while (Value != 0);
  if (Negative) Put(Out, u'-');
  while (n > 0) Put(Out, digits[--n]);
}

}  // namespace

UINTN FormatTextV(CHAR16 *Buffer, UINTN BufferChars, CONST CHAR16 *Format, va_list Arguments) {
  if (Buffer == nullptr || BufferChars == 0) return 0;
  OUTPUT out = {Buffer, BufferChars - 1, 0};
  for (CONST CHAR16 *f = Format; f != nullptr && *f != 0; ++f) {
    if (*f != u'%') {
      Put(&out, *f);
      continue;
    }
    CONST CHAR16 *start = f;
    BOOLEAN wide = FALSE;
    if (f[1] == u'l') {
      wide = TRUE;
      ++f;
    }
    const CHAR16 conversion = f[1];
    if (conversion == 0) {
      Put(&out, u'%');
      break;
    }
    ++f;
    switch (conversion) {
      case u'%': Put(&out, u'%'); break;
      case u's': {
        CONST CHAR16 *text = va_arg(Arguments, CONST CHAR16 *);
        for (; text != nullptr && *text != 0; ++text) Put(&out, *text);
        break;
      }
      case u'a': {
        CONST CHAR8 *text = va_arg(Arguments, CONST CHAR8 *);
        // Going through UINT8 keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
        // 0x00E9, not 0xFFE9.
        for (; text != nullptr && *text != 0; ++text) Put(&out, (CHAR16)(UINT8)*text);
        break;
      }
      case u'c': Put(&out, (CHAR16)va_arg(Arguments, int)); break;
      case u'd': {
        const INT64 value = wide ? va_arg(Arguments, INT64) : (INT64)va_arg(Arguments, INT32);
        const BOOLEAN negative = value < 0;
        // Negating in unsigned arithmetic also handles the smallest INT64, whose magnitude 2^63
        // has no positive INT64.
        PutNumber(&out, negative ? (UINT64)0 - (UINT64)value : (UINT64)value, 10, FALSE, negative);
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        const UINT64 value = wide ? va_arg(Arguments, UINT64) : (UINT64)va_arg(Arguments, UINT32);
        PutNumber(&out, value, conversion == u'u' ? 10 : 16, conversion == u'X', FALSE);
        break;
      }
      default:
        // Not a conversion of ours: the text stays as it is.
        for (CONST CHAR16 *c = start; c <= f; ++c) Put(&out, *c);
        break;
    }
  }
  Buffer[out.Used] = 0;
  return out.Used;
}

UINTN FormatText(CHAR16 *Buffer, UINTN BufferChars, CONST CHAR16 *Format, ...) {
  va_list arguments;
  va_start(arguments, Format);
  const UINTN written = FormatTextV(Buffer, BufferChars, Format, arguments);
  va_end(arguments);
  return written;
}
