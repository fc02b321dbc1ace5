// The actions of the special controls of the text page browser: controls whose condition tests
// a variable named in the compiled special-GUID list. By the record's action kind they boot a
// boot-list entry, run a built-in exit action, call the owning driver, select a legacy group,
// refresh a drive's security state or act on driver health; or they boot a firmware file or
// one of a list of files on the file systems.
#include "engine/ConfigRoutingAccess.h"
#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/HookHandlerSeams.h"
#include "engine/Hooks.h"
#include "engine/IfrAccessors.h"
#include "engine/SaveFlows.h"
#include "engine/VariableCache.h"
#include "platform/Library/BaseMemory.h"
#include "platform/Protocol/SimpleText.h"
#include "post/BootOptions.h"
#include "post/DrivePasswords.h"
#include "post/PostFlowRun.h"
#include "post/PostServices.h"
#include "post/SpecialControlActions.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextApplication.h"
#include "SetupStringTokens.h"

#define SPECIAL_ACTION_BY_KIND 0x01u
#define SPECIAL_ACTION_FIRMWARE_FILE 0x02u
#define SPECIAL_ACTION_FILE_LIST 0x04u
// Engine variable 15: the device count of the legacy group chosen last.
#define VAR_INDEX_LEGACY_GROUP_DEVICES 15

// A pending reset-required change is saved (when the user confirms) and the system resets,
// instead of the launch.
static VOID SaveAndResetInstead() {
  if (!SaveChangesAndReset()) return;
  BeforeSystemResetHook();
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

static VOID PrepareConsoleForLaunch() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  if (out == nullptr) return;
  out->EnableCursor(out, FALSE);
  out->SetAttribute(out, 0x0F);
  out->ClearScreen(out);
}

static UINT8 RunSpecialKind(CONTROL_INFO *Control, SPECIAL_GUID_INFO *Record, UINT16 Key) {
  switch (Record->ActionKind) {
    case SPECIAL_KIND_BOOT_OPTION:
      if (gResetOnExit) {
        SaveAndResetInstead();
      } else if (!gStayInSetup) {
        PrepareConsoleForLaunch();
        BootFromBootList(Key);
        InitScreenLayout();
      }
      return 1;
    case SPECIAL_KIND_HANDLER_TABLE:
      RunExitAction((UINT8)Key);
      return 1;
    case SPECIAL_KIND_DRIVER_CALLBACK:
      CallConfigAccessForKey((EFI_HII_HANDLE)(UINTN)Control->HiiHandle, Key, 0);
      return 0;
    case SPECIAL_KIND_BOOT_SELECTION: {
      SelectLegacyGroup(Key);
      UINT16 devices = gCurrentLegacyOption != nullptr ? gCurrentLegacyOption->DeviceCount : 0;
      WriteVariableBytes(VAR_INDEX_LEGACY_GROUP_DEVICES, 0, sizeof devices, &devices);
      return 0;
    }
    case SPECIAL_KIND_DRIVE_PASSWORD:
      gCurrentDriveIndex = Key;
      RefreshDriveSecurityState();
      return 0;
    case SPECIAL_KIND_DRIVER_HEALTH_COUNT:
      WriteDriverHealthCount(Key);
      return 0;
    case SPECIAL_KIND_DRIVER_HEALTH_ACTION:
      RunDriverHealthAction(Control, Key);
      return 0;
    default:
      return 0;
  }
}

// Launches each name of a list separated by '|' (an empty name ends it) until one starts.
static EFI_STATUS BootFileList(CONST CHAR16 *Text, UINTN Capacity) {
  EFI_STATUS status = EFI_NOT_FOUND;
  CHAR16 name[VARIABLE_NAME_CHARS + 1];
  UINTN at = 0;
  while (at < Capacity) {
    UINTN length = 0;
    while (at + length < Capacity && Text[at + length] != 0 && Text[at + length] != L'|') ++length;
    if (length == 0) break;
    CopyMem(name, Text + at, length * sizeof(CHAR16));
    name[length] = 0;
    status = BootFileOnFileSystems(name);
    if (!EFI_ERROR(status)) break;
    at += length + 1;
  }
  return status;
}

static VOID ShowSecureBootShellWarning() {
  CHAR16 *title = GetHiiString(ENGINE_STRINGS_HANDLE, STR_SECURE_BOOT_WARNING_TITLE, nullptr);
  CHAR16 *message = GetHiiString(ENGINE_STRINGS_HANDLE, STR_SECURE_BOOT_WARNING_MESSAGE, nullptr);
  UINT8 chosen = 0;
  if (title != nullptr && message != nullptr && gPostServices.ShowMessageBox != nullptr)
    gPostServices.ShowMessageBox(title, message, 1, &chosen);
  if (title != nullptr) FreePool(title);
  if (message != nullptr) FreePool(message);
}

UINT8 HandleSpecialControlAction(CONTROL_INFO *Control) {
  SCREEN_BUFFER *saved = SaveScreen();
  SPECIAL_GUID_INFO *record = nullptr;
  UINT16 key = GetSpecialControlKey(Control, &record);
  if (record == nullptr || key == SPECIAL_CONTROL_KEY_NONE) {
    if (saved != nullptr) FreePool(saved);
    return 0;
  }
  if (record->ActionFlags & SPECIAL_ACTION_BY_KIND) {
    if (saved != nullptr) FreePool(saved);
    return RunSpecialKind(Control, record, key);
  }

  BOOLEAN launched = FALSE;
  EFI_STATUS status = EFI_NOT_FOUND;
  const UINTN refusals = gSecureBootRefusals;
  if (record->ActionFlags & SPECIAL_ACTION_FIRMWARE_FILE) {
    if (gResetOnExit) {
      SaveAndResetInstead();
    } else if (!gStayInSetup) {
      PrepareConsoleForLaunch();
      status = BootFirmwareFile(&record->Guid);
      launched = TRUE;
    }
  }
  if ((record->ActionFlags & SPECIAL_ACTION_FILE_LIST) && (!launched || EFI_ERROR(status))) {
    status = BootFileList(record->Text, VARIABLE_NAME_CHARS);
    launched = TRUE;
  }
  if (launched) InitScreenLayout();
  if (launched && !EFI_ERROR(status)) {
    if (saved != nullptr) FreePool(saved);
    return 1;
  }
  // Nothing started. The warning speaks of Secure Boot: it is shown only when that refused a file.
  RestoreScreen(saved);
  if (gSecureBootRefusals != refusals) ShowSecureBootShellWarning();
  return 0;
}
