// The Form Browser 2 protocol that the engine installs (UEFI 2.x, "Form Browser2 Protocol"),
// the setup entry behind both roads into setup, and the action requests of drivers' callbacks.
#pragma once

#include "engine/FormSetNotifications.h"  // the queue that a session drains and purges
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/FormBrowser2.h"
#include "platform/Uefi.h"

extern UINT8 gInSetup;   // 1 while RunSetupFrontEnd runs

// Named event signalled (twice) by PrepareSetupEntry.
inline EFI_GUID gBeforeSetupEventGuid = {0x71202EEE, 0x5F53, 0x40D9, {0xAB, 0x3D, 0x9E, 0x0C, 0x26, 0xD9, 0x66, 0x57}};

// ---- Protocol ----
// Shows setup for the handles that export forms. Refuses (EFI_UNSUPPORTED, with a message box)
// while setup runs; FormId and ScreenDimensions are not read and ActionRequest is never
// written. The caller's task priority is restored before it returns.
EFI_STATUS EFIAPI SendForm(CONST EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);
// Hands a driver the cached value of a buffer store ("OFFSET=0&WIDTH=...&VALUE=...", no routing
// header) or takes its submitted blocks into the working cache. Admitted only while a driver
// call of the engine runs (gInDriverCall or gInCallback).
EFI_STATUS EFIAPI BrowserCallback(CONST EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, CONST EFI_GUID *VariableGuid,
                                  CONST CHAR16 *VariableName);
extern EFI_FORM_BROWSER2_PROTOCOL gFormBrowser2;

// The variable BrowserCallback works on: by GUID and name among the buffer stores (the store of
// the current callback's HII handle wins, else the last one), or without a GUID the current
// callback context's variable. EFI_NOT_FOUND when none.
EFI_STATUS FindBrowserCallbackVariable(CONST EFI_GUID *VariableGuid, CONST CHAR16 *VariableName, UINT32 *Index);
// BlockToConfig over Value (Size bytes) for Header + "&OFFSET=0&WIDTH=<Size>"; *Results is the
// whole answer (pool, caller frees). EFI_UNSUPPORTED for a name/value store.
EFI_STATUS BuildBrowserCallbackResults(VARIABLE_INFO *Variable, CONST UINT8 *Value, UINTN Size, CONST CHAR16 *Header,
                                       CHAR16 **Results);
// Applies every "OFFSET=&WIDTH=&VALUE=" block of Configuration over Value (Size bytes). A
// configuration without OFFSET puts its VALUE at offset 0. Bytes a short VALUE does not cover
// keep their value; a block past Size gives EFI_INVALID_PARAMETER and nothing is changed.
EFI_STATUS ApplyBrowserCallbackResults(UINT8 *Value, UINTN Size, CONST CHAR16 *Configuration);

// ---- Setup entry ----
// Runs the graphical setup and returns its status.
EFI_STATUS RunSetupFrontEnd();
// Once per boot: the before-setup event, HOOK_BEFORE_SETUP, the setup screen mode, the event
// again and the "setup entered" progress code.
VOID PrepareSetupEntry();
extern BOOLEAN gSetupEntryPrepared;
// Engine data for the POST boot phase: parse, form-open callbacks, defaults, the working cache
// with the optimized defaults, retrieve callbacks, and a short password record stored at 81
// bytes.
EFI_STATUS InitializeEngineData();

// ---- Action requests ----
// Carries out a driver callback's EFI_BROWSER_ACTION_REQUEST; always answers 0.
EFI_STATUS ProcessActionRequest(EFI_BROWSER_ACTION_REQUEST Request);
