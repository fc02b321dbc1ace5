// Checked views of the boot manager's variables that the OS and other firmware may write:
// EFI_LOAD_OPTION (Boot####, Driver####; UEFI 2.x "Load Options"), EFI_KEY_OPTION (Key####)
// and the groups of "LegacyDevOrder". Every view points into the caller's bytes; nothing is
// read outside them.
#pragma once

#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi.h"

typedef struct {
  UINT32 Attributes;
  UINT16 FilePathListLength;
  CONST UINT8 *Description;       // UCS-2, may be unaligned; DescriptionLength characters + NUL
  UINTN DescriptionLength;        // characters before the terminator
  CONST EFI_DEVICE_PATH_PROTOCOL *FilePathList;  // FilePathListLength bytes, every path checked
  CONST UINT8 *OptionalData;      // null when there is none
  UINTN OptionalDataSize;
} LOAD_OPTION_VIEW;

// EFI_SUCCESS with *View filled, or EFI_COMPROMISED_DATA when: the 6-byte header does not fit;
// the description has no terminator inside Size; FilePathListLength is 0 or runs past Size; the
// FilePathList is not a sequence of well-formed device paths ending exactly at its length.
// EFI_INVALID_PARAMETER for null arguments. *Reason (optional) gets a short ASCII cause.
EFI_STATUS ParseLoadOption(IN CONST VOID *Data, IN UINTN Size, OUT LOAD_OPTION_VIEW *View,
                           OUT CONST CHAR8 **Reason OPTIONAL);

// EFI_KEY_OPTION: KeyData, BootOptionCrc, BootOption, then InputKeyCount (KeyData bits 30-31)
// EFI_INPUT_KEY records from byte 10.
typedef struct {
  UINT32 KeyData;
  UINT32 BootOptionCrc;
  UINT16 BootOption;
  UINTN KeyCount;
  CONST UINT8 *Keys;   // KeyCount x {u16 ScanCode, u16 UnicodeChar}
} KEY_OPTION_VIEW;

#define KEY_OPTION_HEADER_SIZE 10u

// EFI_COMPROMISED_DATA when the header or the counted keys do not fit in Size.
EFI_STATUS ParseKeyOption(IN CONST VOID *Data, IN UINTN Size, OUT KEY_OPTION_VIEW *View);
// Key I of a parsed option (I < KeyCount).
VOID GetKeyOptionKey(IN CONST KEY_OPTION_VIEW *View, IN UINTN I, OUT UINT16 *ScanCode, OUT CHAR16 *UnicodeChar);

// One group of "LegacyDevOrder": u32 BBS type, u16 length (2 + 2 x entries), u16 entries.
typedef struct {
  UINTN Offset;        // of the group in the value
  UINT32 Type;
  UINTN EntryCount;
  CONST UINT8 *Entries;
  UINTN NextOffset;    // Offset + 4 + length
} LEGACY_GROUP_VIEW;

#define LEGACY_GROUP_HEADER_SIZE 6u

// The group at Offset when it lies wholly inside Size with an even length of at least 2;
// FALSE otherwise (also at the end of the value).
BOOLEAN GetLegacyGroupAt(IN CONST VOID *Data, IN UINTN Size, IN UINTN Offset, OUT LEGACY_GROUP_VIEW *Group);
UINT16 GetLegacyGroupEntry(IN CONST LEGACY_GROUP_VIEW *Group, IN UINTN I);

// Unaligned little-endian reads of outside bytes.
static inline UINT16 ReadLe16(CONST VOID *P) {
  CONST UINT8 *b = (CONST UINT8 *)P;
  return (UINT16)(b[0] | (b[1] << 8));
}
static inline UINT32 ReadLe32(CONST VOID *P) {
  CONST UINT8 *b = (CONST UINT8 *)P;
  return (UINT32)b[0] | ((UINT32)b[1] << 8) | ((UINT32)b[2] << 16) | ((UINT32)b[3] << 24);
}

// ---- Reading the option variables ----
typedef enum { OPTION_KIND_BOOT, OPTION_KIND_DRIVER, OPTION_KIND_KEY } OPTION_KIND;

// The variable's value in new pool (null when it cannot be read or is empty); its size and
// attributes (optional) to the outputs.
VOID *ReadVariableAlloc(CONST CHAR16 *Name, CONST EFI_GUID *Guid, UINTN *Size, UINT32 *Attributes OPTIONAL);
// Calls Visit for every variable name (GetNextVariableName, the name buffer growing from 80
// bytes). NameSize counts the bytes with the terminator. Stops at EFI_NOT_FOUND (success) or
// another error (returned).
typedef VOID (*VARIABLE_NAME_VISITOR)(CONST CHAR16 *Name, UINTN NameSize, CONST EFI_GUID *Guid, VOID *Context);
EFI_STATUS ForEachVariableName(VARIABLE_NAME_VISITOR Visit, VOID *Context);
// A Boot####, Driver#### or Key#### name of the EFI global variable GUID, matched without
// regard to case (Unicode Collation's MetaiMatch when present); the number to *Number.
BOOLEAN MatchOptionName(CONST CHAR16 *Name, UINTN NameSize, CONST EFI_GUID *Guid, OPTION_KIND Kind, UINT16 *Number);
// Prefix followed by the number as four upper-case hex digits and a NUL (Out: 11 characters
// at most for "Driver").
VOID FormatOptionName(CONST CHAR16 *Prefix, UINT16 Number, CHAR16 *Out);
// Debug text "boot options: <name>: <why>".
VOID ReportOptionProblem(CONST CHAR16 *Name, CONST CHAR8 *Why);
// Drops the Unicode Collation protocol found by MatchOptionName (it is looked up again).
VOID ForgetOptionCollation();
