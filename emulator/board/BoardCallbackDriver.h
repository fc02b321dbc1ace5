// The emulated board's callback driver: one form set of interactive questions (flag CALLBACK)
// over its EFI varstore "CallbackSetup", with SUPPRESS_IF, GRAYOUT_IF, DISABLE_IF,
// INCONSISTENT_IF and NO_SUBMIT_IF over its checkboxes, and a Config Access Callback that
// answers like a real driver: it clamps a value it does not accept, refuses another, returns
// an action request for its action, and logs every call. Tests can script other answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/board/BoardDrivers.h"
#include "platform/Ifr.h"
#include "platform/Uefi.h"

namespace emu::board {

inline constexpr EFI_GUID kBoardCallbackFormSetGuid = {0x4B5A1C20, 0x7E3D, 0x4F81, {0x9A, 0x6C, 0x21, 0x0D, 0xE4, 0x5B, 0x83, 0x06}};
inline constexpr EFI_GUID kCallbackStoreGuid = {0x5C6D2E31, 0x8F4E, 0x4092, {0xAB, 0x7D, 0x32, 0x1E, 0xF5, 0x6C, 0x94, 0x12}};
inline constexpr const char16_t *kCallbackStoreName = u"CallbackSetup";
inline constexpr EFI_GUID kCallbackDriverPathGuid = {0xC1A5E7D0, 0x2B4F, 0x4E61, {0x9F, 0x30, 0x6D, 0x8B, 0x12, 0xE4, 0x77, 0x04}};
inline constexpr EFI_GUID kCallbackPackageListGuid = {0x6E2B90F4, 0xD13A, 0x4C85, {0xA7, 0x5C, 0x0E, 0x39, 0xB8, 0x41, 0xF6, 0x14}};
// Event group that the "Sensor Reading" question refreshes on.
inline constexpr EFI_GUID kCallbackRefreshGroup = {0x7D8E3F42, 0x9A5F, 0x41A3, {0xBC, 0x8E, 0x43, 0x2F, 0x06, 0x7D, 0xA5, 0x23}};

#pragma pack(push, 1)
struct CallbackSetup {
  UINT8 FeatureEnable;   // 0x600 checkbox
  UINT8 FeatureLevel;    // 0x601 one-of 0-3, greyed while the feature is off; the driver caps it at 2
  UINT8 AdvancedMode;    // 0x602 checkbox, hidden while the feature is off
  UINT8 AllowSave;       // 0x605 checkbox: NO_SUBMIT_IF while 0
  UINT16 Threshold;      // 0x603 numeric, hidden while the feature is off, greyed without advanced mode
  UINT16 Limit;          // 0x604 numeric: INCONSISTENT_IF below the threshold; the driver refuses > 1000
  CHAR16 Password[8];    // 0x607 password
  UINT16 Sensor;         // 0x608 numeric with a refresh event group
  UINT8 Reserved[6];
};
#pragma pack(pop)
static_assert(sizeof(CallbackSetup) == 32);

inline constexpr EFI_QUESTION_ID kQFeatureEnable = 0x600;
inline constexpr EFI_QUESTION_ID kQFeatureLevel = 0x601;
inline constexpr EFI_QUESTION_ID kQAdvancedMode = 0x602;
inline constexpr EFI_QUESTION_ID kQThreshold = 0x603;
inline constexpr EFI_QUESTION_ID kQLimit = 0x604;
inline constexpr EFI_QUESTION_ID kQAllowSave = 0x605;
inline constexpr EFI_QUESTION_ID kQApply = 0x606;      // action: asks for SUBMIT
inline constexpr EFI_QUESTION_ID kQPassword = 0x607;
inline constexpr EFI_QUESTION_ID kQSensor = 0x608;
inline constexpr uint16_t kCallbackLimitMaximum = 1000;
inline constexpr uint8_t kCallbackLevelMaximum = 2;
// Action disabled by DISABLE_IF while advanced mode is off.
inline constexpr EFI_QUESTION_ID kQReset = 0x609;

CallbackSetup DefaultCallbackSetup();

// One Callback call as the driver saw it.
struct CallbackCall {
  EFI_BROWSER_ACTION action;
  EFI_QUESTION_ID questionId;
  uint8_t type;
  std::vector<uint8_t> value;   // the 22 value bytes
  std::u16string text;          // a STRING value's text at the time of the call
  CallbackSetup stored;         // "CallbackSetup" in storage at the time of the call
};

// A scripted answer for (question, action); replaces the built-in one.
struct CallbackAnswer {
  EFI_STATUS status = EFI_SUCCESS;
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  std::optional<uint64_t> newValue;   // written into the call's value
};

// Builds the form set's package list (forms and en-US/fr-FR strings).
std::vector<uint8_t> BuildCallbackFormPackageList();
// Installs the driver (device path, Config Access, its package list) and "CallbackSetup" with
// defaults when absent. Needs the runtime services and HII in place.
void InstallBoardCallbackDriver();
void UninstallBoardCallbackDriver();
const BoardDriver &BoardCallbackDriver();

std::vector<CallbackCall> &BoardCallbackLog();
void ScriptBoardCallback(EFI_QUESTION_ID questionId, EFI_BROWSER_ACTION action, const CallbackAnswer &answer);
void ClearBoardCallbackScripts();
// Runs inside every Callback, after the call is logged (tests look at the browser's state).
void SetBoardCallbackObserver(std::function<void(const CallbackCall &)> observer);
// "CallbackSetup" as storage holds it now (defaults when absent).
CallbackSetup ReadCallbackSetup();
void WriteCallbackSetup(const CallbackSetup &value);

}  // namespace emu::board
