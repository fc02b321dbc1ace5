// The setup entry that both roads into setup end in, the one-time preparation of a setup visit,
// and the engine data the POST boot phase needs when setup was not entered.
#include "engine/ControlCallbacks.h"
#include "engine/Defaults.h"
#include "engine/FormBrowser.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "engine/IfrAccessors.h"
#include "engine/NamedEvents.h"
#include "engine/StatusCodeReport.h"
#include "frontend/FrontEndServices.h"
#include "platform/Library/BaseMemory.h"
#include "post/BoardHooks.h"
#include "post/BootLogo.h"
#include "post/ConsoleStartup.h"
#include "post/DrivePasswords.h"
#include "post/Languages.h"
#include "post/PostFlow.h"

UINT8 gInSetup;
BOOLEAN gSetupEntryPrepared;

// Progress code of "setup entered" (EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_PC_USER_SETUP).
#define SETUP_ENTERED_PROGRESS_CODE 0x03050007u
// The password record is stored with at least this many bytes.
#define PASSWORD_RECORD_STORED_SIZE 81u

EFI_STATUS RunSetupFrontEnd() {
  ClosePostPollTimer();
  // Setup takes the screen: the boot logo is no longer what it shows.
  InvalidateBootGraphicsTable();
  gInSetup = 1;
  UpdateVersionString();
  EFI_STATUS status = RunGraphicalSetup(gImageHandle, gST);
  gInSetup = 0;
  // Setup was the only reader of the drive passwords kept since POST.
  WipeKeptDrivePasswords();
  return status;
}

VOID PrepareSetupEntry() {
  if (gSetupEntryPrepared) return;
  SignalNamedEvent(&gBeforeSetupEventGuid);
  gSetupEntryPrepared = TRUE;
  InvokeHook(HOOK_BEFORE_SETUP, CheckPasswordBeforeSetup);
  if (gPostStatus == 4 || gPostStatus == 5) SetSetupScreenMode(gGraphicsOutput);
  SignalNamedEvent(&gBeforeSetupEventGuid);
  ReportProgressCode(SETUP_ENTERED_PROGRESS_CODE);
}

namespace {

// Completes a short password record at 81 bytes where its layout leaves no doubt: a missing
// record becomes one without passwords, and an 80-byte one keeps both slots and gets quiet boot
// off. Any other short record is damaged: it stays as it is (it still counts as both passwords
// set), and the debug report says so. Both defaults caches take the stored record.
VOID StoreShortPasswordRecord() {
  if (GetVariableInfo(VAR_INDEX_PASSWORDS) == nullptr) return;
  if (gVariableCache == nullptr || VAR_INDEX_PASSWORDS >= gVariableCacheCount) return;
  VARIABLE_CACHE_ENTRY *entry = &gVariableCache[VAR_INDEX_PASSWORDS];
  if (entry->Size > PASSWORD_RECORD_SECRET_SIZE) return;
  if (entry->Buffer != nullptr && entry->Size != 0 && entry->Size != PASSWORD_RECORD_SECRET_SIZE) {
    ReportDebugText("setup: the setup-password record is damaged (short); it is left as it is\n");
    return;
  }
  UINT8 *record = (UINT8 *)AllocateZeroPool(PASSWORD_RECORD_STORED_SIZE);
  if (record == nullptr) return;
  if (entry->Buffer != nullptr) CopyMem(record, entry->Buffer, (UINTN)entry->Size);
  SetNvramVariableByIndex(VAR_INDEX_PASSWORDS, record, PASSWORD_RECORD_STORED_SIZE);
  ZeroMem(record, PASSWORD_RECORD_STORED_SIZE);
  FreePool(record);
  if (gOptimizedDefaults != nullptr && VAR_INDEX_PASSWORDS < gOptimizedDefaultsCount)
    ReloadCacheEntry(&gOptimizedDefaults[VAR_INDEX_PASSWORDS], VAR_INDEX_PASSWORDS);
  if (gFailSafeDefaults != nullptr && VAR_INDEX_PASSWORDS < gFailSafeDefaultsCount)
    ReloadCacheEntry(&gFailSafeDefaults[VAR_INDEX_PASSWORDS], VAR_INDEX_PASSWORDS);
}

}  // namespace

EFI_STATUS InitializeEngineData() {
  EFI_STATUS status = ParseAllFormSets();
  // Every control's callback and default asks for its question's storage offset.
  BeginStorageOffsetLookups();
  if (!EFI_ERROR(status)) {
    InvokeAllControlCallbacks(CALLBACK_FORM_OPEN);
    status = BuildDefaultsCaches();
  }
  if (!EFI_ERROR(status)) status = BuildVariableCache(nullptr, gOptimizedDefaults);
  if (!EFI_ERROR(status)) {
    InvokeAllControlCallbacks(CALLBACK_RETRIEVE);
    StoreShortPasswordRecord();
    status = EFI_SUCCESS;
  }
  EndStorageOffsetLookups();
  FreeNvramSnapshot();
  return status;
}
