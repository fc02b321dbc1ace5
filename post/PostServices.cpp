// POST_SERVICES_PROTOCOL and LOGO_INVALIDATE_PROTOCOL. The boxes, the POST menu and the progress
// bar go to the alternative POST front end when another driver installed one, else to the text
// popups and the POST screen's own drawing.
#include "post/PostServices.h"

#include <string.h>

#include "engine/HiiStrings.h"
#include "engine/ModuleEntry.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/HiiFont.h"
#include "post/BootOptions.h"
#include "post/ConsoleStartup.h"
#include "post/Languages.h"
#include "post/PostFlow.h"
#include "textui/PostTextPopups.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"

// --- Helpers --------------------------------------------------------------------------------

static BOOLEAN HasTextOutput() { return gST != nullptr && gST->ConOut != nullptr; }

// Gives FALSE for a missing protocol, mode or info pointer, and also when either dimension is 0.
// The outputs are left unwritten when a pointer is missing, so callers start them at 0.
static BOOLEAN ScreenResolution(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop, UINT32 *Width, UINT32 *Height) {
  if (Gop == nullptr || Gop->Mode == nullptr || Gop->Mode->Info == nullptr) return FALSE;
  *Width = Gop->Mode->Info->HorizontalResolution;
  *Height = Gop->Mode->Info->VerticalResolution;
  return *Width != 0 && *Height != 0;
}

// --- Alternative front end ------------------------------------------------------------------

ALT_FRONT_END_PROTOCOL *gAltFrontEnd;
// Only the alternative front end reads or writes this cell.
static UINT32 gAltFrontEndCell;

// Dropping the pointer makes the next ConnectAltFrontEnd locate the protocol afresh instead of
// calling through one kept from before.
VOID ResetPostServicesState() {
  gAltFrontEnd = nullptr;
  gAltFrontEndCell = 0;
}

// Only the lookup is cached. The data hand-over and Initialize below run on every call, even when
// the front end was found earlier, and AltSlot calls this for each box, menu or progress bar
// request.
EFI_STATUS ConnectAltFrontEnd() {
  if (gAltFrontEnd == nullptr) {
    VOID *interface = nullptr;
    EFI_STATUS status = gBS->LocateProtocol(&gAltFrontEndProtocolGuid, nullptr, &interface);
    // A successful locate that yields a null interface counts as absent and is reported as
    // EFI_NOT_FOUND, so success is never returned without a usable pointer.
    if (EFI_ERROR(status) || interface == nullptr) {
      gAltFrontEnd = nullptr;
      return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
    }
    gAltFrontEnd = (ALT_FRONT_END_PROTOCOL *)interface;
  }
  // The front end is handed the addresses of the engine's own cells and may write through them.
  ALT_FRONT_END_SET_DATA setData = gAltFrontEnd->SetData;
  // This status stands when the front end has no SetData member. Initialize is still called in
  // that case.
  EFI_STATUS status = EFI_UNSUPPORTED;
  if (setData != nullptr) {
    // The handle is passed as its present value, while the entries with an ampersand pass a cell's
    // address, through which the front end can see later changes. Repeating the hand-over on each
    // call renews the plain values.
    setData(ALT_FRONT_END_DATA_HII_HANDLE, 1, gEngineHiiHandle, nullptr);
    setData(ALT_FRONT_END_DATA_LANGUAGES, 1, gLanguages, &gLanguageCount);
    setData(ALT_FRONT_END_DATA_GRAPHICS_OUTPUT, 1, &gGraphicsOutput, nullptr);
    setData(ALT_FRONT_END_DATA_POST_STATUS, 1, &gPostStatus, nullptr);
    setData(ALT_FRONT_END_DATA_QUIET_BOOT, 1, &gQuietBoot, nullptr);
    setData(ALT_FRONT_END_DATA_PRIVATE_CELL, 1, &gAltFrontEndCell, nullptr);
    setData(ALT_FRONT_END_DATA_DISABLED_ORDER, 1, &gDisabledBootValue, nullptr);
    setData(ALT_FRONT_END_DATA_DRIVER_OPTIONS, 1, &gDisabledDriverValue, nullptr);
    setData(ALT_FRONT_END_DATA_BOOT_LOGO_TABLE, 1, &gBootGraphicsTable, nullptr);
    // Only this last hand-over decides the returned status; the results of the earlier ones are
    // dropped.
    status = setData(ALT_FRONT_END_DATA_BOOT_LOGO_KEY, 1, &gBootGraphicsTableKey, nullptr);
  }
  // Runs after the hand-over, so the front end already holds the engine's data when it
  // initialises. Its result does not affect the returned status.
  if (gAltFrontEnd->Initialize != nullptr) gAltFrontEnd->Initialize(gImageHandle, gST);
  return status;
}

// The front end's slot when it is present and fills that slot.
template <typename Slot>
static Slot AltSlot(Slot ALT_FRONT_END_PROTOCOL::*Member) {
  // The status is ignored on purpose: a failed hand-over still leaves gAltFrontEnd set, and its
  // slots are used. A null slot sends the caller to its own version, so a front end may fill
  // MessageBox alone and leave the other boxes to the text popups.
  ConnectAltFrontEnd();
  return gAltFrontEnd != nullptr ? gAltFrontEnd->*Member : nullptr;
}

// --- Members --------------------------------------------------------------------------------

// RunPostFlow (member 0) is the POST flow: post/PostFlow.cpp.

EFI_STATUS EFIAPI ShowPostMessage(CHAR16 *Text) {
  // The order of the tests decides the status: while messages are disabled, even a null Text gives
  // EFI_UNSUPPORTED rather than EFI_INVALID_PARAMETER.
  if (!gPostMessagesEnabled) return EFI_UNSUPPORTED;
  if (!HasTextOutput()) return EFI_NOT_READY;
  if (Text == nullptr) return EFI_INVALID_PARAMETER;
  return WritePostText(Text, TRUE);
}

EFI_STATUS EFIAPI ShowPostMessageEx(CHAR16 *Text, UINT64 Attribute) {
  if (!gPostMessagesEnabled) return EFI_UNSUPPORTED;
  if (!HasTextOutput()) return EFI_NOT_READY;
  // 1 is the only attribute accepted. Any other value is refused before Text is looked at, and the
  // value itself is not passed on.
  if (Attribute != 1) return EFI_UNSUPPORTED;
  if (Text == nullptr) return EFI_INVALID_PARAMETER;
  return WritePostText(Text, FALSE);
}

// Like RenderStringToBitmap, also giving the row's height.
static EFI_STATUS RenderFirstRow(CONST CHAR16 *Text, UINT32 Foreground, UINT32 Background, UINTN *Width,
                                 UINTN *Height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap) {
  if (Text == nullptr || Width == nullptr || Height == nullptr || Bitmap == nullptr) return EFI_INVALID_PARAMETER;
  *Bitmap = nullptr;
  *Width = *Height = 0;
  // The outputs are already null and zero here, so every failure from this point on leaves the
  // caller with no bitmap to free.
  if (EFI_ERROR(LocateHiiProtocols()) || gHiiFont == nullptr) return EFI_UNSUPPORTED;
  EFI_FONT_DISPLAY_INFO info;
  memset(&info, 0, sizeof info);
  // The colours are copied byte for byte into blue, green, red, reserved order. On a little-endian
  // machine 0x00FF8000 becomes blue 0x00, green 0x80, red 0xFF.
  memcpy(&info.ForegroundColor, &Foreground, sizeof Foreground);
  memcpy(&info.BackgroundColor, &Background, sizeof Background);

  EFI_IMAGE_OUTPUT *measured = nullptr;
  EFI_HII_ROW_INFO *rows = nullptr;
  UINTN rowCount = 0;
  // First of two passes. With a null image pointer the font protocol allocates an image of its
  // own; only the row information is wanted from it, to size the exact bitmap for the second pass.
  EFI_STATUS status = gHiiFont->StringToImage(gHiiFont, EFI_HII_OUT_FLAG_WRAP, (EFI_STRING)Text, &info, &measured, 0,
                                              0, &rows, &rowCount, nullptr);
  // The image and its bitmap are separate allocations that now belong to this function. The bitmap
  // goes first because its address is held in the image, and both go before the status test so
  // that the error path needs no copy of this.
  if (measured != nullptr) {
    if (measured->Image.Bitmap != nullptr) FreePool(measured->Image.Bitmap);
    FreePool(measured);
  }
  if (EFI_ERROR(status)) {
    if (rows != nullptr) FreePool(rows);
    return status;
  }
  // Nothing was laid out: no row to take the size from.
  if (rows == nullptr || rowCount == 0 || rows[0].LineWidth == 0 || rows[0].LineHeight == 0 ||
      rows[0].LineWidth > 0xFFFF || rows[0].LineHeight > 0xFFFF) {
    if (rows != nullptr) FreePool(rows);
    return EFI_NOT_FOUND;
  }
  // The size is copied out before the row array is freed, since the allocations and the outputs
  // below still need it.
  const UINTN lineWidth = rows[0].LineWidth, lineHeight = rows[0].LineHeight;
  FreePool(rows);

  EFI_IMAGE_OUTPUT *image = (EFI_IMAGE_OUTPUT *)AllocateZeroPool(sizeof(EFI_IMAGE_OUTPUT));
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *bitmap =
      (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)AllocateZeroPool(lineWidth * lineHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  // Both allocations are tried before this single test, so either one may have succeeded alone and
  // must be released.
  if (image == nullptr || bitmap == nullptr) {
    if (image != nullptr) FreePool(image);
    if (bitmap != nullptr) FreePool(bitmap);
    return EFI_OUT_OF_RESOURCES;
  }
  // The image holds its size in 16 bits. The limit of 0xFFFF checked above keeps this cast exact;
  // a width of 70000 would otherwise turn into 4464 and no longer match the bitmap.
  image->Width = (UINT16)lineWidth;
  image->Height = (UINT16)lineHeight;
  image->Image.Bitmap = bitmap;
  // Second pass: a non-null image makes the protocol draw into the bitmap supplied here, which has
  // room for the first row only. The row information is already known, so none is requested.
  status = gHiiFont->StringToImage(gHiiFont, EFI_HII_OUT_FLAG_WRAP, (EFI_STRING)Text, &info, &image, 0, 0, nullptr,
                                   nullptr, nullptr);
  // Frees only the descriptor. The bitmap lives on and passes to the caller on success, or is
  // freed just below on failure.
  FreePool(image);
  if (EFI_ERROR(status)) {
    FreePool(bitmap);
    return status;
  }
  *Bitmap = bitmap;
  *Width = lineWidth;
  *Height = lineHeight;
  return EFI_SUCCESS;
}

EFI_STATUS RenderStringToBitmap(CONST CHAR16 *Text, UINT32 Foreground, UINT32 Background, UINTN *Width,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap, UINTN *Delta) {
  UINTN height = 0;
  EFI_STATUS status = RenderFirstRow(Text, Foreground, Background, Width, &height, Bitmap);
  // Delta is optional. Testing the status first also protects the read of *Width, because a null
  // Width makes RenderFirstRow fail.
  if (Delta != nullptr) *Delta = EFI_ERROR(status) ? 0 : *Width;
  return status;
}

// One glyph row of the POST screen.
#define QUIET_BOOT_TEXT_HEIGHT 19

EFI_STATUS EFIAPI ShowQuietBootText(CHAR16 *Text, UINT64 X, UINT64 Y, UINT32 Placement, UINT32 Foreground,
                                    UINT32 Background) {
  if (!HasTextOutput()) return EFI_NOT_READY;
  LocateGraphicsOutput();
  UINT32 screenW = 0, screenH = 0;
  // The resolution is read only to prove that a usable mode exists; the two sizes are not used
  // afterwards.
  if (EFI_ERROR(LocateHiiProtocols()) || !ScreenResolution(gGraphicsOutput, &screenW, &screenH) || !gQuietBoot)
    return EFI_UNSUPPORTED;
  // Empty text counts as done, but only after the checks above: outside quiet boot it still gives
  // EFI_UNSUPPORTED.
  if (Text == nullptr || Text[0] == 0) return EFI_SUCCESS;
  UINTN width = 0, height = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *bitmap = nullptr;
  EFI_STATUS status = RenderFirstRow(Text, Foreground, Background, &width, &height, &bitmap);
  if (EFI_ERROR(status)) return status;
  // The blit covers one glyph row, but never more rows than the bitmap has.
  BltImageAtPlacement(bitmap, Placement, width, height < QUIET_BOOT_TEXT_HEIGHT ? height : QUIET_BOOT_TEXT_HEIGHT,
                      X, Y, width);
  FreePool(bitmap);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShowMessageBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *ChosenButton) {
  if (!HasTextOutput()) return EFI_NOT_READY;
  if (POST_SERVICES_SHOW_MESSAGE_BOX slot = AltSlot(&ALT_FRONT_END_PROTOCOL::MessageBox))
    return slot(Title, Message, BoxType, ChosenButton);
  // Over the text POST screen's logo the box would leave a hole: keep the picture and put it back.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *saved = nullptr;
  UINT32 screenW = 0, screenH = 0;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gGraphicsOutput;
  // ScreenResolution also covers a null gop, so saved can be non-null only when gop is valid. The
  // restore below relies on that.
  if (gPostStatus == POST_STATUS_TEXT_SCREEN && ScreenResolution(gop, &screenW, &screenH)) {
    // The cast widens the product before multiplying. A 1024 by 768 screen needs 3145728 bytes.
    saved = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)AllocateZeroPool((UINTN)screenW * screenH *
                                                              sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
    // Neither a failed allocation nor a failed capture stops the box. It is shown anyway, and
    // saved stays null so that no blank picture is put back.
    if (saved != nullptr &&
        EFI_ERROR(gop->Blt(gop, saved, EfiBltVideoToBltBuffer, 0, 0, 0, 0, screenW, screenH, 0))) {
      FreePool(saved);
      saved = nullptr;
    }
  }
  // The text popup receives only the low byte of BoxType, whereas the front end's slot above gets
  // all 32 bits.
  EFI_STATUS status = TextMessageBox(Title, Message, (UINT8)BoxType, ChosenButton);
  if (saved != nullptr) {
    gop->Blt(gop, saved, EfiBltBufferToVideo, 0, 0, 0, 0, screenW, screenH, 0);
    FreePool(saved);
  }
  return status;
}

EFI_STATUS EFIAPI LeaveQuietBoot() {
  if (!gPostMessagesEnabled || !gQuietBoot) return EFI_UNSUPPORTED;
  LocateGraphicsOutput();
  if (gGraphicsOutput == nullptr) return EFI_UNSUPPORTED;
  // Cleared only after every refusal above, so a call that returns EFI_UNSUPPORTED leaves quiet
  // boot as it was.
  gQuietBoot = 0;
  ClearGraphicsScreen();
  InvalidateBootGraphicsTable();
  // The graphics fill wiped the text too: every row is written again.
  if (gScreenRows > 0) MarkRowsChanged(0, gScreenRows - 1);
  // Together with the next line this widens the changed range to the whole screen, for example
  // rows 0 to 24 of 25, whatever range was pending before.
  gFirstChangedRow = 0;
  if (gLastChangedRow == SCREEN_NO_ROW || gLastChangedRow < gScreenRows - 1) gLastChangedRow = gScreenRows - 1;
  FlushScreen();
  // Drawn after the flush, so that the rewritten text rows cannot land on top of the logo.
  DrawFirmwareLogo();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPostCursor(UINT64 Column, UINT64 Row) {
  // Positions count from 0, so 80 columns accept 0 to 79. A position outside is refused rather
  // than clamped, and the stored cursor stays unchanged.
  if (Column >= gScreenColumns || Row >= gScreenRows) return EFI_UNSUPPORTED;
  gPostCursorColumn = Column;
  gPostCursorRow = Row;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPostCursor(UINT64 *Column, UINT64 *Row) {
  if (Column == nullptr || Row == nullptr) return EFI_INVALID_PARAMETER;
  // The console may have shrunk since the cursor was set.
  const UINT64 lastColumn = gScreenColumns > 0 ? gScreenColumns - 1 : 0;
  // Clamping affects only the values returned; the stored cursor is kept. A cursor at column 90
  // reads as 79 on an 80-column console, and as 0 when there are no columns.
  const UINT64 lastRow = gScreenRows > 0 ? gScreenRows - 1 : 0;
  *Column = gPostCursorColumn < lastColumn ? gPostCursorColumn : lastColumn;
  *Row = gPostCursorRow < lastRow ? gPostCursorRow : lastRow;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StartProgressBar(UINT64 X, UINT64 Y, UINT64 Width, UINT64 Height, UINT64 Steps) {
  if (POST_SERVICES_START_PROGRESS_BAR slot = AltSlot(&ALT_FRONT_END_PROTOCOL::StartProgressBar))
    return slot(X, Y, Width, Height, Steps);
  PROGRESS_BAR_RECORD *bar = ProgressBarRecord();
  if (bar == nullptr) return EFI_NOT_READY;
  // A bar needs at least one pixel per step.
  if (Steps == 0 || Width / Steps == 0) return EFI_INVALID_PARAMETER;
  bar->X = X;
  bar->Y = Y;
  bar->Height = Height;
  // Integer division drops the remainder: Width 100 with 7 steps gives 14 pixels a step and a bar
  // 98 wide, so that the last step ends exactly at the right edge.
  bar->StepWidth = Width / Steps;
  bar->Width = Steps * bar->StepWidth;
  bar->Background = {0, 0, 0, 0};
  bar->Border = {0xC0, 0xC0, 0xC0, 0};
  bar->Fill = {0xC0, 0xC0, 0xC0, 0};
  // Until this flag is set elsewhere, StepProgressBar only adds to the position and draws nothing.
  bar->Drawable = 0;
  bar->Active = 1;
  return EFI_SUCCESS;
}

static VOID FillRect(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop, EFI_GRAPHICS_OUTPUT_BLT_PIXEL Colour, UINT64 X, UINT64 Y,
                     UINT64 Width, UINT64 Height) {
  // Empty rectangles are skipped because Blt rejects a zero width or height. This happens for the
  // filled part while the position is still 0.
  if (Width == 0 || Height == 0) return;
  Gop->Blt(Gop, &Colour, EfiBltVideoFill, 0, 0, (UINTN)X, (UINTN)Y, (UINTN)Width, (UINTN)Height, 0);
}

VOID DrawProgressBar() {
  PROGRESS_BAR_RECORD *bar = ProgressBarRecord();
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gGraphicsOutput;
  UINT32 screenW = 0, screenH = 0;
  if (bar == nullptr || !bar->Active || !ScreenResolution(gop, &screenW, &screenH)) return;
  // Off-screen bars are not drawn (Blt refuses rectangles that leave the screen).
  if (bar->X + bar->Width > screenW || bar->Y + bar->Height > screenH) return;
  // Steps taken beyond the last one can push Position past Width, so the fill is cut at the bar's
  // right edge.
  const UINT64 filled = bar->Position < bar->Width ? bar->Position : bar->Width;
  // Each call repaints the whole bar in layers: background, then fill, then frame. The order
  // matters because each layer covers part of the one before.
  FillRect(gop, bar->Background, bar->X, bar->Y, bar->Width, bar->Height);
  FillRect(gop, bar->Fill, bar->X, bar->Y, filled, bar->Height);
  const UINT64 frame = 2;
  // A bar under 4 pixels in either direction has no room for two opposite edges, so it stays
  // without a frame.
  if (bar->Width < 2 * frame || bar->Height < 2 * frame) return;
  FillRect(gop, bar->Border, bar->X, bar->Y, bar->Width, frame);
  // The bottom edge starts 2 pixels above the end: with Y 100 and Height 20 it covers rows 118 and
  // 119.
  FillRect(gop, bar->Border, bar->X, bar->Y + bar->Height - frame, bar->Width, frame);
  FillRect(gop, bar->Border, bar->X, bar->Y, frame, bar->Height);
  FillRect(gop, bar->Border, bar->X + bar->Width - frame, bar->Y, frame, bar->Height);
}

EFI_STATUS EFIAPI StepProgressBar() {
  if (POST_SERVICES_STEP_PROGRESS_BAR slot = AltSlot(&ALT_FRONT_END_PROTOCOL::StepProgressBar)) return slot();
  PROGRESS_BAR_RECORD *bar = ProgressBarRecord();
  // Without a started bar in the local record there is nothing to step. That record is also left
  // untouched when the front end's own StartProgressBar took the request.
  if (bar == nullptr || !bar->Active) return EFI_UNSUPPORTED;
  // One step grows the bar once; it is drawn once the POST screen is ready.
  if (bar->Drawable) AdvanceProgressBar();
  else bar->Position += bar->StepWidth;
  return EFI_SUCCESS;
}

// The return value is the POST state itself, not a success code. Going through UINT32 keeps the
// upper half zero on a 64-bit build, so EFI_ERROR does not take a state for an error.
EFI_STATUS EFIAPI QueryPostState() { return (EFI_STATUS)(UINT32)gPostStatus; }

EFI_STATUS EFIAPI ShowInfoBox(CHAR16 *Title, CHAR16 *Message, UINTN Seconds, EFI_EVENT *TimerEvent) {
  // The console is tested before the front end is looked up, so without text output the front end
  // is not asked either. The other box calls follow the same order.
  if (!HasTextOutput()) return EFI_NOT_READY;
  if (POST_SERVICES_SHOW_INFO_BOX slot = AltSlot(&ALT_FRONT_END_PROTOCOL::InfoBox))
    return slot(Title, Message, Seconds, TimerEvent);
  return TextInfoBox(Title, Message, Seconds, TimerEvent);
}

EFI_STATUS EFIAPI SetPostAttribute(UINT8 Attribute) {
  // Any byte is accepted and merely stored; nothing already on the screen is redrawn here.
  gPostTextAttribute = Attribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShowPostMenu(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, EFI_STRING_ID HelpToken,
                               POST_MENU_ITEM *Items, UINT16 ItemCount, UINT16 *Selection) {
  // The comparison is by order: any state numbered below POST_STATUS_INITIALISED refuses the menu,
  // and that state and higher ones allow it.
  if (!HasTextOutput() || gPostStatus < POST_STATUS_INITIALISED) return EFI_NOT_READY;
  if (POST_SERVICES_SHOW_POST_MENU slot = AltSlot(&ALT_FRONT_END_PROTOCOL::PostMenu))
    return slot(HiiHandle, TitleToken, HelpToken, Items, ItemCount, Selection);
  return TextPostMenu(HiiHandle, TitleToken, HelpToken, Items, ItemCount, Selection);
}

EFI_STATUS EFIAPI ShowMessageBoxEx(CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINT32 BoxType, UINT32 BoxOptions,
                                   EFI_STRING_ID *ButtonTokens, UINT16 ButtonCount, POST_HOT_KEY *HotKeys,
                                   UINT16 HotKeyCount, UINT8 *ChosenButton, POST_HOT_KEY *KeyPressed) {
  if (!HasTextOutput()) return EFI_NOT_READY;
  if (POST_SERVICES_SHOW_MESSAGE_BOX_EX slot = AltSlot(&ALT_FRONT_END_PROTOCOL::MessageBoxEx))
    return slot(Title, Message, Legend, BoxType, BoxOptions, ButtonTokens, ButtonCount, HotKeys, HotKeyCount,
                ChosenButton, KeyPressed);
  // BoxOptions is cut to its low byte for the text box, so 0x101 arrives as 0x01. The front end's
  // slot receives the full value.
  return TextMessageBoxEx(Title, Message, Legend, BoxType, (UINT8)BoxOptions, ButtonTokens, ButtonCount, HotKeys,
                          HotKeyCount, ChosenButton, KeyPressed);
}

EFI_STATUS EFIAPI ShowProgressBox(UINT8 Action, CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINT8 Percentage,
                                  VOID **BoxHandle, POST_HOT_KEY *KeyPressed) {
  if (!HasTextOutput()) return EFI_NOT_READY;
  if (POST_SERVICES_SHOW_PROGRESS_BOX slot = AltSlot(&ALT_FRONT_END_PROTOCOL::ProgressBox))
    return slot(Action, Title, Message, Legend, Percentage, BoxHandle, KeyPressed);
  return TextProgressBox(Action, Title, Message, Legend, Percentage, BoxHandle, KeyPressed);
}

EFI_STATUS EFIAPI GetPostAttribute(UINT8 *Attribute) {
  // A null pointer is tolerated and still reported as success, unlike in GetPostCursor.
  if (Attribute != nullptr) *Attribute = gPostTextAttribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShowInputBox(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, POST_INPUT_FIELD *Fields,
                               UINT16 FieldCount, POST_INPUT_VALIDATE Validate) {
  if (!HasTextOutput()) return EFI_NOT_READY;
  if (POST_SERVICES_SHOW_INPUT_BOX slot = AltSlot(&ALT_FRONT_END_PROTOCOL::InputBox))
    return slot(HiiHandle, TitleToken, Fields, FieldCount, Validate);
  return TextInputBox(HiiHandle, TitleToken, Fields, FieldCount, Validate);
}

EFI_STATUS EFIAPI InvalidateBootGraphics() {
  // The table function yields no status, so this wrapper supplies the one that the protocol member
  // has to return.
  InvalidateBootGraphicsTable();
  return EFI_SUCCESS;
}

// The entries are matched to the protocol's members by position, and callers reach them by that
// layout. Moving or inserting an entry would send calls to the wrong function wherever the
// signatures happen to agree.
POST_SERVICES_PROTOCOL gPostServices = {
    RunPostFlow,      ShowPostMessage, ShowPostMessageEx, ShowQuietBootText, ShowMessageBox,   LeaveQuietBoot,
    SetPostCursor,    GetPostCursor,   StartProgressBar,  StepProgressBar,   QueryPostState,   ShowInfoBox,
    SetPostAttribute, ShowPostMenu,    ShowMessageBoxEx,  ShowProgressBox,   GetPostAttribute, ShowInputBox,
};
LOGO_INVALIDATE_PROTOCOL gLogoInvalidate = {InvalidateBootGraphics};
