// Conversions between the firmware's UCS-2 strings and the emulator's UTF-8 strings.
#pragma once

#include <string>

#include "platform/UefiTypes.h"

namespace emu {

std::u16string Ucs2FromUtf8(const std::string &text);
std::string Utf8FromUcs2(const std::u16string &text);
// Reads a NUL-terminated UCS-2 string; a null pointer gives an empty string.
std::u16string Ucs2FromPointer(const CHAR16 *text);
inline std::string Utf8FromPointer(const CHAR16 *text) { return Utf8FromUcs2(Ucs2FromPointer(text)); }

}  // namespace emu
