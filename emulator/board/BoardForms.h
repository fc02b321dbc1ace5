// The emulated board's form sets, built with the IFR builder over the board drivers' stores:
// main information, advanced settings (nested forms), boot, security and exit. The main page's
// language row and the boot page's boot order, legacy group (with a page of the group's
// devices) and driver order rows address the engine's own variables; the boot manager fills
// their option lists. Strings in en-US and fr-FR.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Uefi.h"

namespace emu::board {

inline constexpr EFI_GUID kBoardMainFormSetGuid = {0x4B5A1C20, 0x7E3D, 0x4F81, {0x9A, 0x6C, 0x21, 0x0D, 0xE4, 0x5B, 0x83, 0x01}};
inline constexpr EFI_GUID kBoardAdvancedFormsGuid = {0x4B5A1C20, 0x7E3D, 0x4F81, {0x9A, 0x6C, 0x21, 0x0D, 0xE4, 0x5B, 0x83, 0x02}};
inline constexpr EFI_GUID kBoardBootFormSetGuid = {0x4B5A1C20, 0x7E3D, 0x4F81, {0x9A, 0x6C, 0x21, 0x0D, 0xE4, 0x5B, 0x83, 0x03}};
inline constexpr EFI_GUID kBoardSecurityFormSetGuid = {0x4B5A1C20, 0x7E3D, 0x4F81, {0x9A, 0x6C, 0x21, 0x0D, 0xE4, 0x5B, 0x83, 0x04}};
inline constexpr EFI_GUID kBoardExitFormSetGuid = {0x4B5A1C20, 0x7E3D, 0x4F81, {0x9A, 0x6C, 0x21, 0x0D, 0xE4, 0x5B, 0x83, 0x05}};

// One driver's packages: its form packages and its string packages (one per language).
struct DriverFormPackages {
  std::vector<std::vector<uint8_t>> forms;
  std::vector<std::vector<uint8_t>> strings;
};
struct BoardFormPackages {
  DriverFormPackages setup;       // main, boot, security, exit over "Setup" (and the engine's orders)
  DriverFormPackages advanced;    // advanced over "AdvancedConfig" and "PlatformNv"
};
BoardFormPackages BuildBoardFormPackages();

// Whole package lists (forms and strings, one list per form set) for the HII database, by the
// driver that publishes them, and all of them in that order.
struct BoardFormPackageLists {
  std::vector<std::vector<uint8_t>> setup;      // main, boot, security, exit
  std::vector<std::vector<uint8_t>> advanced;   // advanced
};
BoardFormPackageLists BuildBoardDriverFormPackageLists();
std::vector<std::vector<uint8_t>> BuildBoardFormPackageLists();

}  // namespace emu::board
