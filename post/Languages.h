// The languages the engine offers, in the order the language question lists them. Built at
// POST screen preparation; empty before. The table and its count are plain globals, so a test
// may point them at a table of its own.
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
