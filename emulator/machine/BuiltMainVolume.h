// The main firmware volume of board::BuiltMainVolumeContents(), built with the program
// (emulator/machine/volumegen): read-only bytes that live as long as the program.
#pragma once

#include <cstdint>
#include <span>

namespace emu {

std::span<const uint8_t> BuiltMainVolume();

}  // namespace emu
