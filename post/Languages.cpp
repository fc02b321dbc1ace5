/*
 * Builds the table of offered languages from UEFI variables and writes the version line of each
 * language into the engine's string package. The table is built in two passes over the same code
 * list, one to count and one to fill, and reaches the globals only when every entry succeeded. The
 * version half reads digits from the platform's version text, formats them into a template string
 * and stores the result for each language of that table, so InitPlatformLanguages has to run
 * before UpdateVersionString has anything to do.
 */
#include "post/Languages.h"

#include <string.h>

#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/ModuleEntry.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/HiiString.h"
#include "platform/Protocol/PlatformData.h"

LANGUAGE_ENTRY *gLanguages;
UINTN gLanguageCount;

// Token 1 of each language is its own name.
#define LANGUAGE_NAME_TOKEN 1

// A whole variable of the global GUID in a new buffer; null when absent, empty or no memory.
static CHAR8 *ReadGlobalVariable(CONST CHAR16 *Name, UINTN *Size) {
  *Size = 0;
  UINTN size = 0;
  CHAR8 probe = 0;
  // A size of 0 makes the firmware answer EFI_BUFFER_TOO_SMALL with the size needed, which the
  // second call then uses. No terminator is added to the value, so readers must stay within *Size.
  EFI_STATUS status = gRT->GetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, nullptr, &size, &probe);
  if (status == EFI_SUCCESS && size == 1) {
    CHAR8 *one = (CHAR8 *)AllocateZeroPool(1);
    if (one != nullptr) *one = probe, *Size = 1;
    return one;
  }
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) return nullptr;
  CHAR8 *buffer = (CHAR8 *)AllocateZeroPool(size);
  if (buffer == nullptr) return nullptr;
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, nullptr, &size, buffer))) {
    FreePool(buffer);
    return nullptr;
  }
  *Size = size;
  return buffer;
}

// Calls Visit for each code of a ';'-separated list of Size bytes (a NUL ends it early); empty
// codes and codes longer than LANGUAGE_CODE_MAX_CHARS are skipped. The number of codes visited.
template <typename Visit>
static UINTN ForEachLanguageCode(CONST CHAR8 *Codes, UINTN Size, Visit &&VisitCode) {
  UINTN count = 0, start = 0;
  // i runs up to Size itself so that a last code without a ';' is closed too, and the i == Size
  // test comes first so that Codes[Size] is not read. "en-US;;fr-FR" with Size 12 closes at 5
  // (length 5), 6 (length 0, skipped) and 12 (length 5), giving 2.
  for (UINTN i = 0; i <= Size; ++i) {
    const BOOLEAN end = i == Size || Codes[i] == 0;
    if (!end && Codes[i] != ';') continue;
    const UINTN length = i - start;
    if (length > 0 && length <= LANGUAGE_CODE_MAX_CHARS) {
      VisitCode(Codes + start, length);
      ++count;
    }
    start = i + 1;
    if (end) break;
  }
  return count;
}

// Adds Text to the engine's package: a new token in its first language, the same text under that
// token in every other one. 0 when it cannot be added.
static EFI_STRING_ID AddStringAllLanguages(CONST CHAR16 *Text) {
  if (EFI_ERROR(LocateHiiProtocols()) || gHiiString == nullptr || gEngineHiiHandle == nullptr) return 0;
  UINTN size = 0;
  CHAR8 probe = 0;
  if (gHiiString->GetLanguages(gHiiString, gEngineHiiHandle, &probe, &size) != EFI_BUFFER_TOO_SMALL || size == 0)
    return 0;
  CHAR8 *languages = (CHAR8 *)AllocateZeroPool(size + 1);
  if (languages == nullptr) return 0;
  EFI_STRING_ID token = 0;
  if (!EFI_ERROR(gHiiString->GetLanguages(gHiiString, gEngineHiiHandle, languages, &size))) {
    ForEachLanguageCode(languages, size, [&](CONST CHAR8 *Code, UINTN Length) {
      CHAR8 language[LANGUAGE_CODE_MAX_CHARS + 1];
      memcpy(language, Code, Length);
      language[Length] = 0;
      // Token 0 means that no string exists yet: when NewString fails for one language, the next
      // one tries to create it, and the languages after that add their text to the token obtained.
      if (token == 0) {
        EFI_STRING_ID added = 0;
        if (!EFI_ERROR(
                gHiiString->NewString(gHiiString, gEngineHiiHandle, &added, language, nullptr, (EFI_STRING)Text, nullptr)))
          token = added;
      } else {
        gHiiString->SetString(gHiiString, gEngineHiiHandle, token, language, (EFI_STRING)Text, nullptr);
      }
    });
  }
  FreePool(languages);
  return token;
}

static CHAR16 *CopyString16(CONST CHAR16 *Text) {
  UINTN length = 0;
  while (Text[length] != 0) ++length;
  CHAR16 *copy = (CHAR16 *)AllocateZeroPool((length + 1) * sizeof(CHAR16));
  if (copy != nullptr) memcpy(copy, Text, length * sizeof(CHAR16));
  return copy;
}

// On FALSE the entry may be partly filled, and the caller hands it to FreeLanguageEntry. A name
// token of 0 does not fail the entry.
static BOOLEAN FillLanguageEntry(LANGUAGE_ENTRY *Entry, CONST CHAR8 *Code, UINTN Length) {
  Entry->AsciiCode = (CHAR8 *)AllocateZeroPool(Length + 1);
  Entry->UnicodeCode = (CHAR16 *)AllocateZeroPool((Length + 1) * sizeof(CHAR16));
  if (Entry->AsciiCode == nullptr || Entry->UnicodeCode == nullptr) return FALSE;
  memcpy(Entry->AsciiCode, Code, Length);
  for (UINTN i = 0; i < Length; ++i) Entry->UnicodeCode[i] = (CHAR16)(UINT8)Code[i];
  Entry->DisplayName = GetHiiString(ENGINE_STRINGS_HANDLE, LANGUAGE_NAME_TOKEN, Entry->UnicodeCode);
  // A language the package lacks is listed under its code.
  if (Entry->DisplayName == nullptr) Entry->DisplayName = CopyString16(Entry->UnicodeCode);
  if (Entry->DisplayName == nullptr) return FALSE;
  Entry->NameToken = AddStringAllLanguages(Entry->DisplayName);
  return TRUE;
}

static VOID FreeLanguageEntry(LANGUAGE_ENTRY *Entry) {
  FreePoolAndClear((VOID **)&Entry->AsciiCode);
  FreePoolAndClear((VOID **)&Entry->UnicodeCode);
  FreePoolAndClear((VOID **)&Entry->DisplayName);
}

VOID InitPlatformLanguages() {
  // Once per boot: every build adds name tokens to the package.
  if (gLanguages != nullptr) return;
  static CONST CHAR8 kEnglish[] = "en-US";
  UINTN size = 0;
  CHAR8 *codes = ReadGlobalVariable(u"PlatformLangCodes", &size);
  // Counts with an empty visitor. The fill below goes by the same skipping rules, so the table has
  // one slot per visited code.
  UINTN count = codes != nullptr ? ForEachLanguageCode(codes, size, [](CONST CHAR8 *, UINTN) {}) : 0;
  // Without a list: the one code of "PlatformLang", taken whole, else English.
  BOOLEAN single = count == 0;
  if (single) {
    if (codes != nullptr) FreePool(codes);
    codes = ReadGlobalVariable(u"PlatformLang", &size);
    UINTN length = 0;
    while (codes != nullptr && length < size && codes[length] != 0) ++length;
    size = length;
    // Length 0 covers an absent variable as well as an empty one. codes becomes null so that
    // source falls back to the static kEnglish, which must not be freed, and size becomes its 5
    // characters.
    if (length == 0 || length > LANGUAGE_CODE_MAX_CHARS) {
      if (codes != nullptr) FreePool(codes);
      codes = nullptr;
      size = sizeof kEnglish - 1;
    }
    count = 1;
  }
  CONST CHAR8 *source = codes != nullptr ? codes : kEnglish;

  LANGUAGE_ENTRY *table = (LANGUAGE_ENTRY *)AllocateZeroPool(count * sizeof(LANGUAGE_ENTRY));
  UINTN filled = 0;
  BOOLEAN ok = table != nullptr;
  auto fill = [&](CONST CHAR8 *Code, UINTN Length) {
    // filled grows before the entry is built, so an entry that fails halfway is within the cleanup
    // loop's range. After a failure ok stays FALSE and further codes are ignored.
    if (ok && filled < count) ok = FillLanguageEntry(&table[filled++], Code, Length);
  };
  if (ok && single)
    fill(source, size);
  else if (ok)
    ForEachLanguageCode(source, size, fill);
  // source may point into codes, so the list is released only after the last fill.
  if (codes != nullptr) FreePool(codes);
  if (!ok) {
    for (UINTN i = 0; i < filled; ++i) FreeLanguageEntry(&table[i]);
    if (table != nullptr) FreePool(table);
    // The globals stay null here, so a later call tries the build again.
    return;
  }
  gLanguages = table;
  gLanguageCount = filled;
}

VOID FreePlatformLanguages() {
  if (gLanguages != nullptr) {
    for (UINTN i = 0; i < gLanguageCount; ++i) FreeLanguageEntry(&gLanguages[i]);
    FreePool(gLanguages);
  }
  gLanguages = nullptr;
  gLanguageCount = 0;
}

VOID ResetPlatformLanguages() {
  gLanguages = nullptr;
  gLanguageCount = 0;
}

// --- Version line -------------------------------------------------------------------------

static BOOLEAN ReadDigits(CONST CHAR8 *Text, UINTN First, UINTN Count, UINT64 *Value) {
  UINT64 value = 0;
  for (UINTN i = First; i < First + Count; ++i) {
    if (Text[i] < '0' || Text[i] > '9') return FALSE;
    // Each decimal digit becomes one hexadecimal digit: "17" gives 1, then 1 * 16 + 7 = 0x17.
    value = value * 16 + (UINT64)(Text[i] - '0');
  }
  *Value = value;
  return TRUE;
}

EFI_STATUS ParseVersionText(CONST CHAR8 *Text, UINTN Size, UINT64 *Major, UINT64 *Minor, UINT64 *Build,
                            UINT64 *Year) {
  // "X.YY.ZZZZ.WWWW": character 0, characters 2-3, 5-8 and 10-13.
  if (Text == nullptr || Size < 14) return EFI_INVALID_PARAMETER;
  // Only the digit positions are checked, not the separators. "2.17.1246.2019" gives 0x2, 0x17,
  // 0x1246 and 0x2019; when a later group fails, the outputs before it have already been written.
  if (!ReadDigits(Text, 0, 1, Major) || !ReadDigits(Text, 2, 2, Minor) || !ReadDigits(Text, 5, 4, Build) ||
      !ReadDigits(Text, 10, 4, Year))
    return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

// Writes (or, with Out null, counts) the formatted text; the character count without the
// terminator.
static UINTN FormatInto(CONST CHAR16 *Format, CONST UINT64 *Values, UINTN ValueCount, CHAR16 *Out) {
  UINTN written = 0, next = 0;
  auto put = [&](CHAR16 Char) {
    if (Out != nullptr) Out[written] = Char;
    ++written;
  };
  for (UINTN i = 0; Format[i] != 0; ++i) {
    if (Format[i] != '%') {
      put(Format[i]);
      continue;
    }
    UINTN j = i + 1;
    if (Format[j] == '%') {
      put('%');
      i = j;
      continue;
    }
    BOOLEAN zero = FALSE;
    UINTN width = 0;
    if (Format[j] == '0') zero = TRUE, ++j;
    while (Format[j] >= '0' && Format[j] <= '9' && width < 16) width = width * 10 + (UINTN)(Format[j++] - '0');
    if (Format[j] != 'x' && Format[j] != 'X') {
      put(Format[i]);  // not a placeholder of ours: kept as text
      // Only the '%' was put and i still stands on it, so the characters after it go through the
      // loop as plain text: "%d" stays "%d".
      continue;
    }
    const UINT64 value = next < ValueCount ? Values[next] : 0;
    ++next;
    CHAR16 digits[16];
    UINTN count = 0;
    UINT64 rest = value;
    // Digits come out lowest first and are put in reverse below. The do loop gives value 0 its one
    // digit, and 16 places hold a whole UINT64.
    do {
      const UINT8 digit = (UINT8)(rest & 0xF);
      digits[count++] = (CHAR16)(digit < 10 ? '0' + digit : (Format[j] == 'X' ? 'A' : 'a') + digit - 10);
      rest >>= 4;
    } while (rest != 0 && count < 16);
    // width is a minimum: 0x7 under %02x gets one '0' and prints 07, while 0x123 under %02x prints
    // its three digits.
    for (UINTN pad = count; pad < width; ++pad) put(zero ? '0' : ' ');
    while (count > 0) put(digits[--count]);
    i = j;
  }
  return written;
}

CHAR16 *FormatHexPlaceholders(CONST CHAR16 *Format, CONST UINT64 *Values, UINTN ValueCount) {
  if (Format == nullptr) return nullptr;
  // The first pass measures and the second writes with the same arguments, so the text fits
  // exactly; the zero-filled buffer supplies the terminator.
  const UINTN length = FormatInto(Format, Values, ValueCount, nullptr);
  CHAR16 *result = (CHAR16 *)AllocateZeroPool((length + 1) * sizeof(CHAR16));
  if (result != nullptr) FormatInto(Format, Values, ValueCount, result);
  return result;
}

EFI_STATUS FormatVersionString(CONST CHAR16 *Format, CHAR16 **Result) {
  if (Format == nullptr || Result == nullptr) return EFI_INVALID_PARAMETER;
  *Result = nullptr;
  PLATFORM_DATA_PROTOCOL *platform = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&gPlatformDataProtocolGuid, nullptr, (VOID **)&platform);
  if (EFI_ERROR(status)) return status;
  if (platform == nullptr || platform->GetItem == nullptr) return EFI_UNSUPPORTED;
  VOID *data = nullptr;
  UINTN size = 0;
  status = platform->GetItem(platform, PLATFORM_DATA_ITEM_VERSION_TEXT, &data, &size);
  if (EFI_ERROR(status)) return status;
  UINT64 values[4];
  // A null item is passed with size 0, which ParseVersionText refuses before reading.
  status = ParseVersionText((CONST CHAR8 *)data, data != nullptr ? size : 0, &values[0], &values[1], &values[2],
                            &values[3]);
  if (EFI_ERROR(status)) return status;
  *Result = FormatHexPlaceholders(Format, values, 4);
  return *Result != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

VOID UpdateVersionString() {
  static CONST UINT64 kFallback[4] = {VERSION_FALLBACK_MAJOR, VERSION_FALLBACK_MINOR, VERSION_FALLBACK_BUILD,
                                      VERSION_FALLBACK_YEAR};
  for (UINTN i = 0; gLanguages != nullptr && i < gLanguageCount; ++i) {
    LANGUAGE_ENTRY *entry = &gLanguages[i];
    CHAR16 *format = GetHiiString(ENGINE_STRINGS_HANDLE, VERSION_LINE_TOKEN, entry->UnicodeCode);
    if (format == nullptr) return;
    CHAR16 *line = nullptr;
    if (EFI_ERROR(FormatVersionString(format, &line))) line = FormatHexPlaceholders(format, kFallback, 4);
    FreePool(format);
    if (line == nullptr) continue;
    // The finished line replaces the template under the same token, so a further call finds no %x
    // left to fill and writes the text back as it stands.
    SetHiiStringInLanguage(ENGINE_STRINGS_HANDLE, VERSION_LINE_TOKEN, entry->UnicodeCode, line);
    FreePool(line);
  }
}
