// POST console start-up: the protocol-arrival notifications of the consoles.
#pragma once

#include "platform/Uefi.h"

struct EFI_GRAPHICS_OUTPUT_PROTOCOL;

#define CONSOLE_BIT_GRAPHICS_OUTPUT 0x01u
#define CONSOLE_BIT_CONSOLE_CONTROL 0x02u
#define CONSOLE_BIT_TEXT_INPUT 0x04u
#define CONSOLE_BIT_TEXT_OUTPUT 0x08u
#define CONSOLE_BIT_POINTER 0x10u
#define CONSOLE_NOTIFY_RECORD_COUNT 5

typedef struct {
  EFI_HANDLE Handle;
  EFI_EVENT Event;
  UINT32 ArrivalBit;
  EFI_GUID *Protocol;
  UINT8 NeedsDevicePath;
  VOID *Registration;
  VOID *Interface;
  VOID **Target;
} CONSOLE_NOTIFY_RECORD;

// Null-terminated list of the five records, in bit order.
extern CONSOLE_NOTIFY_RECORD *gConsoleNotifyRecords[CONSOLE_NOTIFY_RECORD_COUNT + 1];
extern UINT32 gConsoleArrivalMask;
extern UINT8 gPostScreenReady;
extern UINT8 gQuietBoot;
extern VOID *gConsoleControl;
extern EFI_GRAPHICS_OUTPUT_PROTOCOL *gGraphicsOutput;
extern EFI_EVENT gGraphicsOutputArrivalEvent;

// Creates, registers and signals one notification per record, then one for Graphics Output
// with OnGraphicsOutputArrival; returns the status of that last registration.
EFI_STATUS RegisterConsoleNotifications();
// Closes every notification event created (rollback of a failed driver entry).
VOID CloseConsoleNotifications();
// Forgets the records' state without closing anything (a fresh load of the image).
VOID ResetConsoleNotifications();

VOID EFIAPI OnConsoleArrival(EFI_EVENT Event, VOID *Context);
VOID EFIAPI OnGraphicsOutputArrival(EFI_EVENT Event, VOID *Context);
VOID LocateGraphicsOutput();
// POST screen preparation: languages, quiet boot, text mode, the password hook, the logo or
// text POST screen and the poll timer. Run once per boot (gPostScreenReady).
VOID InitPostScreen();
// Key#### hot keys, and Graphics Output looked up again once it arrived.
VOID PreparePostHotKeys();
// Times InitPostScreen ran since the image was loaded (diagnostics).
extern UINT32 gPostScreenPreparations;

// Sets the console mode of gScreenColumns x gScreenRows; when the console has none, 80 x 24 on
// mode 0. The status of the last SetMode.
EFI_STATUS SelectTextMode();
// The text screen takes a smaller size; the rows written so far are repacked first.
VOID ShrinkTextScreen(UINT64 Columns, UINT64 Rows);
// Fills the whole graphics screen with black (nothing without Graphics Output).
VOID ClearGraphicsScreen();
// Byte 80 of the setup-password record (0 text POST screen, 1 logo, 2 logo fitted for the
// boot-logo table); FALSE (and 0) when the record cannot be read.
BOOLEAN ReadQuietBootMode(UINT8 *Mode);
#define QUIET_BOOT_FITTED_LOGO 2

// The POST poll timer: periodic every 0.5 s at TPL_CALLBACK, running CheckPostKeyHook; created
// once and signalled at once. RunPostFlow closes it.
#define POST_POLL_PERIOD 5000000ull   // 100-ns units
extern EFI_EVENT gPostPollTimer;
EFI_STATUS StartPostPeriodicTimer();
VOID ClosePostPollTimer();
