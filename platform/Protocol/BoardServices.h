// The two protocols through which the board's other firmware drivers use the setup engine:
// BOARD_STATE_PROTOCOL (POST requests, the POST poll timer, the drive prompts) and
// BOARD_SERVICES_PROTOCOL (the engine's variables, message boxes, a text-input popup, the
// overclock-profile page, the optimized defaults). Plain tables of function pointers; members
// take no This pointer.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gBoardStateProtocolGuid = {0x42544f90, 0xb0c2, 0x42f2, {0x88, 0x4d, 0x27, 0x69, 0xae, 0x65, 0x99, 0xc5}};
inline EFI_GUID gBoardServicesProtocolGuid = {0x451175cf, 0x377b, 0x4bbc, {0xb0, 0xc3, 0xf5, 0x92, 0xc4, 0x92, 0x08, 0x71}};
// Named event signalled each time the board services are (re)offered.
inline EFI_GUID gBoardServicesReadyEventGuid = {0x56a12f31, 0x1ae8, 0x47e8, {0xab, 0x28, 0x4a, 0xaf, 0x6b, 0xda, 0xa8, 0x34}};

// One entry of the engine's working variable cache, indexed like the variable list. Once handed
// out through GetVariableTables this layout is fixed.
typedef struct {
  VOID *Buffer;
  UINT64 Size;   // 0: no value
} VARIABLE_CACHE_ENTRY;
static_assert(sizeof(VARIABLE_CACHE_ENTRY) == 16);

// ---- BOARD_STATE_PROTOCOL ----
// EFI_SUCCESS when setup was requested or a boot flow is set (keys typed so far count),
// EFI_NOT_READY otherwise. Either output may be null.
typedef EFI_STATUS(EFIAPI *BOARD_STATE_REPORT)(OUT UINT8 *SetupRequested OPTIONAL, OUT UINT32 *BootFlow OPTIONAL);
// Closes the 0.5-second POST poll timer.
typedef VOID(EFIAPI *BOARD_STATE_STOP_POST_POLL_TIMER)(VOID);
// Asks the drive-security drivers whether the drive prompts can be skipped.
typedef VOID(EFIAPI *BOARD_STATE_MARK_DRIVE_PROMPTS_SKIPPED)(VOID);

typedef struct {
  BOARD_STATE_REPORT ReportBoardState;
  BOARD_STATE_STOP_POST_POLL_TIMER StopPostPollTimer;
  BOARD_STATE_MARK_DRIVE_PROMPTS_SKIPPED MarkDrivePromptsSkipped;
} BOARD_STATE_PROTOCOL;

// ---- BOARD_SERVICES_PROTOCOL ----
// GetVariableTables fills this with the working cache (one VARIABLE_CACHE_ENTRY per variable
// index) and the variable list (u32 count, then the records' u32 offsets). Writes through the
// cache pointers change the working values without the engine's change tracking.
typedef struct {
  VARIABLE_CACHE_ENTRY *VariableCache;
  VOID *VariableList;
} BOARD_VARIABLE_TABLES;

#pragma pack(push, 1)
// The calling driver's message record for ShowTokenMessageBox: both texts in one package.
typedef struct {
  UINT16 Reserved0;
  UINT16 TitleToken;
  UINT8 Reserved1[4];
  UINT64 HiiHandle;
  UINT16 MessageToken;
  UINT8 Reserved2[6];
} BOARD_MESSAGE_REQUEST;
#pragma pack(pop)
static_assert(sizeof(BOARD_MESSAGE_REQUEST) == 24);
static_assert(offsetof(BOARD_MESSAGE_REQUEST, TitleToken) == 2);
static_assert(offsetof(BOARD_MESSAGE_REQUEST, HiiHandle) == 8);
static_assert(offsetof(BOARD_MESSAGE_REQUEST, MessageToken) == 16);

// The chosen button when the box could not be shown.
#define BOARD_MESSAGE_BOX_FAILED 0xFFu

typedef EFI_STATUS(EFIAPI *BOARD_GET_VARIABLE_TABLES)(OUT BOARD_VARIABLE_TABLES *Tables);
// Index is checked against the engine's variable count (EFI_INVALID_PARAMETER beyond it).
typedef EFI_STATUS(EFIAPI *BOARD_SET_NVRAM_VARIABLE_BY_INDEX)(IN UINT32 Index, IN VOID *Buffer, IN UINTN Size);
// A new pool buffer with the stored value (the caller frees it), or null.
typedef VOID *(EFIAPI *BOARD_GET_NVRAM_VARIABLE_BY_INDEX)(IN UINT32 Index, OUT UINTN *Size);
typedef UINT8(EFIAPI *BOARD_SHOW_TOKEN_MESSAGE_BOX)(IN CONST BOARD_MESSAGE_REQUEST *Request, IN UINT8 BoxType);
// The cached value itself (not a copy) and its size.
typedef EFI_STATUS(EFIAPI *BOARD_LOOKUP_SETUP_VARIABLE_DATA)(IN CONST CHAR16 *Name, IN CONST EFI_GUID *Guid,
                                                             OUT VOID **Data, OUT UINTN *Size);
typedef UINT64(EFIAPI *BOARD_GET_CONTROL_ACTIVITY_FLAGS)(VOID);
typedef EFI_STATUS(EFIAPI *BOARD_RESERVED_MEMBER)(VOID);
// The buffer holds the initial text and receives the entered one (MaxLength characters).
typedef VOID *(EFIAPI *BOARD_SHOW_TEXT_INPUT_POPUP)(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID TitleToken,
                                                    IN EFI_STRING_ID PromptToken, IN OUT CHAR16 *Buffer,
                                                    IN UINTN MaxLength);
// The profile routine is the caller's; the dialog's file list and save key call it.
typedef EFI_STATUS(EFIAPI *BOARD_LAUNCH_OC_PROFILE_PAGE)(IN VOID *ProfileRoutine);
typedef VOID(EFIAPI *BOARD_LOAD_OPTIMIZED_DEFAULTS_NOW)(VOID);

typedef struct {
  BOARD_GET_VARIABLE_TABLES GetVariableTables;
  BOARD_SET_NVRAM_VARIABLE_BY_INDEX SetNvramVariableByIndex;
  BOARD_GET_NVRAM_VARIABLE_BY_INDEX GetNvramVariableByIndex;
  BOARD_SHOW_TOKEN_MESSAGE_BOX ShowTokenMessageBox;
  BOARD_LOOKUP_SETUP_VARIABLE_DATA LookupSetupVariableData;
  BOARD_GET_CONTROL_ACTIVITY_FLAGS GetControlActivityFlags;
  BOARD_RESERVED_MEMBER Reserved6;
  BOARD_SHOW_TEXT_INPUT_POPUP ShowTextInputPopup;
  BOARD_LAUNCH_OC_PROFILE_PAGE LaunchOcProfilePage;
  BOARD_LOAD_OPTIMIZED_DEFAULTS_NOW LoadOptimizedDefaultsNow;
} BOARD_SERVICES_PROTOCOL;
static_assert(sizeof(BOARD_SERVICES_PROTOCOL) == 10 * sizeof(VOID *));
