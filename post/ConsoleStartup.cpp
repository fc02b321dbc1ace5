#include "post/ConsoleStartup.h"

#include "engine/Globals.h"
#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/PointerDevice.h"
#include "post/PostFlow.h"

UINT32 gConsoleArrivalMask;
UINT8 gPostScreenReady;
UINT8 gQuietBoot;
VOID *gConsoleControl;
EFI_GRAPHICS_OUTPUT_PROTOCOL *gGraphicsOutput;
EFI_EVENT gGraphicsOutputArrivalEvent;
static VOID *gGraphicsOutputRegistration;

static CONSOLE_NOTIFY_RECORD gGraphicsOutputRecord = {nullptr, nullptr, CONSOLE_BIT_GRAPHICS_OUTPUT,
                                                      &gEfiGraphicsOutputProtocolGuid, 1, nullptr, nullptr,
                                                      (VOID **)&gGraphicsOutput};
static CONSOLE_NOTIFY_RECORD gConsoleControlRecord = {nullptr, nullptr, CONSOLE_BIT_CONSOLE_CONTROL,
                                                      &gEfiConsoleControlProtocolGuid, 0, nullptr, nullptr, nullptr};
static CONSOLE_NOTIFY_RECORD gTextInputRecord = {nullptr, nullptr, CONSOLE_BIT_TEXT_INPUT,
                                                 &gEfiSimpleTextInProtocolGuid, 0, nullptr, nullptr, nullptr};
static CONSOLE_NOTIFY_RECORD gTextOutputRecord = {nullptr, nullptr, CONSOLE_BIT_TEXT_OUTPUT,
                                                  &gEfiSimpleTextOutProtocolGuid, 0, nullptr, nullptr, nullptr};
static CONSOLE_NOTIFY_RECORD gPointerRecord = {nullptr, nullptr, CONSOLE_BIT_POINTER,
                                               &gPointerDeviceProtocolGuid, 0, nullptr, nullptr, nullptr};

CONSOLE_NOTIFY_RECORD *gConsoleNotifyRecords[CONSOLE_NOTIFY_RECORD_COUNT + 1] = {
    &gGraphicsOutputRecord, &gConsoleControlRecord, &gTextInputRecord, &gTextOutputRecord, &gPointerRecord, nullptr};

// Filled in by the POST screen work.
VOID InitPostScreen() { gConsoleControl = gConsoleControlRecord.Interface; }
// Filled in by the boot-option work (Key#### hot keys).
VOID PreparePostHotKeys() {
  if (gConsoleArrivalMask & CONSOLE_BIT_GRAPHICS_OUTPUT) LocateGraphicsOutput();
}

// The next handle registered for the record's notification, or null. The first signal comes
// before any registration has fired, and a register-notify search reports only handles
// installed after the registration: that signal looks for handles already present instead.
static EFI_HANDLE NextNotifiedHandle(CONSOLE_NOTIFY_RECORD *Record, BOOLEAN AlreadyPresent, UINTN Skip) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  EFI_STATUS status = AlreadyPresent
                          ? gBS->LocateHandleBuffer(ByProtocol, Record->Protocol, nullptr, &count, &handles)
                          : gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, Record->Registration, &count, &handles);
  if (EFI_ERROR(status)) return nullptr;
  EFI_HANDLE handle = Skip < count ? handles[Skip] : nullptr;
  FreePool(handles);
  return handle;
}

VOID EFIAPI OnConsoleArrival(EFI_EVENT Event, VOID *Context) {
  CONSOLE_NOTIFY_RECORD *record = (CONSOLE_NOTIFY_RECORD *)Context;
  if (record == nullptr || gPostStatus >= POST_STATUS_ENTERING_SETUP) return;
  const BOOLEAN alreadyPresent = record->Handle == nullptr && !(gConsoleArrivalMask & record->ArrivalBit);
  EFI_HANDLE handle;
  for (UINTN skip = 0;; ++skip) {
    // A register-notify search hands out each new handle once: take the next one each time.
    handle = NextNotifiedHandle(record, alreadyPresent, alreadyPresent ? skip : 0);
    if (handle == nullptr && alreadyPresent && skip == 0) handle = NextNotifiedHandle(record, FALSE, 0);
    if (handle == nullptr) return;
    if (!record->NeedsDevicePath) break;
    VOID *devicePath = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(handle, &gEfiDevicePathProtocolGuid, &devicePath))) break;
  }
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, record->Protocol, &interface))) return;
  record->Handle = handle;
  record->Interface = interface;
  if (record->Target != nullptr) *record->Target = interface;

  if (gConsoleArrivalMask & record->ArrivalBit) return;
  if (record->ArrivalBit == CONSOLE_BIT_TEXT_INPUT) {
    if (gST->ConIn == nullptr) return;
    gST->ConsoleInHandle = gST->ConsoleOutHandle;
  }
  gConsoleArrivalMask |= record->ArrivalBit;

  const UINT32 needed = CONSOLE_BIT_GRAPHICS_OUTPUT | CONSOLE_BIT_CONSOLE_CONTROL | CONSOLE_BIT_TEXT_INPUT |
                        CONSOLE_BIT_TEXT_OUTPUT;
  if ((gConsoleArrivalMask & needed) == needed && gST->ConIn != nullptr && !gPostScreenReady) {
    InitPostScreen();
    PreparePostHotKeys();
    gPostScreenReady = 1;
  }
}

VOID LocateGraphicsOutput() {
  gGraphicsOutput = nullptr;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid, nullptr, &count, &handles)))
    return;
  BOOLEAN withPath = FALSE;
  for (UINTN i = 0; i < count && !withPath; ++i) {
    VOID *devicePath = nullptr;
    withPath = !EFI_ERROR(gBS->HandleProtocol(handles[i], &gEfiDevicePathProtocolGuid, &devicePath));
  }
  FreePool(handles);
  if (withPath && EFI_ERROR(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, (VOID **)&gGraphicsOutput)))
    gGraphicsOutput = nullptr;
}

VOID EFIAPI OnGraphicsOutputArrival(EFI_EVENT Event, VOID *Context) { LocateGraphicsOutput(); }

EFI_STATUS RegisterConsoleNotifications() {
  for (UINTN i = 0; gConsoleNotifyRecords[i] != nullptr; ++i) {
    CONSOLE_NOTIFY_RECORD *record = gConsoleNotifyRecords[i];
    if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnConsoleArrival, record, &record->Event))) {
      record->Event = nullptr;
      continue;
    }
    gBS->RegisterProtocolNotify(record->Protocol, record->Event, &record->Registration);
    gBS->SignalEvent(record->Event);
  }
  EFI_STATUS status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnGraphicsOutputArrival, nullptr,
                                       &gGraphicsOutputArrivalEvent);
  if (EFI_ERROR(status)) {
    gGraphicsOutputArrivalEvent = nullptr;
    return status;
  }
  status = gBS->RegisterProtocolNotify(&gEfiGraphicsOutputProtocolGuid, gGraphicsOutputArrivalEvent,
                                       &gGraphicsOutputRegistration);
  gBS->SignalEvent(gGraphicsOutputArrivalEvent);
  return status;
}

VOID CloseConsoleNotifications() {
  for (UINTN i = 0; gConsoleNotifyRecords[i] != nullptr; ++i) {
    CONSOLE_NOTIFY_RECORD *record = gConsoleNotifyRecords[i];
    if (record->Event != nullptr) gBS->CloseEvent(record->Event);
    record->Event = nullptr;
    record->Registration = nullptr;
  }
  if (gGraphicsOutputArrivalEvent != nullptr) gBS->CloseEvent(gGraphicsOutputArrivalEvent);
  gGraphicsOutputArrivalEvent = nullptr;
  gGraphicsOutputRegistration = nullptr;
}

VOID ResetConsoleNotifications() {
  for (UINTN i = 0; gConsoleNotifyRecords[i] != nullptr; ++i) {
    CONSOLE_NOTIFY_RECORD *record = gConsoleNotifyRecords[i];
    record->Handle = nullptr;
    record->Event = nullptr;
    record->Registration = nullptr;
    record->Interface = nullptr;
  }
  gGraphicsOutputArrivalEvent = nullptr;
  gGraphicsOutputRegistration = nullptr;
  gConsoleArrivalMask = 0;
  gPostScreenReady = 0;
  gQuietBoot = 0;
  gConsoleControl = nullptr;
  gGraphicsOutput = nullptr;
}
