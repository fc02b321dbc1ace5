/*
 * Serialises HII packages, package lists and string blocks by appending to byte vectors. Numbers
 * are written low byte first, one byte at a time, so the result doesn't depend on the host's byte
 * order or struct padding. String text goes through StringBlockWriter, whose collected blocks
 * MakeStringPackage puts behind a string header; MakePackage then adds the common header, and
 * MakePackageList joins finished packages. ListPackages goes the other way and finds the packages
 * in a list.
 */
#include "tools/strings/HiiPackageBuilder.h"

#include <stdexcept>

namespace hiibuild {

void PutU8(Bytes &out, uint8_t v) { out.push_back(v); }
void PutU16(Bytes &out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
// The low half goes first, so 0x12345678 becomes 78 56 34 12.
void PutU32(Bytes &out, uint32_t v) {
  PutU16(out, uint16_t(v));
  PutU16(out, uint16_t(v >> 16));
}
// The first three fields are numbers and go low byte first, while Data4 is a byte array and keeps
// its order.
void PutGuid(Bytes &out, const EFI_GUID &guid) {
  PutU32(out, guid.Data1);
  PutU16(out, guid.Data2);
  PutU16(out, guid.Data3);
  out.insert(out.end(), guid.Data4, guid.Data4 + 8);
}
// Units are copied unchanged, surrogates included. Empty text still writes the two zero bytes.
void PutUcs2z(Bytes &out, const std::u16string &text) {
  for (char16_t c : text) PutU16(out, uint16_t(c));
  PutU16(out, 0);
}

Bytes MakePackage(uint8_t type, const Bytes &body) {
  size_t length = kPackageHeaderSize + body.size();
  // The length shares its 32-bit word with the type and has only 24 bits; a larger one would spill
  // into the type byte.
  if (length > 0xFFFFFF) throw std::length_error("HII package longer than 16 MiB");
  Bytes out;
  // A 2-byte body of type 0x04 gives the word 0x04000006, stored as 06 00 00 04.
  PutU32(out, uint32_t(length) | (uint32_t(type) << 24));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes MakeGuidPackage(const EFI_GUID &guid, const Bytes &data) {
  Bytes body;
  PutGuid(body, guid);
  body.insert(body.end(), data.begin(), data.end());
  return MakePackage(kPackageGuid, body);
}

Bytes MakePackageList(const EFI_GUID &guid, const std::vector<Bytes> &packages, bool addEnd) {
  Bytes out;
  PutGuid(out, guid);
  PutU32(out, 0);  // length, patched below
  for (const Bytes &p : packages) out.insert(out.end(), p.begin(), p.end());
  if (addEnd) {
    // The end package is a bare header, 04 00 00 DF, and counts in the list's length. An empty
    // list with it is 24 bytes long.
    Bytes end = MakePackage(kPackageEnd, {});
    out.insert(out.end(), end.begin(), end.end());
  }
  uint32_t length = uint32_t(out.size());
  // The length field sits right after the 16-byte GUID and can be filled only now that everything
  // is appended.
  for (int i = 0; i < 4; ++i) out[16 + i] = uint8_t(length >> (8 * i));
  return out;
}

// Trusts the vector's size for the bounds and doesn't read the length stored in the list header.
std::vector<PackageSpan> ListPackages(const Bytes &list) {
  std::vector<PackageSpan> packages;
  for (size_t at = sizeof(EFI_GUID) + 4; at + 4 <= list.size();) {  // after the list's GUID and length
    const uint32_t word = uint32_t(list[at]) | uint32_t(list[at + 1]) << 8 | uint32_t(list[at + 2]) << 16 |
                          uint32_t(list[at + 3]) << 24;
    const size_t length = word & 0xFFFFFF;
    const uint8_t type = uint8_t(word >> 24);
    // A length below 4 has to stop the walk: a zero length would leave the position unchanged and
    // loop forever.
    if (length < 4 || type == kPackageEnd || at + length > list.size()) break;
    packages.push_back({at, length, type});
    at += length;
  }
  return packages;
}

StringBlockWriter &StringBlockWriter::Ucs2(const std::u16string &text) {
  PutU8(blocks_, kSibtStringUcs2);
  PutUcs2z(blocks_, text);
  return *this;
}
StringBlockWriter &StringBlockWriter::Ucs2Font(uint8_t fontId, const std::u16string &text) {
  PutU8(blocks_, kSibtStringUcs2Font);
  PutU8(blocks_, fontId);
  PutUcs2z(blocks_, text);
  return *this;
}
// One block type and one count serve all the texts, which take consecutive string ids in the order
// given.
StringBlockWriter &StringBlockWriter::Ucs2Strings(const std::vector<std::u16string> &texts) {
  PutU8(blocks_, kSibtStringsUcs2);
  PutU16(blocks_, uint16_t(texts.size()));
  for (const auto &t : texts) PutUcs2z(blocks_, t);
  return *this;
}
StringBlockWriter &StringBlockWriter::Ucs2StringsFont(uint8_t fontId, const std::vector<std::u16string> &texts) {
  PutU8(blocks_, kSibtStringsUcs2Font);
  PutU8(blocks_, fontId);
  PutU16(blocks_, uint16_t(texts.size()));
  for (const auto &t : texts) PutUcs2z(blocks_, t);
  return *this;
}
// The terminator is a single zero byte, where UCS-2 text needs two.
static void PutScsuz(Bytes &out, const std::string &encoded) {
  out.insert(out.end(), encoded.begin(), encoded.end());
  out.push_back(0);
}
StringBlockWriter &StringBlockWriter::Scsu(const std::string &encoded) {
  PutU8(blocks_, kSibtStringScsu);
  PutScsuz(blocks_, encoded);
  return *this;
}
StringBlockWriter &StringBlockWriter::ScsuFont(uint8_t fontId, const std::string &encoded) {
  PutU8(blocks_, kSibtStringScsuFont);
  PutU8(blocks_, fontId);
  PutScsuz(blocks_, encoded);
  return *this;
}
StringBlockWriter &StringBlockWriter::ScsuStrings(const std::vector<std::string> &encoded) {
  PutU8(blocks_, kSibtStringsScsu);
  PutU16(blocks_, uint16_t(encoded.size()));
  for (const auto &e : encoded) PutScsuz(blocks_, e);
  return *this;
}
StringBlockWriter &StringBlockWriter::ScsuStringsFont(uint8_t fontId, const std::vector<std::string> &encoded) {
  PutU8(blocks_, kSibtStringsScsuFont);
  PutU8(blocks_, fontId);
  PutU16(blocks_, uint16_t(encoded.size()));
  for (const auto &e : encoded) PutScsuz(blocks_, e);
  return *this;
}
// Gives the next string id the text of an existing one, without storing it again.
StringBlockWriter &StringBlockWriter::Duplicate(uint16_t stringId) {
  PutU8(blocks_, kSibtDuplicate);
  PutU16(blocks_, stringId);
  return *this;
}
// Passes over ids that have no text. The count is one byte, so gaps above 255 need Skip2.
StringBlockWriter &StringBlockWriter::Skip1(uint8_t count) {
  PutU8(blocks_, kSibtSkip1);
  PutU8(blocks_, count);
  return *this;
}
StringBlockWriter &StringBlockWriter::Skip2(uint16_t count) {
  PutU8(blocks_, kSibtSkip2);
  PutU16(blocks_, count);
  return *this;
}
// EXT lengths count the whole block, header included.
StringBlockWriter &StringBlockWriter::Ext1(uint8_t blockType2, const Bytes &body) {
  PutU8(blocks_, kSibtExt1);
  PutU8(blocks_, blockType2);
  // The 3 covers block type, second type and this length byte, so a 5-byte body stores 8. A body
  // may have at most 252 bytes for the sum to fit.
  PutU8(blocks_, uint8_t(3 + body.size()));
  blocks_.insert(blocks_.end(), body.begin(), body.end());
  return *this;
}
StringBlockWriter &StringBlockWriter::Ext2(uint8_t blockType2, const Bytes &body) {
  PutU8(blocks_, kSibtExt2);
  PutU8(blocks_, blockType2);
  // The length field takes two bytes here, which makes the block's header 4 bytes; in Ext4 it
  // takes four, hence 6.
  PutU16(blocks_, uint16_t(4 + body.size()));
  blocks_.insert(blocks_.end(), body.begin(), body.end());
  return *this;
}
StringBlockWriter &StringBlockWriter::Ext4(uint8_t blockType2, const Bytes &body) {
  PutU8(blocks_, kSibtExt4);
  PutU8(blocks_, blockType2);
  PutU32(blocks_, uint32_t(6 + body.size()));
  blocks_.insert(blocks_.end(), body.begin(), body.end());
  return *this;
}
StringBlockWriter &StringBlockWriter::Font(uint8_t fontId, uint16_t fontSize, uint32_t fontStyle,
                                           const std::u16string &name) {
  Bytes body;
  PutU8(body, fontId);
  PutU16(body, fontSize);
  PutU32(body, fontStyle);
  PutUcs2z(body, name);
  // Ext2 adds the block header and length. For the name "A" the body is 1 + 2 + 4 + 4 = 11 bytes
  // and the stored length 15.
  return Ext2(kSibtFont, body);
}
StringBlockWriter &StringBlockWriter::End() {
  PutU8(blocks_, kSibtEnd);
  return *this;
}
// Appends the bytes unchecked, so the caller answers for their block structure.
StringBlockWriter &StringBlockWriter::Raw(const Bytes &bytes) {
  blocks_.insert(blocks_.end(), bytes.begin(), bytes.end());
  return *this;
}

Bytes MakeStringPackage(const std::string &language, const Bytes &blocks, uint16_t languageNameId,
                        const std::u16string &languageWindow) {
  Bytes body;
  // The fixed size already includes the 4-byte header that MakePackage adds, and the 1 is the
  // language's terminator. For "en-US" this gives 46 + 5 + 1 = 52.
  uint32_t hdrSize = uint32_t(kStringPackageFixedSize + language.size() + 1);
  PutU32(body, hdrSize);
  PutU32(body, hdrSize);  // StringInfoOffset: the blocks follow the header
  // The window always fills 16 units: shorter text is padded with zeros, longer text is cut.
  for (size_t i = 0; i < 16; ++i) PutU16(body, i < languageWindow.size() ? uint16_t(languageWindow[i]) : 0);
  PutU16(body, languageNameId);
  body.insert(body.end(), language.begin(), language.end());
  body.push_back(0);
  body.insert(body.end(), blocks.begin(), blocks.end());
  return MakePackage(kPackageStrings, body);
}

Bytes MakeSimpleStringPackage(const std::string &language, const std::map<uint16_t, std::u16string> &strings,
                              uint16_t languageNameId) {
  StringBlockWriter w;
  // The next free id is kept in 32 bits so that it can pass 0xFFFF after the highest id without
  // wrapping to 0.
  uint32_t next = 1;
  for (const auto &[id, text] : strings) {
    if (id == 0) throw std::invalid_argument("string id 0 is never used");
    // The map yields ids in rising order, so the gap is never negative. For ids 1 and 4, next is 2
    // at the second text and Skip2(2) passes over 2 and 3.
    if (id > next) w.Skip2(uint16_t(id - next));
    w.Ucs2(text);
    next = uint32_t(id) + 1;
  }
  w.End();
  return MakeStringPackage(language, w.Blocks(), languageNameId);
}

}  // namespace hiibuild
