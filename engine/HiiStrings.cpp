// HII strings and languages.
#include "engine/HiiStrings.h"

#include <openssl/crypto.h>
#include <string.h>

#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/ModuleEntry.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/HiiPackages.h"
#include "platform/Ifr.h"
#include "platform/Protocol/HiiString.h"

CHAR8 gCurrentLanguage[CURRENT_LANGUAGE_SIZE];

static const CHAR8 kEnglish[] = "en-US";
static CHAR16 kPlatformLangName[] = u"PlatformLang";

// Room for the language list of a package list on the stack; a longer one is read into pool.
#define LANGUAGES_LOCAL_SIZE 256

static CHAR8 LowerAscii(CHAR8 c) { return (c >= 'A' && c <= 'Z') ? (CHAR8)(c - 'A' + 'a') : c; }

// ASCII copy of a UCS-2 language code; FALSE when it does not fit or is not ASCII.
static BOOLEAN LanguageToAscii(const CHAR16 *Language, CHAR8 *Out) {
  UINTN i = 0;
  for (; Language[i] != 0; ++i) {
    if (i + 1 >= CURRENT_LANGUAGE_SIZE || Language[i] >= 0x80) return FALSE;
    Out[i] = (CHAR8)Language[i];
  }
  Out[i] = 0;
  return TRUE;
}

BOOLEAN MatchSupportedLanguage(const CHAR8 *Supported, const CHAR8 *Language, CHAR8 *Match, UINTN MatchSize) {
  if (Supported == nullptr || Language == nullptr || Match == nullptr || MatchSize == 0) return FALSE;
  UINTN length = strlen(Language);
  while (length > 0) {
    for (const CHAR8 *entry = Supported; *entry != 0;) {
      UINTN entryLength = 0;
      while (entry[entryLength] != 0 && entry[entryLength] != ';') ++entryLength;
      BOOLEAN equal = entryLength == length;
      for (UINTN i = 0; equal && i < length; ++i) equal = LowerAscii(entry[i]) == LowerAscii(Language[i]);
      if (equal && entryLength < MatchSize) {
        memcpy(Match, entry, entryLength);
        Match[entryLength] = 0;
        return TRUE;
      }
      entry += entryLength;
      if (*entry == ';') ++entry;
    }
    // Less specific: drop the last subtag.
    while (length > 0 && Language[length - 1] != '-') --length;
    if (length > 0) --length;
  }
  return FALSE;
}

BOOLEAN ReadPlatformLanguage(CHAR8 *Out) {
  if (gRT == nullptr) return FALSE;
  CHAR8 value[CURRENT_LANGUAGE_SIZE];
  UINTN size = sizeof value;
  UINT32 attributes = 0;
  // A value longer than the buffer is refused (EFI_BUFFER_TOO_SMALL), never copied in part.
  if (EFI_ERROR(gRT->GetVariable(kPlatformLangName, &gEfiGlobalVariableGuid, &attributes, &size, value))) return FALSE;
  if (size == 0 || size > sizeof value) return FALSE;
  if (size == sizeof value && value[size - 1] != 0) return FALSE;  // no room for the terminating zero
  if (value[0] == 0) return FALSE;
  memset(Out, 0, CURRENT_LANGUAGE_SIZE);
  memcpy(Out, value, size);
  return TRUE;
}

// The platform language of the best-language read ("en-US" when it cannot be read), read once.
static CHAR8 mPlatformLanguage[CURRENT_LANGUAGE_SIZE];
static BOOLEAN mPlatformLanguageRead;

static const CHAR8 *PlatformLanguage() {
  if (!mPlatformLanguageRead) {
    if (!ReadPlatformLanguage(mPlatformLanguage)) memcpy(mPlatformLanguage, kEnglish, sizeof kEnglish);
    mPlatformLanguageRead = TRUE;
  }
  return mPlatformLanguage;
}

VOID ForgetPlatformLanguage() { mPlatformLanguageRead = FALSE; }

// The package list's supported languages in a new zero-terminated buffer, or null. A
// buffer-too-small answer is retried once with the reported size.
// The package list's languages: in Local (LocalSize bytes) when they fit, which every lookup
// of a string asks for, else in a new pool buffer; FreeSupportedLanguages gives it back.
static CHAR8 *ReadSupportedLanguages(EFI_HII_HANDLE Handle, CHAR8 *Local, UINTN LocalSize) {
  UINTN size = LocalSize - 1;
  memset(Local, 0, LocalSize);
  EFI_STATUS status = gHiiString->GetLanguages(gHiiString, Handle, Local, &size);
  CHAR8 *languages = Local;
  if (status == EFI_BUFFER_TOO_SMALL && size > LocalSize - 1) {
    UINTN capacity = size;
    languages = (CHAR8 *)AllocateZeroPool(capacity + 1);
    if (languages == nullptr) return nullptr;
    status = gHiiString->GetLanguages(gHiiString, Handle, languages, &size);
  }
  if (EFI_ERROR(status) || languages[0] == 0) {
    if (languages != Local) FreePool(languages);
    return nullptr;
  }
  return languages;
}

static VOID FreeSupportedLanguages(CHAR8 *Languages, CHAR8 *Local) {
  if (Languages != Local) FreePool(Languages);
}

// GetString in the first candidate the package list supports: Language, the platform language
// ("en-US" when unreadable), "en-US", then the list's first language.
static EFI_STATUS BestLanguageGetString(EFI_HII_HANDLE Handle, EFI_STRING_ID Token, const CHAR8 *Language,
                                        CHAR16 *Buffer, UINTN *Size) {
  CHAR8 local[LANGUAGES_LOCAL_SIZE];
  CHAR8 *supported = ReadSupportedLanguages(Handle, local, sizeof local);
  if (supported == nullptr) return EFI_NOT_FOUND;
  const CHAR8 *candidates[] = {Language, PlatformLanguage(), kEnglish};
  CHAR8 chosen[CURRENT_LANGUAGE_SIZE];
  BOOLEAN found = FALSE;
  for (UINTN i = 0; i < sizeof candidates / sizeof candidates[0] && !found; ++i)
    found = candidates[i] != nullptr && candidates[i][0] != 0 &&
            MatchSupportedLanguage(supported, candidates[i], chosen, sizeof chosen);
  if (!found) {
    UINTN firstLength = 0;
    while (supported[firstLength] != 0 && supported[firstLength] != ';') ++firstLength;
    if (firstLength > 0 && firstLength < sizeof chosen) {
      memcpy(chosen, supported, firstLength);
      chosen[firstLength] = 0;
      found = TRUE;
    }
  }
  FreeSupportedLanguages(supported, local);
  if (!found) return EFI_NOT_FOUND;
  return gHiiString->GetString(gHiiString, chosen, Handle, Token, Buffer, Size, nullptr);
}

// Characters of a text read without a size query first.
#define GET_STRING_LOCAL_CHARS 256

static CHAR16 *EmptyString() { return (CHAR16 *)AllocateZeroPool(sizeof(CHAR16)); }

CHAR16 *GetHiiString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token, const CHAR16 *Language) {
  if (EFI_ERROR(LocateHiiProtocols())) return nullptr;

  CHAR8 language[CURRENT_LANGUAGE_SIZE];
  if (Language != nullptr) {
    if (!LanguageToAscii(Language, language)) return nullptr;
  } else {
    if (gCurrentLanguage[0] == 0 && !ReadPlatformLanguage(gCurrentLanguage)) return nullptr;
    memcpy(language, gCurrentLanguage, sizeof language);
    language[sizeof language - 1] = 0;
  }
  if (HiiHandle == ENGINE_STRINGS_HANDLE) HiiHandle = gEngineHiiHandle;

  // Most texts fit on the stack: one read instead of a size query and a second read. Anything
  // else (a longer text, a failure) takes the full road below from its start.
  CHAR16 local[GET_STRING_LOCAL_CHARS];
  UINTN localSize = sizeof local;
  if (BestLanguageGetString(HiiHandle, Token, language, local, &localSize) == EFI_SUCCESS) {
    const BOOLEAN fits = localSize != 0 && localSize <= sizeof local;
    CHAR16 *text = fits ? (CHAR16 *)AllocateZeroPool(localSize + sizeof(CHAR16)) : nullptr;
    if (text != nullptr) memcpy(text, local, localSize);
    // The text may be a password a callback answered with: no copy stays on the stack.
    OPENSSL_cleanse(local, fits ? localSize : sizeof local);
    if (fits) return text;
  }

  // Size query. Some firmware refuses a null buffer: ask again with an empty one.
  CHAR16 zero[1] = {0};
  CHAR16 *queryBuffer = nullptr;
  UINTN size = 0;
  EFI_STATUS status = BestLanguageGetString(HiiHandle, Token, language, nullptr, &size);
  if (status == EFI_INVALID_PARAMETER) {
    queryBuffer = zero;
    size = sizeof zero;
    status = BestLanguageGetString(HiiHandle, Token, language, queryBuffer, &size);
    if (status == EFI_SUCCESS) return EmptyString();
  }
  const CHAR8 *lastTried = language;
  if (status != EFI_BUFFER_TOO_SMALL) {
    // Failed without a size: exactly en-US, once more.
    size = queryBuffer != nullptr ? sizeof zero : 0;
    status = gHiiString->GetString(gHiiString, kEnglish, HiiHandle, Token, queryBuffer, &size, nullptr);
    if (status == EFI_SUCCESS && queryBuffer != nullptr) return EmptyString();
    lastTried = kEnglish;
  }
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) return queryBuffer != nullptr ? EmptyString() : nullptr;

  // One character more than asked for, zero-filled: the result is terminated whatever was read.
  CHAR16 *text = (CHAR16 *)AllocateZeroPool(size + sizeof(CHAR16));
  if (text == nullptr) return nullptr;
  status = BestLanguageGetString(HiiHandle, Token, lastTried, text, &size);
  if (EFI_ERROR(status)) {
    FreePool(text);
    return nullptr;
  }
  return text;
}

EFI_STRING_ID SetHiiStringInLanguage(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token, const CHAR16 *Language,
                                     const CHAR16 *Text) {
  if (EFI_ERROR(LocateHiiProtocols()) || Text == nullptr || Language == nullptr) return INVALID_STRING_TOKEN;
  CHAR8 language[CURRENT_LANGUAGE_SIZE];
  if (!LanguageToAscii(Language, language)) return INVALID_STRING_TOKEN;
  if (HiiHandle == ENGINE_STRINGS_HANDLE) HiiHandle = gEngineHiiHandle;

  CHAR8 local[LANGUAGES_LOCAL_SIZE];
  CHAR8 *supported = ReadSupportedLanguages(HiiHandle, local, sizeof local);
  if (supported == nullptr) return INVALID_STRING_TOKEN;
  CHAR8 chosen[CURRENT_LANGUAGE_SIZE];
  const BOOLEAN found = MatchSupportedLanguage(supported, language, chosen, sizeof chosen);
  FreeSupportedLanguages(supported, local);
  if (!found) return INVALID_STRING_TOKEN;

  EFI_STATUS status;
  if (Token == 0) {
    status = gHiiString->NewString(gHiiString, HiiHandle, &Token, chosen, nullptr, (EFI_STRING)Text, nullptr);
  } else {
    status = gHiiString->SetString(gHiiString, HiiHandle, Token, chosen, (EFI_STRING)Text, nullptr);
  }
  return EFI_ERROR(status) ? INVALID_STRING_TOKEN : Token;
}

VOID ClearStringAllLanguages(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token) {
  // Called after a driver callback answered with a string and after a progress text. Clearing
  // means setting each language's string without a text, which SetHiiStringInLanguage refuses
  // at once; the run-time string stays and is replaced the next time its token is written.
}

EFI_STATUS FindFormSetPackage(EFI_HII_HANDLE HiiHandle, const UINT8 **Package, UINTN *Length) {
  if (gFormSetEntries == nullptr || HiiHandle == nullptr) return EFI_NOT_FOUND;
  for (UINTN i = 0; i < gFormSetEntryCount; ++i) {
    const FORMSET_ENTRY *entry = &gFormSetEntries[i];
    if (entry->HiiHandle != (UINT64)(UINTN)HiiHandle || entry->Package == nullptr) continue;
    *Package = entry->Package;
    *Length = entry->PackageSize;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ReadFormSetTitle(const UINT8 *Package, UINTN Length, EFI_STRING_ID *Title, EFI_STRING_ID *Help) {
  const UINTN fieldsEnd = offsetof(EFI_IFR_FORM_SET, Help) + sizeof(EFI_STRING_ID);
  if (Package == nullptr || Length < sizeof(EFI_HII_PACKAGE_HEADER) + fieldsEnd) return EFI_NOT_FOUND;
  const UINTN packageLength = HiiPackageLength((const EFI_HII_PACKAGE_HEADER *)Package);
  if (packageLength < sizeof(EFI_HII_PACKAGE_HEADER) + fieldsEnd || packageLength > Length) return EFI_NOT_FOUND;
  const UINT8 *opcode = Package + sizeof(EFI_HII_PACKAGE_HEADER);
  const EFI_IFR_OP_HEADER *header = (const EFI_IFR_OP_HEADER *)opcode;
  const UINTN opLength = IfrOpLength(header);
  if (header->OpCode != EFI_IFR_FORM_SET_OP || opLength < fieldsEnd ||
      opLength > packageLength - sizeof(EFI_HII_PACKAGE_HEADER))
    return EFI_NOT_FOUND;
  EFI_STRING_ID title, help;
  memcpy(&title, opcode + offsetof(EFI_IFR_FORM_SET, FormSetTitle), sizeof title);
  memcpy(&help, opcode + offsetof(EFI_IFR_FORM_SET, Help), sizeof help);
  if (Title != nullptr) *Title = title;
  if (Help != nullptr) *Help = help;
  return EFI_SUCCESS;
}

EFI_STATUS GetFormSetTitle(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID *Title, EFI_STRING_ID *Help) {
  const UINT8 *package = nullptr;
  UINTN length = 0;
  if (EFI_ERROR(FindFormSetPackage(HiiHandle, &package, &length))) return EFI_INVALID_PARAMETER;
  return ReadFormSetTitle(package, length, Title, Help);
}
