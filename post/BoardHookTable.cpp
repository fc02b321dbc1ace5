// The board's extension-hook table: for each hook id, in id order, the handlers that run in
// place of the call site's default. Do-nothing handlers stand where an id's only purpose is to
// suppress the default; HOOK_SPARE_27 is present without any handler.
#include "engine/Hooks.h"
#include "post/BoardHooks.h"
#include "post/HotKeys.h"
#include "textui/LiveRefresh.h"

// Ties the board's handlers to hook ids entirely at compile time. Handlers are grouped by call
// signature into constant arrays, and gExtensionHookTable joins each array to an id. A handler may
// stand under more than one id: SelectPostGraphicsMode, CheckSecureBootKeys and
// SignalTextOutputReadyHook do, so they have to bear being run again. Hook arguments travel as
// plain 64-bit values, which PollPostHotKeysHandler turns back into an event and a pointer before
// it polls the hot keys.
VOID PollPostHotKeysHandler(UINT64 Event, UINT64 Context) {
  PollPostHotKeys((EFI_EVENT)(UINTN)Event, (VOID *)(UINTN)Context);
}

// Answers zero whatever the argument is; the four rows HOOK_SPARE_10 to HOOK_SPARE_13 share it.
static UINT64 SpareReturnsZero(UINT64 Argument) { return 0; }
static VOID SpareTakesTwoArguments(UINT64 First, UINT64 Second) {}

namespace {

// A row with this array still has a handler, and that is what keeps the default from running. An
// empty row would not do the same.
constexpr HOOK_PLAIN_FUNCTION kNothing[] = {HookDoNothing};
constexpr HOOK_RESULT_FUNCTION kSpareZero[] = {SpareReturnsZero};

// PerformPendingReset does not return when a reset is pending, so a walk from the front then
// reaches neither of the logo and image handlers behind it.
constexpr HOOK_PLAIN_FUNCTION kDrawPostLogo[] = {DrawPostLogoScreen,        ClearBoardImageArea,
                                                 PerformPendingReset,       DrawHighResolutionLogo,
                                                 SignalTextOutputReadyHook, DrawBoardImage};
constexpr HOOK_BYTE_FUNCTION kCheckPostPassword[] = {CheckUserPasswordHook, WatchDriveSecurityProtocol};
constexpr HOOK_PLAIN_FUNCTION kBeforeSetup[] = {CheckPasswordBeforeSetup, RenameDriveBootOptions,
                                                CallPlatformBootHelper};
constexpr HOOK_PLAIN_FUNCTION kDriverStarted[] = {OnSetupDriverStarted, InstallBoardStateProtocol};
constexpr HOOK_KEY_FUNCTION kMapKeyAction[] = {TranslateKeyToAction};
// Both handlers take the event and context pair, but CallPlatformInitProtocol uses neither value;
// the hook merely gives it a moment to poll.
constexpr HOOK_ARGS_FUNCTION kCheckPostKey[] = {PollPostHotKeysHandler, CallPlatformInitProtocol};
// ClearRegionBeforeLegacyBoot undoes work of ReportAcpiRegions from kBeforeEfiBoot, and does
// nothing if no copy was recorded there.
constexpr HOOK_PLAIN_FUNCTION kBeforeLegacyBoot[] = {SelectPostGraphicsMode, ClearRegionBeforeLegacyBoot};
// The variable is deleted first because the retry may start an operating system and not come back.
constexpr HOOK_PLAIN_FUNCTION kAfterLegacyBoot[] = {DeleteLastBootVariable, RetryLegacyBootCurrent};
constexpr HOOK_PLAIN_FUNCTION kBeforeEfiBoot[] = {CancelPostTimer, SelectPostGraphicsMode, ReportAcpiRegions,
                                                  CallPlatformHookBeforeBoot, LaunchWindowsBootManager};
constexpr HOOK_PLAIN_FUNCTION kAfterEfiBoot[] = {CallPlatformHookAfterBoot};
constexpr HOOK_PLAIN_FUNCTION kAfterSaveChanges[] = {IncrementSetupUpdateCount};
constexpr HOOK_PLAIN_FUNCTION kAfterLoadDefaults[] = {CheckSecureBootKeys, ApplyTpmSetupValues};
constexpr HOOK_ARGS_FUNCTION kEncodePassword[] = {EncodePasswordHandler};
constexpr HOOK_COLORS_FUNCTION kGetControlColors[] = {GetColorScheme};
constexpr HOOK_PLAIN_FUNCTION kAfterLoadPreviousValues[] = {CheckSecureBootKeys};
constexpr HOOK_PLAIN_FUNCTION kShowBootMenu[] = {ShowBootMenuAtPost};
// Besides setting its mark, this handler starts the boot through BootSelectedThenRest, so taking
// it out of the list would also drop that launch.
constexpr HOOK_PLAIN_FUNCTION kBootMenuSelection[] = {MarkBbsPopupCalled};
constexpr HOOK_ARGS_FUNCTION kLoadOptimizedDefaults[] = {LoadDefaultsHookHandler};
constexpr HOOK_PLAIN_FUNCTION kBeforeSystemReset[] = {ClearCmosFlagBit, SendDriveFeatureBeforeReset};
constexpr HOOK_POINTER_FUNCTION kMapMouseAction[] = {TranslateMouseToAction};
constexpr HOOK_PLAIN_FUNCTION kAdjustSetupItems[] = {HideFormItemsByGuid, InstallLiveRefreshOverrides,
                                                     LoadCpuGatedVariableA, LoadCpuGatedVariableB};
constexpr HOOK_PLAIN_FUNCTION kAfterLogoDraw[] = {SignalTextOutputReadyHook};
constexpr HOOK_ARGS_FUNCTION kSpare24[] = {SpareTakesTwoArguments};
// InstallBoardServicesProtocol can run more than once; it ignores the refusal of a repeated
// install.
constexpr HOOK_PLAIN_FUNCTION kAfterAdjustSetupItems[] = {InitCsmSetupState, InstallBoardServicesProtocol};

}  // namespace

// constinit makes the build fail if a row would need code at start-up, so the table is ready
// before any constructor runs. A new row belongs at its id's place in the order. HOOK_SPARE_27
// keeps its place through HookRowWithoutHandlers, and HookTableEnd has to stay last, behind the
// row of HOOK_ID_END.
constinit const HOOK_TABLE_ROW gExtensionHookTable[] = {
    HookRow<HOOK_DRAW_POST_LOGO>(kDrawPostLogo),
    HookRow<HOOK_CHECK_POST_PASSWORD>(kCheckPostPassword),
    HookRow<HOOK_BEFORE_SETUP>(kBeforeSetup),
    HookRow<HOOK_PROCEED_TO_BOOT>(kNothing),
    HookRow<HOOK_DRIVER_STARTED>(kDriverStarted),
    HookRow<HOOK_POST_FLOW_START>(kNothing),
    HookRow<HOOK_MAP_KEY_ACTION>(kMapKeyAction),
    HookRow<HOOK_CHECK_POST_KEY>(kCheckPostKey),
    HookRow<HOOK_BEFORE_LEGACY_BOOT>(kBeforeLegacyBoot),
    HookRow<HOOK_AFTER_LEGACY_BOOT>(kAfterLegacyBoot),
    HookRow<HOOK_BEFORE_EFI_BOOT>(kBeforeEfiBoot),
    HookRow<HOOK_AFTER_EFI_BOOT>(kAfterEfiBoot),
    HookRow<HOOK_AFTER_SAVE_CHANGES>(kAfterSaveChanges),
    HookRow<HOOK_AFTER_LOAD_DEFAULTS>(kAfterLoadDefaults),
    HookRow<HOOK_POST_WAIT_IDLE>(kNothing),
    HookRow<HOOK_SPARE_10>(kSpareZero),
    HookRow<HOOK_SPARE_11>(kSpareZero),
    HookRow<HOOK_SPARE_12>(kSpareZero),
    HookRow<HOOK_SPARE_13>(kSpareZero),
    HookRow<HOOK_ENCODE_PASSWORD>(kEncodePassword),
    HookRow<HOOK_GET_CONTROL_COLORS>(kGetControlColors),
    HookRow<HOOK_INVALID_KEY>(kNothing),
    HookRow<HOOK_AFTER_LOAD_USER_DEFAULTS>(kNothing),
    HookRow<HOOK_AFTER_DEFAULTS_BUILT>(kNothing),
    HookRow<HOOK_AFTER_LOAD_PREVIOUS_VALUES>(kAfterLoadPreviousValues),
    HookRow<HOOK_SETUP_VALUE_CHANGED>(kNothing),
    HookRow<HOOK_SHOW_BOOT_MENU>(kShowBootMenu),
    HookRow<HOOK_BOOT_MENU_SELECTION>(kBootMenuSelection),
    HookRow<HOOK_LOAD_OPTIMIZED_DEFAULTS>(kLoadOptimizedDefaults),
    HookRow<HOOK_BEFORE_SYSTEM_RESET>(kBeforeSystemReset),
    HookRow<HOOK_MAP_MOUSE_ACTION>(kMapMouseAction),
    HookRow<HOOK_BEFORE_BOOT_OPTION>(kNothing),
    HookRow<HOOK_AFTER_POST_LOGO>(kNothing),
    HookRow<HOOK_ADJUST_SETUP_ITEMS>(kAdjustSetupItems),
    HookRow<HOOK_AFTER_LOGO_DRAW>(kAfterLogoDraw),
    HookRow<HOOK_SPARE_24>(kSpare24),
    HookRow<HOOK_POST_SCREEN_SWITCH>(kNothing),
    HookRow<HOOK_AFTER_ADJUST_SETUP_ITEMS>(kAfterAdjustSetupItems),
    HookRowWithoutHandlers<HOOK_SPARE_27>(),
    HookRow<HOOK_ID_END>(kNothing),
    HookTableEnd(),
};
