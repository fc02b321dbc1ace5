// Least bodies of the board's hook handlers and of the POST defaults whose work has not landed
// yet. Each is weak, so that the code of its feature replaces it under the same name.
#include "post/BoardHooks.h"

// POST logo screen and images.
__attribute__((weak)) VOID DrawPostLogoScreen() {}
__attribute__((weak)) VOID ClearBoardImageArea() {}
__attribute__((weak)) VOID DrawHighResolutionLogo() {}
__attribute__((weak)) VOID SignalTextOutputReadyHook() {}
__attribute__((weak)) VOID DrawBoardImage() {}
__attribute__((weak)) VOID SelectPostGraphicsMode() {}

// Passwords: nothing is asked, so nothing is requested.
__attribute__((weak)) UINT8 CheckPasswordAtPost() { return 0; }
__attribute__((weak)) UINT8 CheckUserPasswordHook() { return 0; }
__attribute__((weak)) UINT8 WatchDriveSecurityProtocol() { return 0; }
__attribute__((weak)) VOID CheckPasswordBeforeSetup() {}
__attribute__((weak)) VOID SendDriveFeatureBeforeReset() {}

// Boot options and boot menu.
__attribute__((weak)) VOID RenameDriveBootOptions() {}
__attribute__((weak)) VOID ShowBbsMenu() {}
__attribute__((weak)) VOID ShowBootMenuAtPost() {}
__attribute__((weak)) VOID BootSelectedThenRest() {}

// Key mapping: the default key table, so that the text popups keep working through the hook
// until the hot-key work brings its own (with the shared shift-state comparison).
static UINT8 ShiftStateMatches(UINT32 Actual, UINT32 Wanted) {
  Actual &= 0x7FFFFFFFu;
  Wanted &= 0x7FFFFFFFu;
  if (Actual == Wanted) return 1;
  static const UINT32 kPairs[] = {0x3, 0xC, 0x30, 0xC0};  // shift, control, alt, logo
  for (UINT32 pair : kPairs) {
    if ((Wanted & pair) != pair) continue;
    if ((Actual & pair) == 0) return 0;
    Actual &= ~pair;
    Wanted &= ~pair;
  }
  return Actual == Wanted ? 1 : 0;
}

__attribute__((weak)) UINT32 TranslateKeyToAction(KEY_INPUT_RECORD *Key) {
  static const struct {
    UINT8 Action;
    CHAR16 Char;
    UINT16 Scan;
    UINT32 Shift;
  } kRows[] = {
      {9, 0x0D, 0, 0},    {7, 0x09, 0, 0},    {8, 0x09, 0, 0x80000003u}, {12, 0x08, 0, 0}, {11, '-', 0, 0},
      {24, ' ', 0, 0},    {10, '+', 0, 0},    {1, 0, 0x04, 0},           {2, 0, 0x03, 0},  {3, 0, 0x01, 0},
      {4, 0, 0x02, 0},    {13, 0, 0x17, 0},   {5, 0, 0x09, 0},           {6, 0, 0x0A, 0},  {16, 'k', 0, 0},
      {17, 'm', 0, 0},    {18, 0, 0x05, 0},   {19, 0, 0x06, 0},
  };
  if (Key == nullptr) return 0;
  for (const auto &row : kRows)
    if (row.Char == Key->UnicodeChar && row.Scan == Key->ScanCode && ShiftStateMatches(Key->ShiftState, row.Shift))
      return row.Action;
  const CHAR16 c = Key->UnicodeChar;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 14;
  if (c >= '0' && c <= '9') return 15;
  return 0;
}
__attribute__((weak)) UINT32 TranslateMouseToAction(POINTER_EVENT_RECORD *Event) { return 0; }
// No hot key is taken.
__attribute__((weak)) EFI_STATUS PollPostHotKeys(EFI_EVENT Event, VOID *Context) { return EFI_NOT_READY; }
__attribute__((weak)) VOID CancelPostTimer() {}

// The colour set of the text controls, by out-argument position.
__attribute__((weak)) EFI_STATUS GetColorScheme(UINT8 *Color1, UINT8 *Color2, UINT8 *Color3, UINT8 *Color4, UINT8 *Color5,
                          UINT8 *Color6, UINT8 *Color7, UINT8 *Color8, UINT8 *Color9, UINT8 *Color10,
                          UINT8 *Color11, UINT8 *Color12, UINT8 *Color13, UINT8 *Color14, UINT8 *Color15) {
  UINT8 *const slots[15] = {Color1, Color2,  Color3,  Color4,  Color5,  Color6,  Color7, Color8,
                            Color9, Color10, Color11, Color12, Color13, Color14, Color15};
  static const UINT8 kColors[15] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                    0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};
  for (UINTN i = 0; i < 15; ++i)
    if (slots[i] != nullptr) *slots[i] = kColors[i];
  return EFI_SUCCESS;
}

// Board services and board state protocols.
__attribute__((weak)) VOID InstallBoardStateProtocol() {}
__attribute__((weak)) VOID InstallBoardServicesProtocol() {}

// Board hooks.
__attribute__((weak)) VOID PerformPendingReset() {}
__attribute__((weak)) VOID CallPlatformBootHelper() {}
__attribute__((weak)) VOID CallPlatformInitProtocol(UINT64 Event, UINT64 Context) {}
__attribute__((weak)) VOID ClearRegionBeforeLegacyBoot() {}
__attribute__((weak)) VOID DeleteLastBootVariable() {}
__attribute__((weak)) VOID RetryLegacyBootCurrent() {}
__attribute__((weak)) VOID ReportAcpiRegions() {}
__attribute__((weak)) VOID CallPlatformHookBeforeBoot() {}
__attribute__((weak)) VOID LaunchWindowsBootManager() {}
__attribute__((weak)) VOID CallPlatformHookAfterBoot() {}
__attribute__((weak)) VOID IncrementSetupUpdateCount() {}
__attribute__((weak)) VOID CheckSecureBootKeys() {}
__attribute__((weak)) VOID ApplyTpmSetupValues() {}
__attribute__((weak)) VOID MarkBbsPopupCalled() {}
__attribute__((weak)) VOID ClearCmosFlagBit() {}
__attribute__((weak)) VOID HideFormItemsByGuid() {}
__attribute__((weak)) VOID InitCsmSetupState() {}

// These two have no effect that any part of the system observes: empty by design.
VOID LoadCpuGatedVariableA() {}
VOID LoadCpuGatedVariableB() {}
