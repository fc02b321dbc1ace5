/*
 * Parses and builds the text form of HII configuration strings. A string is first cut at its
 * "GUID=" parts, then each part's header is decoded into GUID, name and device path, with the
 * offset of what follows. Hex text comes in two byte orders: headers spell bytes in memory order,
 * while values are written as numbers, with the last digits in the first byte. Views point into
 * the text they were made from, whereas PoolString makes a copy in boot services pool memory.
 */
#include "emulator/hii/ConfigRoutingStrings.h"

#include <cstring>

#include "emulator/core/Core.h"
#include "emulator/core/Ucs2.h"
#include "platform/Protocol/DevicePath.h"

namespace emu::hii::config {

namespace {

// Output is in lower case; HexValue reads both cases.
constexpr char16_t kDigits[] = u"0123456789abcdef";

bool StartsWith(View text, size_t at, View prefix) {
  // The test on `at` comes first because the unsigned subtraction would wrap for a position past
  // the end.
  return at <= text.size() && text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// Length of the run of hex digits starting at `at`.
size_t HexRun(View text, size_t at) {
  size_t n = 0;
  while (at + n < text.size() && HexValue(text[at + n]) >= 0) ++n;
  return n;
}

}  // namespace

View ViewOf(const CHAR16 *text) {
  // The view borrows the caller's memory; null and an empty string both give an empty view.
  if (!text) return {};
  const auto *p = reinterpret_cast<const char16_t *>(text);
  return View(p, std::char_traits<char16_t>::length(p));
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool IsHexRun(View text) { return !text.empty() && HexRun(text, 0) == text.size(); }

std::u16string HexNumber(uint64_t value) {
  std::u16string out;
  // The body runs once even for 0, which gives "0" and not an empty string. 0x1A puts 'a' down
  // first and then '1' in front of it.
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value);
  return out;
}

bool ParseHexNumber(View text, uint64_t *value) {
  if (!IsHexRun(text)) return false;
  size_t first = 0;
  while (first + 1 < text.size() && text[first] == u'0') ++first;
  // Sixteen digits fill 64 bits. Leading zeros were skipped before counting, so twenty zeros
  // followed by "1f" still give 31.
  if (text.size() - first > 16) return false;
  uint64_t v = 0;
  for (size_t i = first; i < text.size(); ++i) v = (v << 4) | static_cast<uint64_t>(HexValue(text[i]));
  *value = v;
  return true;
}

std::u16string HexBytes(const uint8_t *bytes, size_t size) {
  std::u16string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

std::u16string HexBytesReversed(const uint8_t *bytes, size_t size) {
  std::u16string out;
  out.reserve(size * 2);
  for (size_t i = size; i-- > 0;) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

bool DecodeValue(View digits, uint8_t *bytes, size_t size) {
  // Leading zeros count here: three bytes' worth of digits do not fit a two-byte value even if the
  // first are 0. On failure `bytes` is untouched.
  if (!IsHexRun(digits) || digits.size() > 2 * size) return false;
  std::memset(bytes, 0, size);
  size_t nibble = 0;  // counted from the last digit
  // Works from the last digit towards the first, so "1234" with size 4 gives 34 12 00 00. An odd
  // number of digits is fine: "123" gives 23 01.
  for (size_t i = digits.size(); i-- > 0; ++nibble) {
    const auto v = static_cast<uint8_t>(HexValue(digits[i]));
    bytes[nibble / 2] |= (nibble % 2) ? static_cast<uint8_t>(v << 4) : v;
  }
  return true;
}

bool DecodeBytes(View digits, std::vector<uint8_t> *bytes) {
  if (!IsHexRun(digits) || digits.size() % 2) return false;
  bytes->clear();
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes->push_back(static_cast<uint8_t>(HexValue(digits[i]) << 4 | HexValue(digits[i + 1])));
  return true;
}

size_t DevicePathBytes(const void *path, size_t limit) {
  const auto *p = static_cast<const uint8_t *>(path);
  size_t at = 0;
  while (at + 4 <= limit) {
    const size_t length = p[at + 2] | (p[at + 3] << 8);
    // A node's length includes its 4-byte header. A smaller one could keep the walk from
    // advancing, and a larger one than the bytes left would lead past the limit.
    if (length < 4 || length > limit - at) return 0;
    if (p[at] == END_DEVICE_PATH_TYPE && p[at + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) return at + length;
    at += length;
  }
  return 0;
}

bool ParseConfigHdr(View text, ConfigHdr *hdr, size_t *failure) {
  *failure = 0;
  if (!StartsWith(text, 0, u"GUID=")) return false;
  size_t at = 5;
  // Exactly 32 digits, two for each of the GUID's 16 bytes; a longer run fails as well.
  if (HexRun(text, at) != 32) return false;
  std::vector<uint8_t> guid;
  DecodeBytes(text.substr(at, 32), &guid);
  std::memcpy(&hdr->guid, guid.data(), sizeof hdr->guid);
  at += 32;

  *failure = at;
  if (!StartsWith(text, at, u"&NAME=")) return false;
  at += 6;
  const size_t nameDigits = HexRun(text, at);
  // Each name character takes four digits, high digit first: "0041" is 'A'. No digits at all is an
  // empty name, which is allowed.
  if (nameDigits % 4) return false;
  hdr->name.clear();
  for (size_t i = 0; i < nameDigits; i += 4) {
    char16_t c = 0;
    for (size_t k = 0; k < 4; ++k) c = static_cast<char16_t>(c << 4 | HexValue(text[at + i + k]));
    // A zero character would end the name early wherever it is handled as a NUL-terminated string.
    if (c == 0) return false;
    hdr->name.push_back(c);
  }
  at += nameDigits;

  *failure = at;
  if (!StartsWith(text, at, u"&PATH=")) return false;
  at += 6;
  const size_t pathDigits = HexRun(text, at);
  if (!DecodeBytes(text.substr(at, pathDigits), &hdr->path)) return false;
  // The end node must be the last thing in PATH; bytes after it make the sizes differ. An empty
  // PATH has already failed in DecodeBytes.
  if (DevicePathBytes(hdr->path.data(), hdr->path.size()) != hdr->path.size()) return false;
  at += pathDigits;
  if (at != text.size() && text[at] != u'&') return false;
  // Set only on success, which Dispatch relies on to tell a header error from a body error.
  hdr->end = at;
  *failure = 0;
  return true;
}

std::u16string MakeConfigHdr(const EFI_GUID &guid, const std::u16string &name, const uint8_t *path, size_t pathSize) {
  std::u16string out = u"GUID=" + HexBytes(reinterpret_cast<const uint8_t *>(&guid), sizeof guid) + u"&NAME=";
  // The reverse of the name loop in ParseConfigHdr: shifts 12, 8, 4 and 0 write 'A' as "0041".
  for (char16_t c : name)
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(c >> shift) & 0xF]);
  out += u"&PATH=" + HexBytes(path, pathSize);
  return out;
}

std::vector<size_t> SplitAtGuid(View text) {
  // The first part starts at 0 whatever the text begins with; ParseConfigHdr refuses it if that is
  // not "GUID=".
  std::vector<size_t> starts{0};
  for (size_t at = text.find(u"&GUID="); at != View::npos; at = text.find(u"&GUID=", at + 1)) starts.push_back(at + 1);
  return starts;
}

CHAR16 *PoolString(View text) {
  EFI_BOOT_SERVICES *bs = core::BootServices();
  void *buffer = nullptr;
  // One more unit than the text for the NUL, as a view is not terminated: 3 characters take 8
  // bytes. The receiver has to release the buffer with the boot services' FreePool.
  const size_t bytes = (text.size() + 1) * sizeof(CHAR16);
  if (!bs || EFI_ERROR(bs->AllocatePool(EfiBootServicesData, bytes, &buffer))) return nullptr;
  std::memcpy(buffer, text.data(), text.size() * sizeof(CHAR16));
  static_cast<CHAR16 *>(buffer)[text.size()] = 0;
  return static_cast<CHAR16 *>(buffer);
}

std::string GuidShort(const EFI_GUID &guid) {
  std::string name = core::GuidName(guid);
  return name.empty() ? core::GuidText(guid) : name;
}

std::string Utf8(View text) { return Utf8FromUcs2(std::u16string(text)); }

}  // namespace emu::hii::config
