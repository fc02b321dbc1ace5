// The board's default images as its firmware publishes them each boot: the variables
// "StdDefaults" (optimized) and "MfgDefaults" (fail-safe), GUID {4599D26F-1A11-49B8-B91F-
// 858745CFF824}, BS+RT, each holding a whole NVRAM image store of the board's settings
// variables ("Setup" and "AdvancedConfig") with their default values.
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/board/BoardDrivers.h"
#include "platform/UefiTypes.h"

namespace emu::board {

inline constexpr EFI_GUID kDefaultsImageGuid = {0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}};

// Manufacturing settings: the standard ones with the checks and the fans at their safest.
BoardSetup ManufacturingBoardSetup();
AdvancedConfig ManufacturingAdvancedConfig();

std::vector<uint8_t> BuildStdDefaultsImage();
std::vector<uint8_t> BuildMfgDefaultsImage();

// Writes both variables (called by the board's first-boot step).
void WriteBoardDefaults();

}  // namespace emu::board
