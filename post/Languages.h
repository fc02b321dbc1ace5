// The languages the engine offers, in the order the language question lists them, built from
// "PlatformLangCodes" when the POST screen is prepared (once per boot); and the version line of
// every language. The table and its count are plain globals, so a test may point them at a
// table of its own.
#pragma once

#include "platform/Uefi.h"

typedef struct {
  CHAR8 *AsciiCode;      // owned, e.g. "en-US"
  CHAR16 *UnicodeCode;   // owned
  CHAR16 *DisplayName;   // the language's own name
  UINT16 NameToken;      // that name in the engine's package, in every language
} LANGUAGE_ENTRY;

extern LANGUAGE_ENTRY *gLanguages;
extern UINTN gLanguageCount;

// Longest language code kept (characters); longer codes are skipped.
#define LANGUAGE_CODE_MAX_CHARS 39

// Builds gLanguages from "PlatformLangCodes" (';'-separated, split within the value's size,
// empty codes skipped), else from "PlatformLang", else "en-US". Does nothing once built.
VOID InitPlatformLanguages();
// Frees the table (the tokens stay in the package).
VOID FreePlatformLanguages();
// Forgets the table without freeing (a fresh load of the image).
VOID ResetPlatformLanguages();

// String token of the version line in the engine's package.
#define VERSION_LINE_TOKEN 4
// Version numbers used when the platform does not give them.
#define VERSION_FALLBACK_MAJOR 0x2
#define VERSION_FALLBACK_MINOR 0x17
#define VERSION_FALLBACK_BUILD 0x1246
#define VERSION_FALLBACK_YEAR 0x2019

// Rewrites the version line in every language of gLanguages (setup entry).
VOID UpdateVersionString();
// Fills the platform's version numbers into the version-line format Format (placeholders %x,
// %02x, %04x, %04x): a new string in *Result that the caller frees. Fails when the platform data
// protocol is missing or its version text is short or not made of digits where numbers go.
EFI_STATUS FormatVersionString(CONST CHAR16 *Format, CHAR16 **Result);
// The version text "X.YY.ZZZZ.WWWW" (Size bytes, not necessarily terminated) read into numbers;
// each group of digits reads as hexadecimal digits ("20" gives 0x20).
EFI_STATUS ParseVersionText(CONST CHAR8 *Text, UINTN Size, UINT64 *Major, UINT64 *Minor, UINT64 *Build,
                            UINT64 *Year);
// Format with %x / %0Nx placeholders (and %%) filled from Values in order; a new string sized
// for the result, or null. Other text is copied as it is; missing values print as 0.
CHAR16 *FormatHexPlaceholders(CONST CHAR16 *Format, CONST UINT64 *Values, UINTN ValueCount);
