// Who may enter setup: the user and administrator passwords of the setup-password record asked
// for at POST (the user password, when the board's policy asks for it) and before setup is
// entered. A correct password grants access level 1 (user) or 2 (administrator), kept in
// gAccessLevel and published in "SystemAccess"; three wrong tries halt the machine.
//
// The hook handlers CheckUserPasswordHook (HOOK_CHECK_POST_PASSWORD), CheckPasswordBeforeSetup
// (HOOK_BEFORE_SETUP) and CheckPasswordAtPost are declared in post/BoardHooks.h.
#pragma once

#include "platform/Protocol/BoardPolicy.h"
#include "platform/Uefi.h"

// "SystemAccess": 1 byte, boot-service access; 1 for user access, 0 for administrator access.
inline EFI_GUID gSystemAccessVariableGuid = {0xe770bb69, 0xbcb4, 0x4d04, {0x9e, 0x97, 0x23, 0xff, 0x94, 0x56, 0xfe, 0xac}};
// "CheckUserPSW": 1 byte; non-zero asks for the user password at POST whatever the policy says.
inline EFI_GUID gCheckUserPasswordVariableGuid = {0xef08280a, 0xbc68, 0x491b, {0xab, 0x3b, 0x59, 0x25, 0x62, 0xda, 0xe5, 0x83}};

// Named events of the prompt.
inline EFI_GUID gPasswordPromptOpenedEventGuid = {0x073e7e01, 0x2611, 0x4e85, {0xb8, 0x96, 0xa3, 0xb6, 0x76, 0x7c, 0xba, 0x00}};
inline EFI_GUID gUserAccessGrantedEventGuid = {0xab1404ca, 0x4801, 0x4208, {0x98, 0xbf, 0x30, 0xd5, 0x21, 0xda, 0xd4, 0xd3}};
inline EFI_GUID gAdminAccessGrantedEventGuid = {0x541d5a75, 0x95ee, 0x43c7, {0x9e, 0x5d, 0x23, 0x94, 0xdc, 0x48, 0x62, 0x49}};
inline EFI_GUID gPasswordTriesFailedEventGuid = {0xd69240c0, 0xdd40, 0x4f2d, {0x98, 0x63, 0x48, 0x48, 0xda, 0x6e, 0x61, 0x5f}};
inline EFI_GUID gPasswordPromptClosedEventGuid = {0xb9b038b0, 0xe2b6, 0x4aab, {0x94, 0x35, 0x41, 0x65, 0xec, 0xfe, 0xd0, 0x32}};

#define SETUP_PASSWORD_TRIES 3
#define SETUP_PASSWORD_MAX_CHARS 20

// Progress code when the prompt opens, error code when every try failed.
#define SETUP_PASSWORD_PROMPT_PROGRESS_CODE 0x03051006u
#define SETUP_PASSWORD_FAILED_ERROR_CODE 0x03051001u

// The board policy record, located once by InstallBoardStateProtocol; null when the board has
// none.
extern BOARD_POLICY_RECORD *gBoardPolicyRecord;

// The prompt box with up to *Tries tries (counted down; ESC costs none). The granted level (1 or
// 2), 0 when every try failed. The first argument is not read.
UINT32 PromptSetupPassword(UINT64 Unused, UINT64 *Tries);
// Stores the level in gAccessLevel and, for a non-zero level, writes "SystemAccess". A level
// outside 0-2 is taken as 0 (refused). Nothing is written for level 0 (EFI_SUCCESS).
EFI_STATUS SetSystemAccessLevel(UINT32 Level);
// The level that a typed password grants under the stored record: 2 for the administrator
// password, 1 for the user password, each only when that password is set; 0 otherwise (also for
// a missing or damaged record).
UINT32 MatchSetupPassword(CONST CHAR16 *Typed, UINTN Length);
// After the last wrong try: nothing else runs any more (the task priority stays at its highest)
// and key strokes are read and dropped; only a reset leaves this state.
[[noreturn]] VOID HaltAfterFailedPassword();
