// The key-code input protocol of the emulated console-input driver: the same key queue as Simple
// Text Input Ex, read record by record with shift state, partial strokes included.
#pragma once

#include "platform/Protocol/KeyCodeInput.h"

namespace emu::console {

class TextInput;

// Installs the protocol on the console-in handle (the system table's ConsoleInHandle, where the
// driver looks for it) over the queue of `input`; a second call replaces the first.
void InstallKeyCodeInput(EFI_HANDLE conInHandle, TextInput *input);
// Uninstalls it and closes its key event (nothing when not installed).
void UninstallKeyCodeInput();

}  // namespace emu::console
