// POST console start-up: the console protocol-arrival notifications and the POST screen
// preparation once graphics output, console control, text input and text output are present.
#include "post/ConsoleStartup.h"

#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "engine/SetupPassword.h"
#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/PointerDevice.h"
#include "post/HotKeyOptions.h"
#include "post/Languages.h"
#include "post/PostFlow.h"
#include "post/PostServices.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"
#include "textui/UiObject.h"

UINT32 gConsoleArrivalMask;
UINT8 gPostScreenReady;
UINT8 gQuietBoot;
VOID *gConsoleControl;
EFI_GRAPHICS_OUTPUT_PROTOCOL *gGraphicsOutput;
EFI_EVENT gGraphicsOutputArrivalEvent;
static VOID *gGraphicsOutputRegistration;
UINT32 gPostScreenPreparations;
EFI_EVENT gPostPollTimer;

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

// --- POST screen ----------------------------------------------------------------------------

VOID ClearGraphicsScreen() {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gGraphicsOutput;
  if (gop == nullptr || gop->Mode == nullptr || gop->Mode->Info == nullptr) return;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL black = {0, 0, 0, 0};
  gop->Blt(gop, &black, EfiBltVideoFill, 0, 0, 0, 0, gop->Mode->Info->HorizontalResolution,
           gop->Mode->Info->VerticalResolution, 0);
}

VOID ShrinkTextScreen(UINT64 Columns, UINT64 Rows) {
  if (Columns < gScreenColumns) ResizeScreenBuffer(Columns);
  gScreenColumns = Columns;
  gScreenRows = Rows;
}

EFI_STATUS SelectTextMode() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  if (out == nullptr) return EFI_NOT_READY;
  out->Reset(out, FALSE);
  const UINTN maxMode = out->Mode != nullptr && out->Mode->MaxMode > 0 ? (UINTN)out->Mode->MaxMode : 0;
  UINTN mode = 0;
  for (; mode < maxMode; ++mode) {
    UINTN columns = 0, rows = 0;
    if (!EFI_ERROR(out->QueryMode(out, mode, &columns, &rows)) && columns == gScreenColumns && rows == gScreenRows)
      break;
  }
  // No match: the mode one past the last, which the console refuses.
  EFI_STATUS status = out->SetMode(out, mode);
  if (EFI_ERROR(status)) {
    ShrinkTextScreen(80, 24);
    status = out->SetMode(out, 0);
  }
  return status;
}

// The text screen follows the console's current mode: a smaller console shrinks it, a larger
// one (outside quiet boot) is switched to the text screen's size.
static VOID FitTextScreenToConsole() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  UINTN columns = 0, rows = 0;
  if (out->Mode == nullptr || EFI_ERROR(out->QueryMode(out, (UINTN)out->Mode->Mode, &columns, &rows))) {
    ShrinkTextScreen(80, 24);
    return;
  }
  if (columns < gScreenColumns && rows < gScreenRows)
    ShrinkTextScreen(columns, rows);
  else if (columns > gScreenColumns && rows > gScreenRows && !gQuietBoot)
    SelectTextMode();
}

BOOLEAN ReadQuietBootMode(UINT8 *Mode) {
  VOID *record = nullptr;
  UINTN size = 0;
  UINT8 *copy = (UINT8 *)ReadPasswordRecord(&record, nullptr, &size);
  const BOOLEAN read = copy != nullptr && size > offsetof(SETUP_PASSWORD_RECORD, QuietBoot);
  *Mode = read ? copy[offsetof(SETUP_PASSWORD_RECORD, QuietBoot)] : 0;
  if (copy != nullptr) FreePool(copy);
  return read;
}

static UINT8 ReadQuietBootByte() {
  UINT8 quiet = 0;
  ReadQuietBootMode(&quiet);
  return quiet;
}

EFI_STATUS StartPostPeriodicTimer() {
  if (gPostPollTimer != nullptr) return EFI_SUCCESS;
  EFI_STATUS status =
      StartTimerEvent(&gPostPollTimer, CheckPostKeyHook, nullptr, TimerPeriodic, POST_POLL_PERIOD, TPL_CALLBACK);
  if (EFI_ERROR(status)) return status;
  // The first poll does not wait half a second.
  gBS->SignalEvent(gPostPollTimer);
  return EFI_SUCCESS;
}

VOID ClosePostPollTimer() { CloseTimerEvent(&gPostPollTimer); }

VOID InitPostScreen() {
  ++gPostScreenPreparations;
  gConsoleControl = gConsoleControlRecord.Interface;
  InitPlatformLanguages();
  gQuietBoot = ReadQuietBootByte();
  if (gST->ConOut != nullptr) FitTextScreenToConsole();

  // The board's handlers ask for the setup password and start the drive-password handling.
  CheckPostPasswordHook();

  const BOOLEAN haveGraphics = (gConsoleArrivalMask & CONSOLE_BIT_GRAPHICS_OUTPUT) != 0;
  if (haveGraphics && gQuietBoot) {
    gPostStatus = POST_STATUS_LOGO_SCREEN;
    EFI_CONSOLE_CONTROL_PROTOCOL *control = (EFI_CONSOLE_CONTROL_PROTOCOL *)gConsoleControl;
    if (control != nullptr && control->SetMode != nullptr) control->SetMode(control, EfiConsoleControlScreenGraphics);
    DrawPostLogoHook();
    // A bar started before the screen was ready shows now.
    PROGRESS_BAR_RECORD *bar = ProgressBarRecord();
    if (bar != nullptr) {
      bar->Drawable = 1;
      if (bar->Active) StepProgressBar();
    }
  }
  if (gST->ConOut != nullptr) {
    if (!gQuietBoot || !haveGraphics) {
      ClearGraphicsScreen();
      InvalidateBootGraphicsTable();
      DrawFirmwareLogo();
    }
    AfterPostLogoHook();
  }
  StartPostPeriodicTimer();
}

VOID PreparePostHotKeys() {
  LoadHotKeyVariables();
  if (gConsoleArrivalMask & CONSOLE_BIT_GRAPHICS_OUTPUT) LocateGraphicsOutput();
}

// --- Arrivals -------------------------------------------------------------------------------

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
  // Text input counts once the system table has it. The system table's console-in handle is
  // left as the firmware set it: the key readers look for their protocol there.
  if (record->ArrivalBit == CONSOLE_BIT_TEXT_INPUT && gST->ConIn == nullptr) return;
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
  ClosePostPollTimer();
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
  gPostScreenPreparations = 0;
  gPostPollTimer = nullptr;
  ResetPlatformLanguages();
  ResetPostServicesState();
  ResetPostImagesState();
  ResetBootLogoState();
}
