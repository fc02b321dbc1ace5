// The UEFI global variables (UEFI 2.x, "Globally Defined Variables"): their vendor GUID, the
// names this system uses, load-option attributes, the Key#### record and OsIndications bits.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gEfiGlobalVariableGuid = {0x8be4df61, 0x93ca, 0x11d2, {0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c}};

#define EFI_BOOT_ORDER_VARIABLE_NAME u"BootOrder"
#define EFI_BOOT_NEXT_VARIABLE_NAME u"BootNext"
#define EFI_BOOT_CURRENT_VARIABLE_NAME u"BootCurrent"
#define EFI_DRIVER_ORDER_VARIABLE_NAME u"DriverOrder"
#define EFI_TIME_OUT_VARIABLE_NAME u"Timeout"
#define EFI_PLATFORM_LANG_VARIABLE_NAME u"PlatformLang"
#define EFI_PLATFORM_LANG_CODES_VARIABLE_NAME u"PlatformLangCodes"
#define EFI_LANG_VARIABLE_NAME u"Lang"
#define EFI_LANG_CODES_VARIABLE_NAME u"LangCodes"
#define EFI_CON_IN_VARIABLE_NAME u"ConIn"
#define EFI_CON_OUT_VARIABLE_NAME u"ConOut"
#define EFI_ERR_OUT_VARIABLE_NAME u"ErrOut"
#define EFI_OS_INDICATIONS_VARIABLE_NAME u"OsIndications"
#define EFI_OS_INDICATIONS_SUPPORT_VARIABLE_NAME u"OsIndicationsSupported"
#define EFI_SECURE_BOOT_MODE_NAME u"SecureBoot"
#define EFI_SETUP_MODE_NAME u"SetupMode"

// Load option attributes (Boot####, Driver####).
#define LOAD_OPTION_ACTIVE 0x00000001u
#define LOAD_OPTION_FORCE_RECONNECT 0x00000002u
#define LOAD_OPTION_HIDDEN 0x00000008u
#define LOAD_OPTION_CATEGORY 0x00001f00u
#define LOAD_OPTION_CATEGORY_BOOT 0x00000000u
#define LOAD_OPTION_CATEGORY_APP 0x00000100u

// OsIndications bits.
#define EFI_OS_INDICATIONS_BOOT_TO_FW_UI 0x0000000000000001ull
#define EFI_OS_INDICATIONS_TIMESTAMP_REVOCATION 0x0000000000000002ull
#define EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED 0x0000000000000004ull
#define EFI_OS_INDICATIONS_FMP_CAPSULE_SUPPORTED 0x0000000000000008ull
#define EFI_OS_INDICATIONS_CAPSULE_RESULT_VAR_SUPPORTED 0x0000000000000010ull
#define EFI_OS_INDICATIONS_START_OS_RECOVERY 0x0000000000000020ull
#define EFI_OS_INDICATIONS_START_PLATFORM_RECOVERY 0x0000000000000040ull
#define EFI_OS_INDICATIONS_JSON_CONFIG_DATA_REFRESH 0x0000000000000080ull

#pragma pack(push, 1)

// Fixed part of a load option; then the description (NUL-terminated UCS-2), FilePathListLength
// bytes of device paths, and optional data up to the variable's size.
typedef struct {
  UINT32 Attributes;
  UINT16 FilePathListLength;
} EFI_LOAD_OPTION;

// EFI_BOOT_KEY_DATA bit fields: Revision:8, ShiftPressed:1, ControlPressed:1, AltPressed:1,
// LogoPressed:1, MenuPressed:1, SysReqPressed:1, Reserved:16, InputKeyCount:2.
typedef UINT32 EFI_BOOT_KEY_DATA;

#define EFI_KEY_OPTION_REVISION_MASK 0x000000ffu
#define EFI_KEY_OPTION_SHIFT 0x00000100u
#define EFI_KEY_OPTION_CONTROL 0x00000200u
#define EFI_KEY_OPTION_ALT 0x00000400u
#define EFI_KEY_OPTION_LOGO 0x00000800u
#define EFI_KEY_OPTION_MENU 0x00001000u
#define EFI_KEY_OPTION_SYSREQ 0x00002000u
#define EFI_KEY_OPTION_INPUT_KEY_COUNT_SHIFT 30
#define EFI_KEY_OPTION_INPUT_KEY_COUNT(KeyData) (((UINT32)(KeyData) >> 30) & 0x3u)

// Key####: InputKeyCount EFI_INPUT_KEY records (4 bytes each) follow.
typedef struct {
  EFI_BOOT_KEY_DATA KeyData;
  UINT32 BootOptionCrc;  // CRC-32 of the whole Boot#### variable it names
  UINT16 BootOption;
} EFI_KEY_OPTION;

#pragma pack(pop)

static_assert(sizeof(EFI_LOAD_OPTION) == 6);
static_assert(sizeof(EFI_KEY_OPTION) == 10);
