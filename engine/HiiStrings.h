// HII strings and languages: the token-to-text lookup in the current language with its
// fallbacks, adding or replacing a string in one language, the engine's current language, and
// the title and help tokens of a form set.
#pragma once

#include "platform/Uefi.h"

#define CURRENT_LANGUAGE_SIZE 40
// ASCII code ("en-US" style) with a terminating zero of every string lookup; filled from
// "PlatformLang" at the first lookup that finds it empty. The front end overwrites it when the
// user changes the language.
extern CHAR8 gCurrentLanguage[CURRENT_LANGUAGE_SIZE];

// Handle value that GetHiiString takes for gEngineHiiHandle.
#define ENGINE_STRINGS_HANDLE ((EFI_HII_HANDLE)(UINTN)-1)
#define INVALID_STRING_TOKEN ((EFI_STRING_ID)0xFFFF)

// A new UCS-2 string (caller frees with FreePool), or null. Language null: gCurrentLanguage.
CHAR16 *GetHiiString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token, const CHAR16 *Language);
// Token 0 adds a new string (its token is the result); another token replaces that string in
// the best match of Language only. INVALID_STRING_TOKEN on failure or without a text.
EFI_STRING_ID SetHiiStringInLanguage(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token, const CHAR16 *Language,
                                     const CHAR16 *Text);
// Leaves the run-time string as it is (see the body).
VOID ClearStringAllLanguages(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token);
// The FormSetTitle and Help tokens of the FORM_SET opcode that begins the handle's forms
// package. EFI_INVALID_PARAMETER for a handle the form-set table does not hold; the outputs are
// written only on success.
EFI_STATUS GetFormSetTitle(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID *Title, EFI_STRING_ID *Help);

// ---- building blocks, also used by the tests ---------------------------------------------------
// The forms package (4-byte header first) and its length of the handle's form-set table entry.
EFI_STATUS FindFormSetPackage(EFI_HII_HANDLE HiiHandle, const UINT8 **Package, UINTN *Length);
// Title and help of a forms package whose first opcode is FORM_SET; EFI_NOT_FOUND when the
// package or the opcode is too short for them or the opcode is another one.
EFI_STATUS ReadFormSetTitle(const UINT8 *Package, UINTN Length, EFI_STRING_ID *Title, EFI_STRING_ID *Help);
// RFC 4646 matching: the entry of the ";"-separated Supported list equal (ignoring case) to
// Language, else to Language cut before its last "-", and so on. Copied into Match; FALSE when
// none matches or the entry does not fit.
BOOLEAN MatchSupportedLanguage(const CHAR8 *Supported, const CHAR8 *Language, CHAR8 *Match, UINTN MatchSize);
// Reads "PlatformLang" into a CURRENT_LANGUAGE_SIZE buffer; a value that does not fit with its
// terminating zero, or an empty one, is refused (FALSE, Out untouched).
BOOLEAN ReadPlatformLanguage(CHAR8 *Out);
// The string lookups read "PlatformLang" once and keep it; a write of the language through the
// engine calls this, and the next lookup reads it again.
VOID ForgetPlatformLanguage();
