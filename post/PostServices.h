// The members of POST_SERVICES_PROTOCOL and LOGO_INVALIDATE_PROTOCOL as this driver implements
// them, and the instances that the driver entry installs.
#pragma once

#include "platform/Protocol/LogoInvalidate.h"
#include "platform/Protocol/PostServices.h"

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
