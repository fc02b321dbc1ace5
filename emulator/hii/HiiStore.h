// The HII database's own records, shared by the protocol implementations of this folder:
// package lists (copied in), string packages parsed into editable strings and written back out
// for export, and the package notifications.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace emu::hii::store {

using Bytes = std::vector<uint8_t>;

struct StringEntry {
  enum Kind : uint8_t { kAbsent, kText, kDuplicate };
  Kind kind = kAbsent;
  int fontId = -1;          // -1: no font block
  uint16_t duplicateOf = 0;  // kDuplicate
  std::u16string text;
};

struct FontRecord {
  uint8_t fontId;
  uint16_t fontSize;
  uint32_t fontStyle;
  std::u16string name;
};

struct StringPackage {
  std::string language;  // the whole Language field: primary, then ";"-separated secondaries
  char16_t languageWindow[16] = {};
  uint16_t languageNameId = 0;
  std::vector<FontRecord> fonts;
  std::vector<Bytes> otherExtBlocks;  // EXT blocks other than fonts, kept as they were
  std::vector<StringEntry> strings;   // index = string id - 1

  std::string Primary() const;
  std::vector<std::string> Secondaries() const;
  // The text of an id, following duplicates; null when the id has none.
  const StringEntry *Find(uint16_t id) const;
  int FontIdFor(uint16_t size, uint32_t style, const std::u16string &name);  // adds a font block when new; -1 when full
};

struct Package {
  uint8_t type = 0;
  EFI_GUID guid{};  // GUID packages
  Bytes image;      // the package as it is exported
  std::unique_ptr<StringPackage> strings;  // string packages
  bool dirty = false;  // strings edited since `image` was written
  uint64_t edits = 0;  // counts the edits of `strings`: a snapshot puts back only what changed

  const Bytes &Image();  // rewrites `image` from `strings` when dirty
};

struct PackageList {
  EFI_GUID guid{};
  EFI_HANDLE driverHandle = nullptr;
  std::vector<std::shared_ptr<Package>> packages;  // whoever changes it calls PackagesChanged
  Bytes endPackage;  // the end package as given

  void PackagesChanged() { ++packagesRevision; }

  uint16_t MaxStringId() const;
  // The string package of a language: the first whose primary code is it, else the first that
  // lists it as a secondary one; null when none does.
  Package *FindLanguagePackage(const char *language);
  StringPackage *FindLanguage(const char *language);
  std::string Languages() const;  // "en-US;fr-FR" (primaries, package order)

 private:
  // Codes found by their primary code since `packages` last changed, by the caller's pointer and
  // text: the string calls of a setup visit ask for the same few codes thousands of times, in
  // turn. A slot per hash of the pointer, so that a hit takes no search.
  struct LanguageHit {
    const char *code = nullptr;
    char text[16] = {};
    Package *package = nullptr;
  };
  static constexpr size_t kLanguageHitSlots = 32;
  uint64_t packagesRevision = 0;
  uint64_t hitsRevision = 0;
  LanguageHit languageHits[kLanguageHitSlots];
};

// Parses a package list image of `length` bytes (PackageLength checked against it by the caller).
// Returns EFI_INVALID_PARAMETER for any malformed package, never reading past `length`.
EFI_STATUS ParsePackageList(const uint8_t *data, size_t length, PackageList &out, std::string *why = nullptr);
// Parses one package image (header length already checked to be the image's size).
EFI_STATUS ParsePackage(const uint8_t *data, size_t length, Package &out, std::string *why = nullptr);
EFI_STATUS ParseStringPackage(const uint8_t *data, size_t length, StringPackage &out, std::string *why = nullptr);
Bytes SerializeStringPackage(const StringPackage &package);
Bytes ExportImage(PackageList &list);
// The same image written straight into `out` (ExportImageSize bytes), without a copy of its own.
size_t ExportImageSize(PackageList &list);
size_t WriteExportImage(PackageList &list, uint8_t *out);

// Decodes a NUL-terminated SCSU text starting at data[pos], bounded by `end`; pos ends after
// the terminator. False when the text runs past `end` or uses a reserved tag.
bool DecodeScsu(const uint8_t *data, size_t &pos, size_t end, std::u16string &out);

bool LanguageEqual(const std::string &a, const char *b);  // RFC 4646 tags: case-insensitive

}  // namespace emu::hii::store
