/*
 * Splits a device name into a DEVICE_NAME and tests typed text against a GUID, without touching a
 * device. ParseDeviceName cuts at the first ':', checks the letters and digits before it, then
 * reads the rest as the kind found there requires, with ParseHex and ParseRange for the numbers.
 * No state is kept and no text is copied: Rest and File point into the caller's string, which must
 * outlive the result.
 */
#include "gui/DeviceName.h"

static CHAR8 ToLower(CHAR8 C) { return C >= 'A' && C <= 'Z' ? (CHAR8)(C - 'A' + 'a') : C; }
static BOOLEAN IsDigit(CHAR8 C) { return C >= '0' && C <= '9'; }

static INT32 HexValue(CHAR8 C) {
  if (IsDigit(C)) return C - '0';
  C = ToLower(C);
  return C >= 'a' && C <= 'f' ? C - 'a' + 10 : -1;
}

// A hexadecimal number of 1 to 16 digits filling Text[0, Length).
static BOOLEAN ParseHex(CONST CHAR8 *Text, UINTN Length, UINT64 *Value) {
  // Sixteen digits fill a UINT64 exactly, so the shift below loses no bits. *Value stays untouched
  // on failure.
  if (Length == 0 || Length > 16) return FALSE;
  UINT64 v = 0;
  for (UINTN i = 0; i < Length; ++i) {
    INT32 digit = HexValue(Text[i]);
    if (digit < 0) return FALSE;
    v = v << 4 | (UINT64)digit;
  }
  *Value = v;
  return TRUE;
}

static UINTN FindColon(CONST CHAR8 *Text, UINTN Length) {
  for (UINTN i = 0; i < Length; ++i)
    if (Text[i] == ':') return i;
  return Length;
}

// "<hex>[:<hex>]": the second number is 0 when absent; an empty first number is 0.
static BOOLEAN ParseRange(CONST CHAR8 *Text, UINTN Length, UINT64 *Start, UINT64 *RangeLength) {
  UINTN colon = FindColon(Text, Length);
  *Start = 0, *RangeLength = 0;
  // "1F0:200" has its colon at 3 and gives 0x1F0 and 0x200. "1F0:" fails, because ParseHex refuses
  // an empty number, and so does a second colon, which is no digit.
  if (colon > 0 && !ParseHex(Text, colon, Start)) return FALSE;
  if (colon < Length && !ParseHex(Text + colon + 1, Length - colon - 1, RangeLength)) return FALSE;
  return TRUE;
}

static const struct {
  const CHAR8 *Prefix;
  DEVICE_KIND Kind;
} mPrefixes[] = {{"fs", DeviceKindFileSystem},
                 {"fv", DeviceKindFirmwareVolume},
                 {"blk", DeviceKindBlock},
                 {"lf", DeviceKindLoadFile},
                 {"a", DeviceKindMemory}};

EFI_STATUS ParseDeviceName(IN CONST CHAR8 *Text, IN UINTN Length, OUT DEVICE_NAME *Name) {
  if (Text == nullptr || Name == nullptr || Length > DEVICE_NAME_MAX_LENGTH) return EFI_INVALID_PARAMETER;
  UINTN colon = FindColon(Text, Length);
  if (colon == Length) return EFI_INVALID_PARAMETER;
  UINTN letters = 0;
  while (letters < colon && ToLower(Text[letters]) >= 'a' && ToLower(Text[letters]) <= 'z') ++letters;
  // Prefix letters, then the decimal index and nothing else up to the ':'.
  if (letters == 0 || letters == colon) return EFI_NOT_FOUND;
  for (UINTN i = letters; i < colon; ++i)
    if (!IsDigit(Text[i])) return EFI_NOT_FOUND;
  INT32 kind = -1;
  for (UINTN p = 0; p < sizeof mPrefixes / sizeof mPrefixes[0] && kind < 0; ++p) {
    UINTN n = 0;
    while (mPrefixes[p].Prefix[n] != 0 && n < letters && ToLower(Text[n]) == mPrefixes[p].Prefix[n]) ++n;
    // Both the prefix and the run of letters must be used up: "fsx1" is not taken for "fs".
    if (mPrefixes[p].Prefix[n] == 0 && n == letters) kind = (INT32)mPrefixes[p].Kind;
  }
  if (kind < 0) return EFI_NOT_FOUND;
  UINT64 index = 0;
  for (UINTN i = letters; i < colon; ++i) {
    index = index * 10 + (UINT64)(Text[i] - '0');
    // Tested after each digit, so the next multiplication cannot overflow 64 bits: 4294967295
    // passes, 4294967296 is refused.
    if (index > 0xFFFFFFFFull) return EFI_INVALID_PARAMETER;
  }

  // Filled locally, so that *Name changes only on success.
  DEVICE_NAME name = {};
  name.Kind = (DEVICE_KIND)kind;
  name.Index = (UINT32)index;
  name.Rest = Text + colon + 1;
  name.RestLength = Length - colon - 1;
  switch (name.Kind) {
    case DeviceKindFirmwareVolume: {
      CONST CHAR8 *file = name.Rest;
      UINTN length = name.RestLength;
      if (length > 0 && (file[0] == '\\' || file[0] == '/')) ++file, --length;
      UINTN typeColon = FindColon(file, length);
      name.File = file;
      name.FileLength = typeColon;
      // For "fv0:\Logo:19" the slash is skipped, typeColon is 4, File is "Logo" and the type 0x19.
      // A type without a file is refused. HasSectionType tells an explicit type 0 from none.
      if (typeColon < length) {
        UINT64 type = 0;
        if (typeColon == 0 || !ParseHex(file + typeColon + 1, length - typeColon - 1, &type) || type > 0xFF)
          return EFI_INVALID_PARAMETER;
        name.HasSectionType = TRUE;
        name.SectionType = (UINT8)type;
      }
      break;
    }
    case DeviceKindBlock:
    case DeviceKindMemory:
      if (!ParseRange(name.Rest, name.RestLength, &name.Start, &name.Length)) return EFI_INVALID_PARAMETER;
      break;
    default:
      break;
  }
  *Name = name;
  return EFI_SUCCESS;
}

BOOLEAN DeviceNameMatchesGuid(IN CONST CHAR8 *Text, IN UINTN Length, IN CONST EFI_GUID *Guid) {
  // The GUID's 32 hexadecimal digits in registry order.
  UINT8 digits[32];
  UINT64 fields[3] = {Guid->Data1, Guid->Data2, Guid->Data3};
  UINTN widths[3] = {8, 4, 4}, n = 0;
  // Shifting takes the highest digit of each field first, whatever the byte order in memory.
  for (UINTN f = 0; f < 3; ++f)
    for (UINTN i = widths[f]; i-- > 0;) digits[n++] = (UINT8)(fields[f] >> (4 * i) & 0xF);
  for (UINTN b = 0; b < 8; ++b) digits[n++] = Guid->Data4[b] >> 4, digits[n++] = Guid->Data4[b] & 0xF;
  UINTN matched = 0;
  for (UINTN i = 0; i < Length; ++i) {
    if (Text[i] == '-') continue;
    INT32 digit = HexValue(Text[i]);
    // The count is tested before the array is indexed, so a 33rd digit fails instead of reading
    // past the end.
    if (digit < 0 || matched == 32 || digits[matched] != digit) return FALSE;
    ++matched;
  }
  // Text that is empty or only hyphens matches no GUID.
  return matched > 0;
}
