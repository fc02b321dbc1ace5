// Alternative POST front end: another driver's protocol that, when present, takes over the
// post-services boxes, progress bar and password prompt. Only the slots this system calls are
// typed; the others are kept as opaque pointers. Members take no This pointer.
#pragma once

#include "platform/UefiTables.h"
#include "platform/Protocol/PostServices.h"

inline EFI_GUID gAltFrontEndProtocolGuid = {0x113fd31a, 0xbe8b, 0x418b, {0xb0, 0x34, 0x7e, 0xaf, 0xe5, 0xc6, 0x0c, 0x99}};

// Engine data handed over through slot 14 (index, what Value points at).
#define ALT_FRONT_END_DATA_HII_HANDLE 0         // the engine's HII handle (the value itself)
#define ALT_FRONT_END_DATA_LANGUAGES 3          // language table; Second: pointer to its count
#define ALT_FRONT_END_DATA_GRAPHICS_OUTPUT 4    // the cached Graphics Output pointer
#define ALT_FRONT_END_DATA_POST_STATUS 5        // the POST status word
#define ALT_FRONT_END_DATA_QUIET_BOOT 6         // the quiet-boot flag
#define ALT_FRONT_END_DATA_PRIVATE_CELL 7       // a 32-bit cell only the front end uses
#define ALT_FRONT_END_DATA_DISABLED_ORDER 8     // value marking a disabled order entry
#define ALT_FRONT_END_DATA_DRIVER_OPTIONS 9     // the driver-option setting
#define ALT_FRONT_END_DATA_BOOT_LOGO_TABLE 12   // the boot-graphics table record
#define ALT_FRONT_END_DATA_BOOT_LOGO_KEY 13     // its ACPI table key

#define ALT_FRONT_END_PASSWORD_AT_POST 0
#define ALT_FRONT_END_PASSWORD_BEFORE_SETUP 1

typedef VOID(EFIAPI *ALT_FRONT_END_DRAW_PASSWORD_BOX)(IN EFI_STRING_ID TitleToken, IN UINTN FieldWidth,
                                                      OUT UINTN *Column, OUT UINTN *Row);
// EFI_SUCCESS on Enter, EFI_ABORTED on ESC.
typedef EFI_STATUS(EFIAPI *ALT_FRONT_END_READ_PASSWORD_LINE)(IN OUT CHAR16 *Buffer, IN UINTN MaxChars,
                                                             IN UINTN Column, IN UINTN Row, IN UINTN InitialLength);
typedef VOID(EFIAPI *ALT_FRONT_END_SHOW_PASSWORD_ERROR)(IN UINTN BoxWidth, IN EFI_STRING_ID MessageToken,
                                                        IN UINTN Column, IN UINTN Row, IN UINT8 WaitForEnter);
typedef EFI_STATUS(EFIAPI *ALT_FRONT_END_INITIALIZE)(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
typedef EFI_STATUS(EFIAPI *ALT_FRONT_END_SET_DATA)(IN UINT64 Index, IN UINT8 Set, IN VOID *Value, IN VOID *Second);
// Returns the granted access level: 1 user, 2 administrator, 0 refused.
typedef UINTN(EFIAPI *ALT_FRONT_END_CHECK_PASSWORD)(IN UINTN Mode, IN OUT UINT64 *Tries, IN UINTN Reserved);

typedef struct {
  POST_SERVICES_SHOW_MESSAGE_BOX MessageBox;             // 0
  POST_SERVICES_START_PROGRESS_BAR StartProgressBar;     // 1
  POST_SERVICES_STEP_PROGRESS_BAR StepProgressBar;       // 2
  POST_SERVICES_QUERY_POST_STATE QueryPostState;         // 3, never called
  POST_SERVICES_SHOW_INFO_BOX InfoBox;                   // 4
  POST_SERVICES_SHOW_POST_MENU PostMenu;                 // 5
  POST_SERVICES_SHOW_MESSAGE_BOX_EX MessageBoxEx;        // 6
  POST_SERVICES_SHOW_PROGRESS_BOX ProgressBox;           // 7
  POST_SERVICES_SHOW_INPUT_BOX InputBox;                 // 8
  ALT_FRONT_END_READ_PASSWORD_LINE ReadPasswordLine;     // 9
  ALT_FRONT_END_DRAW_PASSWORD_BOX DrawPasswordBox;       // 10
  ALT_FRONT_END_SHOW_PASSWORD_ERROR ShowPasswordError;   // 11
  ALT_FRONT_END_INITIALIZE Initialize;                   // 12
  VOID *Reserved13;                                      // 13, not called
  ALT_FRONT_END_SET_DATA SetData;                        // 14
  ALT_FRONT_END_CHECK_PASSWORD CheckPassword;            // 15
} ALT_FRONT_END_PROTOCOL;

static_assert(sizeof(ALT_FRONT_END_PROTOCOL) == 16 * sizeof(VOID *));
static_assert(offsetof(ALT_FRONT_END_PROTOCOL, SetData) == 14 * sizeof(VOID *));
