// The board's handlers of the extension hooks, and the defaults that the engine's call sites
// name, as far as they live in the POST and boot-manager code. The table itself is in
// post/BoardHookTable.cpp. Handlers whose work has not landed yet have least bodies in
// post/BoardHandlerSeams.cpp: they keep the POST side quiet (nothing drawn, no password asked,
// no key taken).
#pragma once

#include "engine/Hooks.h"
#include "platform/Uefi.h"
#include "post/HotKeys.h"

// POST logo screen and images.
VOID DrawPostLogoScreen();
VOID ClearBoardImageArea();
VOID DrawHighResolutionLogo();
VOID SignalTextOutputReadyHook();
VOID DrawBoardImage();
VOID SelectPostGraphicsMode();

// Passwords and drive passwords. The byte handlers answer non-zero when the check asks for it.
UINT8 CheckPasswordAtPost();
UINT8 CheckUserPasswordHook();
UINT8 WatchDriveSecurityProtocol();
VOID CheckPasswordBeforeSetup();
VOID SendDriveFeatureBeforeReset();

// Boot options, boot menu and launch.
VOID RenameDriveBootOptions();
VOID ShowBbsMenu();
VOID ShowBootMenuAtPost();
VOID BootSelectedThenRest();

// Key and pointer mapping, colours and the POST hot keys (TranslateKeyToAction,
// TranslateMouseToAction, GetColorScheme, PollPostHotKeys) are declared in post/HotKeys.h.
VOID CancelPostTimer();

// Board services and board state protocols.
VOID InstallBoardStateProtocol();
VOID InstallBoardServicesProtocol();

// Board hooks. The hooks pass no status on, so the handlers that call other drivers' protocols
// keep their statuses to themselves.
VOID PerformPendingReset();
VOID CallPlatformBootHelper();
VOID CallPlatformInitProtocol(UINT64 Event, UINT64 Context);
VOID ClearRegionBeforeLegacyBoot();
VOID DeleteLastBootVariable();
VOID RetryLegacyBootCurrent();
VOID ReportAcpiRegions();
VOID CallPlatformHookBeforeBoot();
VOID LaunchWindowsBootManager();
VOID CallPlatformHookAfterBoot();
VOID IncrementSetupUpdateCount();
VOID CheckSecureBootKeys();
VOID ApplyTpmSetupValues();
VOID MarkBbsPopupCalled();
VOID ClearCmosFlagBit();
VOID HideFormItemsByGuid();
VOID LoadCpuGatedVariableA();
VOID LoadCpuGatedVariableB();
VOID InitCsmSetupState();

// HOOK_CHECK_POST_KEY's handler and default: PollPostHotKeys on (event, context).
VOID PollPostHotKeysHandler(UINT64 Event, UINT64 Context);
