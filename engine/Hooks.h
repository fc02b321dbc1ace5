// Extension hooks: the fixed interface through which board code plugs into the engine. A static
// table lists, per hook id, the handlers to run in table order; without an entry for the id the
// call site's default runs instead. An entry, even one without a handler or with handlers that
// do nothing, suppresses the default. Nothing registers or removes a handler at run time.
//
// The table is kept as typed rows {id, shape, handlers of that shape}; the 64-bit word image
// {id, hook-point function, handler, ...; end entry; zero word} is derived from the rows
// (BuildHookTableWords) and FindHookHandlers answers in its word indices.
#pragma once

#include "platform/Protocol/KeyCodeInput.h"
#include "platform/Uefi.h"

#define HOOK_ID_MARK 0xFFFF0000ull
#define HOOK_ID_END 0xFFFF0000u   // the end entry's id
#define HOOK_DRAW_POST_LOGO 0xFFFF0001u
#define HOOK_CHECK_POST_PASSWORD 0xFFFF0002u
#define HOOK_BEFORE_SETUP 0xFFFF0003u
#define HOOK_PROCEED_TO_BOOT 0xFFFF0004u
#define HOOK_DRIVER_STARTED 0xFFFF0005u
#define HOOK_POST_FLOW_START 0xFFFF0006u
#define HOOK_MAP_KEY_ACTION 0xFFFF0007u
#define HOOK_CHECK_POST_KEY 0xFFFF0008u
#define HOOK_BEFORE_LEGACY_BOOT 0xFFFF0009u
#define HOOK_AFTER_LEGACY_BOOT 0xFFFF000Au
#define HOOK_BEFORE_EFI_BOOT 0xFFFF000Bu
#define HOOK_AFTER_EFI_BOOT 0xFFFF000Cu
#define HOOK_AFTER_SAVE_CHANGES 0xFFFF000Du
#define HOOK_AFTER_LOAD_DEFAULTS 0xFFFF000Eu
#define HOOK_POST_WAIT_IDLE 0xFFFF000Fu
#define HOOK_SPARE_10 0xFFFF0010u
#define HOOK_SPARE_11 0xFFFF0011u
#define HOOK_SPARE_12 0xFFFF0012u
#define HOOK_SPARE_13 0xFFFF0013u
#define HOOK_ENCODE_PASSWORD 0xFFFF0014u
#define HOOK_GET_CONTROL_COLORS 0xFFFF0015u
#define HOOK_INVALID_KEY 0xFFFF0016u
#define HOOK_AFTER_LOAD_USER_DEFAULTS 0xFFFF0017u
#define HOOK_AFTER_DEFAULTS_BUILT 0xFFFF0018u
#define HOOK_AFTER_LOAD_PREVIOUS_VALUES 0xFFFF0019u
#define HOOK_SETUP_VALUE_CHANGED 0xFFFF001Au
#define HOOK_SHOW_BOOT_MENU 0xFFFF001Bu
#define HOOK_BOOT_MENU_SELECTION 0xFFFF001Cu
#define HOOK_LOAD_OPTIMIZED_DEFAULTS 0xFFFF001Du
#define HOOK_BEFORE_SYSTEM_RESET 0xFFFF001Eu
#define HOOK_MAP_MOUSE_ACTION 0xFFFF001Fu
#define HOOK_BEFORE_BOOT_OPTION 0xFFFF0020u
#define HOOK_AFTER_POST_LOGO 0xFFFF0021u
#define HOOK_ADJUST_SETUP_ITEMS 0xFFFF0022u
#define HOOK_AFTER_LOGO_DRAW 0xFFFF0023u
#define HOOK_SPARE_24 0xFFFF0024u
#define HOOK_POST_SCREEN_SWITCH 0xFFFF0025u
#define HOOK_AFTER_ADJUST_SETUP_ITEMS 0xFFFF0026u
#define HOOK_SPARE_27 0xFFFF0027u
#define HOOK_LAST_ID HOOK_SPARE_27

// The pointer event record of the text controls' pointer input; its layout belongs to the
// action mapping of the POST hot keys.
struct POINTER_EVENT_RECORD;

// Handler signatures, one per invocation shape.
typedef VOID (*HOOK_PLAIN_FUNCTION)();
typedef UINT64 (*HOOK_RESULT_FUNCTION)(UINT64 Argument);
typedef VOID (*HOOK_ARGS_FUNCTION)(UINT64 First, UINT64 Second);
typedef UINT8 (*HOOK_BYTE_FUNCTION)();
typedef UINT32 (*HOOK_KEY_FUNCTION)(KEY_INPUT_RECORD *Key);
typedef EFI_STATUS (*HOOK_COLORS_FUNCTION)(UINT8 *Color1, UINT8 *Color2, UINT8 *Color3, UINT8 *Color4,
                                           UINT8 *Color5, UINT8 *Color6, UINT8 *Color7, UINT8 *Color8,
                                           UINT8 *Color9, UINT8 *Color10, UINT8 *Color11, UINT8 *Color12,
                                           UINT8 *Color13, UINT8 *Color14, UINT8 *Color15);
typedef UINT32 (*HOOK_POINTER_FUNCTION)(POINTER_EVENT_RECORD *Event);

typedef enum : UINT32 {
  HOOK_SHAPE_NONE = 0,       // not a hook id
  HOOK_SHAPE_PLAIN,          // InvokeHook
  HOOK_SHAPE_RESULT,         // InvokeHookWithResult
  HOOK_SHAPE_ARGS,           // InvokeHookWithArgs
  HOOK_SHAPE_BYTE_OR,        // CheckPostPasswordHook
  HOOK_SHAPE_KEY_RECORD,     // MapKeyActionHook
  HOOK_SHAPE_COLORS,         // GetControlColorsHook
  HOOK_SHAPE_POINTER_RECORD  // MapMouseActionHook
} HOOK_SHAPE;

// The invocation shape of each id (and of the end entry); HOOK_SHAPE_NONE for anything else.
constexpr HOOK_SHAPE HookIdShape(UINT32 HookId) {
  switch (HookId) {
    case HOOK_CHECK_POST_PASSWORD: return HOOK_SHAPE_BYTE_OR;
    case HOOK_MAP_KEY_ACTION: return HOOK_SHAPE_KEY_RECORD;
    case HOOK_CHECK_POST_KEY:
    case HOOK_ENCODE_PASSWORD:
    case HOOK_LOAD_OPTIMIZED_DEFAULTS:
    case HOOK_SPARE_24: return HOOK_SHAPE_ARGS;
    case HOOK_SPARE_10:
    case HOOK_SPARE_11:
    case HOOK_SPARE_12:
    case HOOK_SPARE_13: return HOOK_SHAPE_RESULT;
    case HOOK_GET_CONTROL_COLORS: return HOOK_SHAPE_COLORS;
    case HOOK_MAP_MOUSE_ACTION: return HOOK_SHAPE_POINTER_RECORD;
    default: return HookId >= HOOK_ID_END && HookId <= HOOK_LAST_ID ? HOOK_SHAPE_PLAIN : HOOK_SHAPE_NONE;
  }
}

// One entry of the table. A row with HookId 0 ends the table; HandlerCount 0 is an id that is
// present without a handler word. Handlers is the member that Shape names.
typedef struct {
  UINT32 HookId;
  HOOK_SHAPE Shape;
  UINT32 HandlerCount;
  union {
    const VOID *None;
    const HOOK_PLAIN_FUNCTION *Plain;
    const HOOK_RESULT_FUNCTION *Result;
    const HOOK_ARGS_FUNCTION *Args;
    const HOOK_BYTE_FUNCTION *Byte;
    const HOOK_KEY_FUNCTION *Key;
    const HOOK_COLORS_FUNCTION *Colors;
    const HOOK_POINTER_FUNCTION *Pointer;
  } Handlers;
} HOOK_TABLE_ROW;

// Row builders: the handler list's type must be the shape of the id, checked at compile time.
template <UINT32 Id, UINTN N>
constexpr HOOK_TABLE_ROW HookRow(const HOOK_PLAIN_FUNCTION (&List)[N]) {
  static_assert(HookIdShape(Id) == HOOK_SHAPE_PLAIN, "the id does not take plain handlers");
  return {Id, HOOK_SHAPE_PLAIN, (UINT32)N, {.Plain = List}};
}
template <UINT32 Id, UINTN N>
constexpr HOOK_TABLE_ROW HookRow(const HOOK_RESULT_FUNCTION (&List)[N]) {
  static_assert(HookIdShape(Id) == HOOK_SHAPE_RESULT, "the id does not take one-argument handlers");
  return {Id, HOOK_SHAPE_RESULT, (UINT32)N, {.Result = List}};
}
template <UINT32 Id, UINTN N>
constexpr HOOK_TABLE_ROW HookRow(const HOOK_ARGS_FUNCTION (&List)[N]) {
  static_assert(HookIdShape(Id) == HOOK_SHAPE_ARGS, "the id does not take two-argument handlers");
  return {Id, HOOK_SHAPE_ARGS, (UINT32)N, {.Args = List}};
}
template <UINT32 Id, UINTN N>
constexpr HOOK_TABLE_ROW HookRow(const HOOK_BYTE_FUNCTION (&List)[N]) {
  static_assert(HookIdShape(Id) == HOOK_SHAPE_BYTE_OR, "the id does not take byte handlers");
  return {Id, HOOK_SHAPE_BYTE_OR, (UINT32)N, {.Byte = List}};
}
template <UINT32 Id, UINTN N>
constexpr HOOK_TABLE_ROW HookRow(const HOOK_KEY_FUNCTION (&List)[N]) {
  static_assert(HookIdShape(Id) == HOOK_SHAPE_KEY_RECORD, "the id does not take key-record handlers");
  return {Id, HOOK_SHAPE_KEY_RECORD, (UINT32)N, {.Key = List}};
}
template <UINT32 Id, UINTN N>
constexpr HOOK_TABLE_ROW HookRow(const HOOK_COLORS_FUNCTION (&List)[N]) {
  static_assert(HookIdShape(Id) == HOOK_SHAPE_COLORS, "the id does not take colour handlers");
  return {Id, HOOK_SHAPE_COLORS, (UINT32)N, {.Colors = List}};
}
template <UINT32 Id, UINTN N>
constexpr HOOK_TABLE_ROW HookRow(const HOOK_POINTER_FUNCTION (&List)[N]) {
  static_assert(HookIdShape(Id) == HOOK_SHAPE_POINTER_RECORD, "the id does not take pointer-record handlers");
  return {Id, HOOK_SHAPE_POINTER_RECORD, (UINT32)N, {.Pointer = List}};
}
// An id that is present with no handler word.
template <UINT32 Id>
constexpr HOOK_TABLE_ROW HookRowWithoutHandlers() {
  static_assert(HookIdShape(Id) != HOOK_SHAPE_NONE, "not a hook id");
  return {Id, HookIdShape(Id), 0, {.None = nullptr}};
}
// The row after the end entry: the zero word.
constexpr HOOK_TABLE_ROW HookTableEnd() { return {0, HOOK_SHAPE_NONE, 0, {.None = nullptr}}; }

// The board's table (post/BoardHookTable.cpp): ids 0xFFFF0001-0xFFFF0027 in order, the end
// entry, the end row.
extern const HOOK_TABLE_ROW gExtensionHookTable[];

// The end entry's handler, and a handler that does nothing for ids whose entry must only
// suppress the call site's default.
VOID HookDoNothing();

// Result 0: the id is absent. Otherwise the word index of the id plus 2, also given in First;
// Last is the last handler word (below First when the id has no handler word).
UINTN FindHookHandlers(UINT32 HookId, UINTN *First, UINTN *Last);
// Runs every handler of the id in table order, or Default (may be null) when the id is absent.
VOID InvokeHook(UINT32 HookId, HOOK_PLAIN_FUNCTION Default);
// The last handler's result; 0 when the id has no handler word; Default's result (0 without a
// default) when the id is absent.
UINT64 InvokeHookWithResult(UINT32 HookId, HOOK_RESULT_FUNCTION Default, UINT64 Argument);
VOID InvokeHookWithArgs(UINT32 HookId, HOOK_ARGS_FUNCTION Default, UINT64 First, UINT64 Second);

// The same over a given table (the engine uses gExtensionHookTable). An id whose row holds
// handlers of another shape than the invoker's counts as present without handlers.
UINTN FindHookHandlersIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, UINTN *First, UINTN *Last);
VOID InvokeHookIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_PLAIN_FUNCTION Default);
UINT64 InvokeHookWithResultIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_RESULT_FUNCTION Default,
                              UINT64 Argument);
VOID InvokeHookWithArgsIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_ARGS_FUNCTION Default, UINT64 First,
                          UINT64 Second);
// Byte OR of every handler's result; Default's byte when the id is absent.
UINT8 InvokeByteOrHookIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_BYTE_FUNCTION Default);
// Each handler (and the default) gets its own fresh copy of the caller's record, so none sees
// another's changes and the caller's record stays as it was; the last handler's action.
UINT32 InvokeKeyRecordHookIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_KEY_FUNCTION Default,
                             const KEY_INPUT_RECORD *Key);
EFI_STATUS InvokeColorsHookIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_COLORS_FUNCTION Default,
                              UINT8 *const Colors[15]);
UINT32 InvokePointerRecordHookIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_POINTER_FUNCTION Default,
                                 POINTER_EVENT_RECORD *Event);

// Writes the table's 64-bit word image into Words when Capacity holds it; returns the number of
// words of the image (the closing zero word included).
UINTN BuildHookTableWords(const HOOK_TABLE_ROW *Table, UINT64 *Words, UINTN Capacity);
// The hook-point function of an id as a table word; 0 for an id without one.
UINT64 HookPointWord(UINT32 HookId);

// Hook-point functions: each invokes its id with the call site's default.
VOID DrawPostLogoHook();
UINT8 CheckPostPasswordHook();
VOID BeforeSetupHook();
VOID ProceedToBootHook();
VOID DriverStartedHook();
VOID PostFlowStartHook();
UINT32 MapKeyActionHook(KEY_INPUT_RECORD *Key);
// The notify function of the POST poll timers (Event, null context); direct calls pass null, null.
VOID EFIAPI CheckPostKeyHook(EFI_EVENT Event, VOID *Context);
VOID BeforeLegacyBootHook();
VOID AfterLegacyBootHook();
VOID BeforeEfiBootHook();
VOID AfterEfiBootHook();
VOID AfterSaveChangesHook();
VOID AfterLoadDefaultsHook();
VOID PostWaitIdleHook();
UINT64 Spare10Hook(UINT64 Argument);
UINT64 Spare11Hook(UINT64 Argument);
UINT64 Spare12Hook(UINT64 Argument);
UINT64 Spare13Hook(UINT64 Argument);
// Password: UCS-2 buffer encoded in place; Length in bytes.
VOID EncodePasswordHook(CHAR16 *Password, UINTN Length);
EFI_STATUS GetControlColorsHook(UINT8 *Color1, UINT8 *Color2, UINT8 *Color3, UINT8 *Color4, UINT8 *Color5,
                                UINT8 *Color6, UINT8 *Color7, UINT8 *Color8, UINT8 *Color9, UINT8 *Color10,
                                UINT8 *Color11, UINT8 *Color12, UINT8 *Color13, UINT8 *Color14, UINT8 *Color15);
VOID InvalidKeyHook();
VOID AfterLoadUserDefaultsHook();
VOID AfterDefaultsBuiltHook();
VOID AfterLoadPreviousValuesHook();
VOID SetupValueChangedHook();
VOID ShowBootMenuHook();
VOID BootMenuSelectionHook();
// Defaults: the defaults cache to load; Confirmation: the confirmation message record or null.
VOID LoadOptimizedDefaultsHook(VOID *Defaults, VOID *Confirmation);
VOID BeforeSystemResetHook();
UINT32 MapMouseActionHook(POINTER_EVENT_RECORD *Event);
VOID BeforeBootOptionHook();
VOID AfterPostLogoHook();
VOID AdjustSetupItemsHook();
VOID AfterLogoDrawHook();
VOID Spare24Hook(UINT64 First, UINT64 Second);
VOID PostScreenSwitchHook();
VOID AfterAdjustSetupItemsHook();
VOID Spare27Hook();

// Handlers of the engine's own that the table names.
// HOOK_ENCODE_PASSWORD's handler and default: EncodePassword on (buffer, length in bytes).
VOID EncodePasswordHandler(UINT64 Password, UINT64 Length);
// HOOK_LOAD_OPTIMIZED_DEFAULTS: LoadDefaults with the two arguments.
VOID LoadDefaultsHookHandler(UINT64 Defaults, UINT64 Confirmation);
