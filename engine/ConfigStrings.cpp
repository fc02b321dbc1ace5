// Configuration strings of UEFI "HII Configuration Processing": building headers and requests,
// checking answers and decoding their values.
#include "engine/ConfigRoutingAccess.h"
#include "engine/ConfigStringsInternal.h"
#include "engine/Globals.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Protocol/DevicePath.h"

#include <string.h>

namespace {

// A driver's device path longer than this is refused.
constexpr UINTN kMaxDevicePathBytes = 0x10000;

// Headers and block numbers are written in lower case, values in upper case; HexDigitValue accepts
// both when an answer is decoded.
const CHAR16 kLowerHex[] = u"0123456789abcdef";
const CHAR16 kUpperHex[] = u"0123456789ABCDEF";

INT32 HexDigitValue(CHAR16 C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

// Makes room for Extra more characters and the terminator. Once Failed is set, later appends stop
// here without touching the buffer, so a caller can chain appends and check only the result of
// CfgTake.
BOOLEAN Reserve(CONFIG_STRING_BUILDER *B, UINTN Extra) {
  if (B->Failed) return FALSE;
  // Extra is tested by itself first so that the sum after it cannot wrap around.
  if (Extra > CONFIG_STRING_MAX_CHARS || B->Length + Extra > CONFIG_STRING_MAX_CHARS) {
    B->Failed = TRUE;
    return FALSE;
  }
  UINTN needed = B->Length + Extra + 1;
  if (needed <= B->Capacity) return TRUE;
  // Capacity starts at 64 and doubles, which keeps copying rare: with 60 characters held, 10 more
  // need 71 places, so 64 becomes 128.
  UINTN capacity = B->Capacity < 64 ? 64 : B->Capacity;
  while (capacity < needed) capacity *= 2;
  CHAR16 *grown = (CHAR16 *)AllocateZeroPool(capacity * sizeof(CHAR16));
  if (grown == nullptr) {
    B->Failed = TRUE;
    return FALSE;
  }
  if (B->Buffer != nullptr) {
    // The old terminator is not copied; the new buffer is zeroed, so the text stays terminated
    // even if nothing is appended.
    memcpy(grown, B->Buffer, B->Length * sizeof(CHAR16));
    FreePool(B->Buffer);
  }
  B->Buffer = grown;
  B->Capacity = capacity;
  return TRUE;
}

// Does no bounds check: the caller must have had a successful Reserve covering each character it
// puts.
VOID Put(CONFIG_STRING_BUILDER *B, CHAR16 C) {
  B->Buffer[B->Length++] = C;
  B->Buffer[B->Length] = 0;
}

// A fixed output buffer for FormatConfigHeader, sized beforehand.
struct FIXED_WRITER {
  CHAR16 *Out;
  UINTN Length;
  VOID Char(CHAR16 C) { Out[Length++] = C; }
  VOID Ascii(const char *Text) {
    while (*Text != 0) Char((CHAR16)(UINT8)*Text++);
  }
  VOID Byte(UINT8 Value) {
    Char(kLowerHex[Value >> 4]);
    Char(kLowerHex[Value & 0xF]);
  }
};

}  // namespace

// ---- builder ----

VOID CfgAppend(CONFIG_STRING_BUILDER *B, const CHAR16 *Text, UINTN Length) {
  // Text must not point into the builder's own buffer, because Reserve may free that buffer before
  // the copy.
  if (!Reserve(B, Length)) return;
  if (Length != 0) memcpy(B->Buffer + B->Length, Text, Length * sizeof(CHAR16));
  B->Length += Length;
  B->Buffer[B->Length] = 0;
}

VOID CfgAppendString(CONFIG_STRING_BUILDER *B, const CHAR16 *Text) {
  UINTN length = 0;
  // A null or overlong text fails the whole builder instead of being appended as nothing or cut
  // short.
  if (!CfgStrLen(Text, &length)) {
    B->Failed = TRUE;
    return;
  }
  CfgAppend(B, Text, length);
}

VOID CfgAppendAscii(CONFIG_STRING_BUILDER *B, const char *Text) {
  UINTN length = strlen(Text);
  if (!Reserve(B, length)) return;
  for (UINTN i = 0; i < length; i++) Put(B, (CHAR16)(UINT8)Text[i]);
}

VOID CfgAppendHexNumber(CONFIG_STRING_BUILDER *B, UINT64 Value) {
  CHAR16 digits[16];
  UINTN count = 0;
  // Digits come out lowest first and are put in reverse: 0x1a4 is collected as 4, a, 1 and written
  // as "1a4". The body runs at least once, so zero gives "0"; 16 digits hold any 64-bit value.
  do {
    digits[count++] = kLowerHex[Value & 0xF];
    Value >>= 4;
  } while (Value != 0);
  if (!Reserve(B, count)) return;
  while (count != 0) Put(B, digits[--count]);
}

VOID CfgAppendValueHex(CONFIG_STRING_BUILDER *B, const UINT8 *Bytes, UINTN Size) {
  if (Size > CONFIG_VALUE_MAX_BYTES || !Reserve(B, Size * 2)) {
    B->Failed = TRUE;
    return;
  }
  // Going from the last byte down turns a little-endian number into its usual reading order: bytes
  // 34 12 give "1234". ConvertConfigToBlock reverses this.
  for (UINTN i = Size; i != 0; i--) {
    Put(B, kUpperHex[Bytes[i - 1] >> 4]);
    Put(B, kUpperHex[Bytes[i - 1] & 0xF]);
  }
}

VOID CfgAppendTextHex(CONFIG_STRING_BUILDER *B, const UINT8 *Bytes, UINTN Size) {
  if (Size > CONFIG_VALUE_MAX_BYTES || !Reserve(B, Size * 2)) {
    B->Failed = TRUE;
    return;
  }
  // Takes whole characters only, so an odd last byte is not written. Bytes 41 00 (the letter A)
  // give "0041", where CfgAppendValueHex would reverse the order of a whole text.
  for (UINTN i = 0; i + 1 < Size; i += 2) {
    UINT16 c = (UINT16)(Bytes[i] | (Bytes[i + 1] << 8));
    for (INT32 shift = 12; shift >= 0; shift -= 4) Put(B, kUpperHex[(c >> shift) & 0xF]);
  }
}

CHAR16 *CfgTake(CONFIG_STRING_BUILDER *B) {
  if (B->Failed) {
    CfgFree(B);
    return nullptr;
  }
  if (!Reserve(B, 0)) return nullptr;   // an empty builder still yields ""
  CHAR16 *text = B->Buffer;
  // Ownership passes to the caller here; the builder is left empty, so a later CfgFree does not
  // free the string and the builder can be reused.
  B->Buffer = nullptr;
  B->Capacity = B->Length = 0;
  return text;
}

VOID CfgFree(CONFIG_STRING_BUILDER *B) {
  if (B->Buffer != nullptr) FreePool(B->Buffer);
  B->Buffer = nullptr;
  B->Capacity = B->Length = 0;
  B->Failed = FALSE;
}

// ---- scanning ----

BOOLEAN CfgStrLen(const CHAR16 *Text, UINTN *Length) {
  if (Text == nullptr) return FALSE;
  // The bound is inclusive because a string of exactly the maximum length has its terminator at
  // that index. *Length is left unset on failure.
  for (UINTN i = 0; i <= CONFIG_STRING_MAX_CHARS; i++) {
    if (Text[i] == 0) {
      *Length = i;
      return TRUE;
    }
  }
  return FALSE;
}

UINTN VariableNameLength(const VARIABLE_INFO *Variable) {
  UINTN length = 0;
  while (length < VARIABLE_NAME_CHARS - 1 && Variable->Name[length] != 0) length++;
  return length;
}

UINTN CfgFindText(const CHAR16 *Text, UINTN Length, UINTN From, const CHAR16 *Key, UINTN KeyLength) {
  // The order of the tests matters: From is known to be within Length before the subtraction,
  // which therefore cannot wrap. An empty key counts as absent.
  if (KeyLength == 0 || From > Length || KeyLength > Length - From) return Length;
  for (UINTN i = From; i + KeyLength <= Length; i++) {
    if (memcmp(Text + i, Key, KeyLength * sizeof(CHAR16)) == 0) return i;
  }
  return Length;
}

UINTN CfgFind(const CHAR16 *Text, UINTN Length, UINTN From, const char *Key) {
  CHAR16 key[16];
  UINTN keyLength = strlen(Key);
  // A key longer than the 16-character local array is reported as absent.
  if (keyLength > sizeof(key) / sizeof(key[0])) return Length;
  for (UINTN i = 0; i < keyLength; i++) key[i] = (CHAR16)(UINT8)Key[i];
  return CfgFindText(Text, Length, From, key, keyLength);
}

UINTN CfgCountHexDigits(const CHAR16 *Text, UINTN Limit) {
  // Counting one past Limit lets callers tell "too many digits" from "exactly Limit" without
  // scanning on. The terminator is no hex digit, so it ends the loop.
  UINTN count = 0;
  while (count <= Limit && HexDigitValue(Text[count]) >= 0) count++;
  return count;
}

// ---- header and requests ----

EFI_STATUS FormatConfigHeader(CHAR16 *Buffer, UINTN *Size, const VARIABLE_INFO *Variable, const CHAR16 *Name,
                              EFI_HANDLE DriverHandle) {
  if (Size == nullptr || Variable == nullptr) return EFI_INVALID_PARAMETER;
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  EFI_STATUS status = gBS->HandleProtocol(DriverHandle, &gEfiDevicePathProtocolGuid, (VOID **)&path);
  if (EFI_ERROR(status)) return status;
  UINTN pathBytes = GetDevicePathSize(path, kMaxDevicePathBytes);
  if (pathBytes == 0) return EFI_INVALID_PARAMETER;

  if (Name == nullptr) Name = Variable->Name;
  // A name passed in is cut at the same length as the record's own name.
  UINTN nameLength = 0;
  while (nameLength < VARIABLE_NAME_CHARS - 1 && Name[nameLength] != 0) nameLength++;

  // "GUID=" 32 "&NAME=" 4n "&PATH=" 2p and the terminator: (p + 2n) * 4 + 100 bytes.
  UINTN needed = (pathBytes + 2 * nameLength) * 4 + 100;
  // A null Buffer works as a size query. For a 20-byte path and a 5-character name, needed is (20
  // + 10) * 4 + 100 = 220 bytes. FIXED_WRITER checks nothing, so this formula must change along
  // with anything written below.
  if (Buffer == nullptr || *Size < needed) {
    *Size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  FIXED_WRITER w{Buffer, 0};
  w.Ascii("GUID=");
  // The GUID goes out byte by byte in memory order, not in the grouped form with dashes.
  const UINT8 *guid = (const UINT8 *)&Variable->VendorGuid;
  for (UINTN i = 0; i < sizeof(EFI_GUID); i++) w.Byte(guid[i]);
  w.Ascii("&NAME=");
  for (UINTN i = 0; i < nameLength; i++) {
    UINT16 c = Name[i];
    // High byte first, so the letter S becomes "0053"; the path bytes below keep their memory
    // order.
    w.Byte((UINT8)(c >> 8));
    w.Byte((UINT8)c);
  }
  w.Ascii("&PATH=");
  const UINT8 *pathBytesPtr = (const UINT8 *)path;
  for (UINTN i = 0; i < pathBytes; i++) w.Byte(pathBytesPtr[i]);
  w.Char(0);
  *Size = w.Length * sizeof(CHAR16);
  return EFI_SUCCESS;
}

EFI_STATUS AppendBlockRequest(CHAR16 **Request, UINTN *Size, UINTN Offset, UINTN Width) {
  if (Request == nullptr || Size == nullptr) return EFI_INVALID_PARAMETER;
  CONFIG_STRING_BUILDER b{};
  if (*Request != nullptr) CfgAppendString(&b, *Request);
  CfgAppendAscii(&b, "&OFFSET=");
  CfgAppendHexNumber(&b, Offset);
  CfgAppendAscii(&b, "&WIDTH=");
  CfgAppendHexNumber(&b, Width);
  // The length has to be read before CfgTake, which resets the builder.
  UINTN length = b.Length;
  CHAR16 *text = CfgTake(&b);
  if (text == nullptr) return EFI_OUT_OF_RESOURCES;
  // The old request is released only once the new one exists, so a failure leaves *Request and
  // *Size as they were.
  if (*Request != nullptr) FreePool(*Request);
  *Request = text;
  *Size = (length + 1) * sizeof(CHAR16);
  return EFI_SUCCESS;
}

// ---- answers ----

EFI_STATUS LocateConfigAnswerKeys(const CHAR16 *Answer, UINTN Length, BOOLEAN NameValue, UINTN *End) {
  // Limiting the search to five characters means that only a match at the very start can succeed.
  if (Length < 5 || CfgFind(Answer, 5, 0, "GUID=") != 0) return EFI_NOT_FOUND;
  static const char *const kKeys[] = {"&NAME=", "&PATH=", "&OFFSET=", "&WIDTH=", "&VALUE="};
  UINTN keys = NameValue ? 2 : 5;
  UINTN at = 5;
  for (UINTN k = 0; k < keys; k++) {
    UINTN found = CfgFind(Answer, Length, at, kKeys[k]);
    if (found == Length) return EFI_NOT_FOUND;
    // Each search starts behind the previous key, which is what enforces the order; after the last
    // key this is the position returned in *End.
    at = found + strlen(kKeys[k]);
  }
  if (End != nullptr) *End = at;
  return EFI_SUCCESS;
}

EFI_STATUS ValidateConfigAnswer(const CHAR16 *Answer, BOOLEAN NameValue) {
  UINTN length = 0;
  if (!CfgStrLen(Answer, &length)) return EFI_NOT_FOUND;
  return LocateConfigAnswerKeys(Answer, length, NameValue, nullptr);
}

EFI_STATUS ConvertConfigToBlock(UINT8 **Buffer, UINTN *BufferSize, const CHAR16 *Hex) {
  if (Buffer == nullptr || BufferSize == nullptr || Hex == nullptr) return EFI_INVALID_PARAMETER;
  UINTN digits = CfgCountHexDigits(Hex, 2 * CONFIG_VALUE_MAX_BYTES);
  if (digits == 0 || (digits & 1) != 0 || digits > 2 * CONFIG_VALUE_MAX_BYTES) return EFI_INVALID_PARAMETER;
  UINTN bytes = digits / 2;
  if (*Buffer == nullptr || *BufferSize < bytes) {
    // The caller's buffer must come from the pool, and copies of its old pointer become invalid
    // here. If the allocation fails, the caller is left with null and size 0.
    if (*Buffer != nullptr) FreePool(*Buffer);
    *Buffer = (UINT8 *)AllocateZeroPool(bytes);
    *BufferSize = 0;
    if (*Buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  // The first pair of digits is the last byte.
  for (UINTN i = 0; i < bytes; i++) {
    // For "1234" the first round takes "34" into byte 0 and the second "12" into byte 1.
    const CHAR16 *pair = Hex + digits - 2 * (i + 1);
    (*Buffer)[i] = (UINT8)((HexDigitValue(pair[0]) << 4) | HexDigitValue(pair[1]));
  }
  *BufferSize = bytes;
  return EFI_SUCCESS;
}

EFI_STATUS ConvertConfigValue(UINT8 **Buffer, UINTN *BufferSize, const CHAR16 *Hex, UINTN Width) {
  if (Width <= CONFIG_NUMBER_MAX_BYTES) return ConvertConfigToBlock(Buffer, BufferSize, Hex);
  if (Buffer == nullptr || BufferSize == nullptr || Hex == nullptr) return EFI_INVALID_PARAMETER;
  UINTN digits = CfgCountHexDigits(Hex, 2 * CONFIG_VALUE_MAX_BYTES);
  // Text needs four digits per character, so a count such as 6, which a number could have, is
  // refused.
  if (digits == 0 || (digits & 3) != 0 || digits > 2 * CONFIG_VALUE_MAX_BYTES) return EFI_INVALID_PARAMETER;
  UINTN bytes = digits / 2;
  // The buffer covers Width even for a shorter text: with Width 10 and 8 digits, 10 bytes are
  // allocated but *BufferSize reports 4.
  UINTN capacity = bytes > Width ? bytes : Width;
  if (*Buffer == nullptr || *BufferSize < capacity) {
    if (*Buffer != nullptr) FreePool(*Buffer);
    *Buffer = (UINT8 *)AllocateZeroPool(capacity);
    *BufferSize = 0;
    if (*Buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  // "00410042" becomes the bytes 41 00 42 00: characters keep their order, and each is stored low
  // byte first.
  for (UINTN i = 0; i < digits / 4; i++) {
    UINT16 c = 0;
    for (UINTN d = 0; d < 4; d++) c = (UINT16)((c << 4) | HexDigitValue(Hex[4 * i + d]));
    (*Buffer)[2 * i] = (UINT8)c;
    (*Buffer)[2 * i + 1] = (UINT8)(c >> 8);
  }
  *BufferSize = bytes;
  return EFI_SUCCESS;
}
