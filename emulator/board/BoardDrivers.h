// The emulated board's first drivers, each on a driver handle with a vendor device path, an
// HII Config Access protocol and an HII package list (strings only for now):
//   - setup: EFI varstore "Setup" (board setup variable GUID, NV+BS+RT), read and written
//     through the runtime services;
//   - advanced: buffer varstore "AdvancedConfig" whose bytes live in the driver only;
//   - name/value: store "PlatformNv" of named values of widths 1, 2, 4, 8 and one UCS-2 string.
// Install also leaves the variables a first boot would: "PlatformLangCodes" (volatile, every
// boot), "PlatformLang" = "en-US" and "Setup" = defaults when absent. The machine calls Install
// after the runtime services and HII are in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/board/BoardForms.h"
#include "platform/Uefi.h"

namespace emu::board {

// Buffer store of the advanced driver, and its name.
inline constexpr EFI_GUID kAdvancedConfigGuid = {0x3F0E6B52, 0x8C17, 0x4A9D, {0xB2, 0x6E, 0x41, 0x7A, 0xD0, 0x93, 0x5C, 0xE8}};
inline constexpr const char16_t *kAdvancedConfigName = u"AdvancedConfig";
// Name/value store of the third driver.
inline constexpr EFI_GUID kPlatformNvGuid = {0x9D4C27E1, 0x5A38, 0x46F2, {0x8E, 0x0B, 0xC7, 0x15, 0x62, 0xAF, 0x39, 0xD4}};
inline constexpr const char16_t *kPlatformNvName = u"PlatformNv";

// Vendor GUIDs of the drivers' device paths (one hardware vendor node, then the end node).
inline constexpr EFI_GUID kSetupDriverPathGuid = {0xC1A5E7D0, 0x2B4F, 0x4E61, {0x9F, 0x30, 0x6D, 0x8B, 0x12, 0xE4, 0x77, 0x01}};
inline constexpr EFI_GUID kAdvancedDriverPathGuid = {0xC1A5E7D0, 0x2B4F, 0x4E61, {0x9F, 0x30, 0x6D, 0x8B, 0x12, 0xE4, 0x77, 0x02}};
inline constexpr EFI_GUID kNameValueDriverPathGuid = {0xC1A5E7D0, 0x2B4F, 0x4E61, {0x9F, 0x30, 0x6D, 0x8B, 0x12, 0xE4, 0x77, 0x03}};

// GUIDs of the drivers' HII package lists.
inline constexpr EFI_GUID kSetupPackageListGuid = {0x6E2B90F4, 0xD13A, 0x4C85, {0xA7, 0x5C, 0x0E, 0x39, 0xB8, 0x41, 0xF6, 0x11}};
inline constexpr EFI_GUID kAdvancedPackageListGuid = {0x6E2B90F4, 0xD13A, 0x4C85, {0xA7, 0x5C, 0x0E, 0x39, 0xB8, 0x41, 0xF6, 0x12}};
inline constexpr EFI_GUID kNameValuePackageListGuid = {0x6E2B90F4, 0xD13A, 0x4C85, {0xA7, 0x5C, 0x0E, 0x39, 0xB8, 0x41, 0xF6, 0x13}};

inline constexpr uint32_t kSetupVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

#pragma pack(push, 1)

struct FanSettings {
  UINT8 Mode;            // 0 full speed, 1 smart, 2 manual
  UINT8 MinDutyPercent;  // smart/manual floor
  UINT8 TargetTempC;     // smart target
  UINT8 HysteresisC;
};

// The board's "Setup" variable (256 bytes, the size the compiled setup data records).
struct BoardSetup {
  // Boot, offset 0x00.
  UINT8 BootMode;  // 0 UEFI only, 1 legacy only, 2 both
  UINT8 QuietBoot;
  UINT8 FastBoot;
  UINT8 NumLockOn;
  UINT8 WaitF1OnError;
  UINT8 NetworkBoot;
  UINT8 UsbBootFirst;
  UINT8 BootRetry;
  UINT16 PostDelayMs;
  UINT8 BootClassOrder[4];  // device classes in the order they are tried (1 disk, 2 USB, 3 network, 4 optical)
  UINT8 Reserved0[2];
  // CPU, 0x10.
  UINT8 HyperThreading;
  UINT8 Virtualization;
  UINT8 TurboBoost;
  UINT8 CStates;
  UINT8 SpeedStep;
  UINT8 ActiveCores;  // 0: all
  UINT8 CpuRatio;     // 0: auto
  UINT8 ExecuteDisable;
  UINT16 PowerLimit1W;
  UINT16 PowerLimit2W;
  UINT8 Reserved1[4];
  // Memory, 0x20.
  UINT8 MemoryProfile;  // 0 auto, 1 profile 1, 2 profile 2
  UINT8 Reserved2a;
  UINT16 MemoryFrequencyMHz;  // 0: auto
  UINT8 CasLatency;           // 0: auto
  UINT8 Trcd;
  UINT8 Trp;
  UINT8 Tras;
  UINT16 DramVoltageMv;
  UINT8 MemoryFastBoot;
  UINT8 Reserved2[5];
  // SATA, 0x30.
  UINT8 SataController;
  UINT8 SataMode;  // 0 AHCI, 1 RAID
  UINT8 SataPortEnable[6];
  UINT8 SataHotPlug[6];
  UINT8 Reserved3[2];
  // USB, 0x40.
  UINT8 LegacyUsb;
  UINT8 XhciHandoff;
  UINT8 UsbPortEnable[14];
  // Fans, 0x50: CPU, pump, three system fans.
  FanSettings Fan[5];
  UINT8 FanFailWarning;
  UINT8 Reserved4[11];
  // Security, 0x70.
  UINT8 SecureBoot;
  UINT8 SecureBootMode;  // 0 standard, 1 custom
  UINT8 TpmEnable;
  UINT8 ChassisIntrusion;
  UINT8 Reserved5[12];
  UINT8 Reserved[128];
};

// The advanced driver's buffer store (96 bytes).
struct AdvancedConfig {
  UINT8 Revision;
  UINT8 Reserved0;
  UINT16 Flags;
  // Onboard devices, 0x04.
  UINT8 AudioEnable;
  UINT8 LanEnable;
  UINT8 Lan2Enable;
  UINT8 WifiEnable;
  UINT8 BluetoothEnable;
  UINT8 SerialPortEnable;
  UINT8 Reserved1[6];
  // Power, 0x10.
  UINT8 ErpReady;
  UINT8 AcPowerLoss;  // 0 off, 1 on, 2 last state
  UINT8 WakeOnLan;
  UINT8 WakeOnRtc;
  UINT8 RtcWakeHour;
  UINT8 RtcWakeMinute;
  UINT8 PcieAspm;
  UINT8 Reserved2[3];
  UINT16 WatchdogSeconds;  // 0x1A
  UINT16 CpuFanAlarmRpm;   // 0x1C
  UINT16 Reserved3;
  // Display, 0x20.
  UINT8 PrimaryDisplay;  // 0 auto, 1 onboard, 2 PCIe
  UINT8 IgpuMemoryMb32;  // in 32 MB units
  UINT8 AboveFourGDecoding;
  UINT8 ResizableBar;
  UINT8 Reserved4[60];
};

#pragma pack(pop)

static_assert(sizeof(BoardSetup) == 256);
static_assert(sizeof(AdvancedConfig) == 96);

BoardSetup DefaultBoardSetup();
AdvancedConfig DefaultAdvancedConfig();

void InstallBoardDrivers();
void UninstallBoardDrivers();
// The board's form sets (emulator/board/BoardForms.h), each in its own package list on the
// handle of the driver whose stores it edits: main, boot, security and exit on the setup
// driver's, advanced on the advanced driver's (which also serves the name/value store the
// advanced form set uses). Uninstalled with the drivers. `built`: the lists as the build made
// them (BuildBoardDriverFormPackageLists), else they are built here.
void InstallBoardFormSets(const BoardFormPackageLists *built = nullptr);

struct BoardDriver {
  EFI_HANDLE driverHandle = nullptr;
  EFI_HII_HANDLE hiiHandle = nullptr;            // the driver's own strings
  std::vector<EFI_HII_HANDLE> formHandles;       // its form sets, once installed
  std::vector<uint8_t> devicePath;  // whole path, end node included
};
struct DriverHandles {
  BoardDriver setup;
  BoardDriver advanced;
  BoardDriver nameValue;
};
// Handles of the installed drivers (all null when not installed).
const DriverHandles &BoardDriverHandles();

// Test access to the advanced driver's store. RefuseNextAdvancedRoute makes its next
// RouteConfig answer `status` (EFI_ACCESS_DENIED, EFI_DEVICE_ERROR...) without writing.
std::vector<uint8_t> &AdvancedConfigBytes();
void RefuseNextAdvancedRoute(EFI_STATUS status);

// Test access to the name/value store: the value's bytes (a string value: its whole UCS-2
// buffer), empty for an unknown name. Set fails for an unknown name or a wrong size.
std::vector<uint8_t> NameValueBytes(const std::u16string &name);
bool SetNameValueBytes(const std::u16string &name, const std::vector<uint8_t> &bytes);

}  // namespace emu::board
