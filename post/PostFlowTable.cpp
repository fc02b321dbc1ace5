// The boot-flow table and its two appliers: what a pending flow does at POST and what it does
// once every boot option failed.
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/NamedEvents.h"
#include "engine/SetupData.h"
#include "engine/SetupPassword.h"
#include "platform/Protocol/ConsoleControl.h"
#include "post/BootOptions.h"
#include "post/ConsoleStartup.h"
#include "post/PostFlowRun.h"
#include "textui/PopupWindow.h"
#include "textui/PostTextPopups.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"
#include "textui/UiObject.h"

UINT32 gPendingStartPage;
EFI_EVENT gBootFlowMessageTimer;

// clang-format off
BOOT_FLOW_ENTRY gBootFlowTable[] = {
  // id        class   sub  form    msg tmo  page keep retry shell nowait handler
  {0,          0,      0,   0,      0,  0,   0,   1,   0,    0,    0,     nullptr},
  {0xA001,     0x0001, 0,   0x2714, 0,  0,   1,   1,   0,    0,    0,     nullptr},
  {0xA002,     0x0001, 0,   0x2714, 0,  0,   1,   1,   0,    0,    0,     nullptr},
  {1,          0xF00C, 0,   0x0001, 0,  0,   1,   0,   0,    1,    0,     nullptr},
  {2,          0x0040, 0,   0x0001, 0,  0,   1,   1,   0,    1,    0,     nullptr},
  {9,          0x0079, 0,   0x0001, 0,  0,   1,   1,   0,    1,    0,     nullptr},
  {4,          0x0001, 0,   0x2714, 0,  0,   1,   1,   0,    1,    0,     nullptr},
  {0x0B,       0,      0,   0,      0,  0,   0,   1,   0,    0,    0,     BootFlowShowPlatformImage},
  {0x0A,       0,      0,   0,      0,  0,   0,   1,   0,    0,    0,     BootFlowBootSavedOption},
  {6,          0,      0,   0,      0,  0,   0,   1,   0,    0,    0,     BootFlowBootMenu},
  {0x1005,     0,      0,   0,      0,  0,   0,   1,   0,    0,    0,     nullptr},
  {5,          0,      0,   0,      0,  0,   0,   1,   1,    0,    1,     nullptr},
  {7,          0,      0,   0,      0,  0,   0,   1,   0,    1,    1,     BootFlowDelegateBoot},
  {BOOT_FLOW_TABLE_END, 0, 0, 0,    0,  0,   0,   0,   0,    0,    0,     nullptr},
};
// clang-format on

static UINT32 ReadU32Variable(CONST CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes) {
  // GetVariable fails on a longer variable and lowers size for a shorter one, so both read as 0,
  // just as a missing one does.
  UINT32 value = 0;
  UINTN size = sizeof value;
  UINT32 attributes = 0;
  EFI_STATUS status = gRT->GetVariable((CHAR16 *)Name, Guid, &attributes, &size, &value);
  if (EFI_ERROR(status) || size != sizeof value) {
    if (Attributes != nullptr) *Attributes = 0;
    return 0;
  }
  if (Attributes != nullptr) *Attributes = attributes;
  return value;
}

UINT32 ReadStoredBootFlow() { return ReadU32Variable(u"BootFlow", &gBootFlowVariableGuid, nullptr); }

EFI_STATUS WriteStoredBootFlow(UINT32 Flow) {
  // Keep what another driver created it with: SetVariable refuses a change of attributes.
  UINT32 attributes = 0;
  ReadU32Variable(u"BootFlow", &gBootFlowVariableGuid, &attributes);
  // Zero means no variable could be read, so a new one is made volatile and visible to boot
  // services alone.
  if (attributes == 0) attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
  return gRT->SetVariable((CHAR16 *)u"BootFlow", &gBootFlowVariableGuid, attributes, sizeof Flow, &Flow);
}

// A non-zero TPMBootFlow overrides BootFlow. Flow 0, also the result for a missing variable,
// matches the first row, whose fields ask for nothing; an unknown number gives null, which both
// appliers answer with EFI_SUCCESS.
BOOT_FLOW_ENTRY *SelectBootFlowRow() {
  UINT32 flow = ReadStoredBootFlow();
  UINT32 tpmFlow = ReadU32Variable(u"TPMBootFlow", &gTpmBootFlowVariableGuid, nullptr);
  if (tpmFlow != 0) flow = tpmFlow;
  for (BOOT_FLOW_ENTRY *row = gBootFlowTable; row->FlowId != BOOT_FLOW_TABLE_END; ++row)
    if (row->FlowId == flow) return row;
  return nullptr;
}

// Turns a row into a setup request. The first page whose form, class and subclass all match wins;
// without a match gSetupRequested and gPendingStartPage keep their values.
VOID GotoBootFlowPage(BOOT_FLOW_ENTRY *Row) {
  if (Row == nullptr) return;
  UINT32 count = GetPageCount();
  for (UINT32 i = 0; i < count; ++i) {
    PAGE_INFO *page = GetPageInfo(i);
    if (page == nullptr || page->FormId != Row->FormId) continue;
    const FORMSET_GUID_INFO *formSet = GetFormSetGuidInfo(page->FormSetGuidIndex);
    if (formSet == nullptr || formSet->Class != Row->FormSetClass || formSet->SubClass != Row->FormSetSubClass)
      continue;
    gSetupRequested = 1;
    gPendingStartPage = i;
    return;
  }
}

// The row's message: a popup without buttons over the cleared text console.
static MESSAGE_BOX *gBootFlowMessage;
static CMessageRecord gBootFlowMessageText = {0, 0, 0, ~0ull, 0, {0}};

// Takes the popup down when its time is up. The pointer is cleared so that a later message does
// not destroy the same box again.
VOID EFIAPI OnMessageTimeout(EFI_EVENT Event, VOID *Context) {
  if (gBootFlowMessage != nullptr) {
    UiDestroy(gBootFlowMessage, 1);
    gBootFlowMessage = nullptr;
    // Outside setup a box leaves its cells behind: the console was blank under it.
    ClearScreen();
    FlushScreen();
  }
  CloseTimerEvent(&gBootFlowMessageTimer);
}

static VOID ShowBootFlowMessage(BOOT_FLOW_ENTRY *Row) {
  EFI_CONSOLE_CONTROL_PROTOCOL *control = (EFI_CONSOLE_CONTROL_PROTOCOL *)gConsoleControl;
  if (control != nullptr && control->SetMode != nullptr) control->SetMode(control, EfiConsoleControlScreenText);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  if (out == nullptr) return;
  out->Reset(out, FALSE);
  UINTN columns = 80, rows = 24;
  // A failed QueryMode may have touched the outputs, so the fallback size is stored again.
  if (out->Mode == nullptr || EFI_ERROR(out->QueryMode(out, (UINTN)out->Mode->Mode, &columns, &rows))) {
    columns = 80;
    rows = 24;
  }
  // The popup is laid out for the console it lands on, as far as the text screen holds it.
  gScreenColumns = columns < SCREEN_MAX_COLUMNS ? columns : SCREEN_MAX_COLUMNS;
  gScreenRows = rows < SCREEN_MAX_ROWS ? rows : SCREEN_MAX_ROWS;
  ClearScreen();
  // A second message replaces the first, and the first one's time-out goes with it.
  if (gBootFlowMessage != nullptr) UiDestroy(gBootFlowMessage, 1);
  // Cleared before the new popup is opened, so a failed open leaves no pointer to the destroyed
  // box.
  gBootFlowMessage = nullptr;
  CloseTimerEvent(&gBootFlowMessageTimer);
  gBootFlowMessageText.MessageToken = Row->MessageToken;
  if (EFI_ERROR(OpenMessagePopup(&gBootFlowMessageText, &gBootFlowMessage))) return;
  // Timer units are 100 ns: a timeout of 5 becomes 50,000,000, which is 5 seconds. Zero leaves the
  // message up without a timer.
  if (Row->MessageTimeout != 0)
    StartTimerEvent(&gBootFlowMessageTimer, OnMessageTimeout, nullptr, TimerRelative,
                    (UINT64)Row->MessageTimeout * 10000000ull, TPL_CALLBACK);
}

EFI_STATUS ApplyBootFlowAtPost() {
  BOOT_FLOW_ENTRY *row = SelectBootFlowRow();
  if (row == nullptr) return EFI_SUCCESS;
  EFI_STATUS handlerStatus = row->Handler != nullptr ? row->Handler(row) : EFI_SUCCESS;
  // Flow 1 has KeepHandlerStatus clear and gives EFI_UNSUPPORTED even without a handler; a row
  // that keeps the status and has no handler gives EFI_SUCCESS.
  EFI_STATUS result = row->KeepHandlerStatus ? handlerStatus : EFI_UNSUPPORTED;
  if (row->MessageToken != 0) ShowBootFlowMessage(row);
  if (row->PageAtPost && row->FormSetClass != 0) GotoBootFlowPage(row);
  // Has to come last: it withdraws a setup request made by the handler or the page lookup, and its
  // status replaces theirs. Flow 7 thus returns EFI_NOT_STARTED although BootFlowDelegateBoot
  // succeeded.
  if (row->BootWithoutWait) {
    gSetupRequested = 0;
    return EFI_NOT_STARTED;
  }
  return result;
}

// Reads the variables afresh, so a flow stored since POST counts here. EFI_NOT_STARTED comes back
// for a row with a form set or with RetryBoot, such as flow 5; flow 7 tries its files and ends
// with EFI_UNSUPPORTED.
EFI_STATUS ApplyBootFlowAtBoot() {
  BOOT_FLOW_ENTRY *row = SelectBootFlowRow();
  if (row == nullptr) return EFI_SUCCESS;
  if (row->FormSetClass != 0) {
    GotoBootFlowPage(row);
    return EFI_NOT_STARTED;
  }
  if (row->RemovableThenShell) {
    // Each step runs whatever the one before it returned; the event goes out ahead of the shell.
    BootFileOnFileSystems(REMOVABLE_MEDIA_BOOT_FILE);
    SignalNamedEvent(&gBeforeBuiltInShellEventGuid);
    BootFirmwareFile(&gBuiltInShellFileGuid);
  }
  return row->RetryBoot ? EFI_NOT_STARTED : EFI_UNSUPPORTED;
}

VOID ResetBootFlow() {
  gBootFlow = 0;
  // The depth is unsigned: the check keeps a reset at 0 from wrapping round.
  if (gPostFlowDepth != 0) --gPostFlowDepth;
  WriteStoredBootFlow(0);
}

VOID EFIAPI OnPostTimerTick(EFI_EVENT Event, VOID *Context) {
  if (Context != nullptr) *(volatile UINT8 *)Context = 1;
}

// Requests the boot menu through setup unless a user password stands alone, or both passwords are
// installed and access is at user level. A refusal also returns EFI_SUCCESS, so it shows only in
// gPostStatus and gSetupRequested being left alone.
EFI_STATUS BootFlowBootMenu(BOOT_FLOW_ENTRY *Row) {
  UINT32 installed = GetInstalledPasswords();
  BOOLEAN userOnly = installed == PASSWORD_INSTALLED_USER;
  BOOLEAN bothAtUserLevel =
      installed == (PASSWORD_INSTALLED_USER | PASSWORD_INSTALLED_ADMIN) && gAccessLevel == ACCESS_LEVEL_USER;
  if (!userOnly && !bothAtUserLevel) {
    gPostStatus = POST_STATUS_BOOT_MENU;
    gSetupRequested = 1;
  }
  return EFI_SUCCESS;
}

EFI_STATUS BootFlowBootSavedOption(BOOT_FLOW_ENTRY *Row) {
  // The test covers all 64 bits, so option 0xFFFF remains a usable number, distinct from "none
  // saved".
  if (gSavedBootOptionNumber == ~0ull) return EFI_NOT_FOUND;
  return BootByOptionNumber((UINT16)gSavedBootOptionNumber, nullptr, 0);
}

EFI_STATUS BootFlowDelegateBoot(BOOT_FLOW_ENTRY *Row) {
  gBootFlow = BOOT_FLOW_DELEGATE_BOOT;
  return EFI_SUCCESS;
}
