/*
 * Turns keys and pointer events into setup actions, and keys pressed during POST into a boot
 * decision. At driver start it announces the boot-to-setup bit to the operating system and carries
 * out a pending request by storing a boot flow. In setup, a key is looked up in gKeyMapTable.
 * During POST, PollPostHotKeys reads keys and ActOnPostKey records the choice in gSetupRequested
 * or gBootFlow; once either is set, polling takes no more keys. Both paths compare modifiers
 * through IsShiftStateMatch, and the boot option keys come from gHotKeys, which must be loaded
 * before they can match.
 */
#include "post/HotKeys.h"

#include "SetupStringTokens.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/SimpleText.h"
#include "post/ConsoleStartup.h"
#include "post/KeyCodeInput.h"
#include "post/PostFlow.h"
#include "post/PostFlowRun.h"
#include "post/PostServices.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"

// --- Driver start ------------------------------------------------------------------------------

EFI_STATUS ApplyOsIndications() {
  // Other drivers announce their own bits (capsules, for example): add ours to theirs.
  UINT64 supported = 0;
  UINTN size = sizeof supported;
  UINT32 attributes = 0;
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)EFI_OS_INDICATIONS_SUPPORT_VARIABLE_NAME, &gEfiGlobalVariableGuid,
                                 &attributes, &size, &supported)) ||
      size != sizeof supported)
    supported = 0;
  supported |= EFI_OS_INDICATIONS_BOOT_TO_FW_UI;
  EFI_STATUS status = gRT->SetVariable((CHAR16 *)EFI_OS_INDICATIONS_SUPPORT_VARIABLE_NAME, &gEfiGlobalVariableGuid,
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                                       sizeof supported, &supported);
  if (EFI_ERROR(status)) return status;

  UINT64 indications = 0;
  size = sizeof indications;
  attributes = 0;
  status = gRT->GetVariable((CHAR16 *)EFI_OS_INDICATIONS_VARIABLE_NAME, &gEfiGlobalVariableGuid, &attributes, &size,
                            &indications);
  // First start: the variable is created as non-volatile with no request in it, and there is
  // nothing further to carry out.
  if (status == EFI_NOT_FOUND) {
    indications = 0;
    return gRT->SetVariable((CHAR16 *)EFI_OS_INDICATIONS_VARIABLE_NAME, &gEfiGlobalVariableGuid,
                            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                            sizeof indications, &indications);
  }
  // A value of another size is not ours to interpret.
  if (EFI_ERROR(status) || size != sizeof indications) return EFI_SUCCESS;
  // Other request bits may be set here; they are left untouched.
  if ((indications & EFI_OS_INDICATIONS_BOOT_TO_FW_UI) == 0) return EFI_SUCCESS;

  // With the attributes "BootFlow" already has: a refused write would lose the request.
  status = WriteStoredBootFlow(BOOT_FLOW_SETUP_AT_BOOT_PAGE);
  if (EFI_ERROR(status)) return status;
  // The request is cleared only after the boot flow is stored. If that write fails, the function
  // has already returned and the bit is still there for the next start. Just this one bit goes,
  // and the variable keeps the attributes it was read with.
  indications &= ~EFI_OS_INDICATIONS_BOOT_TO_FW_UI;
  return gRT->SetVariable((CHAR16 *)EFI_OS_INDICATIONS_VARIABLE_NAME, &gEfiGlobalVariableGuid, attributes, size,
                          &indications);
}

VOID OnSetupDriverStarted() {
  gPostTextBottom = 24;
  gPostTextRight = 80;
  gPostTextLeft = 0;
  gPostTextTop = 0;
  gPostCursorColumn = 0;
  gPostCursorRow = 0;
  // The status is dropped, so trouble with the variables does not stop the driver start.
  ApplyOsIndications();
}

// --- Action mapping ----------------------------------------------------------------------------

UINT8 IsShiftStateMatch(UINT32 Actual, UINT32 Wanted) {
  // The valid bit only says that a shift state was reported. Without it, a state of 0 and a valid
  // state with nothing pressed compare as equal.
  Actual &= ~EFI_SHIFT_STATE_VALID;
  Wanted &= ~EFI_SHIFT_STATE_VALID;
  if (Actual == Wanted) return 1;
  static const UINT32 kPairs[] = {EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED,
                                  EFI_RIGHT_CONTROL_PRESSED | EFI_LEFT_CONTROL_PRESSED,
                                  EFI_RIGHT_ALT_PRESSED | EFI_LEFT_ALT_PRESSED,
                                  EFI_RIGHT_LOGO_PRESSED | EFI_LEFT_LOGO_PRESSED};
  for (UINT32 pair : kPairs) {
    // A pair is "either side" only when Wanted has both of its bits; a single wanted side is left
    // for the exact comparison at the end. For example, Wanted with both Shift bits and Actual
    // with left Shift: the pair is cleared from both, 0 equals 0, and the result is 1. With left
    // Control held as well, that bit remains in Actual and the result is 0.
    if ((Wanted & pair) != pair) continue;
    if ((Actual & pair) == 0) return 0;
    Actual &= ~pair;
    Wanted &= ~pair;
  }
  return Actual == Wanted ? 1 : 0;
}

// A row must agree in character, scan code and modifiers. The two Tab rows differ in modifiers
// alone, so Shift+Tab fails the first and reaches the second. The letter rows are lower case: 'K'
// finds no row and becomes KEY_ACTION_LETTER.
const KEY_MAP_ENTRY gKeyMapTable[KEY_MAP_ROW_COUNT] = {
    {KEY_ACTION_SELECT, CHAR_CARRIAGE_RETURN, SCAN_NULL, 0},
    {KEY_ACTION_NEXT, CHAR_TAB, SCAN_NULL, 0},
    {KEY_ACTION_PREVIOUS, CHAR_TAB, SCAN_NULL, EFI_SHIFT_STATE_VALID | EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED},
    {KEY_ACTION_BACKSPACE, CHAR_BACKSPACE, SCAN_NULL, 0},
    {KEY_ACTION_DECREASE, '-', SCAN_NULL, 0},
    {KEY_ACTION_SPACE, ' ', SCAN_NULL, 0},
    {KEY_ACTION_INCREASE, '+', SCAN_NULL, 0},
    {KEY_ACTION_LEFT, 0, SCAN_LEFT, 0},
    {KEY_ACTION_RIGHT, 0, SCAN_RIGHT, 0},
    {KEY_ACTION_UP, 0, SCAN_UP, 0},
    {KEY_ACTION_DOWN, 0, SCAN_DOWN, 0},
    {KEY_ACTION_ESCAPE, 0, SCAN_ESC, 0},
    {KEY_ACTION_PAGE_UP, 0, SCAN_PAGE_UP, 0},
    {KEY_ACTION_PAGE_DOWN, 0, SCAN_PAGE_DOWN, 0},
    {KEY_ACTION_KEY_K, 'k', SCAN_NULL, 0},
    {KEY_ACTION_KEY_M, 'm', SCAN_NULL, 0},
    {KEY_ACTION_HOME, 0, SCAN_HOME, 0},
    {KEY_ACTION_END, 0, SCAN_END, 0},
};

// Rows are tried in table order, and the first full match wins. A row that fails on its modifiers
// does not end the search, so Ctrl with the character 'k' passes its row and still comes out as
// KEY_ACTION_LETTER, while Ctrl with '+' ends as KEY_ACTION_NONE.
UINT32 TranslateKeyToAction(KEY_INPUT_RECORD *Key) {
  if (Key == nullptr) return KEY_ACTION_NONE;
  const UINT32 shiftKeys = EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED;
  for (const KEY_MAP_ENTRY &row : gKeyMapTable) {
    if (row.UnicodeChar != Key->UnicodeChar || row.ScanCode != Key->ScanCode) continue;
    // A character already shows what Shift did to it ('+' is Shift+'=' on most layouts), so
    // Shift does not take a character's row away; only Tab has a shifted row of its own.
    UINT32 actual = Key->ShiftState;
    // Keys without a character keep their Shift bits, so Shift with an arrow key matches no row.
    // Shift+Space loses them and still gives KEY_ACTION_SPACE.
    if (row.UnicodeChar != 0 && row.UnicodeChar != CHAR_TAB && (row.ShiftState & ~EFI_SHIFT_STATE_VALID) == 0)
      actual &= ~shiftKeys;
    if (IsShiftStateMatch(actual, row.ShiftState)) return row.Action;
  }
  const CHAR16 c = Key->UnicodeChar;
  // Modifiers are not looked at from here on.
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return KEY_ACTION_LETTER;
  if (c >= '0' && c <= '9') return KEY_ACTION_DIGIT;
  return KEY_ACTION_NONE;
}

UINT32 TranslateMouseToAction(POINTER_EVENT_RECORD *Event) {
  if (Event == nullptr) return KEY_ACTION_NONE;
  switch (Event->Kind) {
    case POINTER_EVENT_KIND_ESCAPE: return KEY_ACTION_ESCAPE;
    case POINTER_EVENT_KIND_20: return KEY_ACTION_POINTER_20;
    case POINTER_EVENT_KIND_SELECT: return KEY_ACTION_SELECT;
    case POINTER_EVENT_KIND_21: return KEY_ACTION_POINTER_21;
    case POINTER_EVENT_KIND_22: return KEY_ACTION_POINTER_22;
    default: return KEY_ACTION_NONE;
  }
}

// Slot i is what GetColorScheme stores through its argument i + 1, so the order of the bytes
// matters to its callers.
UINT8 gColorScheme[COLOR_SCHEME_SLOTS] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                         0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};

EFI_STATUS GetColorScheme(UINT8 *Color1, UINT8 *Color2, UINT8 *Color3, UINT8 *Color4, UINT8 *Color5,
                          UINT8 *Color6, UINT8 *Color7, UINT8 *Color8, UINT8 *Color9, UINT8 *Color10,
                          UINT8 *Color11, UINT8 *Color12, UINT8 *Color13, UINT8 *Color14, UINT8 *Color15) {
  UINT8 *const slots[15] = {Color1, Color2,  Color3,  Color4,  Color5,  Color6,  Color7, Color8,
                            Color9, Color10, Color11, Color12, Color13, Color14, Color15};
  // A caller passes null for each colour it does not want. The pointer array must hold at least
  // COLOR_SCHEME_SLOTS entries.
  for (UINTN i = 0; i < COLOR_SCHEME_SLOTS; ++i)
    if (slots[i] != nullptr) *slots[i] = gColorScheme[i];
  return EFI_SUCCESS;
}

// --- POST hot keys -----------------------------------------------------------------------------

// No checker is registered in this system; the list ends at its first null.
static const POST_HOT_KEY_CHECKER gPostHotKeyCheckers[] = {nullptr};

// The first checker that accepts the key and also supplies a handler wins; acceptance with a null
// handler counts as no match, and the search goes on. The handler is stored before TRUE is
// returned, so it is in place when ActOnPostKey sets the boot flow.
BOOLEAN CheckRegisteredPostHotKeys(const KEY_INPUT_RECORD *Key) {
  if (Key == nullptr) return FALSE;
  for (UINTN i = 0; gPostHotKeyCheckers[i] != nullptr; ++i) {
    VOID *handler = nullptr;
    if (gPostHotKeyCheckers[i](Key->UnicodeChar, Key->ScanCode, Key->ShiftState, &handler) && handler != nullptr) {
      gRegisteredHotKeyHandler = handler;
      return TRUE;
    }
  }
  return FALSE;
}

static BOOLEAN gBootMenuMessageShown;

static VOID ShowBootMenuMessage() {
  if (gBootMenuMessageShown) return;
  // Set before the text is fetched, so a missing string is not looked up again either.
  gBootMenuMessageShown = TRUE;
  CHAR16 *text = GetHiiString(ENGINE_STRINGS_HANDLE, STR_ENTERING_BOOT_MENU, nullptr);
  if (text == nullptr) return;
  // Through the installed member: the graphical setup may have put its own there.
  if (gPostServices.ShowPostMessage != nullptr) gPostServices.ShowPostMessage(text);
  FreePool(text);
}

static VOID LeaveLogoScreen() {
  // Cleared first: ActOnPostKey comes here only while it is set, so a second Tab does nothing.
  gQuietBoot = 0;
  // Without a graphics mode the black fill is skipped, but the steps after it still run. The fill
  // must come before DrawFirmwareLogo, or it would wipe out the logo.
  if (gGraphicsOutput != nullptr && gGraphicsOutput->Mode != nullptr && gGraphicsOutput->Mode->Info != nullptr) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL black = {0, 0, 0, 0};
    gGraphicsOutput->Blt(gGraphicsOutput, &black, EfiBltVideoFill, 0, 0, 0, 0,
                         gGraphicsOutput->Mode->Info->HorizontalResolution,
                         gGraphicsOutput->Mode->Info->VerticalResolution, 0);
  }
  InvalidateBootGraphics();
  PostScreenSwitchHook();
  DrawFirmwareLogo();
}

// When two options share a key stroke, the one loaded first is found.
static const HOT_KEY *FindBootOptionHotKey(const KEY_INPUT_RECORD *Key) {
  if (gHotKeys == nullptr) return nullptr;
  for (UINTN i = 0; i < gHotKeyCount; ++i) {
    const HOT_KEY *hotKey = &gHotKeys[i];
    if (hotKey->UnicodeChar == Key->UnicodeChar && hotKey->ScanCode == Key->ScanCode &&
        IsShiftStateMatch(Key->ShiftState, hotKey->ShiftState))
      return hotKey;
  }
  return nullptr;
}

// The order of the tests is the priority: the setup keys and F8 come before the Key#### options,
// so an option on plain F2 never gets its turn. With a modifier held, those keys are not plain and
// go on to the option search.
static VOID ActOnPostKey(const KEY_INPUT_RECORD *Key) {
  const BOOLEAN plain = IsShiftStateMatch(Key->ShiftState, 0);
  if (Key->UnicodeChar == 0 && (Key->ScanCode == SCAN_DELETE || Key->ScanCode == SCAN_F2) && plain) {
    gSetupRequested = 1;
    return;
  }
  if (Key->UnicodeChar == '.' && Key->ScanCode == SCAN_NULL && plain) {
    gSetupRequested = 1;
    return;
  }
  if (Key->UnicodeChar == 0 && Key->ScanCode == SCAN_F8 && plain) {
    ShowBootMenuMessage();
    gBootFlow = BOOT_FLOW_BOOT_MENU;
    return;
  }
  // The option number goes with the boot flow; the variable itself is not read again here.
  if (const HOT_KEY *hotKey = FindBootOptionHotKey(Key)) {
    gBootFlow = BOOT_FLOW_BOOT_SAVED_OPTION;
    gSavedBootOptionNumber = hotKey->BootOption;
    return;
  }
  if (CheckRegisteredPostHotKeys(Key)) {
    gBootFlow = BOOT_FLOW_REGISTERED_HOT_KEY;
    return;
  }
  // Tab comes last, so an option or a registered checker can claim it. It makes no boot decision,
  // and polling goes on to the next key.
  if (Key->UnicodeChar == CHAR_TAB && Key->ScanCode == SCAN_NULL && gQuietBoot) LeaveLogoScreen();
}

EFI_STATUS PollPostHotKeys(EFI_EVENT Event, VOID *Context) {
  KEY_CODE_INPUT_PROTOCOL *input = nullptr;
  EFI_STATUS status = LocateKeyCodeInput(&input);
  if (EFI_ERROR(status)) return status;
  // Once a choice is made, this returns before reading, so later keys stay in the input and cannot
  // replace the choice.
  if (gST->ConIn == nullptr || gSetupRequested || gBootFlow != 0) return EFI_SUCCESS;

  // Each key taken acts at once, so that a request set by one key stops the keys after it.
  // A bounded loop: a source that never runs dry cannot hold the timer.
  for (UINTN taken = 0; taken < 64; ++taken) {
    KEY_INPUT_RECORD key;
    status = KeyCodeReadOne(input, &key);
    if (EFI_ERROR(status)) break;
    KeyCodeDrainAfterKey(input);
    ActOnPostKey(&key);
    if (gSetupRequested || gBootFlow != 0) break;
  }
  // This is the status of the last read: an error when a read ended the loop, even after keys were
  // handled, and success when a choice or the bound of 64 did.
  return status;
}
