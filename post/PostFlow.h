// State of the POST flow shared with the engine and the front end.
#pragma once

#include "platform/Protocol/PostServices.h"

#define POST_STATUS_RUNNING POST_STATUS_INITIALISED

extern UINT64 gPostStatus;
extern UINT64 gPostFlowDepth;   // RunPostFlow calls in progress

// The request state: written by the POST hot keys, the setup-password prompt, the boot-flow
// handlers and the front end; read by the POST flow.
extern UINT32 gBootFlow;        // pending boot flow (0: normal), mirrored into "BootFlow"
extern UINT8 gSetupRequested;   // setup entry was asked for
extern UINT8 gStayInSetup;      // the boot-flow row forbids booting
extern UINT8 gInSetup;          // 1 while the setup front end runs (engine/FormBrowser.cpp)
extern UINT32 gAccessLevel;     // granted by the password prompt: 0 not asked, 1 user, 2 administrator
// Boot#### number chosen by a Key#### hot key (all ones: none), booted by flow 0x0A.
extern UINT64 gSavedBootOptionNumber;
// Handler that a registered hot-key checker gave for boot-flow row 0x1005 (null: none).
extern VOID *gRegisteredHotKeyHandler;

#define BOOT_FLOW_NONE 0x0000u
#define BOOT_FLOW_SETUP_AT_BOOT_PAGE 0x0004u   // OsIndications: boot to the firmware UI
#define BOOT_FLOW_BOOT_MENU 0x0006u
#define BOOT_FLOW_BOOT_SAVED_OPTION 0x000Au
#define BOOT_FLOW_REGISTERED_HOT_KEY 0x1005u

#define ACCESS_LEVEL_NOT_ASKED 0
#ifndef ACCESS_LEVEL_USER
#define ACCESS_LEVEL_USER 1
#endif
#ifndef ACCESS_LEVEL_ADMIN
#define ACCESS_LEVEL_ADMIN 2
#endif

// "BootFlow" {EF152FB4-7B2F-427D-BDB4-7E0A05826E64}: u32, boot-service access only.
inline EFI_GUID gBootFlowVariableGuid = {0xef152fb4, 0x7b2f, 0x427d, {0xbd, 0xb4, 0x7e, 0x0a, 0x05, 0x82, 0x6e, 0x64}};
