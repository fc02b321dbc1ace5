// The boot services the consoles call (pool for QueryMode, events for the key waits).
#pragma once

#include "emulator/core/Core.h"

namespace emu::console {

inline EFI_BOOT_SERVICES *BootServices() { return emu::core::BootServices(); }

// Called when the firmware reads keys or the pointer: a window takes its pending input first.
void PumpInput();

}  // namespace emu::console
