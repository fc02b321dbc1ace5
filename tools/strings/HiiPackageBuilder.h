// Builds HII packages and package lists byte by byte, in the layouts of the UEFI specification
// (chapter "HII Protocols", package formats). Used by strgen, by the emulator's HII String
// protocol to re-serialise edited string packages, and by tests and the emulated board to make
// fixtures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/UefiTypes.h"

namespace hiibuild {

using Bytes = std::vector<uint8_t>;

// Package types (EFI_HII_PACKAGE_HEADER.Type).
inline constexpr uint8_t kPackageTypeAll = 0x00;
inline constexpr uint8_t kPackageGuid = 0x01;
inline constexpr uint8_t kPackageForms = 0x02;
inline constexpr uint8_t kPackageStrings = 0x04;
inline constexpr uint8_t kPackageFonts = 0x05;
inline constexpr uint8_t kPackageImages = 0x06;
inline constexpr uint8_t kPackageSimpleFonts = 0x07;
inline constexpr uint8_t kPackageDevicePath = 0x08;
inline constexpr uint8_t kPackageKeyboardLayout = 0x09;
inline constexpr uint8_t kPackageAnimations = 0x0A;
inline constexpr uint8_t kPackageEnd = 0xDF;

// String information block types.
inline constexpr uint8_t kSibtEnd = 0x00;
inline constexpr uint8_t kSibtStringScsu = 0x10;
inline constexpr uint8_t kSibtStringScsuFont = 0x11;
inline constexpr uint8_t kSibtStringsScsu = 0x12;
inline constexpr uint8_t kSibtStringsScsuFont = 0x13;
inline constexpr uint8_t kSibtStringUcs2 = 0x14;
inline constexpr uint8_t kSibtStringUcs2Font = 0x15;
inline constexpr uint8_t kSibtStringsUcs2 = 0x16;
inline constexpr uint8_t kSibtStringsUcs2Font = 0x17;
inline constexpr uint8_t kSibtDuplicate = 0x20;
inline constexpr uint8_t kSibtSkip2 = 0x21;
inline constexpr uint8_t kSibtSkip1 = 0x22;
inline constexpr uint8_t kSibtExt1 = 0x30;
inline constexpr uint8_t kSibtExt2 = 0x31;
inline constexpr uint8_t kSibtExt4 = 0x32;
inline constexpr uint8_t kSibtFont = 0x40;  // BlockType2 of an EXT2 block

// Sizes of the fixed parts.
inline constexpr size_t kPackageListHeaderSize = 20;  // EFI_GUID + UINT32 PackageLength
inline constexpr size_t kPackageHeaderSize = 4;       // UINT32 Length:24, Type:8
inline constexpr size_t kStringPackageFixedSize = 46;  // header up to, not incl., Language[]

void PutU8(Bytes &out, uint8_t v);
void PutU16(Bytes &out, uint16_t v);
void PutU32(Bytes &out, uint32_t v);
void PutGuid(Bytes &out, const EFI_GUID &guid);
void PutUcs2z(Bytes &out, const std::u16string &text);  // with the terminating zero

// A package: 4-byte header (length incl. header, type) followed by the body.
Bytes MakePackage(uint8_t type, const Bytes &body);
// A GUID package: header, the GUID, then the data.
Bytes MakeGuidPackage(const EFI_GUID &guid, const Bytes &data);
// A package list: header with the GUID and total length, the packages, then the end package.
// With addEnd false no end package is appended (for malformed fixtures).
Bytes MakePackageList(const EFI_GUID &guid, const std::vector<Bytes> &packages, bool addEnd = true);

// One package of a list: its offset in the list, its length (header included) and its type.
struct PackageSpan {
  size_t offset;
  size_t length;
  uint8_t type;
};
// The packages of a list before its end package, in order; the walk stops at a package that is
// shorter than its header or runs past the list.
std::vector<PackageSpan> ListPackages(const Bytes &list);

// Writes the string information blocks of one string package.
class StringBlockWriter {
 public:
  StringBlockWriter &Ucs2(const std::u16string &text);
  StringBlockWriter &Ucs2Font(uint8_t fontId, const std::u16string &text);
  StringBlockWriter &Ucs2Strings(const std::vector<std::u16string> &texts);
  StringBlockWriter &Ucs2StringsFont(uint8_t fontId, const std::vector<std::u16string> &texts);
  // SCSU texts are given already encoded (without the terminating zero byte).
  StringBlockWriter &Scsu(const std::string &encoded);
  StringBlockWriter &ScsuFont(uint8_t fontId, const std::string &encoded);
  StringBlockWriter &ScsuStrings(const std::vector<std::string> &encoded);
  StringBlockWriter &ScsuStringsFont(uint8_t fontId, const std::vector<std::string> &encoded);
  StringBlockWriter &Duplicate(uint16_t stringId);
  StringBlockWriter &Skip1(uint8_t count);
  StringBlockWriter &Skip2(uint16_t count);
  // EXT blocks carry a BlockType2 and a body that the string ids do not count.
  StringBlockWriter &Ext1(uint8_t blockType2, const Bytes &body);
  StringBlockWriter &Ext2(uint8_t blockType2, const Bytes &body);
  StringBlockWriter &Ext4(uint8_t blockType2, const Bytes &body);
  // SIBT_FONT: font id, size, style and name.
  StringBlockWriter &Font(uint8_t fontId, uint16_t fontSize, uint32_t fontStyle, const std::u16string &name);
  StringBlockWriter &End();
  StringBlockWriter &Raw(const Bytes &bytes);

  const Bytes &Blocks() const { return blocks_; }

 private:
  Bytes blocks_;
};

// A string package (EFI_HII_STRING_PACKAGE_HDR + blocks). The blocks are taken as given: call
// End() on the writer for a well-formed package.
Bytes MakeStringPackage(const std::string &language, const Bytes &blocks, uint16_t languageNameId = 0,
                        const std::u16string &languageWindow = {});

// A string package of the given strings, ids from 1: gaps become SIBT_SKIP2 blocks, each text a
// SIBT_STRING_UCS2 block, then SIBT_END.
Bytes MakeSimpleStringPackage(const std::string &language, const std::map<uint16_t, std::u16string> &strings,
                              uint16_t languageNameId = 0);

}  // namespace hiibuild
