// The CSM setting kept consistent with Secure Boot: noted at every front-end build and applied
// to the cached platform "Setup" just before the next save.
#include "engine/Globals.h"
#include "engine/NamedEvents.h"
#include "engine/VariableCache.h"
#include "engine/VariableLookup.h"
#include "platform/Protocol/BoardServices.h"
#include "post/BoardHookSupport.h"
#include "post/BoardHooks.h"

// Keeps the CSM state byte in the setup data in step with Secure Boot and an explicit request.
// InitCsmSetupState records the state at entry and arms a notification; when that fires,
// ApplyCsmSetupDefaults edits the variable cache, so the save that follows carries the changes.
// The two share the recorded state, the force flag and the event, so the first must run before the
// second can compare old with new.
static EFI_GUID gDefaultBootOrderGuid = {0x45cf35f6, 0x0d6e, 0x4d04, {0x85, 0x6a, 0x03, 0x70, 0xa5, 0xb1, 0x6f, 0x53}};
static EFI_GUID gDefaultLegacyDevOrderGuid = {0x3c4ead08, 0x45ae, 0x4315, {0x8d, 0x15, 0xa6, 0x0e, 0xaa, 0x8c, 0xaf, 0x69}};

#define CSM_ENABLED 1u    // the legacy boot path is on
#define CSM_DISABLED 2u

// Written in order to the bytes from SETUP_CSM_DEPENDENTS_OFFSET on, offsets 437 to 441.
static CONST UINT8 kCsmDependents[SETUP_CSM_DEPENDENTS_COUNT] = {0, 5, 5, 2, 5};

static UINT8 gCsmStateAtEntry = CSM_ENABLED;
static BOOLEAN gForceCsmEnable;
static EFI_EVENT gBeforeSaveEvent;
static VOID *gBeforeSaveRegistration;

// Closing the event also ends its protocol notification, so the registration is just forgotten.
// Does no harm when nothing is armed.
static VOID CloseBeforeSaveEvent() {
  if (gBeforeSaveEvent != nullptr) gBS->CloseEvent(gBeforeSaveEvent);
  gBeforeSaveEvent = nullptr;
  gBeforeSaveRegistration = nullptr;
}

static VOID EFIAPI OnBeforeSave(EFI_EVENT Event, VOID *Context) { ApplyCsmSetupDefaults(); }

VOID InitCsmSetupState() {
  // A size of zero deletes the variable.
  gRT->SetVariable((CHAR16 *)u"VgaNotFoundFlag", &gBoardPlatformSetupGuid, 0, 0, nullptr);
  UINT8 setup[BOARD_PLATFORM_SETUP_SIZE];
  UINTN size = sizeof setup;
  // Stays enabled when the variable is missing, too short or larger than the buffer; the
  // comparison at the end of ApplyCsmSetupDefaults then finds no switch from disabled.
  gCsmStateAtEntry = CSM_ENABLED;
  if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)BOARD_PLATFORM_SETUP_NAME, &gBoardPlatformSetupGuid, nullptr, &size,
                                  setup)) &&
      size > SETUP_CSM_STATE_OFFSET)
    gCsmStateAtEntry = setup[SETUP_CSM_STATE_OFFSET];
  UINT8 force = 0;
  size = sizeof force;
  EFI_STATUS status = gRT->GetVariable((CHAR16 *)u"ForceCsmEnable", &gBoardPlatformSetupGuid, nullptr, &size, &force);
  // Only the existence of the variable counts. A value longer than one byte gives
  // EFI_BUFFER_TOO_SMALL and still means present.
  gForceCsmEnable = status == EFI_SUCCESS || status == EFI_BUFFER_TOO_SMALL;
  // One notification per front-end build: an earlier one still armed is closed first, so the
  // defaults are applied once per save.
  CloseBeforeSaveEvent();
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnBeforeSave, nullptr, &gBeforeSaveEvent))) {
    gBeforeSaveEvent = nullptr;
    return;
  }
  // The event is signalled when the before-save protocol gets installed.
  if (EFI_ERROR(gBS->RegisterProtocolNotify(&gBeforeSaveEventGuid, gBeforeSaveEvent, &gBeforeSaveRegistration)))
    CloseBeforeSaveEvent();
}

static VOID WriteSetupByte(UINT32 Index, UINTN Offset, UINT8 Value) { WriteVariableBytes(Index, Offset, 1, &Value); }

// Disarms itself first, so it runs once per arming even when it returns early. Nothing is written
// unless both variables are found and long enough.
VOID ApplyCsmSetupDefaults() {
  CloseBeforeSaveEvent();
  BOARD_SERVICES_PROTOCOL *services = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gBoardServicesProtocolGuid, nullptr, (VOID **)&services)) || services == nullptr)
    return;
  UINT8 *setup = nullptr, *secureBoot = nullptr;
  UINTN setupSize = 0, secureBootSize = 0;
  UINT32 index = 0;
  if (EFI_ERROR(services->LookupSetupVariableData(BOARD_PLATFORM_SETUP_NAME, &gBoardPlatformSetupGuid,
                                                  (VOID **)&setup, &setupSize)) ||
      EFI_ERROR(services->LookupSetupVariableData(SECURE_BOOT_SETUP_NAME, &gSecureBootSetupGuid, (VOID **)&secureBoot,
                                                  &secureBootSize)) ||
      setup == nullptr || secureBoot == nullptr || secureBootSize == 0 ||
      setupSize < SETUP_CSM_DEPENDENTS_OFFSET + SETUP_CSM_DEPENDENTS_COUNT ||
      !FindVariableIndex(BOARD_PLATFORM_SETUP_NAME, &gBoardPlatformSetupGuid, &index))
    return;
  // The changes go into the working cache and are saved with it.
  UINT8 request = setup[SETUP_CSM_REQUEST_OFFSET];
  UINT8 secureBootOn = secureBoot[0] == 1;
  // A nonzero request becomes the state as it stands, and the dependent bytes are left alone.
  // Without one, Secure Boot decides and the dependents get their fixed values.
  if (request != 0) {
    WriteSetupByte(index, SETUP_CSM_STATE_OFFSET, request);
  } else {
    WriteSetupByte(index, SETUP_CSM_STATE_OFFSET, secureBootOn ? CSM_DISABLED : CSM_ENABLED);
    for (UINTN i = 0; i < SETUP_CSM_DEPENDENTS_COUNT; ++i)
      WriteSetupByte(index, SETUP_CSM_DEPENDENTS_OFFSET + i, kCsmDependents[i]);
    // Must come after the Secure Boot choice, which it overrides: with Secure Boot on, the state
    // goes to 2 and then to 1.
    if (gForceCsmEnable) WriteSetupByte(index, SETUP_CSM_STATE_OFFSET, CSM_ENABLED);
  }
  UINT8 state = CSM_ENABLED;
  ReadVariableBytes(index, SETUP_CSM_STATE_OFFSET, 1, &state, FALSE);
  // Only a switch from disabled to enabled deletes the two stored default orders. Entry state 2,
  // no request and Secure Boot off give state 1, so both go.
  if (gCsmStateAtEntry == CSM_DISABLED && state == CSM_ENABLED) {
    gRT->SetVariable((CHAR16 *)u"DefaultBootOrder", &gDefaultBootOrderGuid, 0, 0, nullptr);
    gRT->SetVariable((CHAR16 *)u"DefaultLegacyDevOrder", &gDefaultLegacyDevOrderGuid, 0, 0, nullptr);
  }
}

// Returns the statics to their initial values. It drops the event pointer without closing the
// event, unlike CloseBeforeSaveEvent.
VOID ResetCsmSetupState() {
  gCsmStateAtEntry = CSM_ENABLED;
  gForceCsmEnable = FALSE;
  gBeforeSaveEvent = nullptr;
  gBeforeSaveRegistration = nullptr;
}
