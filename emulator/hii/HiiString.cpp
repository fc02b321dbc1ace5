// HII String protocol over the string packages of the database. Strings stay editable in
// memory; an edited package is written out again when it is exported.
#include <cstring>

#include "emulator/core/Core.h"
#include "emulator/hii/HiiInternal.h"

namespace emu::hii::internal {
namespace {

using store::StringEntry;
using store::StringPackage;

size_t TextLength(const CHAR16 *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

std::u16string Text(const CHAR16 *s) { return std::u16string(s, TextLength(s)); }

// Most texts a setup visit writes are empty (a value erased, or a string question without a
// value): those only set the length, without the general replace.
void AssignText(std::u16string &to, const CHAR16 *s) {
  const size_t length = TextLength(s);
  if (length == 0) to.clear();
  else to.assign(s, length);
}

// An empty text of an id that another language holds.
void SetPlaceholder(StringEntry &e) {
  e.kind = StringEntry::kText;
  e.fontId = -1;
  e.duplicateOf = 0;
  e.text.clear();
}

// Font id of a string written with font information; -1 without. False when no font id is left.
bool FontFor(StringPackage &package, const EFI_FONT_INFO *info, int &fontId) {
  fontId = -1;
  if (!info) return true;
  fontId = package.FontIdFor(info->FontSize, info->FontStyle, Text(info->FontName));
  return fontId >= 0;
}

void MarkDirty(store::Package &package) {
  package.dirty = true;
  ++package.edits;
}

EFI_STATUS EFIAPI NewString(CONST EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_STRING_ID *StringId,
                            CONST CHAR8 *Language, CONST CHAR16 *LanguageName, CONST EFI_STRING String,
                            CONST EFI_FONT_INFO *StringFontInfo) {
  if (!StringId || !Language || !String) return EFI_INVALID_PARAMETER;
  store::PackageList *list = FindList(PackageList);
  if (!list) return EFI_NOT_FOUND;
  StringPackage *target = list->FindLanguage(Language);
  // The new id is one past the highest id of any language, and is reserved in all of them; a
  // language name that the package lacks takes an id first.
  bool needName = LanguageName && (!target || target->languageNameId == 0);
  const uint32_t maxId = list->MaxStringId();
  uint32_t nameId = needName ? maxId + 1 : 0;
  uint32_t newId = maxId + 1 + (needName ? 1 : 0);
  if (newId > 0xFFFF) return EFI_OUT_OF_RESOURCES;
  bool created = false;
  if (!target) {
    // A language without a string package gets a new one (UEFI: NewString).
    auto package = std::make_shared<store::Package>();
    package->type = EFI_HII_PACKAGE_STRINGS;
    package->strings = std::make_unique<StringPackage>();
    package->strings->language = Language;
    // Room to grow: every string added to the list from now on lands in this package too.
    package->strings->strings.reserve(2 * size_t(newId));
    package->dirty = true;
    target = package->strings.get();
    list->packages.push_back(package);
    list->PackagesChanged();
    created = true;
  }
  int fontId;
  if (!FontFor(*target, StringFontInfo, fontId)) {
    if (created) list->packages.pop_back(), list->PackagesChanged();
    return EFI_OUT_OF_RESOURCES;
  }
  for (auto &p : list->packages) {
    if (!p->strings) continue;
    StringPackage &sp = *p->strings;
    // Mostly the package already ends at the previous id.
    if (sp.strings.size() + 1 == newId) sp.strings.emplace_back();
    else sp.strings.resize(newId);
    // An empty text of the same id in the other languages.
    if (needName) SetPlaceholder(sp.strings[nameId - 1]);
    SetPlaceholder(sp.strings[newId - 1]);
    if (&sp == target) {
      if (needName) {
        sp.strings[nameId - 1].text.assign(LanguageName, TextLength(LanguageName));
        sp.languageNameId = uint16_t(nameId);
      }
      AssignText(sp.strings[newId - 1].text, String);
      sp.strings[newId - 1].fontId = fontId;
    }
    MarkDirty(*p);
  }
  *StringId = EFI_STRING_ID(newId);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetString(CONST EFI_HII_STRING_PROTOCOL *This, CONST CHAR8 *Language, EFI_HII_HANDLE PackageList,
                            EFI_STRING_ID StringId, EFI_STRING String, UINTN *StringSize,
                            EFI_FONT_INFO **StringFontInfo) {
  if (!Language || !StringSize || (*StringSize && !String)) return EFI_INVALID_PARAMETER;
  if (!String && S().getStringRefusesNullBuffer) return EFI_INVALID_PARAMETER;
  store::PackageList *list = FindList(PackageList);
  if (!list) return EFI_NOT_FOUND;
  StringPackage *package = list->FindLanguage(Language);
  if (!package) return EFI_INVALID_LANGUAGE;
  const StringEntry *entry = package->Find(StringId);
  if (!entry) return EFI_NOT_FOUND;
  UINTN need = (entry->text.size() + 1) * sizeof(CHAR16);
  if (*StringSize < need) {
    *StringSize = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(String, entry->text.c_str(), need);
  *StringSize = need;
  if (StringFontInfo) {
    *StringFontInfo = nullptr;
    for (const auto &f : package->fonts) {
      if (entry->fontId < 0 || f.fontId != entry->fontId) continue;
      UINTN size = offsetof(EFI_FONT_INFO, FontName) + (f.name.size() + 1) * sizeof(CHAR16);
      VOID *buffer = nullptr;
      if (EFI_ERROR(core::BootServices()->AllocatePool(EfiBootServicesData, size, &buffer))) return EFI_OUT_OF_RESOURCES;
      auto *info = static_cast<EFI_FONT_INFO *>(buffer);
      info->FontStyle = f.fontStyle;
      info->FontSize = f.fontSize;
      memcpy(info->FontName, f.name.c_str(), (f.name.size() + 1) * sizeof(CHAR16));
      *StringFontInfo = info;
      break;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetString(CONST EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                            CONST CHAR8 *Language, CONST EFI_STRING String, CONST EFI_FONT_INFO *StringFontInfo) {
  if (!Language || !String) return EFI_INVALID_PARAMETER;
  store::PackageList *list = FindList(PackageList);
  if (!list) return EFI_NOT_FOUND;
  store::Package *owner = list->FindLanguagePackage(Language);
  // Only ids that the package list has; a language without a package is refused.
  if (!owner || StringId == 0) return EFI_NOT_FOUND;
  StringPackage *package = owner->strings.get();
  if (package->strings.size() < StringId) {
    if (StringId > list->MaxStringId()) return EFI_NOT_FOUND;
    package->strings.resize(StringId);
  }
  StringEntry &e = package->strings[StringId - 1];
  int fontId = e.kind == StringEntry::kText ? e.fontId : -1;
  if (StringFontInfo && !FontFor(*package, StringFontInfo, fontId)) return EFI_OUT_OF_RESOURCES;
  e.kind = StringEntry::kText;
  AssignText(e.text, String);
  e.fontId = fontId;
  e.duplicateOf = 0;
  MarkDirty(*owner);
  return EFI_SUCCESS;
}

EFI_STATUS CopyAscii(const std::string &text, CHAR8 *buffer, UINTN *size) {
  UINTN need = text.size() + 1;
  if (*size < need) {
    *size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(buffer, text.c_str(), need);
  *size = need;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetLanguages(CONST EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, CHAR8 *Languages,
                               UINTN *LanguagesSize) {
  if (!LanguagesSize || (*LanguagesSize && !Languages)) return EFI_INVALID_PARAMETER;
  store::PackageList *list = FindList(PackageList);
  if (!list) return EFI_NOT_FOUND;
  std::string languages = list->Languages();
  if (languages.empty()) return EFI_NOT_FOUND;
  return CopyAscii(languages, Languages, LanguagesSize);
}

EFI_STATUS EFIAPI GetSecondaryLanguages(CONST EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                        CONST CHAR8 *PrimaryLanguage, CHAR8 *SecondaryLanguages,
                                        UINTN *SecondaryLanguagesSize) {
  if (!PrimaryLanguage || !SecondaryLanguagesSize || (*SecondaryLanguagesSize && !SecondaryLanguages))
    return EFI_INVALID_PARAMETER;
  store::PackageList *list = FindList(PackageList);
  if (!list) return EFI_NOT_FOUND;
  for (const auto &p : list->packages) {
    if (!p->strings || !store::LanguageEqual(p->strings->Primary(), PrimaryLanguage)) continue;
    std::string joined;
    for (const auto &s : p->strings->Secondaries()) joined += (joined.empty() ? "" : ";") + s;
    return CopyAscii(joined, SecondaryLanguages, SecondaryLanguagesSize);
  }
  return EFI_INVALID_LANGUAGE;
}

}  // namespace

EFI_HII_STRING_PROTOCOL gString = {NewString, GetString, SetString, GetLanguages, GetSecondaryLanguages};

}  // namespace emu::hii::internal
