#include "post/SetupPasswordPrompt.h"

#include <string.h>

#include "SetupStringTokens.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "engine/NamedEvents.h"
#include "engine/SetupPassword.h"
#include "engine/StatusCodeReport.h"
#include "platform/Protocol/AltFrontEnd.h"
#include "post/BoardHooks.h"
#include "post/KeyCodeInput.h"
#include "post/PasswordBox.h"
#include "post/PostFlow.h"
#include "post/PostServices.h"
#include "textui/ScreenBuffer.h"

#define SETUP_PASSWORD_FIELD_MIN_WIDTH 20
#define HALT_KEY_POLL_US 100000u  // 100 ms

EFI_STATUS SetSystemAccessLevel(UINT32 Level) {
  // An answer outside the known levels (another driver's front end may return anything) grants
  // nothing.
  if (Level > ACCESS_LEVEL_ADMIN) Level = ACCESS_LEVEL_NOT_ASKED;
  gAccessLevel = Level;
  if (Level == ACCESS_LEVEL_NOT_ASKED) return EFI_SUCCESS;
  UINT8 value = Level == ACCESS_LEVEL_USER ? 1 : 0;
  return gRT->SetVariable((CHAR16 *)u"SystemAccess", &gSystemAccessVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                          sizeof value, &value);
}

UINT32 MatchSetupPassword(CONST CHAR16 *Typed, UINTN Length) {
  const UINT32 installed = GetInstalledPasswords();
  // Only encoded forms are compared (VerifySetupPassword); a damaged record reports both
  // passwords set and matches nothing.
  if ((installed & PASSWORD_INSTALLED_ADMIN) && VerifySetupPassword(SETUP_PASSWORD_ADMIN, Typed, Length))
    return ACCESS_LEVEL_ADMIN;
  if ((installed & PASSWORD_INSTALLED_USER) && VerifySetupPassword(SETUP_PASSWORD_USER, Typed, Length))
    return ACCESS_LEVEL_USER;
  return ACCESS_LEVEL_NOT_ASKED;
}

// Puts the saved text screen back into the active buffer without flushing it: on failure the
// error stays on the console until the machine is reset.
static VOID PutBackScreen(SCREEN_BUFFER *Saved) {
  if (Saved == nullptr) return;
  if (gScreenBuffer != nullptr) {
    memcpy(gScreenBuffer, Saved, sizeof(SCREEN_BUFFER));
    gScreenBuffer->Signature = SCREEN_SIGNATURE_ACTIVE;
    MarkRowsChanged(0, gScreenRows);
  }
  FreePool(Saved);
}

UINT32 PromptSetupPassword(UINT64 Unused, UINT64 *Tries) {
  SignalNamedEvent(&gPasswordPromptOpenedEventGuid);
  ReportProgressCode(SETUP_PASSWORD_PROMPT_PROGRESS_CODE);
  CheckPostKeyHook(nullptr, nullptr);
  if (gST->ConIn != nullptr) gST->ConIn->Reset(gST->ConIn, FALSE);
  SCREEN_BUFFER *saved = SaveScreen();

  UINTN fieldWidth = PasswordTextColumns(STR_INVALID_PASSWORD);
  if (fieldWidth < SETUP_PASSWORD_FIELD_MIN_WIDTH) fieldWidth = SETUP_PASSWORD_FIELD_MIN_WIDTH;
  UINTN column = 0, row = 0;
  DrawPasswordPromptBox(STR_ENTER_PASSWORD, fieldWidth, &column, &row);

  CHAR16 typed[SETUP_PASSWORD_MAX_CHARS + 1];
  UINT32 level = ACCESS_LEVEL_NOT_ASKED;
  while (Tries != nullptr && *Tries > 0) {
    EFI_STATUS status = ReadPasswordLine(typed, SETUP_PASSWORD_MAX_CHARS, column, row, 0);
    if (status == EFI_ABORTED) continue;  // ESC starts again and costs no try
    if (status == EFI_SUCCESS) level = MatchSetupPassword(typed, sizeof typed);
    WipePasswordBuffer(typed, sizeof typed);
    if (level != ACCESS_LEVEL_NOT_ASKED) break;
    --*Tries;
    ShowPasswordError(SETUP_PASSWORD_FIELD_MIN_WIDTH, STR_INVALID_PASSWORD, column, row, *Tries > 0 ? 1 : 0);
  }
  WipePasswordBuffer(typed, sizeof typed);

  if (level != ACCESS_LEVEL_NOT_ASKED) {
    ClearScreen();
    FlushScreen();
    // Without an administrator password whoever knows the user password administers setup.
    if ((GetInstalledPasswords() & PASSWORD_INSTALLED_ADMIN) == 0) level = ACCESS_LEVEL_ADMIN;
    SetSystemAccessLevel(level);
    SignalNamedEvent(level == ACCESS_LEVEL_ADMIN ? &gAdminAccessGrantedEventGuid : &gUserAccessGrantedEventGuid);
  } else {
    SignalNamedEvent(&gPasswordTriesFailedEventGuid);
    ReportErrorCode(SETUP_PASSWORD_FAILED_ERROR_CODE);
    ShowPasswordError(SETUP_PASSWORD_FIELD_MIN_WIDTH, STR_INVALID_PASSWORD, column, row, 0);
  }
  SignalNamedEvent(&gPasswordPromptClosedEventGuid);
  PutBackScreen(saved);
  return level;
}

VOID HaltAfterFailedPassword() {
  gBS->RaiseTPL(TPL_HIGH_LEVEL);
  KEY_CODE_INPUT_PROTOCOL *input = nullptr;
  LocateKeyCodeInput(&input);
  for (;;) {
    KEY_INPUT_RECORD key;
    if (input != nullptr) {
      for (UINTN i = 0; i < 256 && KeyCodeReadOne(input, &key) == EFI_SUCCESS; ++i) {
      }
      WipePasswordBuffer(&key, sizeof key);
    }
    gBS->Stall(HALT_KEY_POLL_US);
  }
}

// Three tries through the alternative front end's own check when it is there (its answer goes
// through SetSystemAccessLevel), else through the prompt box.
static UINT32 AskSetupPassword(UINTN AltMode) {
  UINT64 tries = SETUP_PASSWORD_TRIES;
  ConnectAltFrontEnd();
  if (gAltFrontEnd != nullptr && gAltFrontEnd->CheckPassword != nullptr) {
    const UINTN answer = gAltFrontEnd->CheckPassword(AltMode, &tries, 0);
    SetSystemAccessLevel(answer > ACCESS_LEVEL_ADMIN ? ACCESS_LEVEL_NOT_ASKED : (UINT32)answer);
    return gAccessLevel;
  }
  return PromptSetupPassword(0, &tries);
}

UINT8 CheckPasswordAtPost() {
  if (gAccessLevel != ACCESS_LEVEL_NOT_ASKED) return 0;
  if ((GetInstalledPasswords() & PASSWORD_INSTALLED_USER) == 0) return 0;
  if (AskSetupPassword(ALT_FRONT_END_PASSWORD_AT_POST) != ACCESS_LEVEL_NOT_ASKED) return 1;
  HaltAfterFailedPassword();
}

VOID CheckPasswordBeforeSetup() {
  if (gAccessLevel != ACCESS_LEVEL_NOT_ASKED) return;
  // A user password alone also guards setup: nobody enters without a check while any password
  // is installed.
  if ((GetInstalledPasswords() & (PASSWORD_INSTALLED_USER | PASSWORD_INSTALLED_ADMIN)) == 0) {
    SetSystemAccessLevel(ACCESS_LEVEL_ADMIN);
    return;
  }
  if (AskSetupPassword(ALT_FRONT_END_PASSWORD_BEFORE_SETUP) != ACCESS_LEVEL_NOT_ASKED) return;
  HaltAfterFailedPassword();
}

// "CheckUserPSW" as a byte: 0 when absent; a value of another size counts as set.
static UINT8 ReadCheckUserPasswordFlag() {
  UINT8 value = 0;
  UINTN size = sizeof value;
  EFI_STATUS status =
      gRT->GetVariable((CHAR16 *)u"CheckUserPSW", &gCheckUserPasswordVariableGuid, nullptr, &size, &value);
  if (status == EFI_BUFFER_TOO_SMALL) return 1;
  return EFI_ERROR(status) ? 0 : value;
}

UINT8 CheckUserPasswordHook() {
  const UINT8 forced = ReadCheckUserPasswordFlag();
  const BOARD_POLICY_RECORD *policy = gBoardPolicyRecord;
  if (policy == nullptr || policy->SkipPostPasswordCheck == 0 || policy->ForcePostPasswordCheck == 1 || forced != 0)
    return CheckPasswordAtPost();
  return 0;
}
