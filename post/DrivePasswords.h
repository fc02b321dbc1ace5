// Drive passwords: the list of drives that the drive driver secures (DRIVE_SECURITY_PROTOCOL),
// the password prompt for each locked drive at POST (user password, or the master password
// after ESC), and what the setup pages need: the drive-security state in "IDESecDev" (engine
// variable VAR_INDEX_DRIVE_SECURITY), the check of a typed password and setting or clearing a
// drive's password.
//
// A password that unlocked a drive (or was set on it) is kept apart from the list, which the
// drive driver can read, and only until setup has ended or the boot services end: clearing a
// password in setup needs it. "IDESecDev" never reaches storage with password text in it.
#pragma once

#include "engine/SetupData.h"
#include "platform/Protocol/DriveSecurity.h"
#include "platform/Uefi.h"
#include "post/BootLogo.h"
#include "post/TextBrowserServices.h"

// One secured drive. The records stand one after another, so every index below the count
// names a valid drive.
typedef struct {
  DRIVE_SECURITY_PROTOCOL *Interface;
  EFI_HII_HANDLE NamesPackage;   // the system's own package, which holds the two names
  EFI_STRING_ID ModelToken;
  EFI_STRING_ID DisplayToken;    // box title at POST, item text in setup
  UINT8 Locked;                  // locked when the list was built; cleared on unlock
  UINT8 UnlockedWithMaster;
  UINT8 AskedAtPost;
  EFI_HANDLE Controller;
} SECURED_DRIVE;

extern SECURED_DRIVE *gSecuredDrives;
extern UINT16 gSecuredDriveCount;
// The handles the list was built from.
extern EFI_HANDLE *gSecuredDriveHandles;
extern UINTN gSecuredDriveHandleCount;
// The drive the setup pages work on.
extern UINT32 gCurrentDriveIndex;
// Set by MarkDrivePromptsSkipped: POST asks for no drive password any more.
extern UINT8 gDrivePromptsSkipped;

// "IDESecDev": 146 bytes, boot-service access.
inline EFI_GUID gDriveSecurityVariableGuid = {0x3dd0de67, 0x02d7, 0x4129, {0x91, 0x4a, 0x9f, 0x37, 0x7c, 0xc3, 0x4b, 0x0d}};
// "SIBoardItemControl" (post/BootLogo.h): byte 21 = 1 lets the pages offer the master password.
#define BOARD_ITEM_CONTROL_MASTER_BYTE 21

// Named events of the POST prompt.
inline EFI_GUID gDrivePromptOpenedEventGuid = {0x8e8d584a, 0x6e32, 0x44bf, {0xb9, 0x6e, 0x1d, 0x27, 0x07, 0xc4, 0xeb, 0x5c}};
inline EFI_GUID gDrivePromptClosedEventGuid = {0xe22af903, 0xfd6f, 0x4d22, {0x94, 0xce, 0xf8, 0x49, 0xc6, 0x14, 0xc3, 0x45}};

#define DRIVE_USER_TRIES 3
#define DRIVE_TOTAL_TRIES 5
// Error code of a drive left locked at POST.
#define DRIVE_LOCKED_ERROR_CODE 0x03051004u
#define DRIVE_DISPLAY_NAME_MAX_CHARS 60

#pragma pack(push, 1)
typedef struct {
  UINT16 DriveCount;
  UINT16 Supported;          // status bits of the current drive, each 0 or 1
  UINT16 Enabled;
  UINT16 Locked;
  UINT16 Frozen;
  UINT16 MasterChanged;      // password flags bit 17
  UINT16 MasterUsable;       // password flags bit 16
  UINT16 PasswordCheck;      // locked, unlocked with the master password, or flags bit 17
  UINT16 MasterOffered;      // see GetDriveSecurityState
  UINT8 PasswordQuestions[128];  // storage of the pages' two password questions
} DRIVE_SECURITY_RECORD;
#pragma pack(pop)
static_assert(sizeof(DRIVE_SECURITY_RECORD) == 146);
#define DRIVE_SECURITY_QUESTIONS_OFFSET 18
#define DRIVE_SECURITY_USER_QUESTION_OFFSET 18

// ---- The list (DriveSecurityList.cpp) ----
// Builds or refreshes the list from the handles with DRIVE_SECURITY_PROTOCOL; the count.
UINT16 BuildSecuredDriveList();
// The record at Index (the list is built on first use), or null.
SECURED_DRIVE *GetSecuredDrive(UINT32 Index);
// The drive's 40-character ATA model name without trailing blanks, as a new string; 1 when one
// was found.
UINT8 GetDriveModelName(EFI_HANDLE Drive, CHAR16 **Name);
// The 33-byte protocol form of a typed password: the low byte of each character, a-z
// upper-cased, at most 32 characters, zero-filled.
VOID BuildDrivePasswordBuffer(CONST CHAR16 *Text, UINT8 Buffer[DRIVE_PASSWORD_BUFFER_SIZE]);

// ---- At POST (DrivePasswordPrompt.cpp) ----
// HOOK_CHECK_POST_PASSWORD handler WatchDriveSecurityProtocol is declared in post/BoardHooks.h.
VOID EFIAPI OnDriveSecurityProtocol(EFI_EVENT Event, VOID *Context);
VOID UnlockDrivesAtPost();
VOID AskDrivePasswordAtPost(EFI_STRING_ID DisplayToken, SECURED_DRIVE *Drive);
// Member 2 of BOARD_STATE_PROTOCOL: freezes every drive's security state; once one drive took
// it, POST asks for no drive password.
VOID EFIAPI MarkDrivePromptsSkipped();

// ---- Passwords and state (DriveSecurityState.cpp) ----
// EFI_SUCCESS when the drive took the password (User: 1 user, 0 master), else
// EFI_ACCESS_DENIED.
EFI_STATUS UnlockDrive(CONST CHAR16 *Password, SECURED_DRIVE *Drive, UINT8 User);
// Sets the user (User 1) or master password of the drive at Index; an empty text clears it with
// the kept password. 1 on success.
UINT8 SetDrivePassword(UINT32 Index, CONST CHAR16 *Password, UINT8 User);
// Fills offsets 2-16 of Record for the drive at Index and makes it the current drive.
VOID GetDriveSecurityState(DRIVE_SECURITY_RECORD *Record, UINT32 Index);
// Refreshes the stored "IDESecDev" for the drive at Index; its display token (0: no drive).
EFI_STRING_ID SaveDriveSecurityState(UINT32 Index);
// Refreshes variable 6 in the working cache for the current drive and asks for a redraw.
VOID RefreshDriveSecurityState();
// The pages' questions of variable 6 check a typed drive password (CheckDrivePassword; Mode 1
// also unlocks) and set or clear the current drive's password (ChangeDrivePassword): declared
// in post/TextBrowserServices.h.

// "IDESecDev" as 146 zero bytes with the drive count at offset 0.
EFI_STATUS WriteDriveCountRecord();
// Zeroes the password questions' bytes (offsets 18-145) of a value of "IDESecDev" of Size
// bytes, in place: what goes to storage never holds a typed drive password.
VOID ScrubDriveSecurityValue(VOID *Value, UINTN Size);
// Forgets every kept drive password (end of setup, end of the boot services).
VOID WipeKeptDrivePasswords();
// Forgets the kept password of one drive.
VOID ForgetDrivePassword(EFI_HANDLE Controller);
// Back to the state at load (a fresh load of the image): nothing is freed, the pool of an
// earlier load is gone.
VOID ResetDrivePasswordState();
VOID ResetKeptDrivePasswords();
