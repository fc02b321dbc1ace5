// The hook dispatcher. It holds no state and takes no lock, so a handler may invoke another
// hook, and every invoker may run from an event notify function.
#include "engine/Hooks.h"

#include "engine/HookHandlerSeams.h"
#include "engine/VariableCache.h"
#include "post/BoardHooks.h"
#include "post/HotKeys.h"

// Runs extension hooks by looking an id up in a table of typed rows and calling the handlers that
// row lists. Engine code calls a hook-point function at the bottom; it passes its id and default
// to an invoker, which finds the row through FindRow, checks the shape and then runs the handlers
// or the default. The invokers differ only in what they hand to the handlers and how they combine
// the results. A second path turns the same rows into a flat image of 64-bit words, and the
// indices FindRow reports are positions in that image, so the two must keep the same row layout.
VOID HookDoNothing() {}

// The row of the id, with its word indices; null when the id is absent. Only id rows are
// compared, so a handler whose address happens to equal an id cannot be taken for one.
static const HOOK_TABLE_ROW *FindRow(const HOOK_TABLE_ROW *Table, UINT32 HookId, UINTN *First, UINTN *Last) {
  // Counts words of the flat image, not rows: each row takes one word for the id, one for the hook
  // point and one per handler. With a first row of one handler and a second of two, the second row
  // starts at 3, so First is 5 and Last is 6.
  UINTN index = 0;
  for (const HOOK_TABLE_ROW *row = Table; row->HookId != 0; ++row) {
    // The first match wins, so a second row with the same id would never be reached. Id 0 can't be
    // found, because the loop stops at it.
    if (row->HookId == HookId) {
      *First = index + 2;
      *Last = index + 1 + row->HandlerCount;
      return row;
    }
    index += 2 + row->HandlerCount;
  }
  *First = 0;
  // Last is left unwritten on this path, so callers must test the returned row before they use it.
  return nullptr;
}

// The row's handlers when they are of the expected shape; a row of another shape runs nothing
// (it is still present, so the default does not run either).
static UINT32 HandlersOfShape(const HOOK_TABLE_ROW *Row, HOOK_SHAPE Shape) {
  // Handlers is a union of differently typed lists, so reading it through another shape's member
  // would call a function with the wrong signature. A count of 0 keeps the invokers' loops from
  // touching it.
  return Row->Shape == Shape ? Row->HandlerCount : 0;
}

UINTN FindHookHandlersIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, UINTN *First, UINTN *Last) {
  UINTN last = 0;
  // On an absent id First is set to 0 and the caller's Last keeps its old value.
  if (FindRow(Table, HookId, First, &last) == nullptr) return 0;
  *Last = last;
  // The smallest index a present id can give is 2, for the first row, so 0 is free to mean absent.
  return *First;
}

VOID InvokeHookIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_PLAIN_FUNCTION Default) {
  UINTN first, last;
  const HOOK_TABLE_ROW *row = FindRow(Table, HookId, &first, &last);
  if (row == nullptr) {
    // Only a missing row leads here. A row that is present but has no handlers, or has handlers of
    // another shape, goes on to a loop that runs zero times.
    if (Default != nullptr) Default();
    return;
  }
  const UINT32 count = HandlersOfShape(row, HOOK_SHAPE_PLAIN);
  for (UINT32 i = 0; i < count; ++i) row->Handlers.Plain[i]();
}

UINT64 InvokeHookWithResultIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_RESULT_FUNCTION Default,
                              UINT64 Argument) {
  UINTN first, last;
  const HOOK_TABLE_ROW *row = FindRow(Table, HookId, &first, &last);
  if (row == nullptr) return Default != nullptr ? Default(Argument) : 0;
  // Stays the result when the row has nothing to run. Every handler receives the same Argument,
  // not the previous handler's result, and each result overwrites the one before.
  UINT64 result = 0;
  const UINT32 count = HandlersOfShape(row, HOOK_SHAPE_RESULT);
  for (UINT32 i = 0; i < count; ++i) result = row->Handlers.Result[i](Argument);
  return result;
}

VOID InvokeHookWithArgsIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_ARGS_FUNCTION Default, UINT64 First,
                          UINT64 Second) {
  UINTN first, last;
  const HOOK_TABLE_ROW *row = FindRow(Table, HookId, &first, &last);
  if (row == nullptr) {
    if (Default != nullptr) Default(First, Second);
    return;
  }
  const UINT32 count = HandlersOfShape(row, HOOK_SHAPE_ARGS);
  // Handlers get the two values unchanged and return nothing, so they can only pass something on
  // through memory that the values point to.
  for (UINT32 i = 0; i < count; ++i) row->Handlers.Args[i](First, Second);
}

UINT8 InvokeByteOrHookIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_BYTE_FUNCTION Default) {
  UINTN first, last;
  const HOOK_TABLE_ROW *row = FindRow(Table, HookId, &first, &last);
  if (row == nullptr) return Default != nullptr ? Default() : 0;
  UINT8 result = 0;
  const UINT32 count = HandlersOfShape(row, HOOK_SHAPE_BYTE_OR);
  // Every handler runs even when an earlier one has already returned a non-zero byte. Results 0x01
  // and 0x04 give 0x05, so no handler can clear a bit that another has set.
  for (UINT32 i = 0; i < count; ++i) result |= row->Handlers.Byte[i]();
  return result;
}

UINT32 InvokeKeyRecordHookIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_KEY_FUNCTION Default,
                             const KEY_INPUT_RECORD *Key) {
  // One copy on entry: the caller's record may be the key reader's buffer that a handler's
  // own key read overwrites.
  KEY_INPUT_RECORD saved;
  if (Key != nullptr) saved = *Key;
  KEY_INPUT_RECORD fresh;
  UINTN first, last;
  const HOOK_TABLE_ROW *row = FindRow(Table, HookId, &first, &last);
  if (row == nullptr) {
    if (Default == nullptr) return 0;
    fresh = saved;
    // A null Key is passed on as null and not as a pointer to the local copy, so defaults and
    // handlers must be able to tell that no key was given.
    return Default(Key != nullptr ? &fresh : nullptr);
  }
  UINT32 action = 0;
  const UINT32 count = HandlersOfShape(row, HOOK_SHAPE_KEY_RECORD);
  for (UINT32 i = 0; i < count; ++i) {
    // The copy has to be renewed inside the loop: handlers take a non-const record and may write
    // to it.
    fresh = saved;
    action = row->Handlers.Key[i](Key != nullptr ? &fresh : nullptr);
  }
  return action;
}

static EFI_STATUS CallColors(HOOK_COLORS_FUNCTION Function, UINT8 *const Colors[15]) {
  // Spreads the array over the fifteen separate parameters of the handler type. The order must
  // match the one in which GetControlColorsHook fills the array, Colors[0] being Color1.
  return Function(Colors[0], Colors[1], Colors[2], Colors[3], Colors[4], Colors[5], Colors[6], Colors[7], Colors[8],
                  Colors[9], Colors[10], Colors[11], Colors[12], Colors[13], Colors[14]);
}

EFI_STATUS InvokeColorsHookIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_COLORS_FUNCTION Default,
                              UINT8 *const Colors[15]) {
  UINTN first, last;
  const HOOK_TABLE_ROW *row = FindRow(Table, HookId, &first, &last);
  // EFI_UNSUPPORTED is returned only when the id is absent and there is no default. A present row
  // with nothing to run returns EFI_SUCCESS and leaves the colour outputs untouched.
  if (row == nullptr) return Default != nullptr ? CallColors(Default, Colors) : EFI_UNSUPPORTED;
  EFI_STATUS status = EFI_SUCCESS;
  const UINT32 count = HandlersOfShape(row, HOOK_SHAPE_COLORS);
  // All handlers share the same output pointers, so a later one can overwrite colours set by an
  // earlier one. Its status also replaces the earlier status, which means a failure is lost if a
  // later handler succeeds.
  for (UINT32 i = 0; i < count; ++i) status = CallColors(row->Handlers.Colors[i], Colors);
  return status;
}

UINT32 InvokePointerRecordHookIn(const HOOK_TABLE_ROW *Table, UINT32 HookId, HOOK_POINTER_FUNCTION Default,
                                 POINTER_EVENT_RECORD *Event) {
  UINTN first, last;
  const HOOK_TABLE_ROW *row = FindRow(Table, HookId, &first, &last);
  if (row == nullptr) return Default != nullptr ? Default(Event) : 0;
  UINT32 action = 0;
  const UINT32 count = HandlersOfShape(row, HOOK_SHAPE_POINTER_RECORD);
  // Unlike the key record, the event isn't copied: a handler's changes are seen by the next
  // handler and by the caller. The last handler's action is the one returned.
  for (UINT32 i = 0; i < count; ++i) action = row->Handlers.Pointer[i](Event);
  return action;
}

UINTN FindHookHandlers(UINT32 HookId, UINTN *First, UINTN *Last) {
  return FindHookHandlersIn(gExtensionHookTable, HookId, First, Last);
}
VOID InvokeHook(UINT32 HookId, HOOK_PLAIN_FUNCTION Default) { InvokeHookIn(gExtensionHookTable, HookId, Default); }
UINT64 InvokeHookWithResult(UINT32 HookId, HOOK_RESULT_FUNCTION Default, UINT64 Argument) {
  return InvokeHookWithResultIn(gExtensionHookTable, HookId, Default, Argument);
}
VOID InvokeHookWithArgs(UINT32 HookId, HOOK_ARGS_FUNCTION Default, UINT64 First, UINT64 Second) {
  InvokeHookWithArgsIn(gExtensionHookTable, HookId, Default, First, Second);
}

// --- The word image ---------------------------------------------------------------------------

template <typename F>
static UINT64 FunctionWord(F Function) {
  // Goes through UINTN, the integer of pointer size, so that the address is widened to 64 bits as
  // an unsigned value.
  return (UINT64)(UINTN)Function;
}

static UINT64 HandlerWord(const HOOK_TABLE_ROW *Row, UINT32 Index) {
  // The shape picks the union member to read, as in the invokers. A new shape needs a case here
  // too, or its handlers would appear as zero words in the image.
  switch (Row->Shape) {
    case HOOK_SHAPE_PLAIN: return FunctionWord(Row->Handlers.Plain[Index]);
    case HOOK_SHAPE_RESULT: return FunctionWord(Row->Handlers.Result[Index]);
    case HOOK_SHAPE_ARGS: return FunctionWord(Row->Handlers.Args[Index]);
    case HOOK_SHAPE_BYTE_OR: return FunctionWord(Row->Handlers.Byte[Index]);
    case HOOK_SHAPE_KEY_RECORD: return FunctionWord(Row->Handlers.Key[Index]);
    case HOOK_SHAPE_COLORS: return FunctionWord(Row->Handlers.Colors[Index]);
    case HOOK_SHAPE_POINTER_RECORD: return FunctionWord(Row->Handlers.Pointer[Index]);
    default: return 0;
  }
}

// Only takes addresses and calls nothing. A new hook id needs its own case, otherwise
// BuildHookTableWords puts HookDoNothing in its hook-point word.
UINT64 HookPointWord(UINT32 HookId) {
  switch (HookId) {
    case HOOK_ID_END: return FunctionWord(&HookDoNothing);
    case HOOK_DRAW_POST_LOGO: return FunctionWord(&DrawPostLogoHook);
    case HOOK_CHECK_POST_PASSWORD: return FunctionWord(&CheckPostPasswordHook);
    case HOOK_BEFORE_SETUP: return FunctionWord(&BeforeSetupHook);
    case HOOK_PROCEED_TO_BOOT: return FunctionWord(&ProceedToBootHook);
    case HOOK_DRIVER_STARTED: return FunctionWord(&DriverStartedHook);
    case HOOK_POST_FLOW_START: return FunctionWord(&PostFlowStartHook);
    case HOOK_MAP_KEY_ACTION: return FunctionWord(&MapKeyActionHook);
    case HOOK_CHECK_POST_KEY: return FunctionWord(&CheckPostKeyHook);
    case HOOK_BEFORE_LEGACY_BOOT: return FunctionWord(&BeforeLegacyBootHook);
    case HOOK_AFTER_LEGACY_BOOT: return FunctionWord(&AfterLegacyBootHook);
    case HOOK_BEFORE_EFI_BOOT: return FunctionWord(&BeforeEfiBootHook);
    case HOOK_AFTER_EFI_BOOT: return FunctionWord(&AfterEfiBootHook);
    case HOOK_AFTER_SAVE_CHANGES: return FunctionWord(&AfterSaveChangesHook);
    case HOOK_AFTER_LOAD_DEFAULTS: return FunctionWord(&AfterLoadDefaultsHook);
    case HOOK_POST_WAIT_IDLE: return FunctionWord(&PostWaitIdleHook);
    case HOOK_SPARE_10: return FunctionWord(&Spare10Hook);
    case HOOK_SPARE_11: return FunctionWord(&Spare11Hook);
    case HOOK_SPARE_12: return FunctionWord(&Spare12Hook);
    case HOOK_SPARE_13: return FunctionWord(&Spare13Hook);
    case HOOK_ENCODE_PASSWORD: return FunctionWord(&EncodePasswordHook);
    case HOOK_GET_CONTROL_COLORS: return FunctionWord(&GetControlColorsHook);
    case HOOK_INVALID_KEY: return FunctionWord(&InvalidKeyHook);
    case HOOK_AFTER_LOAD_USER_DEFAULTS: return FunctionWord(&AfterLoadUserDefaultsHook);
    case HOOK_AFTER_DEFAULTS_BUILT: return FunctionWord(&AfterDefaultsBuiltHook);
    case HOOK_AFTER_LOAD_PREVIOUS_VALUES: return FunctionWord(&AfterLoadPreviousValuesHook);
    case HOOK_SETUP_VALUE_CHANGED: return FunctionWord(&SetupValueChangedHook);
    case HOOK_SHOW_BOOT_MENU: return FunctionWord(&ShowBootMenuHook);
    case HOOK_BOOT_MENU_SELECTION: return FunctionWord(&BootMenuSelectionHook);
    case HOOK_LOAD_OPTIMIZED_DEFAULTS: return FunctionWord(&LoadOptimizedDefaultsHook);
    case HOOK_BEFORE_SYSTEM_RESET: return FunctionWord(&BeforeSystemResetHook);
    case HOOK_MAP_MOUSE_ACTION: return FunctionWord(&MapMouseActionHook);
    case HOOK_BEFORE_BOOT_OPTION: return FunctionWord(&BeforeBootOptionHook);
    case HOOK_AFTER_POST_LOGO: return FunctionWord(&AfterPostLogoHook);
    case HOOK_ADJUST_SETUP_ITEMS: return FunctionWord(&AdjustSetupItemsHook);
    case HOOK_AFTER_LOGO_DRAW: return FunctionWord(&AfterLogoDrawHook);
    case HOOK_SPARE_24: return FunctionWord(&Spare24Hook);
    case HOOK_POST_SCREEN_SWITCH: return FunctionWord(&PostScreenSwitchHook);
    case HOOK_AFTER_ADJUST_SETUP_ITEMS: return FunctionWord(&AfterAdjustSetupItemsHook);
    case HOOK_SPARE_27: return FunctionWord(&Spare27Hook);
    default: return 0;
  }
}

UINTN BuildHookTableWords(const HOOK_TABLE_ROW *Table, UINT64 *Words, UINTN Capacity) {
  UINTN needed = 1;  // the zero word
  // Must count a row exactly as FindRow does. Two rows with one handler each need 3 + 3 + 1 = 7
  // words.
  for (const HOOK_TABLE_ROW *row = Table; row->HookId != 0; ++row) needed += 2 + row->HandlerCount;
  // Nothing is written when the buffer is missing or too small, so a caller can ask for the size
  // with a null buffer first. The return value is the same either way; comparing it with Capacity
  // tells whether the image was written.
  if (Words == nullptr || Capacity < needed) return needed;
  UINTN index = 0;
  for (const HOOK_TABLE_ROW *row = Table; row->HookId != 0; ++row) {
    Words[index++] = row->HookId;
    // An id without a hook-point function of its own still needs a non-zero word here.
    const UINT64 point = HookPointWord(row->HookId);
    Words[index++] = point != 0 ? point : FunctionWord(&HookDoNothing);
    for (UINT32 i = 0; i < row->HandlerCount; ++i) Words[index++] = HandlerWord(row, i);
  }
  // The index is now needed - 1, the last word counted above.
  Words[index] = 0;
  return needed;
}

// --- Hook points --------------------------------------------------------------------------------

static UINT64 ReturnZero(UINT64 Argument) { return 0; }

// Turns the generic 64-bit arguments back into the types EncodePassword takes, reversing the casts
// in EncodePasswordHook. Length is passed on in bytes, not characters.
VOID EncodePasswordHandler(UINT64 Password, UINT64 Length) {
  EncodePassword((CHAR16 *)(UINTN)Password, (UINTN)Length);
}

// Reverses the casts of LoadOptimizedDefaultsHook. Defaults must therefore really point to a
// VARIABLE_CACHE_ENTRY, although the hook point accepts any pointer.
VOID LoadDefaultsHookHandler(UINT64 Defaults, UINT64 Confirmation) {
  LoadDefaults((VARIABLE_CACHE_ENTRY *)(UINTN)Defaults, (VOID *)(UINTN)Confirmation);
}

// The second argument is what runs if the table has no row for the id. Where a hook point below
// passes nullptr, an absent id simply does nothing.
VOID DrawPostLogoHook() { InvokeHook(HOOK_DRAW_POST_LOGO, DrawPostLogoScreen); }
UINT8 CheckPostPasswordHook() {
  return InvokeByteOrHookIn(gExtensionHookTable, HOOK_CHECK_POST_PASSWORD, CheckPasswordAtPost);
}
VOID BeforeSetupHook() { InvokeHook(HOOK_BEFORE_SETUP, CheckPasswordBeforeSetup); }
VOID ProceedToBootHook() { InvokeHook(HOOK_PROCEED_TO_BOOT, nullptr); }
VOID DriverStartedHook() { InvokeHook(HOOK_DRIVER_STARTED, OnSetupDriverStarted); }
VOID PostFlowStartHook() { InvokeHook(HOOK_POST_FLOW_START, nullptr); }
UINT32 MapKeyActionHook(KEY_INPUT_RECORD *Key) {
  return InvokeKeyRecordHookIn(gExtensionHookTable, HOOK_MAP_KEY_ACTION, TranslateKeyToAction, Key);
}
// EFIAPI gives it the calling convention the firmware uses for notify functions. Table handlers
// have a plain signature, so the firmware can't call them directly, and they receive the event and
// context as integers.
VOID EFIAPI CheckPostKeyHook(EFI_EVENT Event, VOID *Context) {
  InvokeHookWithArgs(HOOK_CHECK_POST_KEY, PollPostHotKeysHandler, (UINT64)(UINTN)Event, (UINT64)(UINTN)Context);
}
VOID BeforeLegacyBootHook() { InvokeHook(HOOK_BEFORE_LEGACY_BOOT, nullptr); }
VOID AfterLegacyBootHook() { InvokeHook(HOOK_AFTER_LEGACY_BOOT, nullptr); }
VOID BeforeEfiBootHook() { InvokeHook(HOOK_BEFORE_EFI_BOOT, CancelPostTimer); }
VOID AfterEfiBootHook() { InvokeHook(HOOK_AFTER_EFI_BOOT, nullptr); }
VOID AfterSaveChangesHook() { InvokeHook(HOOK_AFTER_SAVE_CHANGES, nullptr); }
VOID AfterLoadDefaultsHook() { InvokeHook(HOOK_AFTER_LOAD_DEFAULTS, nullptr); }
VOID PostWaitIdleHook() { InvokeHook(HOOK_POST_WAIT_IDLE, nullptr); }
// Gives 0 both for an absent id, through ReturnZero, and for a row without handlers, so the caller
// can't tell the two apart.
UINT64 Spare10Hook(UINT64 Argument) { return InvokeHookWithResult(HOOK_SPARE_10, ReturnZero, Argument); }
UINT64 Spare11Hook(UINT64 Argument) { return InvokeHookWithResult(HOOK_SPARE_11, ReturnZero, Argument); }
UINT64 Spare12Hook(UINT64 Argument) { return InvokeHookWithResult(HOOK_SPARE_12, ReturnZero, Argument); }
UINT64 Spare13Hook(UINT64 Argument) { return InvokeHookWithResult(HOOK_SPARE_13, ReturnZero, Argument); }
VOID EncodePasswordHook(CHAR16 *Password, UINTN Length) {
  InvokeHookWithArgs(HOOK_ENCODE_PASSWORD, EncodePasswordHandler, (UINT64)(UINTN)Password, Length);
}
EFI_STATUS GetControlColorsHook(UINT8 *Color1, UINT8 *Color2, UINT8 *Color3, UINT8 *Color4, UINT8 *Color5,
                                UINT8 *Color6, UINT8 *Color7, UINT8 *Color8, UINT8 *Color9, UINT8 *Color10,
                                UINT8 *Color11, UINT8 *Color12, UINT8 *Color13, UINT8 *Color14, UINT8 *Color15) {
  // Collects the pointers, not the colours, so handlers write straight into the caller's
  // variables.
  UINT8 *const colors[15] = {Color1, Color2,  Color3,  Color4,  Color5,  Color6,  Color7, Color8,
                             Color9, Color10, Color11, Color12, Color13, Color14, Color15};
  return InvokeColorsHookIn(gExtensionHookTable, HOOK_GET_CONTROL_COLORS, GetColorScheme, colors);
}
VOID InvalidKeyHook() { InvokeHook(HOOK_INVALID_KEY, nullptr); }
VOID AfterLoadUserDefaultsHook() { InvokeHook(HOOK_AFTER_LOAD_USER_DEFAULTS, nullptr); }
VOID AfterDefaultsBuiltHook() { InvokeHook(HOOK_AFTER_DEFAULTS_BUILT, nullptr); }
VOID AfterLoadPreviousValuesHook() { InvokeHook(HOOK_AFTER_LOAD_PREVIOUS_VALUES, nullptr); }
VOID SetupValueChangedHook() { InvokeHook(HOOK_SETUP_VALUE_CHANGED, nullptr); }
VOID ShowBootMenuHook() { InvokeHook(HOOK_SHOW_BOOT_MENU, ShowBbsMenu); }
VOID BootMenuSelectionHook() { InvokeHook(HOOK_BOOT_MENU_SELECTION, BootSelectedThenRest); }
// Both pointers travel as 64-bit integers because this id has the two-argument shape; any handler
// put in the table for it must cast them back as LoadDefaultsHookHandler does.
VOID LoadOptimizedDefaultsHook(VOID *Defaults, VOID *Confirmation) {
  InvokeHookWithArgs(HOOK_LOAD_OPTIMIZED_DEFAULTS, LoadDefaultsHookHandler, (UINT64)(UINTN)Defaults,
                     (UINT64)(UINTN)Confirmation);
}
VOID BeforeSystemResetHook() { InvokeHook(HOOK_BEFORE_SYSTEM_RESET, nullptr); }
UINT32 MapMouseActionHook(POINTER_EVENT_RECORD *Event) {
  // Event goes through uncopied, so after the call the caller may find its record changed by a
  // handler or by the default.
  return InvokePointerRecordHookIn(gExtensionHookTable, HOOK_MAP_MOUSE_ACTION, TranslateMouseToAction, Event);
}
VOID BeforeBootOptionHook() { InvokeHook(HOOK_BEFORE_BOOT_OPTION, nullptr); }
VOID AfterPostLogoHook() { InvokeHook(HOOK_AFTER_POST_LOGO, nullptr); }
VOID AdjustSetupItemsHook() { InvokeHook(HOOK_ADJUST_SETUP_ITEMS, HideFormItemsByGuid); }
VOID AfterLogoDrawHook() { InvokeHook(HOOK_AFTER_LOGO_DRAW, nullptr); }
VOID Spare24Hook(UINT64 First, UINT64 Second) { InvokeHookWithArgs(HOOK_SPARE_24, nullptr, First, Second); }
VOID PostScreenSwitchHook() { InvokeHook(HOOK_POST_SCREEN_SWITCH, nullptr); }
VOID AfterAdjustSetupItemsHook() { InvokeHook(HOOK_AFTER_ADJUST_SETUP_ITEMS, nullptr); }
VOID Spare27Hook() { InvokeHook(HOOK_SPARE_27, nullptr); }
