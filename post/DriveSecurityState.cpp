// Drive passwords in use: unlocking, setting and clearing, the passwords kept for setup, and the
// "IDESecDev" record of the setup pages.
#include <string.h>

#include "SetupStringTokens.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/IfrAccessors.h"
#include "engine/VariableCache.h"
#include "frontend/FrontEndServices.h"
#include "post/DrivePasswords.h"
#include "post/PasswordBox.h"
#include "textui/PopupStrings.h"
#include "textui/PostTextPopups.h"

// Passes typed passwords to the drive driver, remembers the one each drive last accepted, and
// reports drive state to the setup pages. UnlockDrive and SetDrivePassword convert the text, call
// the driver and keep the bytes on success; clearing a password later takes them from there.
// GetDriveSecurityState fills the record and sets gCurrentDriveIndex, on which
// RefreshDriveSecurityState, CheckDrivePassword and ChangeDrivePassword then work, so a drive has
// to be selected through it first. SaveDriveSecurityState writes the record to the variable,
// RefreshDriveSecurityState to the working cache. Buffers that held password bytes are wiped
// before they are released.
UINT32 gCurrentDriveIndex;

// --- Kept passwords ----------------------------------------------------------------------------
// The password last proven on a drive (by an unlock or a set), with the identity it belongs
// to, so that setup can clear the drive's password without asking again.
typedef struct {
  // Null in an entry whose password was forgotten.
  EFI_HANDLE Controller;
  UINT16 Control;  // DRIVE_PASSWORD_USER or DRIVE_PASSWORD_MASTER
  // The converted 33-byte form, not the typed text, so it can go straight to DisablePassword.
  UINT8 Password[DRIVE_PASSWORD_BUFFER_SIZE];
} KEPT_DRIVE_PASSWORD;

// One block for all entries, replaced by a larger one for each added drive; pointers from
// FindKeptPassword become invalid then.
static KEPT_DRIVE_PASSWORD *gKeptPasswords;
static UINTN gKeptPasswordCount;
static EFI_EVENT gExitBootServicesEvent;

static VOID EFIAPI OnExitBootServices(EFI_EVENT Event, VOID *Context) { WipeKeptDrivePasswords(); }

static KEPT_DRIVE_PASSWORD *FindKeptPassword(EFI_HANDLE Controller) {
  for (UINTN i = 0; i < gKeptPasswordCount; ++i)
    if (gKeptPasswords[i].Controller == Controller) return &gKeptPasswords[i];
  return nullptr;
}

static VOID KeepDrivePassword(EFI_HANDLE Controller, UINT16 Control, const UINT8 *Password) {
  // The event is created with the first kept password, so the wipe at the end of the boot services
  // is arranged before there is anything to wipe. If creation fails, the handle stays null and the
  // next call tries again.
  if (gExitBootServicesEvent == nullptr &&
      EFI_ERROR(gBS->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, OnExitBootServices, nullptr,
                                 &gExitBootServicesEvent)))
    gExitBootServicesEvent = nullptr;
  KEPT_DRIVE_PASSWORD *kept = FindKeptPassword(Controller);
  if (kept == nullptr) {
    // A new block is built by hand because the old one has to be wiped before it goes back to the
    // pool.
    KEPT_DRIVE_PASSWORD *grown =
        (KEPT_DRIVE_PASSWORD *)AllocateZeroPool((gKeptPasswordCount + 1) * sizeof(KEPT_DRIVE_PASSWORD));
    // Without memory the password is not kept: the unlock or set still stands, but
    // SetDrivePassword cannot clear the password later.
    if (grown == nullptr) return;
    if (gKeptPasswords != nullptr) {
      memcpy(grown, gKeptPasswords, gKeptPasswordCount * sizeof(KEPT_DRIVE_PASSWORD));
      WipePasswordBuffer(gKeptPasswords, gKeptPasswordCount * sizeof(KEPT_DRIVE_PASSWORD));
      FreePool(gKeptPasswords);
    }
    gKeptPasswords = grown;
    kept = &gKeptPasswords[gKeptPasswordCount++];
    kept->Controller = Controller;
  }
  // An existing entry is overwritten, so a drive has one kept password, the latest.
  kept->Control = Control;
  memcpy(kept->Password, Password, DRIVE_PASSWORD_BUFFER_SIZE);
}

// The entry stays in the array with a null controller and the count is unchanged, so the other
// entries do not move. A later password for the same drive gets a new entry.
VOID ForgetDrivePassword(EFI_HANDLE Controller) {
  KEPT_DRIVE_PASSWORD *kept = FindKeptPassword(Controller);
  if (kept == nullptr) return;
  WipePasswordBuffer(kept->Password, sizeof kept->Password);
  kept->Controller = nullptr;
}

// Pointer and count are reset together, so a second call, for example at the end of setup and
// again at the end of the boot services, finds nothing to do.
VOID WipeKeptDrivePasswords() {
  if (gKeptPasswords != nullptr) {
    WipePasswordBuffer(gKeptPasswords, gKeptPasswordCount * sizeof(KEPT_DRIVE_PASSWORD));
    FreePool(gKeptPasswords);
  }
  gKeptPasswords = nullptr;
  gKeptPasswordCount = 0;
}

// --- Unlock, set, clear ------------------------------------------------------------------------

EFI_STATUS UnlockDrive(CONST CHAR16 *Password, SECURED_DRIVE *Drive, UINT8 User) {
  if (Drive == nullptr || Drive->Interface == nullptr || Drive->Interface->UnlockWithPassword == nullptr)
    return EFI_ACCESS_DENIED;
  UINT8 buffer[DRIVE_PASSWORD_BUFFER_SIZE];
  BuildDrivePasswordBuffer(Password, buffer);
  const UINT16 control = User ? DRIVE_PASSWORD_USER : DRIVE_PASSWORD_MASTER;
  EFI_STATUS status = Drive->Interface->UnlockWithPassword(Drive->Interface, control, buffer);
  // Only a password the drive accepted is kept. UnlockedWithMaster is not cleared by a later user
  // unlock; it makes GetDriveSecurityState report PasswordCheck as 1.
  if (!EFI_ERROR(status)) {
    KeepDrivePassword(Drive->Controller, control, buffer);
    Drive->Locked = 0;
    if (!User) Drive->UnlockedWithMaster = 1;
  }
  // Wiped on success and failure alike; the kept copy is separate.
  WipePasswordBuffer(buffer, sizeof buffer);
  return EFI_ERROR(status) ? EFI_ACCESS_DENIED : EFI_SUCCESS;
}

// Shown by SetDrivePassword when the index names no drive; without the message string no box
// appears.
static VOID ShowPasswordUnsupported() {
  CHAR16 *message = PopupGetString(POPUP_OWN_PACKAGE, STR_DRIVE_PASSWORD_UNSUPPORTED);
  if (message == nullptr) return;
  UINT8 chosen = 0;
  TextMessageBox(u"", message, 0, &chosen);
  FreePool(message);
}

UINT8 SetDrivePassword(UINT32 Index, CONST CHAR16 *Password, UINT8 User) {
  SECURED_DRIVE *drive = GetSecuredDrive(Index);
  if (drive == nullptr) {
    ShowPasswordUnsupported();
    return 0;
  }
  DRIVE_SECURITY_PROTOCOL *security = drive->Interface;
  UINT16 status = 0;
  // The lock state is asked from the drive itself, not taken from the record's Locked, which dates
  // from the list build or the last unlock. A locked drive refuses both setting and clearing.
  if (security == nullptr || EFI_ERROR(security->QueryStatus(security, &status)) || (status & DRIVE_SECURITY_LOCKED))
    return 0;
  UINT8 buffer[DRIVE_PASSWORD_BUFFER_SIZE];
  BuildDrivePasswordBuffer(Password, buffer);
  const UINT16 control = User ? DRIVE_PASSWORD_USER : DRIVE_PASSWORD_MASTER;
  BOOLEAN done = FALSE;
  // The first converted byte decides between setting and clearing. A driver without SetPassword
  // counts as a failed set.
  if (buffer[0] != 0) {
    done = security->SetPassword != nullptr && !EFI_ERROR(security->SetPassword(security, control, buffer, 0));
    // The new password is the one that proves itself from now on. A new master password
    // replaces a kept user password only when nothing else is kept.
    if (done) {
      const KEPT_DRIVE_PASSWORD *kept = FindKeptPassword(drive->Controller);
      if (User || kept == nullptr || kept->Control == DRIVE_PASSWORD_MASTER)
        KeepDrivePassword(drive->Controller, control, buffer);
    }
  } else {
    // Clearing uses the password that was proven on the drive in this boot.
    KEPT_DRIVE_PASSWORD *kept = FindKeptPassword(drive->Controller);
    // User plays no part in clearing: the kept password goes out with the identity it was proven
    // for. A drive unlocked with the master password is thus cleared as master even when User is
    // 1. With nothing kept, the driver is not called and the result is 0.
    if (kept != nullptr && security->DisablePassword != nullptr) {
      done = !EFI_ERROR(security->DisablePassword(security, kept->Control, kept->Password));
      // The drive no longer has this password, so the copy has no further use; after a failure it
      // stays for another try.
      if (done) ForgetDrivePassword(drive->Controller);
    }
  }
  WipePasswordBuffer(buffer, sizeof buffer);
  return done ? 1 : 0;
}

// --- "IDESecDev" -------------------------------------------------------------------------------

VOID ScrubDriveSecurityValue(VOID *Value, UINTN Size) {
  // A value that ends before the questions has nothing to wipe. For the full 146 bytes, 128 are
  // wiped from offset 18 on.
  if (Value == nullptr || Size <= DRIVE_SECURITY_QUESTIONS_OFFSET) return;
  WipePasswordBuffer((UINT8 *)Value + DRIVE_SECURITY_QUESTIONS_OFFSET, Size - DRIVE_SECURITY_QUESTIONS_OFFSET);
}

static EFI_STATUS WriteDriveSecurityVariable(DRIVE_SECURITY_RECORD *Record) {
  // This clears the questions in the caller's record too, so both writers of the variable go
  // through here and neither needs a wipe of its own. As the attributes lack
  // EFI_VARIABLE_NON_VOLATILE, the variable does not outlive a reset.
  ScrubDriveSecurityValue(Record, sizeof *Record);
  return gRT->SetVariable((CHAR16 *)u"IDESecDev", &gDriveSecurityVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                          sizeof *Record, Record);
}

EFI_STATUS WriteDriveCountRecord() {
  DRIVE_SECURITY_RECORD record;
  memset(&record, 0, sizeof record);
  // The count is taken as it stands and no list is built here, so BuildSecuredDriveList has to run
  // first.
  record.DriveCount = gSecuredDriveCount;
  return WriteDriveSecurityVariable(&record);
}

static UINT8 ReadBoardItemMasterByte(BOOLEAN *Present) {
  UINT8 control[BOARD_ITEM_CONTROL_SIZE];
  UINTN size = sizeof control;
  *Present = FALSE;
  // Byte 21 exists only from a size of 22 bytes on; a shorter or unreadable variable is reported
  // as not present.
  if (EFI_ERROR(
          gRT->GetVariable((CHAR16 *)u"SIBoardItemControl", &gBoardItemControlVariableGuid, nullptr, &size, control)) ||
      size <= BOARD_ITEM_CONTROL_MASTER_BYTE)
    return 0;
  *Present = TRUE;
  return control[BOARD_ITEM_CONTROL_MASTER_BYTE];
}

VOID GetDriveSecurityState(DRIVE_SECURITY_RECORD *Record, UINT32 Index) {
  // Stored before the index is checked, so an index without a drive also becomes current;
  // CheckDrivePassword then answers EFI_NOT_FOUND.
  gCurrentDriveIndex = Index;
  SECURED_DRIVE *drive = GetSecuredDrive(Index);
  if (Record == nullptr || drive == nullptr) return;
  DRIVE_SECURITY_PROTOCOL *security = drive->Interface;
  // Starts at zero because PasswordCheck below uses it even when the query fails; the drive then
  // counts as not locked there.
  UINT16 status = 0;
  if (!EFI_ERROR(security->QueryStatus(security, &status))) {
    Record->Supported = (status & DRIVE_SECURITY_SUPPORTED) ? 1 : 0;
    Record->Enabled = (status & DRIVE_SECURITY_ENABLED) ? 1 : 0;
    Record->Locked = (status & DRIVE_SECURITY_LOCKED) ? 1 : 0;
    Record->Frozen = (status & DRIVE_SECURITY_FROZEN) ? 1 : 0;
  }
  UINT32 flags = 0;
  // Without flags, offsets 10 to 16 keep what the caller had put in the record.
  if (security->QueryPasswordFlags == nullptr || EFI_ERROR(security->QueryPasswordFlags(security, &flags))) return;
  Record->MasterChanged = (flags & DRIVE_PASSWORD_FLAG_MASTER_CHANGED) ? 1 : 0;
  Record->MasterUsable = (flags & DRIVE_PASSWORD_FLAG_MASTER_USABLE) ? 1 : 0;
  // Example: a drive unlocked at POST with the master password is no longer locked, yet
  // UnlockedWithMaster makes this 1.
  Record->PasswordCheck =
      ((status & DRIVE_SECURITY_LOCKED) || drive->UnlockedWithMaster || (flags & DRIVE_PASSWORD_FLAG_MASTER_CHANGED))
          ? 1
          : 0;
  BOOLEAN present = FALSE;
  // Written only when the board byte is 1, and then it follows MasterUsable.
  if (ReadBoardItemMasterByte(&present) == 1 && present) Record->MasterOffered = Record->MasterUsable ? 1 : 0;
}

// The value of variable 6 as a whole record: Source's bytes (Size of them), zero-filled.
static VOID CopyIntoRecord(DRIVE_SECURITY_RECORD *Record, const VOID *Source, UINTN Size) {
  memset(Record, 0, sizeof *Record);
  // A longer source is cut at 146 bytes; one of 20 bytes leaves the remaining 126 zero.
  if (Source != nullptr) memcpy(Record, Source, Size < sizeof *Record ? Size : sizeof *Record);
}

EFI_STRING_ID SaveDriveSecurityState(UINT32 Index) {
  DRIVE_SECURITY_RECORD record;
  UINT8 stored[sizeof record];
  UINTN size = sizeof stored;
  // Any read error, including a stored value larger than the record, counts as an empty value, so
  // the record starts from zeros.
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"IDESecDev", &gDriveSecurityVariableGuid, nullptr, &size, stored)))
    size = 0;
  CopyIntoRecord(&record, stored, size);
  record.DriveCount = gSecuredDriveCount;
  GetDriveSecurityState(&record, Index);
  WriteDriveSecurityVariable(&record);
  if (gVariableCache != nullptr) RefreshCachedVariable(VAR_INDEX_DRIVE_SECURITY);
  const SECURED_DRIVE *drive = GetSecuredDrive(Index);
  return drive != nullptr ? drive->DisplayToken : 0;
}

VOID RefreshDriveSecurityState() {
  UINTN size = 0;
  VOID *cached = CopyCachedVariable(VAR_INDEX_DRIVE_SECURITY, &size);
  DRIVE_SECURITY_RECORD record;
  CopyIntoRecord(&record, cached, size);
  if (cached != nullptr) {
    // The copy can hold a password typed into one of the questions, as can the record made from
    // it, so both are wiped.
    WipePasswordBuffer(cached, size);
    FreePool(cached);
  }
  GetDriveSecurityState(&record, gCurrentDriveIndex);
  // The whole record goes back, question bytes included, so text already entered on the page is
  // not lost by the refresh.
  AccessCachedVariable(TRUE, gVariableCache, VAR_INDEX_DRIVE_SECURITY, 0, sizeof record, &record);
  WipePasswordBuffer(&record, sizeof record);
  // Without a current page there is nothing to redraw. Otherwise the same page is queued again
  // with its present focus.
  if (gCurrentPageTree != nullptr) {
    gRootPageTree = gCurrentPageTree;
    gPendingFocusItem = gCurrentPageFocus;
    gPageChangePending = 1;
  }
}

// TRUE when the question is stored at the user password's offset of "IDESecDev".
static BOOLEAN IsUserPasswordQuestion(CONTROL_INFO *Question) {
  // Any other offset is treated by the callers as the master password.
  return GetQuestionStorageOffset((const UINT8 *)(UINTN)Question->OpcodeAddress) == DRIVE_SECURITY_USER_QUESTION_OFFSET;
}

EFI_STATUS CheckDrivePassword(CONTROL_INFO *Question, CHAR16 *Password, UINT8 Mode) {
  SECURED_DRIVE *drive = GetSecuredDrive(gCurrentDriveIndex);
  UINTN size = 0;
  VOID *cached = CopyCachedVariable(VAR_INDEX_DRIVE_SECURITY, &size);
  if (drive == nullptr || cached == nullptr || Question == nullptr) {
    FreePool(cached);
    return EFI_NOT_FOUND;
  }
  DRIVE_SECURITY_RECORD record;
  CopyIntoRecord(&record, cached, size);
  WipePasswordBuffer(cached, size);
  FreePool(cached);
  const BOOLEAN user = IsUserPasswordQuestion(Question);
  // The drive must have a password enabled, and the master question also needs MasterUsable. This
  // reads the cached record, not the drive, so it is as recent as the last refresh.
  const BOOLEAN usable = record.Enabled != 0 && (user || record.MasterUsable != 0);
  WipePasswordBuffer(&record, sizeof record);
  if (!usable) return EFI_UNSUPPORTED;
  // Other modes only ask whether the question applies; the password is not looked at.
  if (Mode != 1) return EFI_SUCCESS;
  // A wrong password gives the same EFI_UNSUPPORTED as a question that does not apply.
  return EFI_ERROR(UnlockDrive(Password, drive, user ? 1 : 0)) ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

EFI_STATUS ChangeDrivePassword(CONTROL_INFO *Control, CHAR16 *Password) {
  if (Control == nullptr || Control->VariableIndex != VAR_INDEX_DRIVE_SECURITY) return EFI_UNSUPPORTED;
  // EFI_SUCCESS below says that the question belongs to variable 6, not that the drive took the
  // password.
  SetDrivePassword(gCurrentDriveIndex, Password, IsUserPasswordQuestion(Control) ? 1 : 0);
  return EFI_SUCCESS;
}

// Drops the pointers without wiping or freeing, unlike WipeKeptDrivePasswords, so it must not
// stand in for that call while passwords are kept. The null event makes the next KeepDrivePassword
// register a new one.
VOID ResetKeptDrivePasswords() {
  gKeptPasswords = nullptr;
  gKeptPasswordCount = 0;
  gExitBootServicesEvent = nullptr;
  gCurrentDriveIndex = 0;
}
