/*
 * Finds the key source on the console-input handle and reads key records from it one at a time. A
 * caller locates the protocol first, then reads single records, and may drain the rest after
 * taking a key; both ways of reading share one rule for what counts as a stroke.
 */
#include "post/KeyCodeInput.h"

#include <string.h>

#include "engine/Globals.h"

EFI_STATUS LocateKeyCodeInput(KEY_CODE_INPUT_PROTOCOL **Protocol) {
  if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
  *Protocol = nullptr;
  if (gST == nullptr || gBS == nullptr || gST->ConsoleInHandle == nullptr) return EFI_NOT_FOUND;
  VOID *interface = nullptr;
  EFI_STATUS status = gBS->HandleProtocol(gST->ConsoleInHandle, &gKeyCodeInputProtocolGuid, &interface);
  if (EFI_ERROR(status)) return status;
  if (interface == nullptr) return EFI_NOT_FOUND;
  *Protocol = (KEY_CODE_INPUT_PROTOCOL *)interface;
  return EFI_SUCCESS;
}

BOOLEAN IsEmptyKeyRecord(const KEY_INPUT_RECORD *Key) {
  return (Key->ToggleState & KEY_INPUT_PARTIAL_STROKE) != 0 && Key->ScanCode == 0 && Key->UnicodeChar == 0;
}

EFI_STATUS KeyCodeReadOne(KEY_CODE_INPUT_PROTOCOL *Protocol, KEY_INPUT_RECORD *Key) {
  if (Protocol == nullptr || Key == nullptr || Protocol->ReadKey == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = Protocol->ReadKey(Protocol, Key);
  if (EFI_ERROR(status)) return status;
  return IsEmptyKeyRecord(Key) ? EFI_NOT_READY : EFI_SUCCESS;
}

VOID KeyCodeDrainAfterKey(KEY_CODE_INPUT_PROTOCOL *Protocol) {
  KEY_INPUT_RECORD dropped;
  // Bounded so that a source that never runs dry cannot hold the caller.
  for (UINTN i = 0; i < 256; ++i) {
    // An error and an empty record both end the drain, since KeyCodeReadOne reports the latter as
    // EFI_NOT_READY.
    if (KeyCodeReadOne(Protocol, &dropped) != EFI_SUCCESS) return;
  }
}
