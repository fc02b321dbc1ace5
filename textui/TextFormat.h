// Bounded formatting of UCS-2 texts from the system's format strings (device names, drive names).
#pragma once

#include <stdarg.h>

#include "platform/Uefi.h"

// Writes Format into Buffer (BufferChars characters, the terminator included; always
// terminated when BufferChars > 0) and returns the characters written before the terminator.
// Conversions, each taking one argument:
//   %s  CONST CHAR16 *      %a  CONST CHAR8 *      %c  CHAR16 (passed as an int)
//   %d  INT32               %u  UINT32             %x %X  UINT32 in hexadecimal
//   %ld %lu %lx %lX         the same for INT64 / UINT64
//   %%  a percent sign
// A null text prints as nothing. An unknown conversion is copied as it stands and takes no
// argument. Output that does not fit is cut.
UINTN FormatText(CHAR16 *Buffer, UINTN BufferChars, CONST CHAR16 *Format, ...);
UINTN FormatTextV(CHAR16 *Buffer, UINTN BufferChars, CONST CHAR16 *Format, va_list Arguments);
