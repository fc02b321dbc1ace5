/*
 * Converts strings one character at a time in both directions. Decoding takes the sequence length
 * from the lead byte and six bits from each byte after it; encoding picks one to three bytes by
 * the size of the unit. The pointer reader copies up to the NUL, which gives the encoder its
 * input.
 */
#include "emulator/core/Ucs2.h"

namespace emu {

std::u16string Ucs2FromUtf8(const std::string &text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    size_t extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      cp = c & 0x07;
      extra = 3;
    }
    // A sequence cut short by the end of the text stops the conversion; the characters before it
    // are kept.
    if (i + extra >= text.size() + (extra ? 0 : 1) && extra) break;
    for (size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += extra + 1;
    // One UCS-2 unit cannot hold a code point above 0xFFFF: F0 9F 98 80 (U+1F600) becomes a single
    // '?'.
    out.push_back(cp > 0xFFFF ? u'?' : static_cast<char16_t>(cp));
  }
  return out;
}

std::string Utf8FromUcs2(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string Ucs2FromPointer(const CHAR16 *text) {
  std::u16string out;
  if (!text) return out;
  while (*text) out.push_back(*text++);
  return out;
}

}  // namespace emu
