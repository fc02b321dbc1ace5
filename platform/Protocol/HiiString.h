// HII String protocol (UEFI 2.x, "HII String Protocol").
#pragma once

#include "platform/UefiTables.h"
#include "platform/HiiPackages.h"

// Declares storage and lookup of translated text in HII package lists. NewString assigns an id
// within a list, and SetString and GetString use that id with a language code to change or fetch
// one translation. GetLanguages tells which codes a list supports, and GetSecondaryLanguages
// narrows that to the ones tied to a given primary language.
inline EFI_GUID gEfiHiiStringProtocolGuid = {0x0fd96974, 0x23aa, 0x4cdc, {0xb9, 0xcb, 0x98, 0xd1, 0x77, 0x50, 0x32, 0x2a}};

struct EFI_HII_STRING_PROTOCOL;

// The returned id is meaningful only together with the same PackageList; another list can use the
// same number for different text.
typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_STRING)(IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                                               OUT EFI_STRING_ID *StringId, IN CONST CHAR8 *Language,
                                               IN CONST CHAR16 *LanguageName OPTIONAL,
                                               IN CONST EFI_STRING String,
                                               IN CONST EFI_FONT_INFO *StringFontInfo OPTIONAL);
// Language comes before PackageList here, unlike in SetString. StringSize counts bytes including
// the terminator, so "Yes" needs (3 + 1) * 2 = 8. Too small a buffer returns the required size for
// a second call.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_STRING)(IN CONST EFI_HII_STRING_PROTOCOL *This, IN CONST CHAR8 *Language,
                                               IN EFI_HII_HANDLE PackageList, IN EFI_STRING_ID StringId,
                                               OUT EFI_STRING String, IN OUT UINTN *StringSize,
                                               OUT EFI_FONT_INFO **StringFontInfo OPTIONAL);
// This replaces the text for one language, so other translations under the same StringId need
// their own calls.
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_STRING)(IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                                               IN EFI_STRING_ID StringId, IN CONST CHAR8 *Language,
                                               IN CONST EFI_STRING String,
                                               IN CONST EFI_FONT_INFO *StringFontInfo OPTIONAL);
// Languages: semicolon-separated RFC 4646 codes, NUL-terminated.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_LANGUAGES)(IN CONST EFI_HII_STRING_PROTOCOL *This,
                                                  IN EFI_HII_HANDLE PackageList, IN OUT CHAR8 *Languages,
                                                  IN OUT UINTN *LanguagesSize);
// SecondaryLanguagesSize is in bytes, and since the codes are CHAR8 text it equals the character
// count including the terminator.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_2ND_LANGUAGES)(IN CONST EFI_HII_STRING_PROTOCOL *This,
                                                      IN EFI_HII_HANDLE PackageList,
                                                      IN CONST CHAR8 *PrimaryLanguage,
                                                      IN OUT CHAR8 *SecondaryLanguages,
                                                      IN OUT UINTN *SecondaryLanguagesSize);

struct EFI_HII_STRING_PROTOCOL {
  EFI_HII_NEW_STRING NewString;
  EFI_HII_GET_STRING GetString;
  EFI_HII_SET_STRING SetString;
  EFI_HII_GET_LANGUAGES GetLanguages;
  EFI_HII_GET_2ND_LANGUAGES GetSecondaryLanguages;
};
