// Drive passwords at POST: the watch for the drive driver's announcement, the prompt for each
// locked drive, and the board's request to ask no more.
#include <string.h>

#include "SetupStringTokens.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "engine/NamedEvents.h"
#include "engine/StatusCodeReport.h"
#include "post/BoardHooks.h"
#include "post/DrivePasswords.h"
#include "post/PasswordBox.h"
#include "post/PostImages.h"
#include "textui/ScreenBuffer.h"

// Asks for the passwords of locked drives during POST. WatchDriveSecurityProtocol sets up an event
// that runs OnDriveSecurityProtocol when drives are announced; that callback rebuilds the drive
// list, has UnlockDrivesAtPost prompt where needed, connects the controllers and then announces
// that it is done. AskDrivePasswordAtPost runs the dialogue for one drive, first with the user
// password and then, if the drive allows it, the master password. MarkDrivePromptsSkipped freezes
// the drives instead and sets the flag that suppresses the prompts.
UINT8 gDrivePromptsSkipped;

// Non-null while the watch exists, which makes a second WatchDriveSecurityProtocol call do
// nothing.
static EFI_EVENT gDriveWatchEvent;
static VOID *gDriveWatchRegistration;
static BOOLEAN gDriveWatchSeenFirst;  // the first run looks for drives announced before the watch
// The handle that carries the done protocol; null until the first run of the callback has
// installed it.
static EFI_HANDLE gDriveDoneHandle;

// Bound of the register-notify walk (it hands out one handle per call).
#define DRIVE_ANNOUNCE_MAX 256

// Nothing is freed or closed here: pointers and events are simply forgotten, so this suits only a
// state in which they no longer count.
VOID ResetDrivePasswordState() {
  gSecuredDrives = nullptr;
  gSecuredDriveCount = 0;
  gSecuredDriveHandles = nullptr;
  gSecuredDriveHandleCount = 0;
  gDrivePromptsSkipped = 0;
  gDriveWatchEvent = nullptr;
  gDriveWatchRegistration = nullptr;
  gDriveWatchSeenFirst = FALSE;
  gDriveDoneHandle = nullptr;
  ResetKeptDrivePasswords();
}

UINT8 WatchDriveSecurityProtocol() {
  if (gDriveWatchEvent != nullptr) return 0;
  if (EFI_ERROR(
          gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnDriveSecurityProtocol, nullptr, &gDriveWatchEvent))) {
    gDriveWatchEvent = nullptr;
    return 0;
  }
  gBS->RegisterProtocolNotify(&gDriveSecurityReadyProtocolGuid, gDriveWatchEvent, &gDriveWatchRegistration);
  // Cleared before the signal, because the callback may run inside SignalEvent and must then take
  // its first-run path. The signal itself is needed since registration does not fire for protocols
  // installed earlier.
  gDriveWatchSeenFirst = FALSE;
  gBS->SignalEvent(gDriveWatchEvent);
  return 0;
}

// The handles that announced their drives since the last run (every one on the first run); a
// new array that the caller frees, or null.
static EFI_HANDLE *AnnouncedHandles(UINTN *Count) {
  *Count = 0;
  EFI_HANDLE *handles = nullptr;
  // The first run lists handles by protocol and leaves the registration's own queue alone. A
  // handle may therefore turn up again in a later run; the callback recognises it by its handled
  // marker.
  if (!gDriveWatchSeenFirst) {
    gDriveWatchSeenFirst = TRUE;
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gDriveSecurityReadyProtocolGuid, nullptr, Count, &handles)))
      *Count = 0;
    return *Count != 0 ? handles : nullptr;
  }
  EFI_HANDLE *list = (EFI_HANDLE *)AllocateZeroPool(DRIVE_ANNOUNCE_MAX * sizeof(EFI_HANDLE));
  if (list == nullptr) return nullptr;
  // Ends when the queue reports an error, an empty answer comes back or the array is full. Each
  // small buffer is freed after its handles are copied.
  while (*Count < DRIVE_ANNOUNCE_MAX) {
    UINTN n = 0;
    EFI_HANDLE *one = nullptr;
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, gDriveWatchRegistration, &n, &one))) break;
    for (UINTN i = 0; i < n && *Count < DRIVE_ANNOUNCE_MAX; ++i) list[(*Count)++] = one[i];
    FreePool(one);
    if (n == 0) break;
  }
  if (*Count == 0) {
    FreePool(list);
    return nullptr;
  }
  return list;
}

// A drive that was asked about and is still locked does not count, so failed or cancelled prompts
// do not by themselves start another round.
static BOOLEAN SomeDriveWaitsForPassword() {
  for (UINT16 i = 0; i < gSecuredDriveCount; ++i)
    if (gSecuredDrives[i].Locked && !gSecuredDrives[i].AskedAtPost) return TRUE;
  return FALSE;
}

VOID EFIAPI OnDriveSecurityProtocol(EFI_EVENT Event, VOID *Context) {
  UINTN size = 0;
  // A query with size 0 answers EFI_BUFFER_TOO_SMALL if the variable exists. Any other answer
  // leads to a zeroed record being stored, visible to boot services only and not kept across a
  // reset.
  if (gRT->GetVariable((CHAR16 *)u"IDESecDev", &gDriveSecurityVariableGuid, nullptr, &size, nullptr) !=
      EFI_BUFFER_TOO_SMALL) {
    DRIVE_SECURITY_RECORD empty;
    memset(&empty, 0, sizeof empty);
    gRT->SetVariable((CHAR16 *)u"IDESecDev", &gDriveSecurityVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof empty,
                     &empty);
  }
  UINTN announced = 0;
  EFI_HANDLE *handles = AnnouncedHandles(&announced);

  BuildSecuredDriveList();
  // UnlockDrivesAtPost writes the count record itself after its prompts, so it is written here
  // only when no drive waits.
  if (SomeDriveWaitsForPassword())
    UnlockDrivesAtPost();
  else
    WriteDriveCountRecord();

  // The unlocked drives' partitions and file systems come up now.
  for (UINT16 i = 0; i < gSecuredDriveCount; ++i)
    gBS->ConnectController(gSecuredDrives[i].Controller, nullptr, nullptr, TRUE);

  for (UINTN i = 0; i < announced; ++i) {
    VOID *present = nullptr;
    // A protocol can be installed only once on a handle, so handles that already carry the marker
    // are passed over.
    if (!EFI_ERROR(gBS->HandleProtocol(handles[i], &gDriveSecurityHandledProtocolGuid, &present))) continue;
    EFI_HANDLE handle = handles[i];
    gBS->InstallProtocolInterface(&handle, &gDriveSecurityHandledProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
  }
  FreePool(handles);
  // Reinstalling fires the notifications of those waiting for the done protocol on every run, not
  // just the first. It comes after the controllers are connected, so listeners find the new file
  // systems. If reinstalling fails, the protocol goes on a new handle.
  if (gDriveDoneHandle == nullptr ||
      EFI_ERROR(gBS->ReinstallProtocolInterface(gDriveDoneHandle, &gDriveSecurityDoneProtocolGuid, nullptr, nullptr))) {
    gDriveDoneHandle = nullptr;
    gBS->InstallProtocolInterface(&gDriveDoneHandle, &gDriveSecurityDoneProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
  }
}

VOID UnlockDrivesAtPost() {
  UINT64 width = 0, height = 0;
  // Taken before any box is drawn, because the prompts clear the screen; it is handed back at the
  // end even when prompting is skipped.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *screen = CaptureGraphicsScreen(&width, &height);
  BuildSecuredDriveList();
  if (!gDrivePromptsSkipped) {
    for (UINT16 i = 0; i < gSecuredDriveCount; ++i) {
      SECURED_DRIVE *drive = &gSecuredDrives[i];
      if (!drive->Locked || drive->AskedAtPost) continue;
      // Set before the dialogue, so the drive counts as asked however that ends, including with
      // Esc.
      drive->AskedAtPost = 1;
      AskDrivePasswordAtPost(drive->DisplayToken, drive);
    }
    WriteDriveCountRecord();
  }
  RestoreGraphicsScreen(screen, width, height);
}

static UINTN Larger(UINTN A, UINTN B) { return A > B ? A : B; }

// A failed status query counts as not expired, so the prompt goes on. The drive's interface must
// not be null here.
static BOOLEAN CountExpired(SECURED_DRIVE *Drive) {
  UINT16 status = 0;
  return !EFI_ERROR(Drive->Interface->QueryStatus(Drive->Interface, &status)) &&
         (status & DRIVE_SECURITY_COUNT_EXPIRED) != 0;
}

// A message in a box of its own width (on a cleared screen: the box before it may be wider),
// waiting for Enter.
static VOID ShowDriveMessage(EFI_STRING_ID DisplayToken, EFI_STRING_ID Message) {
  ClearScreen();
  const UINTN width = PasswordTextColumns(Message);
  UINTN column = 0, row = 0;
  DrawPasswordPromptBox(DisplayToken, width, &column, &row);
  ShowPasswordError(width, Message, column, row, 1);
}

// Asks for one password: the label above the field (and the hint below it, when given). The
// read's status; EFI_SUCCESS when the drive took the password.
static EFI_STATUS AskOneDrivePassword(SECURED_DRIVE *Drive, CHAR16 *Typed, UINTN Column, UINTN Row, UINTN Width,
                                      EFI_STRING_ID Label, EFI_STRING_ID Hint, UINT8 User) {
  DrawPasswordBoxText(Label, Column, Row - 1, Width);
  if (Hint != 0) DrawPasswordBoxText(Hint, Column, Row + 1, Width);
  // EFI_ABORTED passes through unchanged, as the caller uses it to leave a stage without counting
  // a try. Other failures, from the reading or from the drive, become EFI_ACCESS_DENIED and do
  // count.
  EFI_STATUS status = ReadPasswordLine(Typed, DRIVE_PASSWORD_MAX_CHARS, Column, Row, 0);
  if (status == EFI_ABORTED) return EFI_ABORTED;
  if (status == EFI_SUCCESS) status = UnlockDrive(Typed, Drive, User);
  // Typed is a pointer here, so the size is computed from the character limit plus the terminator;
  // sizeof would give the pointer's size. The Esc path skips this wipe and relies on the caller's
  // final one.
  WipePasswordBuffer(Typed, (DRIVE_PASSWORD_MAX_CHARS + 1) * sizeof(CHAR16));
  return EFI_ERROR(status) ? EFI_ACCESS_DENIED : EFI_SUCCESS;
}

VOID AskDrivePasswordAtPost(EFI_STRING_ID DisplayToken, SECURED_DRIVE *Drive) {
  if (Drive == nullptr || Drive->Interface == nullptr) return;
  // The POST key check runs before the reset below discards waiting keystrokes, which would
  // otherwise land in the password field.
  CheckPostKeyHook(nullptr, nullptr);
  if (gST->ConIn != nullptr) gST->ConIn->Reset(gST->ConIn, FALSE);
  SignalNamedEvent(&gDrivePromptOpenedEventGuid);

  // The box holds the 32-character field and the labels above and below it.
  const UINTN userWidth = Larger(Larger(DRIVE_PASSWORD_MAX_CHARS, PasswordTextColumns(STR_ENTER_USER_PASSWORD)),
                                 PasswordTextColumns(STR_PRESS_ESC_FOR_MASTER));
  UINTN column = 0, row = 0;
  DrawPasswordPromptBox(DisplayToken, userWidth, &column, &row);

  CHAR16 typed[DRIVE_PASSWORD_MAX_CHARS + 1];
  UINTN tries = 0;
  BOOLEAN unlocked = FALSE, expired = FALSE;
  // The try counter is shared with the master stage, so wrong user passwords reduce the attempts
  // left there. Before each prompt the drive's own count is checked, and an expired one ends both
  // stages.
  while (!unlocked && !expired && tries < DRIVE_USER_TRIES) {
    if (CountExpired(Drive)) {
      expired = TRUE;
      break;
    }
    EFI_STATUS status =
        AskOneDrivePassword(Drive, typed, column, row, userWidth, STR_ENTER_USER_PASSWORD, STR_PRESS_ESC_FOR_MASTER, 1);
    if (status == EFI_ABORTED) break;
    ++tries;
    if (status == EFI_SUCCESS)
      unlocked = TRUE;
    else
      ShowPasswordError(DRIVE_PASSWORD_MAX_CHARS, STR_INVALID_PASSWORD, column, row, 1);
  }

  UINT32 flags = 0;
  // Reached after Esc or after the user tries are used up. The pointer test must precede the call,
  // and a failed query means no master prompt.
  if (!unlocked && !expired && tries < DRIVE_TOTAL_TRIES && Drive->Interface->QueryPasswordFlags != nullptr &&
      !EFI_ERROR(Drive->Interface->QueryPasswordFlags(Drive->Interface, &flags)) &&
      (flags & DRIVE_PASSWORD_FLAG_MASTER_USABLE) != 0) {
    ClearScreen();
    const UINTN masterWidth = Larger(DRIVE_PASSWORD_MAX_CHARS, PasswordTextColumns(STR_ENTER_MASTER_PASSWORD));
    DrawPasswordPromptBox(DisplayToken, masterWidth, &column, &row);
    while (tries < DRIVE_TOTAL_TRIES) {
      if (CountExpired(Drive)) {
        expired = TRUE;
        break;
      }
      EFI_STATUS status = AskOneDrivePassword(Drive, typed, column, row, masterWidth, STR_ENTER_MASTER_PASSWORD, 0, 0);
      if (status == EFI_ABORTED) break;
      ++tries;
      if (status == EFI_SUCCESS) {
        unlocked = TRUE;
        break;
      }
      // No error box after the last try, since the still-locked message follows directly.
      if (tries < DRIVE_TOTAL_TRIES) ShowPasswordError(DRIVE_PASSWORD_MAX_CHARS, STR_INVALID_PASSWORD, column, row, 1);
    }
  }
  // Clears the whole buffer once more, which also covers input abandoned with Esc.
  WipePasswordBuffer(typed, sizeof typed);

  // Expired and still locked are separate endings: only the second reports the error code, and it
  // includes a user who pressed Esc in the last stage.
  if (expired) {
    ShowDriveMessage(DisplayToken, STR_DRIVE_COUNT_EXPIRED);
  } else if (!unlocked) {
    ShowDriveMessage(DisplayToken, STR_DRIVE_STILL_LOCKED);
    ReportErrorCode(DRIVE_LOCKED_ERROR_CODE);
  }
  // Paired with the opened event above; past the null check at the top, every route through the
  // function arrives here.
  SignalNamedEvent(&gDrivePromptClosedEventGuid);
  ClearScreen();
  if (gST->ConOut != nullptr) gST->ConOut->SetAttribute(gST->ConOut, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLACK));
}

// Freezing makes a drive refuse further security commands, so asking for its password would be
// pointless. The flag stops repeat calls once it is set.
VOID EFIAPI MarkDrivePromptsSkipped() {
  if (gDrivePromptsSkipped) return;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gDriveSecurityProtocolGuid, nullptr, &count, &handles))) return;
  for (UINTN i = 0; i < count; ++i) {
    DRIVE_SECURITY_PROTOCOL *security = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &gDriveSecurityProtocolGuid, (VOID **)&security)) ||
        security == nullptr || security->FreezeLock == nullptr)
      continue;
    // One frozen drive is enough to suppress the prompts for all of them. If none accepts the
    // freeze, the flag stays 0 and a later call tries again.
    if (security->FreezeLock(security) == EFI_SUCCESS) gDrivePromptsSkipped = 1;
  }
  FreePool(handles);
}
