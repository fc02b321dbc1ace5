// Option lists of the language, boot order, driver order and legacy-group questions, written
// into private copies of the questions' opcodes. Strings written for them are kept and reused,
// so filling a list again in one setup visit does not grow the packages.
#include "post/DynamicOptions.h"

#include <string.h>

#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/IfrAccessors.h"
#include "post/BootOptions.h"
#include "post/Languages.h"
#include "post/LegacyDevOrder.h"
#include "post/LoadOption.h"
#include "textui/PopupStrings.h"
#include "SetupStringTokens.h"

namespace {

// Room CopyControlOpcodes leaves per option.
constexpr UINTN kOptionRoom = 28;
// Option flags: every option, and the default bit on the current one.
constexpr UINT8 kOptionFlags = 0x01;
constexpr UINT8 kCurrentOptionFlags = 0x01 | EFI_IFR_OPTION_DEFAULT;
constexpr UINTN kQuestionOffsetAt = 10;   // VarStoreInfo.VarOffset of the question header

// ---- Kept strings ----
// A string written into Handle's package for one purpose (Kind, Key); Source is the package a
// copied string came from.
enum STRING_KIND : UINT32 { STRING_DISABLED = 1, STRING_DEVICE, STRING_COPY };
struct KEPT_STRING {
  EFI_HII_HANDLE Handle;
  EFI_HII_HANDLE Source;
  UINT32 Kind;
  UINT32 Key;
  EFI_STRING_ID Token;
};
KEPT_STRING *mKept;
UINTN mKeptCount, mKeptCapacity;

// The boot and driver token caches: a token per option index, for the package of the last
// order question filled.
struct TOKEN_CACHE {
  EFI_HII_HANDLE Handle;
  EFI_STRING_ID *Tokens;
  UINTN Count;
};
TOKEN_CACHE mBootTokens, mDriverTokens;

// The storage offset a legacy-group fill gave a copied question, and the offset it had before.
struct QUESTION_BASE {
  CONST UINT8 *Question;
  UINT16 Written;
  UINT16 Base;
};
QUESTION_BASE *mBases;
UINTN mBaseCount, mBaseCapacity;

BOOLEAN Grow(VOID **Array, UINTN *Capacity, UINTN Count, UINTN Element) {
  if (Count < *Capacity) return TRUE;
  const UINTN capacity = *Capacity + 16;
  VOID *grown = AllocateZeroPool(capacity * Element);
  if (grown == nullptr) return FALSE;
  if (*Array != nullptr) memcpy(grown, *Array, Count * Element);
  FreePool(*Array);
  *Array = grown;
  *Capacity = capacity;
  return TRUE;
}

EFI_HII_HANDLE LookupHandle(EFI_HII_HANDLE Handle) {
  return Handle == gEngineHiiHandle ? ENGINE_STRINGS_HANDLE : Handle;
}

// Token keeps Text in Handle's package: rewritten when it reads otherwise, a new string when it
// cannot be read (0 or 0xFFFF: none yet). The token, 0xFFFF on failure.
EFI_STRING_ID KeepText(EFI_HII_HANDLE Handle, EFI_STRING_ID Token, CONST CHAR16 *Text) {
  if (Text == nullptr) Text = u"";
  if (Token != 0 && Token != INVALID_STRING_TOKEN) {
    CHAR16 *stored = GetHiiString(LookupHandle(Handle), Token, nullptr);
    if (stored != nullptr) {
      UINTN i = 0;
      while (stored[i] != 0 && stored[i] == Text[i]) ++i;
      const BOOLEAN same = stored[i] == Text[i];
      FreePool(stored);
      if (same || !EFI_ERROR(SetStringAllLanguages(Handle, &Token, Text))) return Token;
    }
  }
  return AddStringAllLanguages(Handle, Text);
}

EFI_STRING_ID KeptString(EFI_HII_HANDLE Handle, EFI_HII_HANDLE Source, UINT32 Kind, UINT32 Key, CONST CHAR16 *Text) {
  for (UINTN i = 0; i < mKeptCount; ++i) {
    KEPT_STRING *kept = &mKept[i];
    if (kept->Handle != Handle || kept->Source != Source || kept->Kind != Kind || kept->Key != Key) continue;
    kept->Token = KeepText(Handle, kept->Token, Text);
    return kept->Token;
  }
  const EFI_STRING_ID token = KeepText(Handle, 0, Text);
  if (token != INVALID_STRING_TOKEN && Grow((VOID **)&mKept, &mKeptCapacity, mKeptCount, sizeof(KEPT_STRING)))
    mKept[mKeptCount++] = KEPT_STRING{Handle, Source, Kind, Key, token};
  return token;
}

EFI_STRING_ID CachedOptionToken(TOKEN_CACHE *Cache, EFI_HII_HANDLE Handle, UINTN Index, UINTN OptionCount,
                                 CONST CHAR16 *Name) {
  if (Handle != Cache->Handle) return AddStringAllLanguages(Handle, Name != nullptr ? Name : u"");
  if (Cache->Count < OptionCount) {
    EFI_STRING_ID *grown = (EFI_STRING_ID *)AllocateZeroPool(OptionCount * sizeof(EFI_STRING_ID));
    if (grown == nullptr) return AddStringAllLanguages(Handle, Name != nullptr ? Name : u"");
    for (UINTN i = 0; i < OptionCount; ++i) grown[i] = i < Cache->Count ? Cache->Tokens[i] : INVALID_STRING_TOKEN;
    FreePool(Cache->Tokens);
    Cache->Tokens = grown;
    Cache->Count = OptionCount;
  }
  Cache->Tokens[Index] = KeepText(Handle, Cache->Tokens[Index], Name);
  return Cache->Tokens[Index];
}

// The cache belongs to the package of the order question filled last.
VOID TakeCacheFor(TOKEN_CACHE *Cache, EFI_HII_HANDLE Handle) {
  if (Cache->Handle == Handle && Handle != nullptr) return;
  FreePoolAndClear((VOID **)&Cache->Tokens);
  Cache->Count = 0;
  Cache->Handle = Handle;
}

// ---- Writing options ----
struct OPTION_WRITER {
  UINT8 Template[kOptionRoom];
  UINTN Length;
  UINT8 *At;
};

// The question's first ONE_OF_OPTION (8 to 28 bytes, so a 16-bit value fits), else a 16-bit
// option of our own.
VOID ReadTemplate(CONST CONTROL_INFO *Control, OPTION_WRITER *Writer) {
  static const UINT8 kDefault[8] = {EFI_IFR_ONE_OF_OPTION_OP, 8, 0, 0, 0, EFI_IFR_TYPE_NUM_SIZE_16, 0, 0};
  memcpy(Writer->Template, kDefault, sizeof kDefault);
  Writer->Length = sizeof kDefault;
  const UINT8 *question = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  const UINT8 *end = FindIfrPackageEnd(question);
  const UINTN length = IfrCheckedLength(question, end);
  if (length == 0 || !IfrHasScope(question)) return;
  const UINT8 *first = question + length;
  const UINTN optionLength = IfrCheckedLength(first, end);
  if (first[0] != EFI_IFR_ONE_OF_OPTION_OP || optionLength < 8 || optionLength > kOptionRoom) return;
  memcpy(Writer->Template, first, optionLength);
  Writer->Length = optionLength;
}

// The private copy with room for Count options; the writer starts after the question opcode.
UINT8 *OpenCopy(CONTROL_INFO *Control, UINTN Count, OPTION_WRITER *Writer) {
  ReadTemplate(Control, Writer);
  UINT8 *question = CopyControlOpcodes(Count, Control);
  if (question != nullptr) Writer->At = question + IfrOpLength(question);
  return question;
}

VOID WriteOption(OPTION_WRITER *Writer, EFI_STRING_ID Token, UINT8 Flags, UINT16 Value) {
  UINT8 *option = Writer->At;
  memcpy(option, Writer->Template, Writer->Length);
  option[2] = (UINT8)Token;
  option[3] = (UINT8)(Token >> 8);
  option[4] = Flags;
  memset(option + 6, 0, Writer->Length - 6);   // wider value types read zeros above bit 15
  option[6] = (UINT8)Value;
  option[7] = (UINT8)(Value >> 8);
  Writer->At += Writer->Length;
}

VOID WriteEnd(OPTION_WRITER *Writer) {
  Writer->At[0] = EFI_IFR_END_OP;
  Writer->At[1] = (UINT8)((Writer->At[1] & IFR_SCOPE_BIT) | 2);
}

// "Disabled" in the control's package, written once per package.
EFI_STRING_ID DisabledToken(EFI_HII_HANDLE Handle) {
  CHAR16 *text = GetHiiString(ENGINE_STRINGS_HANDLE, STR_DISABLED, nullptr);
  const EFI_STRING_ID token = KeptString(Handle, nullptr, STRING_DISABLED, 0, text != nullptr ? text : u"Disabled");
  FreePool(text);
  return token;
}

// The order options of Count entries, then "Disabled" with Marker; the help token from the copy.
typedef EFI_STRING_ID (*NAME_TOKEN)(EFI_HII_HANDLE Handle, UINTN Index);
EFI_STATUS FillOrderOptions(CONTROL_INFO *Control, UINTN CurrentIndex, CONST BOOT_OPTION *Table, UINTN Count,
                            UINT16 Marker, NAME_TOKEN Name) {
  EFI_HII_HANDLE handle = (EFI_HII_HANDLE)(UINTN)Control->HiiHandle;
  OPTION_WRITER writer;
  UINT8 *question = OpenCopy(Control, Count + 1, &writer);
  if (question == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < Count; ++i)
    WriteOption(&writer, Name(handle, i), i == CurrentIndex ? kCurrentOptionFlags : kOptionFlags, Table[i].OptionNumber);
  WriteOption(&writer, DisabledToken(handle), kOptionFlags, Marker);
  WriteEnd(&writer);
  Control->HelpToken = GetHelpToken(question);
  return EFI_SUCCESS;
}

// The text of Token of the Source package, as a string of the engine's package.
EFI_STRING_ID CopyToEnginePackage(EFI_HII_HANDLE Source, EFI_STRING_ID Token) {
  if (Token == 0) return 0;
  CHAR16 *text = GetHiiString(Source, Token, nullptr);
  const EFI_STRING_ID copy = KeptString(gEngineHiiHandle, Source, STRING_COPY, Token, text);
  FreePool(text);
  return copy;
}

BOOLEAN HasQuestionPrompt(UINT8 Opcode) {
  switch (Opcode) {
    case EFI_IFR_ONE_OF_OP: case EFI_IFR_CHECKBOX_OP: case EFI_IFR_NUMERIC_OP: case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_REF_OP: case EFI_IFR_DATE_OP: case EFI_IFR_TIME_OP: case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      return TRUE;
    default:
      return FALSE;
  }
}

VOID WriteU16At(UINT8 *Op, UINTN Offset, UINT16 Value) {
  Op[Offset] = (UINT8)Value;
  Op[Offset + 1] = (UINT8)(Value >> 8);
}

// The storage offset the question had before a legacy-group fill moved it (a copy this module
// made and nobody changed since), else its own.
UINT16 BaseOffsetOf(CONST UINT8 *Question) {
  const UINT16 offset = IfrU16(Question, kQuestionOffsetAt);
  for (UINTN i = 0; i < mBaseCount; ++i)
    if (mBases[i].Question == Question && mBases[i].Written == offset) return mBases[i].Base;
  return offset;
}

VOID RememberBase(CONST UINT8 *Question, UINT16 Written, UINT16 Base) {
  if (Grow((VOID **)&mBases, &mBaseCapacity, mBaseCount, sizeof(QUESTION_BASE)))
    mBases[mBaseCount++] = QUESTION_BASE{Question, Written, Base};
}

}  // namespace

SPECIAL_GUID_INFO *FindSpecialControl(CONTROL_INFO *Control, UINT16 *Value) {
  SPECIAL_GUID_INFO *record = nullptr;
  const UINT16 key = GetSpecialControlKey(Control, &record);
  if (Value != nullptr) *Value = key;
  return record;
}

EFI_STATUS FillLanguageOptions(CONTROL_INFO *Control) {
  if (Control == nullptr || Control->OpcodeAddress == 0) return EFI_INVALID_PARAMETER;
  if (gLanguages == nullptr || gLanguageCount == 0) return EFI_NOT_READY;
  OPTION_WRITER writer;
  UINT8 *question = OpenCopy(Control, gLanguageCount, &writer);
  if (question == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < gLanguageCount; ++i) {
    LANGUAGE_ENTRY *language = &gLanguages[i];
    EFI_STRING_ID token = language->NameToken;
    if (!EFI_ERROR(SetStringAllLanguages(gEngineHiiHandle, &token,
                                         language->DisplayName != nullptr ? language->DisplayName : u"")))
      language->NameToken = token;
    WriteOption(&writer, language->NameToken, kOptionFlags, (UINT16)i);
  }
  WriteEnd(&writer);
  // The option texts are the engine's, so the question's own texts move there too.
  EFI_HII_HANDLE source = (EFI_HII_HANDLE)(UINTN)Control->HiiHandle;
  if (source != gEngineHiiHandle) {
    if (HasQuestionPrompt(question[0]) && IfrOpLength(question) >= 4) {
      const EFI_STRING_ID prompt = CopyToEnginePackage(source, IfrU16(question, 2));
      WriteU16At(question, 2, prompt);
      Control->PromptToken = prompt;
    }
    if (IfrOpLength(question) >= 6) {
      const EFI_STRING_ID help = CopyToEnginePackage(source, IfrU16(question, 4));
      WriteU16At(question, 4, help);
      Control->HelpToken = help;
    }
    Control->HiiHandle = (UINT64)(UINTN)gEngineHiiHandle;
  }
  return EFI_SUCCESS;
}

EFI_STATUS FillBootOrderOptions(CONTROL_INFO *Control, UINTN CurrentIndex) {
  if (Control == nullptr || Control->OpcodeAddress == 0) return EFI_INVALID_PARAMETER;
  TakeCacheFor(&mBootTokens, (EFI_HII_HANDLE)(UINTN)Control->HiiHandle);
  return FillOrderOptions(Control, CurrentIndex, gBootOptions, gBootOptions != nullptr ? gBootOptionCount : 0,
                          gDisabledBootValue, GetBootOptionNameToken);
}

EFI_STATUS FillDriverOrderOptions(CONTROL_INFO *Control, UINTN CurrentIndex) {
  if (Control == nullptr || Control->OpcodeAddress == 0) return EFI_INVALID_PARAMETER;
  TakeCacheFor(&mDriverTokens, (EFI_HII_HANDLE)(UINTN)Control->HiiHandle);
  return FillOrderOptions(Control, CurrentIndex, gDriverOptions, gDriverOptions != nullptr ? gDriverOptionCount : 0,
                          gDisabledDriverValue, GetDriverOptionNameToken);
}

EFI_STATUS FillLegacyGroupOptions(CONTROL_INFO *Control, UINTN CurrentIndex) {
  if (Control == nullptr || Control->OpcodeAddress == 0) return EFI_INVALID_PARAMETER;
  BOOT_OPTION *option = gCurrentLegacyOption;
  if (option == nullptr || !HasLegacyGroup(option)) return EFI_NOT_READY;
  const UINT8 *original = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  const BOOLEAN oneOf = original[0] == EFI_IFR_ONE_OF_OP && IfrOpLength(original) >= kQuestionOffsetAt + 2;
  const UINT16 base = oneOf ? BaseOffsetOf(original) : 0;
  const UINTN offset = (UINTN)base + option->LegacyGroupOffset + LEGACY_GROUP_HEADER_SIZE;
  if (oneOf && offset > 0xFFFF) return EFI_INVALID_PARAMETER;

  EFI_HII_HANDLE handle = (EFI_HII_HANDLE)(UINTN)Control->HiiHandle;
  OPTION_WRITER writer;
  UINT8 *question = OpenCopy(Control, option->DeviceCount + 1u, &writer);
  if (question == nullptr) return EFI_OUT_OF_RESOURCES;
  if (oneOf) {
    WriteU16At(question, kQuestionOffsetAt, (UINT16)offset);
    RememberBase(question, (UINT16)offset, base);
  }
  for (UINTN d = 0; option->Devices != nullptr && d < option->DeviceCount; ++d) {
    const UINT32 key = ((UINT32)option->OptionNumber << 16) | (UINT32)d;
    const EFI_STRING_ID token = KeptString(handle, nullptr, STRING_DEVICE, key, option->Devices[d].Name);
    WriteOption(&writer, token, d == CurrentIndex ? kCurrentOptionFlags : kOptionFlags, option->Devices[d].Value);
  }
  WriteOption(&writer, DisabledToken(handle), kOptionFlags, gDisabledBootValue);
  WriteEnd(&writer);
  Control->HelpToken = GetHelpToken(question);
  return EFI_SUCCESS;
}

EFI_STRING_ID GetBootOptionNameToken(EFI_HII_HANDLE Handle, UINTN Index) {
  if (gBootOptions == nullptr || Index >= gBootOptionCount) return INVALID_STRING_TOKEN;
  return CachedOptionToken(&mBootTokens, Handle, Index, gBootOptionCount, GetBootOptionName(&gBootOptions[Index]));
}

EFI_STRING_ID GetDriverOptionNameToken(EFI_HII_HANDLE Handle, UINTN Index) {
  if (gDriverOptions == nullptr || Index >= gDriverOptionCount) return INVALID_STRING_TOKEN;
  return CachedOptionToken(&mDriverTokens, Handle, Index, gDriverOptionCount, gDriverOptions[Index].Description);
}

VOID FreeDynamicOptionCaches() {
  FreePoolAndClear((VOID **)&mKept);
  mKeptCount = mKeptCapacity = 0;
  TakeCacheFor(&mBootTokens, nullptr);
  TakeCacheFor(&mDriverTokens, nullptr);
  FreePoolAndClear((VOID **)&mBases);
  mBaseCount = mBaseCapacity = 0;
}
