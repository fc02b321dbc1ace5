// The main firmware volume of the emulated board: the setup driver's own file (its compiled
// setup data, the fonts of the graphical screens, its name), the built-in shell, the board's
// pictures and the setup program's placeholder image.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/Uefi.h"

namespace emu::board {

inline constexpr EFI_GUID kDriverFileGuid = {0x6a8b1c3e, 0x2f44, 0x4d71, {0x9b, 0x0e, 0x5c, 0x31, 0x7a, 0xd2, 0x48, 0x90}};
inline constexpr EFI_GUID kShellFileGuid = {0xC57AD6B7, 0x0515, 0x40A8, {0x9D, 0x21, 0x55, 0x16, 0x52, 0x85, 0x4E, 0x37}};
inline constexpr EFI_GUID kMainVolumeName = {0x2b9c7f10, 0x6e3a, 0x4c52, {0xa8, 0x1d, 0x07, 0xe4, 0x93, 0x5b, 0xc6, 0x21}};

struct MainVolumeContents {
  // Compiled setup data for the driver's file; empty: the emulated board's own.
  std::vector<uint8_t> setupData;
  // Freeform sub-type GUID sections placed before the setup data: (sub-type GUID, bytes).
  std::vector<std::pair<EFI_GUID, std::vector<uint8_t>>> extraSections;
  bool omitSetupDataSection = false;
  bool builtInFonts = false;
  bool boardLogos = true;
  bool setupImages = true;
};

std::vector<uint8_t> BuildMainVolume(const MainVolumeContents &contents);

// The volume of setup-emu's own contents (the board's setup data, the fonts, the pictures),
// built once at build time into the program; BuiltMainVolumeContents says what it holds.
MainVolumeContents BuiltMainVolumeContents();
// True when the contents are those of BuiltMainVolumeContents().
bool IsBuiltMainVolume(const MainVolumeContents &contents);

}  // namespace emu::board
