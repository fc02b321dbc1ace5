/*
 * Reads and writes HII strings for the popups. A null handle or POPUP_OWN_PACKAGE stands for the
 * engine's own package. Languages are asked for by index until null comes back, from the
 * gLanguages table if it is filled and otherwise from the package's own list. Reading tries the
 * platform language and then the first one, while writing goes through the languages in turn under
 * one token.
 */
#include "textui/PopupStrings.h"

#include <string.h>

#include "engine/Globals.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/HiiString.h"
#include "post/Languages.h"

#define LANGUAGE_CODE_MAX 40

static EFI_HII_HANDLE ResolveHandle(EFI_HII_HANDLE Handle) {
  return (Handle == nullptr || Handle == POPUP_OWN_PACKAGE) ? gEngineHiiHandle : Handle;
}

// Holds the last code taken from a package's list. The next PackageLanguageAt call overwrites it,
// so a returned pointer must be used before another language is asked for.
static CHAR8 gLanguageScratch[LANGUAGE_CODE_MAX + 1];

// The package's own list (no language table yet).
static CONST CHAR8 *PackageLanguageAt(EFI_HII_HANDLE Handle, UINTN Index) {
  if (gHiiString == nullptr) return nullptr;
  UINTN size = 0;
  CHAR8 probe = 0;
  EFI_HII_HANDLE handle = ResolveHandle(Handle);
  // Asking with size 0 is meant to fail with EFI_BUFFER_TOO_SMALL and deliver the needed size.
  if (gHiiString->GetLanguages(gHiiString, handle, &probe, &size) != EFI_BUFFER_TOO_SMALL || size == 0) return nullptr;
  CHAR8 *list = (CHAR8 *)AllocateZeroPool(size + 1);
  if (list == nullptr) return nullptr;
  CONST CHAR8 *result = nullptr;
  if (!EFI_ERROR(gHiiString->GetLanguages(gHiiString, handle, list, &size))) {
    UINTN index = 0;
    // Codes are separated by semicolons: in "en-US;fr-FR", index 1 gives "fr-FR". A code longer
    // than LANGUAGE_CODE_MAX gives null, which callers take as the end of the list.
    for (CHAR8 *p = list; *p != 0 && result == nullptr;) {
      CHAR8 *end = p;
      while (*end != 0 && *end != ';') ++end;
      if (index == Index && (UINTN)(end - p) <= LANGUAGE_CODE_MAX) {
        memcpy(gLanguageScratch, p, (UINTN)(end - p));
        gLanguageScratch[end - p] = 0;
        result = gLanguageScratch;
      }
      ++index;
      p = *end ? end + 1 : end;
    }
  }
  FreePool(list);
  return result;
}

// Every string written in all languages asks for each language in turn: the table's are read in
// place.
static inline CONST CHAR8 *LanguageAt(EFI_HII_HANDLE Handle, UINTN Index) {
  // Once the table is filled, the package's list is not consulted, not even for an index past the
  // table's end.
  if (gLanguages != nullptr && gLanguageCount > 0) return Index < gLanguageCount ? gLanguages[Index].AsciiCode : nullptr;
  return PackageLanguageAt(Handle, Index);
}

CONST CHAR8 *PopupLanguageAt(EFI_HII_HANDLE Handle, UINTN Index) { return LanguageAt(Handle, Index); }

static CHAR16 *GetStringInLanguage(EFI_HII_HANDLE Handle, EFI_STRING_ID Token, CONST CHAR8 *Language) {
  UINTN size = 0;
  CHAR16 probe = 0;
  EFI_STATUS status = gHiiString->GetString(gHiiString, Language, Handle, Token, &probe, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) return nullptr;
  // The extra zeroed character keeps the text terminated whatever the second call writes within
  // size.
  CHAR16 *text = (CHAR16 *)AllocateZeroPool(size + sizeof(CHAR16));
  if (text == nullptr) return nullptr;
  if (EFI_ERROR(gHiiString->GetString(gHiiString, Language, Handle, Token, text, &size, nullptr))) {
    FreePool(text);
    return nullptr;
  }
  return text;
}

// The caller frees the result. Null means no string service, token 0, or no text in either
// language tried.
CHAR16 *PopupGetString(EFI_HII_HANDLE Handle, EFI_STRING_ID Token) {
  if (gHiiString == nullptr || Token == 0) return nullptr;
  EFI_HII_HANDLE handle = ResolveHandle(Handle);
  // The platform language first; a package without it answers in its first language.
  CHAR8 language[LANGUAGE_CODE_MAX + 1];
  memset(language, 0, sizeof language);
  // One less than the array, so the last byte stays free for the terminator.
  UINTN size = LANGUAGE_CODE_MAX;
  UINT32 attributes = 0;
  if (gRT != nullptr &&
      !EFI_ERROR(gRT->GetVariable((CHAR16 *)u"PlatformLang", &gEfiGlobalVariableGuid, &attributes, &size, language))) {
    language[LANGUAGE_CODE_MAX] = 0;
    CHAR16 *text = GetStringInLanguage(handle, Token, language);
    if (text != nullptr) return text;
  }
  CONST CHAR8 *first = PopupLanguageAt(Handle, 0);
  if (first != nullptr) {
    CHAR16 *text = GetStringInLanguage(handle, Token, first);
    if (text != nullptr) return text;
  }
  return nullptr;
}

// Creates the string in the first language and gives the others the same token. Returns 0xFFFF if
// not even the first could be written.
EFI_STRING_ID AddStringAllLanguages(EFI_HII_HANDLE Handle, CONST CHAR16 *Text) {
  if (gHiiString == nullptr || Text == nullptr) return 0xFFFF;
  EFI_HII_HANDLE handle = ResolveHandle(Handle);
  CONST CHAR8 *first = LanguageAt(Handle, 0);
  if (first == nullptr) return 0xFFFF;
  EFI_STRING_ID token = 0;
  if (EFI_ERROR(gHiiString->NewString(gHiiString, handle, &token, first, nullptr, (EFI_STRING)Text, nullptr)))
    return 0xFFFF;
  for (UINTN i = 1;; ++i) {
    CONST CHAR8 *language = LanguageAt(Handle, i);
    if (language == nullptr) break;
    if (!EFI_ERROR(gHiiString->SetString(gHiiString, handle, token, language, (EFI_STRING)Text, nullptr))) continue;
    // This language refuses the token: a new one that every language can hold.
    EFI_STRING_ID fresh = 0;
    // The earlier token still serves the languages written so far.
    if (EFI_ERROR(gHiiString->NewString(gHiiString, handle, &fresh, language, nullptr, (EFI_STRING)Text, nullptr)))
      return token;
    token = fresh;
    // If language 2 refuses token 12 and gets 13, languages 0 and 1 are written again under 13, so
    // that one token serves them all.
    for (UINTN j = 0; j < i; ++j) {
      CONST CHAR8 *earlier = LanguageAt(Handle, j);
      if (earlier != nullptr) gHiiString->SetString(gHiiString, handle, token, earlier, (EFI_STRING)Text, nullptr);
    }
  }
  return token;
}

EFI_STATUS SetStringAllLanguages(EFI_HII_HANDLE Handle, EFI_STRING_ID *Token, CONST CHAR16 *Text) {
  if (Token == nullptr || Text == nullptr) return EFI_INVALID_PARAMETER;
  if (gHiiString == nullptr) return EFI_NOT_READY;
  // 0 and 0xFFFF both mean that no string exists yet. The caller's token changes only if creating
  // one succeeds.
  if (*Token == 0 || *Token == 0xFFFF) {
    EFI_STRING_ID token = AddStringAllLanguages(Handle, Text);
    if (token == 0xFFFF) return EFI_OUT_OF_RESOURCES;
    *Token = token;
    return EFI_SUCCESS;
  }
  EFI_HII_HANDLE handle = ResolveHandle(Handle);
  EFI_STATUS result = EFI_SUCCESS;
  for (UINTN i = 0;; ++i) {
    CONST CHAR8 *language = LanguageAt(Handle, i);
    if (language == nullptr) break;
    EFI_STATUS status = gHiiString->SetString(gHiiString, handle, *Token, language, (EFI_STRING)Text, nullptr);
    // A failing language does not stop the others; the last error is returned.
    if (EFI_ERROR(status)) result = status;
  }
  return result;
}
