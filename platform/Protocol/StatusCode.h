// Status Code Runtime protocol (PI specification, volume 2) and the status code types, severities
// and the class/subclass/operation values the system reports.
#pragma once

#include "platform/UefiTypes.h"

// Carries progress, error and debug reports: a caller passes ReportStatusCode a type word and a
// value word, both built by OR-ing constants from here, and may attach data. Attached data starts
// with EFI_STATUS_CODE_DATA, whose Type GUID tells the receiver how to read the bytes after it.
// Both words are made of bit fields, so a receiver masks a field out before comparing it.
inline EFI_GUID gEfiStatusCodeRuntimeProtocolGuid = {0xd2b2b828, 0x0826, 0x48a7, {0xb3, 0xdf, 0x98, 0x3c, 0x00, 0x60, 0x24, 0xf0}};
inline EFI_GUID gEfiStatusCodeSpecificDataGuid = {0x335984bd, 0xe805, 0x409a, {0xb8, 0xf8, 0xd2, 0x7e, 0xce, 0x5f, 0xf7, 0xa6}};

typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

#define EFI_STATUS_CODE_TYPE_MASK 0x000000ffu
#define EFI_STATUS_CODE_SEVERITY_MASK 0xff000000u
#define EFI_STATUS_CODE_RESERVED_MASK 0x00ffff00u

// These are numbers, not flags: EFI_DEBUG_CODE (3) has the bits of both others, so mask with
// EFI_STATUS_CODE_TYPE_MASK and test for equality.
#define EFI_PROGRESS_CODE 0x00000001u
#define EFI_ERROR_CODE 0x00000002u
#define EFI_DEBUG_CODE 0x00000003u

// Severity is OR-ed into the type word: EFI_ERROR_MAJOR | EFI_ERROR_CODE is 0x80000002. 0x90000000
// also contains the major bit, so compare the whole masked byte.
#define EFI_ERROR_MINOR 0x40000000u
#define EFI_ERROR_MAJOR 0x80000000u
#define EFI_ERROR_UNRECOVERED 0x90000000u
#define EFI_ERROR_UNCONTAINED 0xa0000000u

// Value = class | subclass | operation.
#define EFI_STATUS_CODE_CLASS_MASK 0xff000000u
#define EFI_STATUS_CODE_SUBCLASS_MASK 0x00ff0000u
#define EFI_STATUS_CODE_OPERATION_MASK 0x0000ffffu
#define EFI_SUBCLASS_SPECIFIC 0x00001000u
#define EFI_OEM_SPECIFIC 0x00008000u

#define EFI_COMPUTING_UNIT 0x00000000u
#define EFI_PERIPHERAL 0x01000000u
#define EFI_IO_BUS 0x02000000u
#define EFI_SOFTWARE 0x03000000u

#define EFI_SOFTWARE_UNSPECIFIED (EFI_SOFTWARE | 0x00000000u)
#define EFI_SOFTWARE_DXE_CORE (EFI_SOFTWARE | 0x00040000u)
#define EFI_SOFTWARE_DXE_BS_DRIVER (EFI_SOFTWARE | 0x00050000u)
#define EFI_SOFTWARE_EFI_BOOT_SERVICE (EFI_SOFTWARE | 0x00100000u)

#define EFI_SW_DXE_BS_PC_LEGACY_OPROM_INIT (EFI_SUBCLASS_SPECIFIC | 0x00000000u)
#define EFI_SW_DXE_BS_PC_READY_TO_BOOT_EVENT (EFI_SUBCLASS_SPECIFIC | 0x00000001u)
#define EFI_SW_DXE_BS_PC_LEGACY_BOOT_EVENT (EFI_SUBCLASS_SPECIFIC | 0x00000002u)
#define EFI_SW_DXE_BS_PC_EXIT_BOOT_SERVICES_EVENT (EFI_SUBCLASS_SPECIFIC | 0x00000003u)

// Extended data: HeaderSize bytes of this header, then Size bytes of data of kind Type.
typedef struct {
  UINT16 HeaderSize;
  UINT16 Size;
  EFI_GUID Type;
} EFI_STATUS_CODE_DATA;

typedef EFI_STATUS(EFIAPI *EFI_REPORT_STATUS_CODE)(IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value,
                                                   IN UINT32 Instance, IN CONST EFI_GUID *CallerId OPTIONAL,
                                                   IN EFI_STATUS_CODE_DATA *Data OPTIONAL);

typedef struct {
  EFI_REPORT_STATUS_CODE ReportStatusCode;
} EFI_STATUS_CODE_PROTOCOL;

static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20);
static_assert((EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_READY_TO_BOOT_EVENT) == 0x03051001u);

// String data of a report (PI: EFI_STATUS_CODE_STRING_DATA), e.g. a debug message.
inline EFI_GUID gEfiStatusCodeDataTypeStringGuid = {0x92d11080, 0x496f, 0x4d95, {0xbe, 0x7e, 0x03, 0x74, 0x88, 0x38, 0x2b, 0x0a}};

typedef enum { EfiStringAscii, EfiStringUnicode, EfiStringToken } EFI_STRING_TYPE;

// StringType selects the union member to read. The structure holds a pointer, not the characters,
// so a receiver that keeps the report must copy the text too.
typedef struct {
  EFI_STATUS_CODE_DATA DataHeader;
  EFI_STRING_TYPE StringType;
  union {
    CHAR8 *Ascii;
    CHAR16 *Unicode;
  } String;
} EFI_STATUS_CODE_STRING_DATA;
