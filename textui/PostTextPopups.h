// The character-cell boxes behind the post-services protocol: message boxes, the progress box,
// the information box, the input box and the POST menu, each running its own small loop on an
// ACTION_READER; and the string services that the engine shares with them.
#pragma once

#include "platform/Protocol/PostServices.h"
#include "textui/PopupStrings.h"

EFI_STATUS TextMessageBox(CONST CHAR16 *Title, CONST CHAR16 *Message, UINT8 ButtonStyle, UINT8 *ChosenButton);
EFI_STATUS TextMessageBoxEx(CONST CHAR16 *Title, CONST CHAR16 *Message, CONST CHAR16 *Footer, UINT32 ColorSelector,
                            UINT8 ButtonStyle, EFI_STRING_ID *ButtonTokens, UINT16 ButtonCount,
                            POST_HOT_KEY *HotKeys, UINT16 HotKeyCount, UINT8 *ChosenButton,
                            POST_HOT_KEY *KeyPressed);
EFI_STATUS TextProgressBox(UINT8 Operation, CONST CHAR16 *Title, CONST CHAR16 *Message, CHAR16 *Footer,
                           UINT8 Percent, VOID **BoxHandle, POST_HOT_KEY *KeyPressed);
EFI_STATUS TextInfoBox(CONST CHAR16 *Title, CONST CHAR16 *Message, UINTN Seconds, EFI_EVENT *TimerEvent);
EFI_STATUS TextInputBox(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, POST_INPUT_FIELD *Fields,
                        UINT16 FieldCount, POST_INPUT_VALIDATE Validate);
EFI_STATUS TextPostMenu(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, EFI_STRING_ID HelpToken,
                        POST_MENU_ITEM *Items, UINT16 ItemCount, UINT16 *Selection);

// Rebuilds the version line (token 4) and the banner line (token 3) in every language.
VOID UpdateVersionAndYearStrings();

// The information box on the screen (null: none).
struct MESSAGE_BOX;
extern MESSAGE_BOX *gInfoBox;
// The items of the POST menu that runs (the caller's array).
extern POST_MENU_ITEM *gPostMenuItems;

#define STR_TOKEN_BANNER_LINE 3
#define STR_TOKEN_VERSION_LINE 4
#define STR_TOKEN_PROGRESS_TITLE 118
#define STR_TOKEN_PROGRESS_MESSAGE 119
