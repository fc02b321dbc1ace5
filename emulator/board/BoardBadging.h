// The emulated board's OEM Badging protocol: one badge, the board's banner (resources/logos), a
// BMP shown at the bottom centre of the logo screen, 120 pixels above the bottom edge.
// GetImage hands out a pool copy of instance 0 and advances the instance; any later instance is
// EFI_NOT_FOUND.
#pragma once

#include "platform/Protocol/OemBadging.h"

namespace emu::board {

inline constexpr UINTN kBadgeMarginY = 120;

// A second call starts afresh.
void InstallOemBadging();
void UninstallOemBadging();
EFI_OEM_BADGING_PROTOCOL *OemBadging();  // null when not installed

}  // namespace emu::board
