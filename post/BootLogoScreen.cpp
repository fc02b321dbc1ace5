// The logo screen of quiet boot (the handlers of HOOK_DRAW_POST_LOGO) and the text POST screen
// with its logo.
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "platform/Library/BaseMemory.h"
#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/OemBadging.h"
#include "platform/Protocol/SimpleText.h"
#include "post/BoardHooks.h"
#include "post/BootLogo.h"
#include "post/ConsoleStartup.h"
#include "post/PostFlow.h"
#include "post/PostFlowRun.h"
#include "post/PostImages.h"
#include "post/PostServices.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"

namespace {

// A badge provider is asked for at most this many images.
constexpr UINT32 kMaxBadgeInstances = 16;
constexpr UINTN kPromptBlankCount = 50;

EFI_EVENT gTextOutputWatch;
VOID *gTextOutputRegistration;
BOOLEAN gTextOutputReadySignalled;

BOOLEAN HighResolutionScreen() {
  UINT64 width = 0, height = 0;
  return !EFI_ERROR(GetGraphicsResolution(&width, &height)) &&
         (width >= HIGH_RESOLUTION_WIDTH || height >= HIGH_RESOLUTION_HEIGHT);
}

VOID RememberScreenSize() {
  UINT64 width = 0, height = 0;
  if (EFI_ERROR(GetGraphicsResolution(&width, &height))) return;
  gLastScreenWidth = width;
  gLastScreenHeight = height;
}

// FALSE only when "SIBoardItemControl" reads and its byte 7 asks to hide the setup prompt.
BOOLEAN SetupPromptKept() {
  UINT8 control[BOARD_ITEM_CONTROL_SIZE];
  UINTN size = sizeof control;
  UINT32 attributes = 0;
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"SIBoardItemControl", &gBoardItemControlVariableGuid, &attributes, &size,
                                 control)) ||
      size <= BOARD_ITEM_CONTROL_KEEP_PROMPT)
    return TRUE;
  return control[BOARD_ITEM_CONTROL_KEEP_PROMPT] != 0;
}

VOID ShowSetupPromptLine(CONST CHAR16 *Text) {
  ShowQuietBootText((CHAR16 *)Text, 0, SETUP_PROMPT_MARGIN_Y, POST_PLACE_CENTER_BOTTOM, SETUP_PROMPT_COLOUR, 0);
}

// The prompt image at the bottom centre, at its own size.
VOID DrawPromptImage(CONST VOID *Image, UINTN Size) {
  gPostFitSwitch = 0;
  gPostDrawCounter = 1;
  UINT64 width = 0, height = 0;
  DrawPostImage(Image, Size, POST_PLACE_CENTER_BOTTOM, 0, 0, TRUE, &width, &height);
  gPostDrawCounter = 0;
}

// The OEM badges of every provider, in handle order.
VOID DrawBadges(BOOLEAN *Failed, BOOLEAN *FirstImage) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiOemBadgingProtocolGuid, nullptr, &count, &handles))) return;
  for (UINTN i = 0; i < count; ++i) {
    EFI_OEM_BADGING_PROTOCOL *badging = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &gEfiOemBadgingProtocolGuid, (VOID **)&badging)) ||
        badging == nullptr || badging->GetImage == nullptr)
      continue;
    UINT32 instance = 0;
    for (UINT32 n = 0; n < kMaxBadgeInstances; ++n) {
      EFI_BADGING_FORMAT format = EfiBadgingFormatUnknown;
      EFI_BADGING_DISPLAY_ATTRIBUTE attribute = EfiBadgingDisplayAttributeCustomized;
      UINT8 *data = nullptr;
      UINTN size = 0, x = 0, y = 0;
      const UINT32 asked = instance;
      if (EFI_ERROR(badging->GetImage(badging, &instance, &format, &data, &size, &attribute, &x, &y))) break;
      // A provider that leaves the counter alone still gets asked for the next image.
      if (instance == asked) ++instance;
      if (gPostDrawCounter == 0) gPostDrawCounter = 1;
      UINT64 width = 0, height = 0;
      if (EFI_ERROR(DrawPostImage(data, size, (UINT32)attribute, x, y, *FirstImage, &width, &height))) *Failed = TRUE;
      *FirstImage = FALSE;
      if (data != nullptr) FreePool(data);
    }
  }
  FreePool(handles);
}

VOID EFIAPI IgnoreSignal(EFI_EVENT Event, VOID *Context) {}

VOID SignalTextOutputReadyGroup() {
  EFI_EVENT event = nullptr;
  if (EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreSignal, nullptr,
                                   &gTextOutputReadyEventGroupGuid, &event)))
    return;
  gBS->SignalEvent(event);
  gBS->CloseEvent(event);
}

VOID EFIAPI OnTextOutputArrival(EFI_EVENT Event, VOID *Context) {
  if (gTextOutputReadySignalled || gST->ConOut == nullptr) return;
  gTextOutputReadySignalled = TRUE;
  SignalTextOutputReadyGroup();
}

}  // namespace

EFI_STATUS ReadBoardImageFile(CONST EFI_GUID *FileGuid, VOID **Data, UINTN *Size) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &count, &handles)))
    return EFI_NOT_FOUND;
  return ReadFvRawSection(FileGuid, Data, Size, count, handles);
}

VOID ResetBootLogoState() {
  gBootGraphicsTable = nullptr;
  gBootGraphicsTableKey = 0;
  gTextOutputWatch = nullptr;
  gTextOutputRegistration = nullptr;
  gTextOutputReadySignalled = FALSE;
}

VOID DrawPostLogoScreen() {
  BOOLEAN failed = FALSE, firstImage = TRUE;
  VOID *logo = nullptr;
  UINTN logoSize = 0;
  UINT32 placement = POST_PLACE_CENTER;
  if (EFI_ERROR(ReadBoardImageFile(&gQuietBootLogoFileGuid, &logo, &logoSize))) {
    logo = nullptr;
  } else {
    // The fitted logo of the boot-logo table sits at 38.2 % of the height; the plain one keeps
    // its size.
    UINT8 quietBoot = 0;
    if (ReadQuietBootMode(&quietBoot) && quietBoot == QUIET_BOOT_FITTED_LOGO) {
      gPostFitSwitch = 1;
      SelectPostGraphicsMode();
      placement = POST_PLACE_CENTER_TOP;
    } else {
      gPostFitSwitch = 0;
    }
  }
  // The logo screen starts black, whatever the text console left on it.
  ClearGraphicsScreen();
  if (logo != nullptr) {
    gPostDrawCounter = 1;
    UINT64 width = 0, height = 0;
    if (EFI_ERROR(DrawPostImage(logo, logoSize, placement, 0, 0, TRUE, &width, &height))) failed = TRUE;
    firstImage = FALSE;
    FreePool(logo);
  }
  DrawBadges(&failed, &firstImage);
  gPostDrawCounter = 0;
  if (!failed) {
    VOID *bmp = CaptureScreenToBmp();
    // Only the fitted logo is published; otherwise the capture is not needed.
    if (bmp != nullptr && (gPostFitSwitch != 1 || EFI_ERROR(InstallBootGraphicsTable(bmp, (UINT32)gPostDrawnRegion.Left,
                                                                                     (UINT32)gPostDrawnRegion.Top))))
      FreePool(bmp);
    if (!HighResolutionScreen()) ShowSetupPromptLine(SETUP_PROMPT_TEXT);
  }
  RememberScreenSize();
}

VOID ClearBoardImageArea() {
  if (SetupPromptKept() || HighResolutionScreen()) return;
  CHAR16 blanks[kPromptBlankCount + 1];
  for (UINTN i = 0; i < kPromptBlankCount; ++i) blanks[i] = u' ';
  blanks[kPromptBlankCount] = 0;
  ShowSetupPromptLine(blanks);
}

VOID DrawHighResolutionLogo() {
  if (!HighResolutionScreen()) return;
  VOID *image = nullptr;
  UINTN size = 0;
  if (EFI_ERROR(ReadBoardImageFile(&gPromptImageFileGuid, &image, &size))) return;
  DrawPromptImage(image, size);
  FreePool(image);
}

VOID DrawBoardImage() {
  if (!HighResolutionScreen() || SetupPromptKept()) return;
  VOID *image = nullptr;
  UINTN size = 0;
  if (EFI_ERROR(ReadBoardImageFile(&gPromptImageFileGuid, &image, &size))) return;
  // The same picture with its pixels zeroed covers the prompt image in black.
  UINT8 *bytes = (UINT8 *)image;
  if (size >= BMP_HEADERS_SIZE && bytes[0] == 'B' && bytes[1] == 'M') {
    const UINT32 offset = (UINT32)bytes[10] | (UINT32)bytes[11] << 8 | (UINT32)bytes[12] << 16 | (UINT32)bytes[13] << 24;
    if (offset < size) ZeroMem(bytes + offset, size - offset);
    DrawPromptImage(image, size);
  }
  FreePool(image);
}

VOID SignalTextOutputReadyHook() {
  if (gST->ConOut != nullptr) {
    SignalTextOutputReadyGroup();
    return;
  }
  // No console yet: the group is signalled once one arrives.
  if (gTextOutputWatch != nullptr) return;
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTextOutputArrival, nullptr, &gTextOutputWatch))) {
    gTextOutputWatch = nullptr;
    return;
  }
  gBS->RegisterProtocolNotify(&gEfiSimpleTextOutProtocolGuid, gTextOutputWatch, &gTextOutputRegistration);
}

VOID DrawFirmwareLogo() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  if (out == nullptr) return;
  // Setup and the boot keep their status; only the POST phases before POST ran become the text
  // POST screen.
  if (gPostStatus < POST_STATUS_INITIALISED) gPostStatus = POST_STATUS_TEXT_SCREEN;
  EFI_CONSOLE_CONTROL_PROTOCOL *control = (EFI_CONSOLE_CONTROL_PROTOCOL *)gConsoleControl;
  if (control != nullptr && control->SetMode != nullptr) control->SetMode(control, EfiConsoleControlScreenText);
  UINTN columns = 0, rows = 0;
  if (out->Mode == nullptr || EFI_ERROR(out->QueryMode(out, (UINTN)out->Mode->Mode, &columns, &rows))) {
    columns = 80;
    rows = 24;
  } else if (columns > gScreenColumns && rows > gScreenRows && !EFI_ERROR(SelectTextMode())) {
    columns = gScreenColumns;
    rows = gScreenRows;
  }
  out->EnableCursor(out, FALSE);
  out->SetAttribute(out, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  out->ClearScreen(out);
  if (gPostStatus > POST_STATUS_SETUP_RUNNING) {
    InvalidateBootGraphicsTable();
    return;
  }
  UINT64 coveredRows = 0, screenW = 0, screenH = 0;
  if (!EFI_ERROR(GetGraphicsResolution(&screenW, &screenH))) {
    // The text area is centred on the graphics screen in cells of 8 x 19 pixels; the logo sits
    // at its top left.
    const INT64 left = ((INT64)screenW - (INT64)columns * TEXT_CELL_WIDTH) / 2;
    const INT64 top = ((INT64)screenH - (INT64)rows * TEXT_CELL_HEIGHT) / 2;
    VOID *logo = nullptr;
    UINTN size = 0;
    if (!EFI_ERROR(ReadBoardImageFile(&gTextScreenLogoFileGuid, &logo, &size))) {
      UINT64 width = 0, height = 0;
      DrawPostImage(logo, size, POST_PLACE_LEFT_TOP, left > 0 ? (UINT64)left : 0, top > 0 ? (UINT64)top : 0, FALSE,
                    &width, &height);
      FreePool(logo);
      InvalidateBootGraphicsTable();
      coveredRows = (height + TEXT_CELL_HEIGHT - 1) / TEXT_CELL_HEIGHT;
    }
  }
  // The console was cleared before the logo; clearing it again would erase the logo. The next
  // flush brings the POST text to the cleared console.
  out->EnableCursor(out, FALSE);
  ShadowClearedConsole();
  SetPostTextTop(coveredRows);
  AfterLogoDrawHook();
}
