// The members of POST_SERVICES_PROTOCOL and LOGO_INVALIDATE_PROTOCOL as this driver implements
// them, the instances that the driver entry installs, the POST progress bar and the delegation
// to the alternative POST front end.
#pragma once

#include "engine/Globals.h"
#include "platform/GraphicsPixel.h"
#include "platform/Protocol/AltFrontEnd.h"
#include "platform/Protocol/LogoInvalidate.h"
#include "platform/Protocol/PostServices.h"
#include "post/BootLogo.h"
#include "post/PostImages.h"

EFI_STATUS EFIAPI RunPostFlow();
EFI_STATUS EFIAPI ShowPostMessage(CHAR16 *Text);
EFI_STATUS EFIAPI ShowPostMessageEx(CHAR16 *Text, UINT64 Attribute);
EFI_STATUS EFIAPI ShowQuietBootText(CHAR16 *Text, UINT64 X, UINT64 Y, UINT32 Placement, UINT32 Foreground,
                                    UINT32 Background);
EFI_STATUS EFIAPI ShowMessageBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *ChosenButton);
EFI_STATUS EFIAPI LeaveQuietBoot();
EFI_STATUS EFIAPI SetPostCursor(UINT64 Column, UINT64 Row);
EFI_STATUS EFIAPI GetPostCursor(UINT64 *Column, UINT64 *Row);
EFI_STATUS EFIAPI StartProgressBar(UINT64 X, UINT64 Y, UINT64 Width, UINT64 Height, UINT64 Steps);
EFI_STATUS EFIAPI StepProgressBar();
EFI_STATUS EFIAPI QueryPostState();
EFI_STATUS EFIAPI ShowInfoBox(CHAR16 *Title, CHAR16 *Message, UINTN Seconds, EFI_EVENT *TimerEvent);
EFI_STATUS EFIAPI SetPostAttribute(UINT8 Attribute);
EFI_STATUS EFIAPI ShowPostMenu(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, EFI_STRING_ID HelpToken,
                               POST_MENU_ITEM *Items, UINT16 ItemCount, UINT16 *Selection);
EFI_STATUS EFIAPI ShowMessageBoxEx(CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINT32 BoxType, UINT32 BoxOptions,
                                   EFI_STRING_ID *ButtonTokens, UINT16 ButtonCount, POST_HOT_KEY *HotKeys,
                                   UINT16 HotKeyCount, UINT8 *ChosenButton, POST_HOT_KEY *KeyPressed);
EFI_STATUS EFIAPI ShowProgressBox(UINT8 Action, CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINT8 Percentage,
                                  VOID **BoxHandle, POST_HOT_KEY *KeyPressed);
EFI_STATUS EFIAPI GetPostAttribute(UINT8 *Attribute);
EFI_STATUS EFIAPI ShowInputBox(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, POST_INPUT_FIELD *Fields,
                               UINT16 FieldCount, POST_INPUT_VALIDATE Validate);

EFI_STATUS EFIAPI InvalidateBootGraphics();

// The installed instances; the member table is writable (graphical setup swaps members).
extern POST_SERVICES_PROTOCOL gPostServices;
extern LOGO_INVALIDATE_PROTOCOL gLogoInvalidate;
inline VOID *PostServicesInterface() { return &gPostServices; }
inline VOID *LogoInvalidateInterface() { return &gLogoInvalidate; }

// --- Progress bar ---------------------------------------------------------------------------
// The record lives in gProgressBarState (allocated zero-filled by the driver entry). The colours
// are kept in the record itself, so that restarting a bar allocates nothing.
typedef struct {
  UINT64 X;
  UINT64 Y;
  UINT64 Width;      // cut to a whole number of steps
  UINT64 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Border;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fill;
  UINT64 StepWidth;
  UINT64 Position;   // pixels filled so far
  UINT8 Drawable;    // the POST screen is ready
  UINT8 Active;      // a bar was started
} PROGRESS_BAR_RECORD;
static_assert(sizeof(PROGRESS_BAR_RECORD) <= PROGRESS_BAR_STATE_SIZE);

inline PROGRESS_BAR_RECORD *ProgressBarRecord() { return (PROGRESS_BAR_RECORD *)gProgressBarState; }
// Draws the bar at its current position: background, filled part, 2-pixel frame. Nothing
// without Graphics Output or an active bar.
VOID DrawProgressBar();

// --- Alternative POST front end -------------------------------------------------------------
// Null until found; looked up again at every box call while absent.
extern ALT_FRONT_END_PROTOCOL *gAltFrontEnd;
// Finds the alternative front end and hands it the engine's data (slot 14), then initialises it
// (slot 12). The locate status while absent; else the status of the last hand-over.
EFI_STATUS ConnectAltFrontEnd();
// Forgets the front end (a fresh load of the image).
VOID ResetPostServicesState();

// Renders Text (one row; wrapped text keeps only its first row) into a new bitmap of 32-bit
// pixels that the caller frees. *Width and *Delta are the row's width in pixels.
EFI_STATUS RenderStringToBitmap(CONST CHAR16 *Text, UINT32 Foreground, UINT32 Background, UINTN *Width,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap, UINTN *Delta);

// POST text through the protocol is accepted (0 while setup runs); owned by the POST flow.
extern UINT8 gPostMessagesEnabled;
