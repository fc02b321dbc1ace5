// The emulated board's compiled setup data: what the firmware build would place in the setup
// driver's own file.
//
// The board's setup variable GUID ("Setup", "OLMBVXSetup" and the engine's bookkeeping
// variables without a GUID of their own):
//   {5B3C2A91-7D4E-4F60-9A1B-C3D2E5F60718}
//
// Special controls (a row's condition tests a question on the variable of the GUID):
//   BootManager: 1, boot order rows; DriverManager: 18, driver order rows; LegacyDev and
//   LegacyGroupDevs: 7, legacy groups and their devices; PlatformLangCodes (global GUID): 5,
//   the language; DrvHealthCtrlCnt: 16, driver health.
//
// Base variable list (index: name, GUID, notes):
//    0 "Setup"            board  EFI varstore, NV+BS+RT, 256 bytes
//    1 "PlatformLang"     global NV+BS+RT, ASCII code
//    2 "Timeout"          global u16 seconds of the POST hot-key wait
//    3 "UserDefaults"     board  user-defaults record
//    4 "SetupItemList"    board  {count, 12-byte entries}; cache only (never read/never written)
//    5 "OLMBVXSetup"      board  setup-password record, 81 bytes
//    6 "IDESecDev"        drive-security GUID, BS, 146 bytes
//    7 "BootOrder"        global
//    8 "LegacyDevOrder"   legacy-order GUID
//    9 "BootOptionEdit"   board  placeholder: boot-option delete slot (never read/never written)
//   10 "LegacyDev"        legacy-order GUID, BS
//   11 "BootManager"      boot-manager GUID, BS
//   12 "BootNowCount"     boot-now GUID, BS
//   13 "LegacyGroup"      legacy-order GUID, BS
//   14 "BootOptionSupport" global, BS+RT
//   15 "LegacyGroupDevs"  group-devices GUID, cache only: device count of the selected group
//   16 "SystemAccess"     access GUID, BS
//   17 "DrvHealthCtrlCnt" driver-health GUID, BS
//   18 "DynamicPageCount" board
//   19 "BbsPopupCalled"   board
//   20 "CheckUserPSW"     user-password-check GUID, BS
//   21 "DisabledDevs"     boot-manager GUID, NV+BS
//   22 "DriverManager"    driver-manager GUID, BS
//   23 "DriverOrder"      global
//   24 "DefaultBootOrder" board
//   25 "DriverOptionEdit" board  placeholder: driver-option delete slot (never read/never written)
//   26 "DefaultDriverOrder" board
//   27 "DefaultLegacyDevOrder" board
//   28 "BootFlow"         board
//   29 "TPMBootFlow"      board
//   30 "CMOSfailflag"     board
#pragma once

#include <cstdint>
#include <vector>

#include "platform/UefiTypes.h"

namespace emu::board {

inline constexpr EFI_GUID kBoardSetupVariableGuid = {0x5B3C2A91, 0x7D4E, 0x4F60, {0x9A, 0x1B, 0xC3, 0xD2, 0xE5, 0xF6, 0x07, 0x18}};
// FORM_SET GUID of the engine's own in-memory package of compiled pages.
inline constexpr EFI_GUID kEngineFormSetGuid = {0x2E1F7C3B, 0x9A6D, 0x4B2E, {0x8C, 0x14, 0x5D, 0x0A, 0x3F, 0x97, 0x6B, 0x21}};
// Variables of the boot manager that the boot-priority form set addresses.
inline constexpr EFI_GUID kBootManagerVariableGuid = {0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}};
inline constexpr EFI_GUID kDriverManagerVariableGuid = {0xC0B4FB05, 0x15E5, 0x4588, {0x9F, 0xE9, 0xB3, 0xD3, 0x9C, 0x06, 0x77, 0x15}};
// "LegacyGroupDevs" has a GUID of its own, so that the special control it marks is no other.
inline constexpr EFI_GUID kLegacyGroupDevicesGuid = {0x5B3C2A92, 0x7D4E, 0x4F60, {0x9A, 0x1B, 0xC3, 0xD2, 0xE5, 0xF6, 0x07, 0x19}};
// A board form set of the compiled pages besides the main one.
inline constexpr EFI_GUID kBoardAdvancedFormSetGuid = {0xA4D1E8C2, 0x3B57, 0x4F19, {0xB6, 0x02, 0x7E, 0x4C, 0x91, 0xD8, 0x2A, 0x53}};

inline constexpr uint32_t kBoardVariableCount = 31;
inline constexpr uint16_t kBoardSetupVariableSize = 256;

std::vector<uint8_t> BuildBoardSetupData();

}  // namespace emu::board
