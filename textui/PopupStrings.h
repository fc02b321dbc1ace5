// String services of the popups: reading a token in the current language and writing a text into
// a token in every language of the engine's language table (or, before that table exists, of
// the package itself).
#pragma once

#include "platform/Uefi.h"

// Handle value meaning the system's own package.
#define POPUP_OWN_PACKAGE ((EFI_HII_HANDLE)(UINTN)~(UINTN)0)

// A pool copy of the token's text (caller frees); null when it cannot be read. A handle of
// POPUP_OWN_PACKAGE or null is the system's own package.
CHAR16 *PopupGetString(EFI_HII_HANDLE Handle, EFI_STRING_ID Token);
// Writes Text into *Token in every language; a token of 0 becomes a new string
// (AddStringAllLanguages). EFI_OUT_OF_RESOURCES when no token could be had.
EFI_STATUS SetStringAllLanguages(EFI_HII_HANDLE Handle, EFI_STRING_ID *Token, CONST CHAR16 *Text);
// A new token that holds Text in every language; 0xFFFF on failure.
EFI_STRING_ID AddStringAllLanguages(EFI_HII_HANDLE Handle, CONST CHAR16 *Text);

// Languages to write: the engine's table, else the package's own list. Index from 0; null past
// the end. The returned code is valid until the next call.
CONST CHAR8 *PopupLanguageAt(EFI_HII_HANDLE Handle, UINTN Index);
