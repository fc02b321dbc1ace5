/*
 * Turns HII package lists from bytes into tables that can be edited and back into bytes, and finds
 * string packages by language. ParsePackageList cuts a list into packages; ParsePackage keeps the
 * bytes of each and, for string packages, also fills a StringPackage whose texts come from
 * DecodeScsu or ReadUcs2z. On the way out, Package::Image rebuilds a string package only when it
 * is marked dirty, so an unchanged one leaves with the bytes it came with. String ids are not
 * stored: an id is the position in `strings` plus one, and parser, lookup and serializer all
 * depend on that.
 */
#include "emulator/hii/HiiStore.h"

#include <bit>
#include <cstring>

#include "platform/HiiPackages.h"
#include "tools/strings/HiiPackageBuilder.h"

namespace emu::hii::store {
namespace {

// Little-endian reads made byte by byte, so `p` needs no alignment; the caller must have checked
// that the bytes exist. The bytes 34 12 give 0x1234.
uint16_t Rd16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Rd32(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint32_t Rd24(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }

// A null `why` drops the text. Callers write `return Fail(...), EFI_INVALID_PARAMETER`, where the
// comma operator makes the status the returned value.
void Fail(std::string *why, const std::string &text) {
  if (why) *why = text;
}

// A NUL-terminated UCS-2 text at data[pos] within end.
bool ReadUcs2z(const uint8_t *data, size_t &pos, size_t end, std::u16string &out) {
  out.clear();
  // Find the terminator first, then take the text in one piece: a start reads thousands.
  static_assert(std::endian::native == std::endian::little, "package bytes are copied as host characters");
  // Works on unit boundaries counted from pos, so a zero byte inside a unit does not stop it. For
  // 48 00 69 00 00 00, `at` stops 4 bytes on, the text gets 2 characters and pos moves by 6, past
  // the terminator.
  size_t at = pos;
  while (at + 2 <= end && Rd16(data + at) != 0) at += 2;
  // No terminator before `end`: `out` stays empty and pos is left where the scan stopped, with at
  // most one odd byte remaining.
  if (at + 2 > end) {
    pos = at;
    return false;
  }
  out.resize((at - pos) / 2);
  memcpy(out.data(), data + pos, at - pos);
  pos = at + 2;
  return true;
}

// Folds A to Z only and does not depend on the locale; bytes above 0x7F pass unchanged.
char tolower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

// Compares whole codes without regard to ASCII case, so "en-US" equals "EN-us" but not "en". `b`
// must not be null.
bool LanguageEqual(const std::string &a, const char *b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (tolower_ascii(a[i]) != tolower_ascii(b[i])) return false;
  return true;
}

// ---- SCSU (Unicode Technical Standard #6) ----------------------------------------------------

bool DecodeScsu(const uint8_t *data, size_t &pos, size_t end, std::u16string &out) {
  static const uint32_t kStatic[8] = {0x0000, 0x0080, 0x0100, 0x0300, 0x2000, 0x2080, 0x2100, 0x3000};
  // The windows are local, so each string starts again from these defaults, with window 0 active
  // and in single-byte mode; nothing carries over from the previous string of a block.
  uint32_t dynamic[8] = {0x0080, 0x00C0, 0x0400, 0x0600, 0x0900, 0x3040, 0x30A0, 0xFF00};
  int active = 0;
  bool unicodeMode = false;
  // A quoted U+0000 does not end the SCSU bytes, but a reader of the NUL-terminated UCS-2 text
  // sees the text end there: the text is kept only up to it, so that a package written back in
  // UCS-2 reads the same.
  bool cut = false;
  // The output is UCS-2 with one unit per character, so a code point above 0xFFFF becomes a single
  // U+FFFD. After a cut, decoding still goes on, because pos has to reach the real terminator.
  auto emit = [&](uint32_t cp) {
    if (cp == 0) cut = true;
    if (!cut) out.push_back(cp > 0xFFFF ? u'\uFFFD' : char16_t(cp));
  };
  // Maps the one-byte argument of a window definition to the window's start. 0x08 gives 0x0400, so
  // a following byte 0x90 decodes to 0x0400 + 0x10 = U+0410. From 0x68 on, 0xAC00 is added, which
  // makes 0x68 land on 0xE000. Unlisted values are reserved and fail the decode.
  auto windowOffset = [](uint8_t b, uint32_t &offset) {
    if (b >= 0x01 && b <= 0x67) offset = uint32_t(b) * 0x80;
    else if (b >= 0x68 && b <= 0xA7) offset = uint32_t(b) * 0x80 + 0xAC00;
    else if (b == 0xF9) offset = 0x00C0;
    else if (b == 0xFA) offset = 0x0250;
    else if (b == 0xFB) offset = 0x0370;
    else if (b == 0xFC) offset = 0x0530;
    else if (b == 0xFD) offset = 0x3040;
    else if (b == 0xFE) offset = 0x30A0;
    else if (b == 0xFF) offset = 0xFF60;
    else return false;
    return true;
  };
  out.clear();
  while (pos < end) {
    uint8_t b = data[pos++];
    if (!unicodeMode) {
      if (b == 0x00) return true;
      if (b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7F)) {
        emit(b);
      } else if (b >= 0x80) {
        // The upper half of the byte range selects from the active window, offset by the low seven
        // bits.
        emit(dynamic[active] + (b - 0x80));
      } else if (b >= 0x01 && b <= 0x08) {  // SQn: quote one byte from window n
        if (pos >= end) return false;
        uint8_t c = data[pos++];
        int n = b - 0x01;
        // Quoting picks a static window for bytes below 0x80 and a dynamic one otherwise, and
        // leaves `active` alone. The bytes 05 14 give n = 4 and 0x2000 + 0x14 = U+2014.
        emit(c < 0x80 ? kStatic[n] + c : dynamic[n] + (c - 0x80));
      } else if (b == 0x0B) {  // SDX: define an extended window
        if (pos + 2 > end) return false;
        uint8_t h = data[pos], l = data[pos + 1];
        pos += 2;
        // The top three bits choose the window and the other thirteen count blocks of 0x80 above
        // 0x10000. The bytes 01 EC redefine window 0 at 0x10000 + (0x1EC << 7) = 0x1F600.
        // Characters from such a window then come out of emit as U+FFFD.
        active = h >> 5;
        dynamic[active] = 0x10000 + ((uint32_t((h & 0x1F) << 8) | l) << 7);
      } else if (b == 0x0E) {  // SQU: one UTF-16 unit
        if (pos + 2 > end) return false;
        emit(uint32_t(data[pos] << 8) | data[pos + 1]);
        pos += 2;
      } else if (b == 0x0F) {  // SCU
        unicodeMode = true;
      } else if (b >= 0x10 && b <= 0x17) {  // SCn
        active = b - 0x10;
      } else if (b >= 0x18 && b <= 0x1F) {  // SDn
        if (pos >= end) return false;
        uint32_t offset;
        if (!windowOffset(data[pos++], offset)) return false;
        active = b - 0x18;
        dynamic[active] = offset;
      } else {
        return false;  // 0x0C reserved
      }
    } else {
      if (b >= 0xE0 && b <= 0xE7) {  // UCn
        active = b - 0xE0;
        unicodeMode = false;
      } else if (b >= 0xE8 && b <= 0xEF) {  // UDn
        if (pos >= end) return false;
        uint32_t offset;
        if (!windowOffset(data[pos++], offset)) return false;
        active = b - 0xE8;
        dynamic[active] = offset;
        unicodeMode = false;
      } else if (b == 0xF0) {  // UQU
        if (pos + 2 > end) return false;
        uint16_t c = uint16_t(data[pos] << 8 | data[pos + 1]);
        pos += 2;
        if (c == 0) return true;
        emit(c);
      } else if (b == 0xF1) {  // UDX
        if (pos + 2 > end) return false;
        uint8_t h = data[pos], l = data[pos + 1];
        pos += 2;
        active = h >> 5;
        dynamic[active] = 0x10000 + ((uint32_t((h & 0x1F) << 8) | l) << 7);
        unicodeMode = false;
      } else if (b == 0xF2) {
        return false;
      } else {
        // Any other byte is the high half of a big-endian UTF-16 unit, so a single zero byte is no
        // terminator in this mode: 00 41 is "A", and only 00 00 ends the text.
        if (pos >= end) return false;
        uint16_t c = uint16_t(b << 8 | data[pos++]);
        if (c == 0) return true;
        emit(c);
      }
    }
  }
  // The input ran out before a terminator.
  return false;
}

// ---- String packages -------------------------------------------------------------------------

std::string StringPackage::Primary() const { return language.substr(0, language.find(';')); }

// Each round starts on a ';' and takes the text up to the next one, skipping empty parts:
// "en-US;fr;;de" yields "fr" and "de". A field without a ';' yields nothing.
std::vector<std::string> StringPackage::Secondaries() const {
  std::vector<std::string> out;
  size_t start = language.find(';');
  while (start != std::string::npos) {
    size_t next = language.find(';', start + 1);
    std::string part = language.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
    if (!part.empty()) out.push_back(part);
    start = next;
  }
  return out;
}

// Follows duplicates until it reaches a text. The parser stores duplicateOf unchecked, so a target
// of 0, past the table or absent is caught here and gives null. With a text at id 1 and id 2
// duplicating it, Find(2) returns the entry of id 1.
const StringEntry *StringPackage::Find(uint16_t id) const {
  // A chain of duplicates longer than the table is a loop.
  for (size_t hops = 0; hops <= strings.size(); ++hops) {
    if (id == 0 || id > strings.size()) return nullptr;
    const StringEntry &e = strings[id - 1];
    if (e.kind == StringEntry::kText) return &e;
    if (e.kind == StringEntry::kAbsent) return nullptr;
    id = e.duplicateOf;
  }
  return nullptr;
}

// Returns the id of an equal font record, or adds one with an id above the highest in use; gaps
// are not refilled, so ids 0 and 3 lead to 4. Ids are one byte in the package, hence -1, with
// nothing added, once 0xFF is taken.
int StringPackage::FontIdFor(uint16_t size, uint32_t style, const std::u16string &name) {
  int next = 0;
  for (const auto &f : fonts) {
    if (f.fontSize == size && f.fontStyle == style && f.name == name) return f.fontId;
    if (f.fontId >= next) next = f.fontId + 1;
  }
  if (next > 0xFF) return -1;
  fonts.push_back({uint8_t(next), size, style, name});
  return next;
}

// Reads the fixed header and language, then walks the string blocks, where each text, duplicate or
// skipped id appends to `out.strings` and so takes the next id. `out` should start empty, since
// entries are appended, and on failure it keeps what was read up to then.
EFI_STATUS ParseStringPackage(const uint8_t *data, size_t length, StringPackage &out, std::string *why) {
  // The extra byte is the least the language field needs, its terminating NUL.
  if (length < hiibuild::kStringPackageFixedSize + 1) return Fail(why, "string package too short"), EFI_INVALID_PARAMETER;
  uint32_t hdrSize = Rd32(data + 4);
  uint32_t infoOffset = Rd32(data + 8);
  if (hdrSize < hiibuild::kStringPackageFixedSize + 1 || hdrSize > length)
    return Fail(why, "string package HdrSize out of range"), EFI_INVALID_PARAMETER;
  if (infoOffset < hdrSize || infoOffset > length)
    return Fail(why, "string package StringInfoOffset out of range"), EFI_INVALID_PARAMETER;
  // The sixteen window values fill offsets 12 to 43, the language name id follows at 44 and the
  // language text at 46.
  for (int i = 0; i < 16; ++i) out.languageWindow[i] = char16_t(Rd16(data + 12 + 2 * i));
  out.languageNameId = Rd16(data + 44);
  const uint8_t *lang = data + 46;
  // The search stops at HdrSize, so an unterminated language cannot run on into the string blocks.
  const void *nul = memchr(lang, 0, hdrSize - 46);
  if (!nul) return Fail(why, "string package language not terminated"), EFI_INVALID_PARAMETER;
  out.language.assign(reinterpret_cast<const char *>(lang), static_cast<const uint8_t *>(nul) - lang);
  if (out.language.empty()) return Fail(why, "string package without a language"), EFI_INVALID_PARAMETER;

  auto addText = [&](std::u16string text, int font) {
    // Ids are 16 bits and start at 1, so the table holds at most 0xFFFF entries; one more would
    // have no id.
    if (out.strings.size() >= 0xFFFF) return false;
    StringEntry e;
    e.kind = StringEntry::kText;
    e.fontId = font;
    e.text = std::move(text);
    out.strings.push_back(std::move(e));
    return true;
  };
  auto tooMany = [&](size_t extra) { return out.strings.size() + extra > 0xFFFF; };
  size_t pos = infoOffset;
  while (true) {
    // SIBT_END is the only successful way out of this loop; reaching the end of the package first
    // is an error.
    if (pos >= length) return Fail(why, "string blocks run past the package without SIBT_END"), EFI_INVALID_PARAMETER;
    uint8_t type = data[pos++];
    bool ok = true;
    switch (type) {
      case hiibuild::kSibtEnd:
        return EFI_SUCCESS;
      case hiibuild::kSibtStringScsu:
      case hiibuild::kSibtStringScsuFont:
      case hiibuild::kSibtStringUcs2:
      case hiibuild::kSibtStringUcs2Font: {
        // The SCSU block types (0x10-0x13) come before the UCS-2 ones (0x14-0x17).
        auto decode = type < hiibuild::kSibtStringUcs2 ? DecodeScsu : ReadUcs2z;
        // -1 marks a text without a font of its own. Font ids read from the package are 0 to 255,
        // so the two cannot collide, and the serializer uses the sign to choose the block type.
        int font = -1;
        if (type == hiibuild::kSibtStringScsuFont || type == hiibuild::kSibtStringUcs2Font) {
          if (pos >= length) return Fail(why, "truncated string block"), EFI_INVALID_PARAMETER;
          font = data[pos++];
        }
        std::u16string text;
        ok = decode(data, pos, length, text) && addText(std::move(text), font);
        break;
      }
      case hiibuild::kSibtStringsScsu:
      case hiibuild::kSibtStringsScsuFont:
      case hiibuild::kSibtStringsUcs2:
      case hiibuild::kSibtStringsUcs2Font: {
        auto decode = type < hiibuild::kSibtStringUcs2 ? DecodeScsu : ReadUcs2z;
        int font = -1;
        bool withFont = type == hiibuild::kSibtStringsScsuFont || type == hiibuild::kSibtStringsUcs2Font;
        size_t need = withFont ? 3 : 2;
        // One font byte, if the type has it, and the two-byte count are checked together before
        // either is read. The font applies to every string of the block.
        if (pos + need > length) return Fail(why, "truncated string block"), EFI_INVALID_PARAMETER;
        if (withFont) font = data[pos++];
        uint16_t count = Rd16(data + pos);
        pos += 2;
        if (tooMany(count)) ok = false;
        for (uint16_t i = 0; ok && i < count; ++i) {
          std::u16string text;
          ok = decode(data, pos, length, text) && addText(std::move(text), font);
        }
        break;
      }
      case hiibuild::kSibtDuplicate: {
        if (pos + 2 > length || tooMany(1)) return Fail(why, "bad SIBT_DUPLICATE"), EFI_INVALID_PARAMETER;
        StringEntry e;
        e.kind = StringEntry::kDuplicate;
        // The target may be an id that is defined later, so it is not resolved here;
        // StringPackage::Find does that on lookup.
        e.duplicateOf = Rd16(data + pos);
        pos += 2;
        out.strings.push_back(std::move(e));
        break;
      }
      case hiibuild::kSibtSkip1:
      case hiibuild::kSibtSkip2: {
        size_t need = type == hiibuild::kSibtSkip2 ? 2 : 1;
        if (pos + need > length) return Fail(why, "truncated skip block"), EFI_INVALID_PARAMETER;
        uint16_t count = need == 2 ? Rd16(data + pos) : data[pos];
        pos += need;
        if (tooMany(count)) return Fail(why, "string ids past 0xFFFF"), EFI_INVALID_PARAMETER;
        // Skipped ids still take up table entries; without them every later string would get a
        // lower id.
        out.strings.resize(out.strings.size() + count);
        break;
      }
      case hiibuild::kSibtExt1:
      case hiibuild::kSibtExt2:
      case hiibuild::kSibtExt4: {
        // The length of an EXT block counts from its type byte, which has already been consumed,
        // so `start` steps back to it. The lower bound covers the two type bytes and the length
        // field itself, which also guarantees that the loop moves forward.
        size_t start = pos - 1;
        size_t lenSize = type == hiibuild::kSibtExt1 ? 1 : type == hiibuild::kSibtExt2 ? 2 : 4;
        if (pos + 1 + lenSize > length) return Fail(why, "truncated EXT block"), EFI_INVALID_PARAMETER;
        uint8_t type2 = data[pos];
        uint32_t blockLen = lenSize == 1 ? data[pos + 1] : lenSize == 2 ? Rd16(data + pos + 1) : Rd32(data + pos + 1);
        if (blockLen < 2 + lenSize || blockLen > length - start)
          return Fail(why, "EXT block length out of range"), EFI_INVALID_PARAMETER;
        if (type2 == hiibuild::kSibtFont && type == hiibuild::kSibtExt2) {
          // FontId, FontSize, FontStyle, FontName
          size_t p = start + 4;
          size_t blockEnd = start + blockLen;
          // The block header takes 4 bytes and the id, size and style another 7, so with an empty
          // name, whose terminator is 2 bytes, the block is 13 bytes long.
          if (p + 7 > blockEnd) return Fail(why, "truncated SIBT_FONT"), EFI_INVALID_PARAMETER;
          FontRecord f;
          f.fontId = data[p];
          f.fontSize = Rd16(data + p + 1);
          f.fontStyle = Rd32(data + p + 3);
          p += 7;
          if (!ReadUcs2z(data, p, blockEnd, f.name)) return Fail(why, "SIBT_FONT name not terminated"), EFI_INVALID_PARAMETER;
          out.fonts.push_back(std::move(f));
        } else {
          // Other EXT blocks are kept whole, header included, so that SerializeStringPackage can
          // write them back as raw bytes.
          out.otherExtBlocks.emplace_back(data + start, data + start + blockLen);
        }
        // Moves by the declared length and not by what was read, so bytes after a font name are
        // stepped over.
        pos = start + blockLen;
        break;
      }
      default:
        return Fail(why, "unknown string block type " + std::to_string(type)), EFI_INVALID_PARAMETER;
    }
    // Shared exit for the text blocks: `ok` is false when a decoder failed or the id table is
    // full.
    if (!ok) return Fail(why, "string text runs past the package or past id 0xFFFF"), EFI_INVALID_PARAMETER;
  }
}

// Writes the fonts first, then the kept EXT blocks, then the strings in id order. Texts are
// written as UCS-2 even when they were read from SCSU blocks, and one block per string, so the
// result can be larger than the package that was parsed.
Bytes SerializeStringPackage(const StringPackage &package) {
  hiibuild::StringBlockWriter w;
  for (const auto &f : package.fonts) w.Font(f.fontId, f.fontSize, f.fontStyle, f.name);
  for (const auto &b : package.otherExtBlocks) w.Raw(b);
  size_t skipped = 0;
  // A run of absent entries is gathered and written only when a present entry follows, which keeps
  // that entry's id. A run of 3 before a text becomes one skip block of 3. A run at the end of the
  // table writes no block.
  auto flush = [&] {
    while (skipped) {
      size_t n = skipped > 0xFFFF ? 0xFFFF : skipped;
      w.Skip2(uint16_t(n));
      skipped -= n;
    }
  };
  for (const auto &e : package.strings) {
    if (e.kind == StringEntry::kAbsent) {
      ++skipped;
      continue;
    }
    flush();
    if (e.kind == StringEntry::kDuplicate) w.Duplicate(e.duplicateOf);
    else if (e.fontId >= 0) w.Ucs2Font(uint8_t(e.fontId), e.text);
    else w.Ucs2(e.text);
  }
  w.End();
  std::u16string window(package.languageWindow, package.languageWindow + 16);
  return hiibuild::MakeStringPackage(package.language, w.Blocks(), package.languageNameId, window);
}

// ---- Packages and lists ----------------------------------------------------------------------

const Bytes &Package::Image() {
  if (dirty && strings) {
    image = SerializeStringPackage(*strings);
    dirty = false;
  }
  return image;
}

// `length` must be at least 4, because the type byte is read before any check; ParsePackageList
// ensures this. The bytes are copied, so `data` need not outlive the call. Types other than GUID
// and string packages are kept as bytes without further checks.
EFI_STATUS ParsePackage(const uint8_t *data, size_t length, Package &out, std::string *why) {
  out.type = data[3];
  out.image.assign(data, data + length);
  switch (out.type) {
    case EFI_HII_PACKAGE_TYPE_GUID:
      if (length < 4 + sizeof(EFI_GUID)) return Fail(why, "GUID package too short"), EFI_INVALID_PARAMETER;
      memcpy(&out.guid, data + 4, sizeof(EFI_GUID));
      break;
    case EFI_HII_PACKAGE_STRINGS: {
      auto sp = std::make_unique<StringPackage>();
      EFI_STATUS s = ParseStringPackage(data, length, *sp, why);
      if (EFI_ERROR(s)) return s;
      out.strings = std::move(sp);
      break;
    }
    default:
      break;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ParsePackageList(const uint8_t *data, size_t length, PackageList &out, std::string *why) {
  if (length < hiibuild::kPackageListHeaderSize) return Fail(why, "package list shorter than its header"), EFI_INVALID_PARAMETER;
  memcpy(&out.guid, data, sizeof(EFI_GUID));
  size_t pos = hiibuild::kPackageListHeaderSize;
  while (true) {
    if (pos + 4 > length) return Fail(why, "package list without an end package"), EFI_INVALID_PARAMETER;
    uint32_t pkgLen = Rd24(data + pos);
    uint8_t type = data[pos + 3];
    // A length below 4 would not even cover the package header, and 0 would keep the loop on the
    // same package forever. Comparing with length - pos avoids adding an unchecked length to pos.
    if (pkgLen < 4 || pkgLen > length - pos)
      return Fail(why, "package at offset " + std::to_string(pos) + " has a bad length"), EFI_INVALID_PARAMETER;
    if (type == EFI_HII_PACKAGE_END) {
      out.endPackage.assign(data + pos, data + pos + pkgLen);
      return EFI_SUCCESS;  // bytes after the end package are not part of the list
    }
    auto p = std::make_shared<Package>();
    EFI_STATUS s = ParsePackage(data + pos, pkgLen, *p, why);
    if (EFI_ERROR(s)) return s;
    out.packages.push_back(std::move(p));
    out.PackagesChanged();
    pos += pkgLen;
  }
}

// The highest id is the size of the longest table, as ids start at 1; absent entries count as
// well. 0 means that no package holds a string. The parser's limit of 0xFFFF entries fits the
// return type.
uint16_t PackageList::MaxStringId() const {
  size_t m = 0;
  for (const auto &p : packages)
    if (p->strings && p->strings->strings.size() > m) m = p->strings->strings.size();
  return uint16_t(m);
}

namespace {
// The field's primary code (up to its first ';') against a code of `length` characters without
// a ';', ignoring case and without copying the field: every string lookup and write asks this of
// every package, and most packages differ in the first character.
bool PrimaryEquals(const std::string &field, const char *code, size_t length) {
  // The character after the compared part must be the field's end or a ';'. For the field
  // "en-US;fr", the code "en-US" matches, while "en" fails because a '-' follows it.
  if (field.size() < length || (field.size() > length && field[length] != ';')) return false;
  for (size_t i = 0; i < length; ++i)
    if (tolower_ascii(field[i]) != tolower_ascii(code[i])) return false;
  return true;
}
}  // namespace

// Primary codes of all packages are tried before any secondary code, so a package listing the
// language second never wins over one that has it first. Only primary matches are remembered;
// secondary matches and misses search again on each call.
Package *PackageList::FindLanguagePackage(const char *language) {
  // Slots hold plain package pointers, so they count only for the revision they were filled under.
  // A null code marks a slot as free, and clearing that alone is enough.
  if (hitsRevision != packagesRevision) {
    for (LanguageHit &hit : languageHits) hit.code = nullptr;
    hitsRevision = packagesRevision;
  }
  // Open addressing from the pointer's hash: the slot of this pointer, or the free slot it would
  // take. A pointer whose text changed keeps its slot, which takes the new text.
  static_assert(kLanguageHitSlots == 32);
  // The shift by 59 keeps the top 5 bits of the 64-bit product, a slot number from 0 to 31.
  const size_t home = ((uintptr_t)language * 0x9E3779B97F4A7C15ull) >> 59;
  size_t at = home, probes = 0;
  // Probing may stop at the first free slot because slots are freed all together, never singly, so
  // the pointer cannot be stored beyond a gap.
  for (; probes < kLanguageHitSlots; ++probes, at = (at + 1) % kLanguageHitSlots)
    if (languageHits[at].code == nullptr || languageHits[at].code == language) break;
  if (probes == kLanguageHitSlots) at = home;  // all taken: the home slot is reused
  LanguageHit &slot = languageHits[at];
  // An equal pointer does not prove an equal code, since a caller may reuse its buffer, so the
  // saved text is compared too. The loop stops at the first difference or at the saved NUL and
  // does not read past the end of `language`.
  if (slot.code == language) {
    size_t i = 0;
    while (slot.text[i] != 0 && slot.text[i] == language[i]) ++i;
    if (slot.text[i] == language[i]) return slot.package;
  }
  const size_t length = strlen(language);
  // A code with a ';' is no primary code of any field.
  if (memchr(language, ';', length) == nullptr)
    for (const auto &p : packages)
      if (p->strings && PrimaryEquals(p->strings->language, language, length)) {
        // Strictly less, as the NUL is copied as well. A longer code is still found, just not
        // remembered.
        if (length < sizeof(LanguageHit::text)) {
          slot.code = language;
          memcpy(slot.text, language, length + 1);
          slot.package = p.get();
        }
        return p.get();
      }
  for (const auto &p : packages)
    if (p->strings)
      for (const auto &s : p->strings->Secondaries())
        if (LanguageEqual(s, language)) return p.get();
  return nullptr;
}

StringPackage *PackageList::FindLanguage(const char *language) {
  Package *package = FindLanguagePackage(language);
  return package != nullptr ? package->strings.get() : nullptr;
}

// Joins the primary codes in package order, leaving out secondary ones: the fields "en-US;en" and
// "fr-FR" give "en-US;fr-FR". Packages sharing a code repeat it, and a list without string
// packages gives an empty string.
std::string PackageList::Languages() const {
  std::string out;
  for (const auto &p : packages) {
    if (!p->strings) continue;
    if (!out.empty()) out += ';';
    const std::string &field = p->strings->language;
    out.append(field, 0, field.find(';'));
  }
  return out;
}

// Changes the list as well as measuring it: a missing end package is created, and dirty string
// packages are rebuilt through Image, so the sum matches the bytes that will be written.
size_t ExportImageSize(PackageList &list) {
  if (list.endPackage.empty()) list.endPackage = hiibuild::MakePackage(hiibuild::kPackageEnd, {});
  size_t total = hiibuild::kPackageListHeaderSize + list.endPackage.size();
  for (auto &p : list.packages) total += p->Image().size();
  return total;
}

// `out` must have room for ExportImageSize(list) bytes. Calling that function first also makes
// sure that the end package copied last exists. The total goes right after the 16-byte GUID, by
// memcpy because `out` may be unaligned, and is returned too.
size_t WriteExportImage(PackageList &list, uint8_t *out) {
  const uint32_t length = uint32_t(ExportImageSize(list));
  uint8_t *at = out;
  memcpy(at, &list.guid, sizeof list.guid);
  memcpy(at + 16, &length, 4);
  at += hiibuild::kPackageListHeaderSize;
  for (auto &p : list.packages) {
    const Bytes &img = p->Image();
    if (!img.empty()) memcpy(at, img.data(), img.size());
    at += img.size();
  }
  memcpy(at, list.endPackage.data(), list.endPackage.size());
  return length;
}

Bytes ExportImage(PackageList &list) {
  Bytes out(ExportImageSize(list));
  WriteExportImage(list, out.data());
  return out;
}

}  // namespace emu::hii::store
