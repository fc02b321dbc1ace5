// What the board hooks share beyond their hook-table handlers (post/BoardHooks.h): the board's
// variables, the Secure Boot key checks, the fixed-MTRR helper, the CSM defaults, the form
// lists they build and the moment of a normal BootOrder boot.
#pragma once

#include "engine/SetupData.h"
#include "textui/controls/QuestionControl.h"   // TOP_LEVEL_FORM_LIST
#include "platform/Uefi.h"

// The board's platform "Setup" variable (449 bytes): TPM, CSM and Secure Boot dependent values.
inline EFI_GUID gBoardPlatformSetupGuid = {0xec87d643, 0xeba4, 0x4bb5, {0xa1, 0xe5, 0x3f, 0x3e, 0x36, 0xb2, 0x0d, 0xa9}};
#define BOARD_PLATFORM_SETUP_NAME u"Setup"
#define BOARD_PLATFORM_SETUP_SIZE 449u
// Its bytes that the hooks read or write.
#define SETUP_TPM_ENABLED_OFFSET 40u
#define SETUP_CSM_REQUEST_OFFSET 431u
#define SETUP_CSM_STATE_OFFSET 432u
#define SETUP_CSM_DEPENDENTS_OFFSET 437u   // five bytes
#define SETUP_CSM_DEPENDENTS_COUNT 5u
// "VgaNotFoundFlag" and "ForceCsmEnable" live under the same GUID.

// "SecureBootSetup" (byte 0: 1 = Secure Boot enabled) and "SecureVarPresent" (one state byte per
// key variable).
inline EFI_GUID gSecureBootSetupGuid = {0x7b59104a, 0xc00d, 0x4158, {0x87, 0xff, 0xf0, 0x4d, 0x63, 0x96, 0xa9, 0x15}};
#define SECURE_BOOT_SETUP_NAME u"SecureBootSetup"
#define SECURE_VAR_PRESENT_NAME u"SecureVarPresent"
#define SECURE_KEY_VARIABLE_COUNT 6u

// States of "SecureVarPresent", in the order dbx, dbt, dbr, db, KEK, PK.
#define SECURE_KEY_ABSENT 0u
#define SECURE_KEY_PRESENT 1u
#define SECURE_KEY_DEFAULT 2u           // equal to its default
#define SECURE_KEY_DEFAULT_EXTENDED 3u  // the default with more after it
#define SECURE_KEY_FACTORY 4u           // holds a factory key

// Largest signature-list value and the smallest list (header, owner GUID, one data byte).
#define SIGNATURE_VALUE_MAX_SIZE 0x20000u
#define SIGNATURE_LIST_MIN_SIZE 45u
// Lists shorter than this cannot hold a certificate worth comparing with the factory keys.
#define SIGNATURE_LIST_MIN_CERTIFICATE_SIZE 76u

// The SHA-256 digests of the factory keys' certificate data (firmware configuration data).
#define FACTORY_KEY_DIGEST_COUNT 2u
extern CONST UINT8 gFactoryKeyDigests[FACTORY_KEY_DIGEST_COUNT][32];

// Walks the signature lists of a key variable's value. EFI_SECURITY_VIOLATION for a missing or
// oversize value, an unknown type, a list size out of range, a header, a signature size that is
// not above 16 or does not divide the list, or bytes left after the last list. The number of
// signatures in *Count when asked.
EFI_STATUS ValidateSignatureLists(CONST VOID *Value, UINTN Size, UINTN *Count);
// Hands "SecureVarPresent" and the Secure Boot mode variables to the form browser, so that the
// open pages show them.
VOID UpdateSecureBootState();

// Makes the fixed-range MTRRs of 0xE0000-0xFFFFF read and write DRAM (Enable) or puts back what
// they held, through the platform's MTRR update sequence.
EFI_STATUS WithFixedMtrrsWritable(BOOLEAN Enable);
// The before-save notification armed by InitCsmSetupState.
VOID ApplyCsmSetupDefaults();
VOID ResetCsmSetupState();
// The board id register: its low nibble and bit 7 (each only when asked for).
EFI_STATUS ReadPlatformRegisterByte(UINT8 *LowNibble, UINT8 *Bit7);

// Set by the boot phase while it launches the options of "BootOrder" (not BootNext, not a boot
// chosen from a menu): only then may the OS boot manager start before the option.
extern BOOLEAN gBootOrderLaunch;

// A form row of the board's tables: 32 bytes {form-set GUID, u16 form id or boot flow, 0, handle}.
typedef TOP_LEVEL_FORM_ROW BOARD_FORM_ROW;
// Marker row GUID of a group of the hidden-form-set table.
inline EFI_GUID gHiddenFormSetGroupGuid = {0x9204ecbe, 0xa665, 0x49d3, {0x86, 0xde, 0x08, 0x12, 0x99, 0xe2, 0x23, 0xef}};
// Fills the text menu bar's top-level form list (gTopLevelFormList) from Table (ended by an
// all-zero row) for BootFlow, once.
VOID BuildTopLevelFormList(CONST BOARD_FORM_ROW *Table, UINT32 BootFlow);

// The copy of the ACPI entry point in the legacy region (0 when none was made).
extern UINT64 gLegacyRsdpCopyAddress;
extern UINT64 gLegacyRsdpCopySize;

// Forgets the board hooks' state (a fresh load of the image).
VOID ResetBoardHookState();
