// Weak stand-ins: the hook dispatch of the engine defines the strong ones.
#include "textui/PopupHooks.h"

#include "engine/Hooks.h"
#include "platform/Protocol/SimpleText.h"

typedef struct {
  UINT8 Action;
  CHAR16 Char;
  UINT16 Scan;
  UINT32 Shift;
} POPUP_KEY_ROW;

static const POPUP_KEY_ROW gPopupKeyRows[] = {
    {KEY_ACTION_SELECT, 0x0D, 0, 0},         {KEY_ACTION_NEXT, 0x09, 0, 0},
    {KEY_ACTION_PREVIOUS, 0x09, 0, 0x80000003u}, {KEY_ACTION_BACKSPACE, 0x08, 0, 0},
    {KEY_ACTION_DECREASE, '-', 0, 0},        {KEY_ACTION_SPACE, ' ', 0, 0},
    {KEY_ACTION_INCREASE, '+', 0, 0},        {KEY_ACTION_LEFT, 0, SCAN_LEFT, 0},
    {KEY_ACTION_RIGHT, 0, SCAN_RIGHT, 0},    {KEY_ACTION_UP, 0, SCAN_UP, 0},
    {KEY_ACTION_DOWN, 0, SCAN_DOWN, 0},      {KEY_ACTION_ESCAPE, 0, SCAN_ESC, 0},
    {KEY_ACTION_PAGE_UP, 0, SCAN_PAGE_UP, 0}, {KEY_ACTION_PAGE_DOWN, 0, SCAN_PAGE_DOWN, 0},
    {KEY_ACTION_KEY_K, 'k', 0, 0},           {KEY_ACTION_KEY_M, 'm', 0, 0},
    {KEY_ACTION_HOME, 0, SCAN_HOME, 0},      {KEY_ACTION_END, 0, SCAN_END, 0},
};

__attribute__((weak)) UINT8 IsShiftStateMatch(UINT32 Actual, UINT32 Wanted) {
  Actual &= 0x7FFFFFFFu;
  Wanted &= 0x7FFFFFFFu;
  if (Actual == Wanted) return 1;
  static const UINT32 pairs[] = {0x3, 0xC, 0x30, 0xC0};
  for (UINT32 pair : pairs) {
    if ((Wanted & pair) == pair) {
      if ((Actual & pair) == 0) return 0;
      Actual &= ~pair;
      Wanted &= ~pair;
    }
  }
  return Actual == Wanted ? 1 : 0;
}

__attribute__((weak)) UINT32 MapKeyActionHook(KEY_INPUT_RECORD *Key) {
  if (Key == nullptr) return KEY_ACTION_NONE;
  KEY_INPUT_RECORD copy = *Key;
  for (const POPUP_KEY_ROW &row : gPopupKeyRows) {
    if (row.Char == copy.UnicodeChar && row.Scan == copy.ScanCode && IsShiftStateMatch(copy.ShiftState, row.Shift))
      return row.Action;
  }
  CHAR16 c = copy.UnicodeChar;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return KEY_ACTION_LETTER;
  if (c >= '0' && c <= '9') return KEY_ACTION_DIGIT;
  return KEY_ACTION_NONE;
}

__attribute__((weak)) UINT32 MapMouseActionHook(VOID *PointerEvent) { return KEY_ACTION_NONE; }

__attribute__((weak)) EFI_STATUS GetControlColorsHook(UINT8 *C1, UINT8 *C2, UINT8 *C3, UINT8 *C4, UINT8 *C5,
                                                      UINT8 *C6, UINT8 *C7, UINT8 *C8, UINT8 *C9, UINT8 *C10,
                                                      UINT8 *C11, UINT8 *C12, UINT8 *C13, UINT8 *C14,
                                                      UINT8 *C15) {
  static const UINT8 scheme[15] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                   0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};
  UINT8 *slots[15] = {C1, C2, C3, C4, C5, C6, C7, C8, C9, C10, C11, C12, C13, C14, C15};
  for (UINTN i = 0; i < 15; ++i)
    if (slots[i] != nullptr) *slots[i] = scheme[i];
  return EFI_SUCCESS;
}

__attribute__((weak)) VOID InvokeInvalidKeyHook() { InvokeHook(HOOK_INVALID_KEY, nullptr); }
