// Checked parsers of the load-option, key-option and legacy-order variables.
#include "post/LoadOption.h"

#include <string.h>

#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/DevicePathLib.h"

// Checks the parts in the order they lie in the value, each check making the next read possible.
// *View is written only after the last one, so a failed parse leaves it untouched.
EFI_STATUS ParseLoadOption(IN CONST VOID *Data, IN UINTN Size, OUT LOAD_OPTION_VIEW *View,
                           OUT CONST CHAR8 **Reason OPTIONAL) {
  CONST CHAR8 *unused = nullptr;
  CONST CHAR8 **why = Reason != nullptr ? Reason : &unused;
  *why = nullptr;
  if (Data == nullptr || View == nullptr) return EFI_INVALID_PARAMETER;
  const UINT8 *bytes = (const UINT8 *)Data;
  if (Size < sizeof(EFI_LOAD_OPTION)) {
    *why = "shorter than the load-option header";
    return EFI_COMPROMISED_DATA;
  }
  const UINT32 attributes = ReadLe32(bytes);
  const UINT16 pathLength = ReadLe16(bytes + 4);

  // The description: UCS-2 characters up to a NUL that must lie inside the value.
  UINTN at = sizeof(EFI_LOAD_OPTION);
  UINTN length = 0;
  for (;;) {
    // The offset never passes Size, so the subtraction cannot wrap. A single odd byte left at the
    // end also counts as a missing terminator.
    if (Size - at < sizeof(CHAR16)) {
      *why = "description without terminator";
      return EFI_COMPROMISED_DATA;
    }
    if (ReadLe16(bytes + at) == 0) break;
    at += sizeof(CHAR16);
    ++length;
  }
  const UINTN pathOffset = at + sizeof(CHAR16);
  // The length is compared with the bytes that remain. For the description "AB" the terminator is
  // at 10 and the paths start at 12, so a 40-byte value leaves room for at most 28 bytes of paths.
  if (pathLength == 0 || pathLength > Size - pathOffset) {
    *why = "FilePathListLength past the end";
    return EFI_COMPROMISED_DATA;
  }
  if (!IsValidDevicePathList(bytes + pathOffset, pathLength)) {
    *why = "malformed device path";
    return EFI_COMPROMISED_DATA;
  }
  // Whatever follows the path list is the optional data; it may be empty.
  const UINTN dataOffset = pathOffset + pathLength;
  View->Attributes = attributes;
  View->FilePathListLength = pathLength;
  View->Description = bytes + sizeof(EFI_LOAD_OPTION);
  View->DescriptionLength = length;
  View->FilePathList = (const EFI_DEVICE_PATH_PROTOCOL *)(bytes + pathOffset);
  View->OptionalDataSize = Size - dataOffset;
  View->OptionalData = View->OptionalDataSize != 0 ? bytes + dataOffset : nullptr;
  return EFI_SUCCESS;
}

// The fields are filled before the key count is checked, so *View is meaningful only on
// EFI_SUCCESS.
EFI_STATUS ParseKeyOption(IN CONST VOID *Data, IN UINTN Size, OUT KEY_OPTION_VIEW *View) {
  if (Data == nullptr || View == nullptr) return EFI_INVALID_PARAMETER;
  const UINT8 *bytes = (const UINT8 *)Data;
  if (Size < KEY_OPTION_HEADER_SIZE) return EFI_COMPROMISED_DATA;
  View->KeyData = ReadLe32(bytes);
  View->BootOptionCrc = ReadLe32(bytes + 4);
  View->BootOption = ReadLe16(bytes + 8);
  View->KeyCount = EFI_KEY_OPTION_INPUT_KEY_COUNT(View->KeyData);
  // The count comes from two bits and is at most 3, so the product cannot overflow; three keys
  // need a value of at least 22 bytes.
  if (View->KeyCount * 4 > Size - KEY_OPTION_HEADER_SIZE) return EFI_COMPROMISED_DATA;
  View->Keys = bytes + KEY_OPTION_HEADER_SIZE;
  return EFI_SUCCESS;
}

VOID GetKeyOptionKey(IN CONST KEY_OPTION_VIEW *View, IN UINTN I, OUT UINT16 *ScanCode, OUT CHAR16 *UnicodeChar) {
  *ScanCode = ReadLe16(View->Keys + 4 * I);
  *UnicodeChar = (CHAR16)ReadLe16(View->Keys + 4 * I + 2);
}

BOOLEAN GetLegacyGroupAt(IN CONST VOID *Data, IN UINTN Size, IN UINTN Offset, OUT LEGACY_GROUP_VIEW *Group) {
  // Offset is tested against Size first, which keeps the subtraction from wrapping.
  if (Data == nullptr || Group == nullptr || Offset > Size || Size - Offset < LEGACY_GROUP_HEADER_SIZE) return FALSE;
  const UINT8 *bytes = (const UINT8 *)Data + Offset;
  const UINT16 length = ReadLe16(bytes + 4);
  // The length includes its own two bytes but not the type before it. A length of 6 means two
  // entries and a next group at Offset + 10.
  if (length < 2 || (length & 1) != 0 || length > Size - Offset - 4) return FALSE;
  Group->Offset = Offset;
  Group->Type = ReadLe32(bytes);
  Group->EntryCount = length / 2 - 1;
  Group->Entries = bytes + LEGACY_GROUP_HEADER_SIZE;
  Group->NextOffset = Offset + 4 + length;
  return TRUE;
}

UINT16 GetLegacyGroupEntry(IN CONST LEGACY_GROUP_VIEW *Group, IN UINTN I) { return ReadLe16(Group->Entries + 2 * I); }

// ---- Reading the option variables ----

#include "engine/Globals.h"
#include "engine/ModuleEntry.h"
#include "engine/StatusCodeReport.h"
#include "platform/Library/Guid.h"
#include "platform/Protocol/UnicodeCollation.h"

static EFI_UNICODE_COLLATION_PROTOCOL *mCollation;
// Remembers that the lookup was made even when it found nothing, so a missing protocol is not
// searched for at every name.
static BOOLEAN mCollationLooked;

VOID ForgetOptionCollation() {
  mCollation = nullptr;
  mCollationLooked = FALSE;
}

// Asks for the size first, then reads into a buffer of that size, which the caller frees. *Size
// stays 0 on every failure.
VOID *ReadVariableAlloc(CONST CHAR16 *Name, CONST EFI_GUID *Guid, UINTN *Size, UINT32 *Attributes OPTIONAL) {
  *Size = 0;
  UINT32 attributes = 0;
  UINTN size = 0;
  EFI_STATUS status = gRT->GetVariable((CHAR16 *)Name, (EFI_GUID *)Guid, &attributes, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) return nullptr;
  VOID *buffer = AllocateZeroPool(size);
  if (buffer == nullptr) return nullptr;
  // A value that grew between the two calls no longer fits; the read then fails and the caller
  // gets null.
  status = gRT->GetVariable((CHAR16 *)Name, (EFI_GUID *)Guid, &attributes, &size, buffer);
  if (EFI_ERROR(status)) {
    FreePool(buffer);
    return nullptr;
  }
  *Size = size;
  if (Attributes != nullptr) *Attributes = attributes;
  return buffer;
}

EFI_STATUS ForEachVariableName(VARIABLE_NAME_VISITOR Visit, VOID *Context) {
  UINTN capacity = 80;
  // The zeroed buffer is an empty name, which is how GetNextVariableName is told to start from the
  // beginning.
  CHAR16 *name = (CHAR16 *)AllocateZeroPool(capacity);
  if (name == nullptr) return EFI_OUT_OF_RESOURCES;
  EFI_GUID guid = {};
  EFI_STATUS status = EFI_SUCCESS;
  for (;;) {
    // The service overwrites the size, so each call has to be given the full capacity again.
    UINTN size = capacity;
    status = gRT->GetNextVariableName(&size, name, &guid);
    if (status == EFI_BUFFER_TOO_SMALL) {
      // The service keeps the name it was given; the larger buffer starts from it.
      if (size <= capacity) break;
      CHAR16 *grown = (CHAR16 *)AllocateZeroPool(size);
      if (grown == nullptr) {
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
      memcpy(grown, name, capacity);
      FreePool(name);
      name = grown;
      capacity = size;
      continue;
    }
    if (EFI_ERROR(status)) break;
    // The name must end inside what the service wrote.
    UINTN chars = size / sizeof(CHAR16);
    UINTN length = 0;
    while (length < chars && name[length] != 0) ++length;
    // A name without a terminator is not passed to Visit, but the walk goes on from it. The size
    // passed is counted up to the terminator, as MatchOptionName's exact size test needs:
    // "Boot0001" gives 18 bytes.
    if (length < chars) Visit(name, (length + 1) * sizeof(CHAR16), &guid, Context);
  }
  FreePool(name);
  return status == EFI_NOT_FOUND ? EFI_SUCCESS : status;
}

static INTN HexDigit(CHAR16 C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

static CHAR16 LowerAscii(CHAR16 C) { return (C >= u'A' && C <= u'Z') ? (CHAR16)(C + 32) : C; }

BOOLEAN MatchOptionName(CONST CHAR16 *Name, UINTN NameSize, CONST EFI_GUID *Guid, OPTION_KIND Kind, UINT16 *Number) {
  // Both tables are indexed by OPTION_KIND and must keep its order.
  static const CHAR16 *const kPrefix[] = {u"boot", u"driver", u"key"};
  static const CHAR16 *const kPattern[] = {u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]",
                                           u"driver[0-9a-f][0-9a-f][0-9a-f][0-9a-f]",
                                           u"key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]"};
  if (Name == nullptr || Guid == nullptr || !CompareGuid(Guid, &gEfiGlobalVariableGuid)) return FALSE;
  const CHAR16 *prefix = kPrefix[Kind];
  UINTN prefixLength = 0;
  while (prefix[prefixLength] != 0) ++prefixLength;
  // The size test comes first, so that the terminator and the digits are known to lie inside the
  // name before they are read.
  if (NameSize != (prefixLength + 5) * sizeof(CHAR16) || Name[prefixLength + 4] != 0) return FALSE;

  if (!mCollationLooked) {
    // Set before the lookup, so that a failed one counts too; after that, names are matched by the
    // ASCII comparison below until ForgetOptionCollation is called.
    mCollationLooked = TRUE;
    VOID *interface = nullptr;
    if (!EFI_ERROR(LocateUnicodeCollation(&interface))) mCollation = (EFI_UNICODE_COLLATION_PROTOCOL *)interface;
  }
  if (mCollation != nullptr) {
    if (!mCollation->MetaiMatch(mCollation, (CHAR16 *)Name, (CHAR16 *)kPattern[Kind])) return FALSE;
  } else {
    for (UINTN i = 0; i < prefixLength; ++i)
      if (LowerAscii(Name[i]) != prefix[i]) return FALSE;
  }
  UINT16 value = 0;
  for (UINTN i = 0; i < 4; ++i) {
    const INTN digit = HexDigit(Name[prefixLength + i]);
    // Needed in both cases: the ASCII comparison has looked at the prefix only.
    if (digit < 0) return FALSE;
    // Each digit moves the earlier ones up four bits: "001F" goes 0, 0, 1, 0x1F.
    value = (UINT16)((value << 4) | (UINT16)digit);
  }
  if (Number != nullptr) *Number = value;
  return TRUE;
}

// The prefix is cut at 6 characters, so with four digits and the NUL no more than 11 are written.
VOID FormatOptionName(CONST CHAR16 *Prefix, UINT16 Number, CHAR16 *Out) {
  static const CHAR16 kHex[] = u"0123456789ABCDEF";
  UINTN at = 0;
  while (Prefix[at] != 0 && at < 6) {
    Out[at] = Prefix[at];
    ++at;
  }
  // The shift must be signed, as the loop ends when it reaches -4. The number 0x1F comes out as
  // "001F".
  for (INTN shift = 12; shift >= 0; shift -= 4) Out[at++] = kHex[(Number >> shift) & 0xF];
  Out[at] = 0;
}

// Long texts are cut to the 96-byte buffer. The head takes 14 characters, the name is cut at index
// 40, and the cause stops early enough to leave a byte for the NUL.
VOID ReportOptionProblem(CONST CHAR16 *Name, CONST CHAR8 *Why) {
  CHAR8 text[96];
  static const CHAR8 kHead[] = "boot options: ";
  UINTN at = 0;
  for (UINTN i = 0; kHead[i] != 0; ++i) text[at++] = kHead[i];
  for (UINTN i = 0; Name != nullptr && Name[i] != 0 && at < 40; ++i)
    text[at++] = Name[i] < 0x80 ? (CHAR8)Name[i] : '?';
  text[at++] = ':';
  text[at++] = ' ';
  for (UINTN i = 0; Why != nullptr && Why[i] != 0 && at + 1 < sizeof text; ++i) text[at++] = Why[i];
  text[at] = 0;
  ReportDebugText(text);
}
