// The Status Code Runtime protocol of the emulated firmware: every report goes to the trace.
#pragma once

#include "platform/Uefi.h"

namespace emu::core {

// Installs the protocol on a new handle (after CreateSystemTable).
EFI_HANDLE InstallStatusCode();

}  // namespace emu::core
