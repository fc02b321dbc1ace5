// Unicode Collation protocols (UEFI 2.x): the current one with RFC 4646 languages and the
// original one with ISO 639-2 languages share one member table.
#pragma once

#include "platform/UefiTypes.h"

// Gives language-aware string comparison, wildcard matching, case conversion and FAT name
// conversion through one table that either GUID can lead to. A caller picks an instance by its
// SupportedLanguages, then passes that instance as This to its members.
inline EFI_GUID gEfiUnicodeCollation2ProtocolGuid = {0xa4c751fc, 0x23ae, 0x4c3e, {0x92, 0xe9, 0x49, 0x64, 0xcf, 0x63, 0xf3, 0x49}};
inline EFI_GUID gEfiUnicodeCollationProtocolGuid = {0x1d85cd7f, 0xf43d, 0x11d2, {0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

struct EFI_UNICODE_COLLATION_PROTOCOL;
typedef struct EFI_UNICODE_COLLATION_PROTOCOL EFI_UNICODE_COLLATION2_PROTOCOL;

typedef INTN(EFIAPI *EFI_UNICODE_COLLATION_STRICOLL)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN CHAR16 *s1,
                                                     IN CHAR16 *s2);
// Matches without regard to case and takes wildcards in Pattern, not in String: "*.efi" matches
// "BOOT.EFI".
typedef BOOLEAN(EFIAPI *EFI_UNICODE_COLLATION_METAIMATCH)(IN EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                          IN CHAR16 *String, IN CHAR16 *Pattern);
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_STRLWR)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN OUT CHAR16 *Str);
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_STRUPR)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN OUT CHAR16 *Str);
// FatSize counts bytes of Fat, and String needs room for a terminator as well: 12 bytes of Fat
// need 13 CHAR16.
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_FATTOSTR)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN UINTN FatSize,
                                                     IN CHAR8 *Fat, OUT CHAR16 *String);
// The result is inverted from what one might expect: TRUE means that some characters could not be
// converted and were replaced.
typedef BOOLEAN(EFIAPI *EFI_UNICODE_COLLATION_STRTOFAT)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN CHAR16 *String,
                                                        IN UINTN FatSize, OUT CHAR8 *Fat);

struct EFI_UNICODE_COLLATION_PROTOCOL {
  EFI_UNICODE_COLLATION_STRICOLL StriColl;
  EFI_UNICODE_COLLATION_METAIMATCH MetaiMatch;
  EFI_UNICODE_COLLATION_STRLWR StrLwr;
  EFI_UNICODE_COLLATION_STRUPR StrUpr;
  EFI_UNICODE_COLLATION_FATTOSTR FatToStr;
  EFI_UNICODE_COLLATION_STRTOFAT StrToFat;
  CHAR8 *SupportedLanguages;
};
