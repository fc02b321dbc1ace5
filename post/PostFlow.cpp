// RunPostFlow, member 0 of the post-services protocol: finishes the POST screen, waits for hot
// keys, applies the pending boot flow, enters setup when asked and otherwise boots "BootNext"
// and the active "BootOrder" options, alternating between setup and boot attempts.
#include "engine/FormBrowser.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/ModuleEntry.h"
#include "engine/NamedEvents.h"
#include "engine/SetupPassword.h"
#include "engine/VariableCache.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/BaseMemory.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Protocol/LegacyBios.h"
#include "post/BoardHookSupport.h"
#include "post/BootOptions.h"
#include "post/ConsoleStartup.h"
#include "post/HotKeys.h"
#include "post/Languages.h"
#include "post/PostFlowRun.h"
#include "post/PostServices.h"
#include "textui/PostTextPopups.h"
#include "textui/UiObject.h"
#include "SetupStringTokens.h"

UINT8 gPostMessagesEnabled = 1;

#define PASSWORD_RECORD_MIN_SIZE 81u
#define POST_KEY_POLL_PERIOD 1000000ull   // 100 ms in 100-ns units
#define RETRY_PAUSE_US 100000u

static VOID PollDefault(UINT64 Event, UINT64 Context) {
  PollPostHotKeys((EFI_EVENT)(UINTN)Event, (VOID *)(UINTN)Context);
}
static VOID CheckPostKeys() { InvokeHookWithArgs(HOOK_CHECK_POST_KEY, PollDefault, 0, 0); }
static VOID EFIAPI CheckPostKeysOnTimer(EFI_EVENT Event, VOID *Context) {
  InvokeHookWithArgs(HOOK_CHECK_POST_KEY, PollDefault, (UINT64)(UINTN)Event, 0);
}

static VOID ForceApplicationTpl() {
  gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(TPL_APPLICATION);
}

UINT32 ReadPostWaitTenths() {
  UINTN size = 0;
  UINT16 seconds = 10;
  VOID *value = GetNvramVariableByIndex(VAR_INDEX_BOOT_TIMEOUT, &size);
  if (value != nullptr && size >= sizeof seconds) {
    CopyMem(&seconds, value, sizeof seconds);
  } else {
    seconds = 10;
    SetNvramVariableByIndex(VAR_INDEX_BOOT_TIMEOUT, &seconds, sizeof seconds);
  }
  if (value != nullptr) FreePool(value);
  if (seconds == 0xFFFF) return POST_WAIT_FOREVER;
  if (seconds >= 6553) return 0xFFFE;
  return (UINT32)seconds * 10;
}

// Waits for a key on the console input without taking it: the hot-key poll reads it.
static VOID WaitForConsoleKey() {
  if (gST->ConIn == nullptr || gST->ConIn->WaitForKey == nullptr) return;
  UINTN index = 0;
  gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &index);
}

// "No option to boot to." on the text console.
static VOID ShowNoBootOptionText() {
  CHAR16 *text = GetHiiString(ENGINE_STRINGS_HANDLE, STR_NO_BOOT_OPTION, nullptr);
  if (text != nullptr && gST->ConOut != nullptr) gST->ConOut->OutputString(gST->ConOut, text);
  if (text != nullptr) FreePool(text);
}

// Every option failed and nothing else opened: the user is told before the key is awaited.
static VOID WaitForKeyAfterEveryOptionFailed() {
  ShowNoBootOptionText();
  WaitForConsoleKey();
}

// Setup entry (step 20 of the flow). The request is consumed.
static EFI_STATUS EnterSetup() {
  gSetupRequested = 0;
  gPostMessagesEnabled = 0;
  gInSetup = 1;
  if (gPostStatus != POST_STATUS_BOOT_MENU) gPostStatus = POST_STATUS_ENTERING_SETUP;
  if (gST->ConIn != nullptr) gST->ConIn->Reset(gST->ConIn, FALSE);
  EFI_STATUS result = RunSetupFrontEnd();
  SignalNamedEvent(&gAfterSetupEventGuid);
  gInSetup = 0;
  gPostMessagesEnabled = 1;
  return result;
}

// CMOS checks (step 11).
static VOID RunCmosChecks() {
  SignalNamedEvent(&gBeforeCmosChecksEventGuid);
  CMOS_CHECK_PROTOCOL *check = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gCmosCheckProtocolGuid, nullptr, (VOID **)&check)) || check == nullptr) return;

  UINT8 setup[449];
  ZeroMem(setup, sizeof setup);
  BOOLEAN setupRead = FALSE;
  {
    UINTN size = sizeof setup;
    UINT32 attributes = 0;
    setupRead = !EFI_ERROR(gRT->GetVariable((CHAR16 *)u"Setup", &gBoardSetupVariableGuid, &attributes, &size, setup));
    if (!setupRead) ZeroMem(setup, sizeof setup);
  }
  if (ReadStoredBootFlow() == BOOT_FLOW_DELEGATE_BOOT) {
    if (setupRead && setup[4] != 0 && setup[5] != 2 && check->Check != nullptr) check->Check();
    check->CheckFailed = 0;
  } else if (check->Check != nullptr) {
    check->Check();
  }

  CMOS_FAIL_PROTOCOL *fail = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gCmosFailProtocolGuid, nullptr, (VOID **)&fail)) || fail == nullptr) return;
  if (fail->Accept == nullptr || EFI_ERROR(fail->Accept(check))) return;
  BOOLEAN failed = check->CheckFailed == 1 || check->ChecksumFailed == 1 || (setup[363] == 1 && setup[362] == 11);
  if (!failed) return;
  ClearGraphicsScreen();
  InvalidateBootGraphicsTable();
  UINT8 enterSetup = 0;
  EFI_STATUS status = fail->Prompt != nullptr ? fail->Prompt(&enterSetup) : EFI_UNSUPPORTED;
  if (status == CMOS_FAIL_ENTER_SETUP || enterSetup == 1) {
    gSetupRequested = 1;
    gBootFlow = 0;
    WriteStoredBootFlow(0);
  }
  UINT8 flags[2] = {0, 0};
  UINTN size = sizeof flags;
  UINT32 attributes = 0;
  if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)u"CMOSfailflag", &gCmosFailFlagVariableGuid, &attributes, &size, flags)) &&
      size == sizeof flags && flags[1] == 1) {
    flags[1] = 0;
    gRT->SetVariable((CHAR16 *)u"CMOSfailflag", &gCmosFailFlagVariableGuid,
                     EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                     sizeof flags, flags);
  }
}

// A legacy option boots only when its group in "LegacyDevOrder" lies inside the variable and
// its first device is enabled.
static BOOLEAN LegacyOptionBootable(CONST BOOT_OPTION *Option) {
  UINT8 *order = nullptr;
  UINTN size = 0;
  UINT32 attributes = 0;
  EFI_STATUS status = gRT->GetVariable((CHAR16 *)u"LegacyDevOrder", &gLegacyDevOrderVariableGuid, &attributes, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) return FALSE;
  order = (UINT8 *)AllocateZeroPool(size);
  if (order == nullptr) return FALSE;
  BOOLEAN bootable = FALSE;
  if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)u"LegacyDevOrder", &gLegacyDevOrderVariableGuid, &attributes, &size, order))) {
    UINTN offset = Option->LegacyGroupOffset;
    if (offset + 6 <= size) {
      UINT16 length = 0;
      CopyMem(&length, order + offset + 4, sizeof length);
      if (length >= 4 && (length & 1) == 0 && length < size && offset + 4 + (UINTN)length <= size) {
        UINT16 first = 0;
        CopyMem(&first, order + offset + 6, sizeof first);
        bootable = (first & 0xFF00) == 0;
      }
    }
  }
  FreePool(order);
  return bootable;
}

static UINT16 *ReadBootOrder(UINTN *Count) {
  *Count = 0;
  UINTN size = 0;
  UINT32 attributes = 0;
  EFI_STATUS status = gRT->GetVariable((CHAR16 *)u"BootOrder", &gEfiGlobalVariableGuid, &attributes, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size < sizeof(UINT16)) return nullptr;
  UINT16 *order = (UINT16 *)AllocateZeroPool(size);
  if (order == nullptr) return nullptr;
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"BootOrder", &gEfiGlobalVariableGuid, &attributes, &size, order))) {
    FreePool(order);
    return nullptr;
  }
  *Count = size / sizeof(UINT16);
  return order;
}

static BOOLEAN OptionActive(UINT16 Number) {
  BOOT_OPTION *option = FindBootOption(Number);
  return option != nullptr && (option->Attributes & LOAD_OPTION_ACTIVE) != 0;
}

// The order being booted lives in a global while images run: an image that takes over the
// machine never returns, and the buffer stays reachable.
static UINT16 *gBootPhaseOrder;
static VOID FreeBootPhaseOrder() { FreePoolAndClear((VOID **)&gBootPhaseOrder); }

typedef enum { BOOT_PHASE_TO_SETUP, BOOT_PHASE_ALL_FAILED, BOOT_PHASE_EXIT } BOOT_PHASE_OUTCOME;

// Steps 26-29: the active "BootOrder" options in order, with the boot-flow row's fallbacks.
static BOOT_PHASE_OUTCOME BootActiveOptions(EFI_STATUS *Result) {
  UINTN count = 0;
  FreeBootPhaseOrder();
  UINT16 *order = gBootPhaseOrder = ReadBootOrder(&count);
  // An inactive entry is passed over; the entries after it still boot.
  UINTN n = count;
  UINTN active = 0;
  for (UINTN i = 0; i < count; ++i)
    if (OptionActive(order[i])) ++active;

  BOOT_PHASE_OUTCOME outcome = BOOT_PHASE_ALL_FAILED;
  if (active == 0) {
    *Result = ApplyBootFlowAtBoot();
    while (*Result == EFI_NOT_STARTED) {
      WaitForKeyAfterEveryOptionFailed();
      CheckPostKeys();
      if (gSetupRequested == 1) {
        outcome = BOOT_PHASE_TO_SETUP;
        break;
      }
      *Result = ApplyBootFlowAtBoot();
      gBootFlow = 0;
    }
    FreeBootPhaseOrder();
    return outcome;
  }

  BOOLEAN firstLaunch = TRUE;
  for (;;) {
    BOOLEAN lastLaunched = FALSE;
    for (UINTN j = 0; j < n; ++j) {
      BOOT_OPTION *option = FindBootOption(order[j]);
      if (option == nullptr || (option->Attributes & LOAD_OPTION_ACTIVE) == 0) continue;
      lastLaunched = FALSE;
      if (IsLegacyBootOption(option, nullptr) && !LegacyOptionBootable(option)) continue;
      gBootOrderLaunch = TRUE;
      *Result = BootByOptionNumber(order[j], order + j, n - j);
      gBootOrderLaunch = FALSE;
      lastLaunched = TRUE;
      if (firstLaunch) {
        firstLaunch = FALSE;
        SignalNamedEvent(&gAfterFirstBootOrderLaunchEventGuid);
        if (gBootFlow == BOOT_FLOW_DELEGATE_BOOT) {
          ResetBootFlow();
          FreeBootPhaseOrder();
          return BOOT_PHASE_EXIT;
        }
      }
    }
    if (!lastLaunched) break;
    *Result = ApplyBootFlowAtBoot();
    if (*Result != EFI_NOT_STARTED) break;
    CheckPostKeys();
    if (gSetupRequested == 1) {
      outcome = BOOT_PHASE_TO_SETUP;
      break;
    }
    // A short pause between passes leaves room for a hot key.
    gBS->Stall(RETRY_PAUSE_US);
    CheckPostKeys();
    if (gSetupRequested == 1) {
      outcome = BOOT_PHASE_TO_SETUP;
      break;
    }
  }
  FreeBootPhaseOrder();
  return outcome;
}

// At access level 1 setup may not open: hand the boot to the Legacy BIOS with the first
// bootable legacy option, when there is one, and wait for a key before the next pass.
static VOID LegacyBootAtUserLevel() {
  EFI_LEGACY_BIOS_PROTOCOL *legacyBios = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, (VOID **)&legacyBios)) &&
      legacyBios != nullptr) {
    for (UINTN i = 0; i < gBootOptionCount; ++i) {
      BOOT_OPTION *option = &gBootOptions[i];
      if ((option->Attributes & LOAD_OPTION_ACTIVE) == 0 || !IsLegacyBootOption(option, nullptr)) continue;
      legacyBios->LegacyBoot(legacyBios, (BBS_BBS_DEVICE_PATH *)option->DevicePath, 0, nullptr);
      break;
    }
  }
  WaitForKeyAfterEveryOptionFailed();
  CheckPostKeys();
}

static EFI_STATUS RunNestedPostFlow() {
  EFI_STATUS result = EFI_UNSUPPORTED;
  if (gAccessLevel != ACCESS_LEVEL_USER) result = EnterSetup();
  --gPostFlowDepth;
  return result;
}

// Steps 2-17: everything before the first setup visit or boot attempt. FALSE with *Result
// when the flow leaves through the flow-7 exit.
static BOOLEAN PreparePostFlow(EFI_STATUS *Result) {
  UINT8 update = 0;
  UINTN size = sizeof update;
  UINT32 attributes = 0;
  if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)u"EnterQyUpdate", &gEnterQyUpdateVariableGuid, &attributes, &size, &update)) &&
      size == 1 && update == 1)
    gBootFlow = BOOT_FLOW_FIRMWARE_UPDATE;

  InvokeHook(HOOK_POST_FLOW_START, nullptr);

  if (gConsoleControl == nullptr) InitPostScreen();
  if (gVariableCache == nullptr) BuildVariableCache(nullptr, nullptr);
  ClosePostPollTimer();

  if (!gSetupRequested && ReadStoredBootFlow() == BOOT_FLOW_DELEGATE_BOOT && (ReadKeyboardControllerStatus() & 1) != 0) {
    EFI_EVENT poll = nullptr;
    StartTimerEvent(&poll, CheckPostKeysOnTimer, nullptr, TimerPeriodic, POST_KEY_POLL_PERIOD, TPL_CALLBACK);
    WritePostCode(ReadKeyboardControllerStatus());
    gBS->Stall(1000000);
    CheckPostKeys();
    CloseTimerEvent(&poll);
  }

  ForceApplicationTpl();

  LoadBootOptions();
  InitPlatformLanguages();
  UpdateVersionAndYearStrings();
  gPostStatus = POST_STATUS_RUNNING;

  UINT32 tenths = ReadPostWaitTenths();
  BOOLEAN wait = tenths != 0;

  CheckPostKeys();

  if (gBootFlow != 0 || gSetupRequested == 1) {
    UINT32 stored = ReadStoredBootFlow();
    if (stored == BOOT_FLOW_DELEGATE_BOOT) {
      if (gBootFlow != BOOT_FLOW_DELEGATE_BOOT || gSetupRequested) {
        ResetBootFlow();
        *Result = EFI_UNSUPPORTED;
        return FALSE;
      }
      gBootFlow = 0;
    } else if (stored != 0) {
      gBootFlow = 0;
    } else {
      WriteStoredBootFlow(gBootFlow);
    }
  }

  RunCmosChecks();

  BOOT_FLOW_ENTRY *row = SelectBootFlowRow();
  EFI_STATUS result = ApplyBootFlowAtPost();
  if (result == EFI_UNSUPPORTED) {
    tenths = POST_WAIT_FOREVER;
    // Only a row that drops its handler's status forbids booting; a handler's own
    // EFI_UNSUPPORTED (a saved option that failed to boot) does not.
    if (row != nullptr && !row->KeepHandlerStatus) gStayInSetup = 1;
  } else if (result == EFI_NOT_STARTED) {
    wait = FALSE;
  }

  if (gBootFlow == BOOT_FLOW_DELEGATE_BOOT) {
    if (gAccessLevel == ACCESS_LEVEL_NOT_ASKED && (GetInstalledPasswords() & PASSWORD_INSTALLED_USER) != 0) {
      ResetBootFlow();
      *Result = EFI_UNSUPPORTED;
      return FALSE;
    }
  } else {
    gBootFlow = 0;
  }

  volatile UINT8 done = 0;
  EFI_EVENT timer = nullptr;
  if (wait && tenths != POST_WAIT_FOREVER)
    StartTimerEvent(&timer, OnPostTimerTick, (VOID *)&done, TimerRelative, (UINT64)tenths * 1000000ull, TPL_CALLBACK);

  SignalNamedEvent(&gBeforeHotKeyWaitEventGuid);
  while (wait && !done) {
    if (gSetupRequested || gBootFlow != 0) {
      done = 1;
      break;
    }
    CheckPostKeys();
    InvokeHook(HOOK_POST_WAIT_IDLE, nullptr);
    gBS->Stall(POST_WAIT_POLL_US);
  }
  SignalNamedEvent(&gAfterHotKeyWaitEventGuid);
  CloseTimerEvent(&timer);

  if (!gStayInSetup && gBootFlow != 0) {
    WriteStoredBootFlow(gBootFlow);
    ApplyBootFlowAtPost();
  }
  *Result = EFI_SUCCESS;
  return TRUE;
}

EFI_STATUS EFIAPI RunPostFlow() {
  if (gPostFlowDepth++ != 0) return RunNestedPostFlow();

  EFI_STATUS result = EFI_SUCCESS;
  if (!PreparePostFlow(&result)) return result;

  BOOLEAN setup = gSetupRequested != 0;
  BOOLEAN setupFailed = FALSE;
  for (;;) {
    if (gAccessLevel == ACCESS_LEVEL_USER) {
      gSetupRequested = 0;
      setup = FALSE;
    }
    if (setup) {
      result = EnterSetup();
      setupFailed = EFI_ERROR(result);
      setup = FALSE;
      if (gPostFlowDepth != 1) {
        --gPostFlowDepth;
        return result;
      }
      if (gStayInSetup) {
        // Setup could not open (no graphics): wait for a key rather than spin.
        if (EFI_ERROR(result)) WaitForConsoleKey();
        setup = TRUE;
        continue;
      }
    } else if (gStayInSetup && gAccessLevel != ACCESS_LEVEL_USER) {
      setup = TRUE;
      continue;
    }

    // The boot phase.
    UINTN recordSize = 0;
    VOID *record = GetVariableCachedOrStored(VAR_INDEX_PASSWORDS, &recordSize);
    if (record != nullptr) FreePool(record);
    if (recordSize < PASSWORD_RECORD_MIN_SIZE) CleanupSetupEngine(InitializeEngineData());

    gPostStatus = POST_STATUS_BOOTING;
    InvokeHook(HOOK_PROCEED_TO_BOOT, nullptr);

    UINT16 bootNext[4];
    UINTN size = sizeof bootNext;
    UINT32 attributes = 0;
    if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)u"BootNext", &gEfiGlobalVariableGuid, &attributes, &size, bootNext)) &&
        size == sizeof(UINT16)) {
      // Under the platform's own boot path "BootNext" stays for that path to honour.
      if (gBootFlow == BOOT_FLOW_DELEGATE_BOOT) {
        ResetBootFlow();
        return result;
      }
      gRT->SetVariable((CHAR16 *)u"BootNext", &gEfiGlobalVariableGuid,
                       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 0,
                       nullptr);
      result = BootByOptionNumber(bootNext[0], nullptr, 0);
    }

    BOOT_PHASE_OUTCOME outcome = BootActiveOptions(&result);
    if (outcome == BOOT_PHASE_EXIT) return result;
    if (outcome == BOOT_PHASE_TO_SETUP) {
      setup = TRUE;
      continue;
    }
    // Every option failed. When setup could not open last time either, wait for a key
    // rather than spin between the two.
    if (gAccessLevel != ACCESS_LEVEL_USER) {
      if (setupFailed) WaitForKeyAfterEveryOptionFailed();
      setup = TRUE;
      continue;
    }
    LegacyBootAtUserLevel();
  }
}
