// POST_SERVICES_PROTOCOL and LOGO_INVALIDATE_PROTOCOL. The boxes and the POST menu are the text
// popups; the POST text writer and the progress bar are filled in by the POST work, and until
// then those members answer EFI_UNSUPPORTED.
#include "post/PostServices.h"

#include "post/PostFlow.h"
#include "engine/Globals.h"
#include "textui/PostTextPopups.h"
#include "textui/ScreenBuffer.h"

EFI_STATUS EFIAPI RunPostFlow() { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ShowPostMessage(CHAR16 *Text) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ShowPostMessageEx(CHAR16 *Text, UINT64 Attribute) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ShowQuietBootText(CHAR16 *Text, UINT64 X, UINT64 Y, UINT32 Placement, UINT32 Foreground,
                                    UINT32 Background) {
  return EFI_UNSUPPORTED;
}
static BOOLEAN HasTextOutput() { return gST != nullptr && gST->ConOut != nullptr; }

EFI_STATUS EFIAPI ShowMessageBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *ChosenButton) {
  if (!HasTextOutput()) return EFI_NOT_READY;
  return TextMessageBox(Title, Message, (UINT8)BoxType, ChosenButton);
}
EFI_STATUS EFIAPI LeaveQuietBoot() { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetPostCursor(UINT64 Column, UINT64 Row) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetPostCursor(UINT64 *Column, UINT64 *Row) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI StartProgressBar(UINT64 X, UINT64 Y, UINT64 Width, UINT64 Height, UINT64 Steps) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI StepProgressBar() { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI QueryPostState() { return (EFI_STATUS)(UINT32)gPostStatus; }
EFI_STATUS EFIAPI ShowInfoBox(CHAR16 *Title, CHAR16 *Message, UINTN Seconds, EFI_EVENT *TimerEvent) {
  if (!HasTextOutput()) return EFI_NOT_READY;
  return TextInfoBox(Title, Message, Seconds, TimerEvent);
}
EFI_STATUS EFIAPI SetPostAttribute(UINT8 Attribute) {
  gPostTextAttribute = Attribute;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ShowPostMenu(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, EFI_STRING_ID HelpToken,
                               POST_MENU_ITEM *Items, UINT16 ItemCount, UINT16 *Selection) {
  if (!HasTextOutput() || gPostStatus < POST_STATUS_INITIALISED) return EFI_NOT_READY;
  return TextPostMenu(HiiHandle, TitleToken, HelpToken, Items, ItemCount, Selection);
}
EFI_STATUS EFIAPI ShowMessageBoxEx(CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINT32 BoxType, UINT32 BoxOptions,
                                   EFI_STRING_ID *ButtonTokens, UINT16 ButtonCount, POST_HOT_KEY *HotKeys,
                                   UINT16 HotKeyCount, UINT8 *ChosenButton, POST_HOT_KEY *KeyPressed) {
  if (!HasTextOutput()) return EFI_NOT_READY;
  return TextMessageBoxEx(Title, Message, Legend, BoxType, (UINT8)BoxOptions, ButtonTokens, ButtonCount, HotKeys,
                          HotKeyCount, ChosenButton, KeyPressed);
}
EFI_STATUS EFIAPI ShowProgressBox(UINT8 Action, CHAR16 *Title, CHAR16 *Message, CHAR16 *Legend, UINT8 Percentage,
                                  VOID **BoxHandle, POST_HOT_KEY *KeyPressed) {
  if (!HasTextOutput()) return EFI_NOT_READY;
  return TextProgressBox(Action, Title, Message, Legend, Percentage, BoxHandle, KeyPressed);
}
EFI_STATUS EFIAPI GetPostAttribute(UINT8 *Attribute) {
  if (Attribute != nullptr) *Attribute = gPostTextAttribute;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ShowInputBox(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, POST_INPUT_FIELD *Fields,
                               UINT16 FieldCount, POST_INPUT_VALIDATE Validate) {
  if (!HasTextOutput()) return EFI_NOT_READY;
  return TextInputBox(HiiHandle, TitleToken, Fields, FieldCount, Validate);
}

// Filled in by the boot-logo work (mark the boot-logo table not displayed and republish it).
EFI_STATUS EFIAPI InvalidateBootGraphics() { return EFI_SUCCESS; }

POST_SERVICES_PROTOCOL gPostServices = {
    RunPostFlow,      ShowPostMessage, ShowPostMessageEx, ShowQuietBootText, ShowMessageBox,   LeaveQuietBoot,
    SetPostCursor,    GetPostCursor,   StartProgressBar,  StepProgressBar,   QueryPostState,   ShowInfoBox,
    SetPostAttribute, ShowPostMenu,    ShowMessageBoxEx,  ShowProgressBox,   GetPostAttribute, ShowInputBox,
};
LOGO_INVALIDATE_PROTOCOL gLogoInvalidate = {InvalidateBootGraphics};
