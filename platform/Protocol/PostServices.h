// The system's post-services protocol: runs the POST flow for the boot phase and gives other
// drivers POST text, boxes, menus and a progress bar. The member table is writable: the
// graphical setup swaps some members while it runs. Members take no This pointer.
#pragma once

#include "platform/UefiTables.h"

inline EFI_GUID gPostServicesProtocolGuid = {0x8a91b1e1, 0x56c7, 0x4adc, {0xab, 0xeb, 0x1c, 0x2c, 0xa1, 0x72, 0x9e, 0xff}};

// POST status word (QueryPostState).
#define POST_STATUS_LOADED 0
#define POST_STATUS_TEXT_SCREEN 1
#define POST_STATUS_LOGO_SCREEN 2
#define POST_STATUS_INITIALISED 3
#define POST_STATUS_ENTERING_SETUP 4
#define POST_STATUS_SETUP_RUNNING 5
#define POST_STATUS_BOOT_MENU 6
#define POST_STATUS_BOOTING 7

// Hot key of an extended message box, and the key that ended one.
typedef struct {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftState;
} POST_HOT_KEY;

// Item callback: (item's context, the list, address of the u16 item index).
typedef EFI_STATUS(EFIAPI *POST_MENU_ITEM_CALLBACK)(IN VOID *Context, IN VOID *List, IN OUT UINT16 *ItemIndex);

#define POST_MENU_ITEM_NORMAL 0
#define POST_MENU_ITEM_DISABLED 1      // shown grey, skipped by the cursor
#define POST_MENU_ITEM_HIDDEN 2        // not shown
#define POST_MENU_ITEM_HOT_KEY_ONLY 3  // not shown; its hot key ends the menu

#define POST_MENU_TOKEN_SEPARATOR 0  // draws a separator line
#define POST_MENU_TOKEN_HIDE 1       // the item is turned into POST_MENU_ITEM_HIDDEN

typedef struct {
  EFI_STRING_ID TextToken;
  UINT16 Reserved0;
  UINT16 HotKeyScanCode;
  CHAR16 HotKeyUnicodeChar;
  UINT32 HotKeyShiftState;
  UINT8 Reserved1[4];
  POST_MENU_ITEM_CALLBACK Callback;  // may be NULL
  VOID *CallbackContext;
  UINT8 Type;
  UINT8 Reserved2[7];
} POST_MENU_ITEM;

// Accepted characters of an input field.
#define POST_INPUT_DIGITS 1
#define POST_INPUT_LETTERS 2
#define POST_INPUT_LETTERS_DIGITS 3
#define POST_INPUT_BY_CALLBACK 4  // the validation callback decides; any other value accepts all

typedef struct {
  EFI_STRING_ID PromptToken;  // in the caller's package
  UINT8 MaxLength;            // characters, 1 or more
  UINT8 AcceptedChars;
  UINT8 Hidden;               // non-zero: echoed as '*', limited to 0x20-0x7E
  UINT8 Reserved[3];
  CHAR16 *Text;               // initial text in, entered text out; MaxLength + 1 characters
} POST_INPUT_FIELD;

// Returns zero to reject the character.
typedef UINT8(EFIAPI *POST_INPUT_VALIDATE)(IN UINT16 FieldIndex, IN CHAR16 Character, IN CHAR16 *Text);

// ShowMessageBoxEx box type bit: clear the screen before the box.
#define POST_MESSAGE_BOX_CLEAR_SCREEN 0x1000
// Chosen button when none was chosen.
#define POST_MESSAGE_BOX_NO_BUTTON 0xff

#define POST_PROGRESS_BOX_OPEN 1
#define POST_PROGRESS_BOX_UPDATE 2
#define POST_PROGRESS_BOX_CLOSE 3

typedef EFI_STATUS(EFIAPI *POST_SERVICES_RUN_POST_FLOW)(VOID);
typedef EFI_STATUS(EFIAPI *POST_SERVICES_SHOW_POST_MESSAGE)(IN CHAR16 *Text);
typedef EFI_STATUS(EFIAPI *POST_SERVICES_SHOW_POST_MESSAGE_EX)(IN CHAR16 *Text, IN UINT64 Attribute);
// Colours are EFI_GRAPHICS_OUTPUT_BLT_PIXEL values packed into 32 bits (0x00RRGGBB).
typedef EFI_STATUS(EFIAPI *POST_SERVICES_SHOW_QUIET_BOOT_TEXT)(IN CHAR16 *Text, IN UINT64 X, IN UINT64 Y,
                                                               IN UINT32 Placement, IN UINT32 Foreground,
                                                               IN UINT32 Background);
typedef EFI_STATUS(EFIAPI *POST_SERVICES_SHOW_MESSAGE_BOX)(IN CHAR16 *Title, IN CHAR16 *Message, IN UINT32 BoxType,
                                                           OUT UINT8 *ChosenButton OPTIONAL);
typedef EFI_STATUS(EFIAPI *POST_SERVICES_LEAVE_QUIET_BOOT)(VOID);
typedef EFI_STATUS(EFIAPI *POST_SERVICES_SET_POST_CURSOR)(IN UINT64 Column, IN UINT64 Row);
typedef EFI_STATUS(EFIAPI *POST_SERVICES_GET_POST_CURSOR)(OUT UINT64 *Column, OUT UINT64 *Row);
typedef EFI_STATUS(EFIAPI *POST_SERVICES_START_PROGRESS_BAR)(IN UINT64 X, IN UINT64 Y, IN UINT64 Width,
                                                             IN UINT64 Height, IN UINT64 Steps);
typedef EFI_STATUS(EFIAPI *POST_SERVICES_STEP_PROGRESS_BAR)(VOID);
// The POST status word, returned in the status value.
typedef EFI_STATUS(EFIAPI *POST_SERVICES_QUERY_POST_STATE)(VOID);
// With Seconds non-zero the box closes itself; *TimerEvent receives its timer.
typedef EFI_STATUS(EFIAPI *POST_SERVICES_SHOW_INFO_BOX)(IN CHAR16 *Title, IN CHAR16 *Message, IN UINTN Seconds,
                                                        OUT EFI_EVENT *TimerEvent);
typedef EFI_STATUS(EFIAPI *POST_SERVICES_SET_POST_ATTRIBUTE)(IN UINT8 Attribute);
// HiiHandle NULL: the system's own package. *Selection is the index into Items, in and out.
typedef EFI_STATUS(EFIAPI *POST_SERVICES_SHOW_POST_MENU)(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID TitleToken,
                                                         IN EFI_STRING_ID HelpToken, IN POST_MENU_ITEM *Items,
                                                         IN UINT16 ItemCount, IN OUT UINT16 *Selection);
// BoxType: colour selector (with POST_MESSAGE_BOX_CLEAR_SCREEN); BoxOptions: button style.
// Style 4 takes its buttons from ButtonTokens (at most 4).
typedef EFI_STATUS(EFIAPI *POST_SERVICES_SHOW_MESSAGE_BOX_EX)(IN CHAR16 *Title, IN CHAR16 *Message,
                                                              IN CHAR16 *Legend OPTIONAL, IN UINT32 BoxType,
                                                              IN UINT32 BoxOptions,
                                                              IN EFI_STRING_ID *ButtonTokens OPTIONAL,
                                                              IN UINT16 ButtonCount,
                                                              IN POST_HOT_KEY *HotKeys OPTIONAL,
                                                              IN UINT16 HotKeyCount,
                                                              OUT UINT8 *ChosenButton OPTIONAL,
                                                              OUT POST_HOT_KEY *KeyPressed OPTIONAL);
// Open stores a box handle in *BoxHandle; the legend must live until close.
typedef EFI_STATUS(EFIAPI *POST_SERVICES_SHOW_PROGRESS_BOX)(IN UINT8 Action, IN CHAR16 *Title, IN CHAR16 *Message,
                                                            IN CHAR16 *Legend OPTIONAL, IN UINT8 Percentage,
                                                            IN OUT VOID **BoxHandle,
                                                            OUT POST_HOT_KEY *KeyPressed OPTIONAL);
typedef EFI_STATUS(EFIAPI *POST_SERVICES_GET_POST_ATTRIBUTE)(OUT UINT8 *Attribute);
typedef EFI_STATUS(EFIAPI *POST_SERVICES_SHOW_INPUT_BOX)(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID TitleToken,
                                                         IN OUT POST_INPUT_FIELD *Fields, IN UINT16 FieldCount,
                                                         IN POST_INPUT_VALIDATE Validate OPTIONAL);

typedef struct {
  POST_SERVICES_RUN_POST_FLOW RunPostFlow;
  POST_SERVICES_SHOW_POST_MESSAGE ShowPostMessage;
  POST_SERVICES_SHOW_POST_MESSAGE_EX ShowPostMessageEx;
  POST_SERVICES_SHOW_QUIET_BOOT_TEXT ShowQuietBootText;
  POST_SERVICES_SHOW_MESSAGE_BOX ShowMessageBox;
  POST_SERVICES_LEAVE_QUIET_BOOT LeaveQuietBoot;
  POST_SERVICES_SET_POST_CURSOR SetPostCursor;
  POST_SERVICES_GET_POST_CURSOR GetPostCursor;
  POST_SERVICES_START_PROGRESS_BAR StartProgressBar;
  POST_SERVICES_STEP_PROGRESS_BAR StepProgressBar;
  POST_SERVICES_QUERY_POST_STATE QueryPostState;
  POST_SERVICES_SHOW_INFO_BOX ShowInfoBox;
  POST_SERVICES_SET_POST_ATTRIBUTE SetPostAttribute;
  POST_SERVICES_SHOW_POST_MENU ShowPostMenu;
  POST_SERVICES_SHOW_MESSAGE_BOX_EX ShowMessageBoxEx;
  POST_SERVICES_SHOW_PROGRESS_BOX ShowProgressBox;
  POST_SERVICES_GET_POST_ATTRIBUTE GetPostAttribute;
  POST_SERVICES_SHOW_INPUT_BOX ShowInputBox;
} POST_SERVICES_PROTOCOL;

static_assert(sizeof(POST_HOT_KEY) == 8);
static_assert(sizeof(POST_MENU_ITEM) == 40);
static_assert(offsetof(POST_MENU_ITEM, Callback) == 16);
static_assert(offsetof(POST_MENU_ITEM, Type) == 32);
static_assert(sizeof(POST_INPUT_FIELD) == 16);
static_assert(offsetof(POST_INPUT_FIELD, Text) == 8);
static_assert(sizeof(POST_SERVICES_PROTOCOL) == 18 * sizeof(VOID *));
static_assert(offsetof(POST_SERVICES_PROTOCOL, ShowInputBox) == 17 * sizeof(VOID *));
