// The driver's use of the key-code input protocol: every key that the system reads outside the
// UEFI text input protocols comes through these helpers.
#pragma once

#include "platform/Protocol/KeyCodeInput.h"

// The protocol on the system table's console-input handle (HandleProtocol); its status when absent.
EFI_STATUS LocateKeyCodeInput(KEY_CODE_INPUT_PROTOCOL **Protocol);
// A partial stroke without scan code and character: no key stroke at all.
BOOLEAN IsEmptyKeyRecord(const KEY_INPUT_RECORD *Key);
// One record; EFI_NOT_READY also for an empty partial record.
EFI_STATUS KeyCodeReadOne(KEY_CODE_INPUT_PROTOCOL *Protocol, KEY_INPUT_RECORD *Key);
// After a key stroke was taken: reads and drops records until a read fails or yields an empty
// record, so that keys held down do not pile up.
VOID KeyCodeDrainAfterKey(KEY_CODE_INPUT_PROTOCOL *Protocol);
