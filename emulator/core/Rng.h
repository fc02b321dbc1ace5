// The RNG protocol of the emulated firmware, over the host's random source.
#pragma once

#include "platform/Uefi.h"

namespace emu::core {

// Installs the protocol on a new handle (after CreateSystemTable).
EFI_HANDLE InstallRng();

}  // namespace emu::core
