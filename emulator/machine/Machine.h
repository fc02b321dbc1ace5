// The emulated machine: assembles the host firmware (core, runtime services, HII, consoles,
// firmware volume with the driver's own file, the emulated board) and loads the setup driver
// into it by calling its module entry, as the firmware's driver phase would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/storage/DriveSecurity.h"
#include "platform/Uefi.h"

namespace emu {

// A disk of the machine: a host folder or an image file, fixed (SATA, or NVMe) or removable
// (USB).
struct MachineDisk {
  std::string path;
  bool image = false;
  bool removable = false;
  bool nvme = false;
  std::u16string label;  // folder disks: the file system's volume label
};

struct MachineOptions {
  std::string nvramPath;           // empty: variables in memory only
  bool headless = true;
  bool configRouting = true;       // false: no HII Config Routing protocol
  bool rng = true;                 // false: no RNG protocol
  bool textMode100x31 = true;      // the console offers 100x31
  bool installConsoles = true;     // false: consoles come later (InstallConsoles)
  // Compiled setup data for the driver's file; empty: the emulated board's own.
  std::vector<uint8_t> setupData;
  // Extra freeform sub-type GUID sections placed before the setup data in the driver's file:
  // pairs of (sub-type GUID, bytes).
  std::vector<std::pair<EFI_GUID, std::vector<uint8_t>>> extraSections;
  bool omitSetupDataSection = false;
  // Install a foreign Form Browser 2 instance on another handle before the driver loads.
  bool foreignFormBrowser = false;
  // The board's own form sets (emulator/board/BoardForms.h), published by the board's drivers
  // on their handles (none without boardDrivers).
  bool boardForms = true;
  // Further HII package lists installed after the board's, each on no driver handle.
  std::vector<std::vector<uint8_t>> extraPackageLists;
  // The emulated board's drivers (variable stores, Config Access, their HII package lists).
  bool boardDrivers = true;
  // The board's own disks: the system disk (SATA port 0, a folder holding the OS loader
  // \EFI\Microsoft\Boot\bootmgfw.efi) and a USB stick (USB port 0, a folder holding
  // \EFI\BOOT\BOOTX64.EFI); missing loaders are created as fake PE images. The folders are
  // "system" and "usb" under boardDiskFolder, or under a temporary folder removed with the
  // machine when it is empty.
  bool boardDisks = true;
  // false: the board's USB stick is not plugged in (the system disk still is).
  bool boardUsbStick = true;
  std::string boardDiskFolder;
  // Further disks, attached after the board's in this order.
  std::vector<MachineDisk> disks;
  // The board's Legacy BIOS protocol with its BBS table.
  bool legacyBios = true;
  // The firmware's ACPI Table protocol, and the board's OEM Badging protocol with its badge.
  bool acpiTables = true;
  bool oemBadging = true;
  // The board's logo files in the firmware volume (quiet-boot logo, text POST screen logo,
  // prompt image of very high resolutions).
  bool boardLogos = true;
  // The graphics mode the firmware starts in, by its size ({0, 0}: 1024x768), and the panel's
  // native size, the preferred timing of its EDID ({0, 0}: 1920x1080).
  std::pair<uint32_t, uint32_t> screen = {0, 0};
  std::pair<uint32_t, uint32_t> panel = {0, 0};
  // Byte 80 of "OLMBVXSetup" (the quiet-boot mode) written at a first boot, when the variable
  // is absent; none: the record is left to the engine (all zero: the text POST screen).
  std::optional<uint8_t> quietBootMode;
  // SATA disks that speak the drive-security protocol (emulator/storage/DriveSecurity.h). The
  // board's system disk (port 0) does, without a password, unless a spec names port 0.
  std::vector<storage::DriveSecuritySpec> driveSecurity;
  // The board policy record (emulator/board/BoardPolicy.h) and its two bytes that the setup
  // driver reads: 0 (non-zero: no user-password check at POST) and 69 (1: check anyway).
  bool boardPolicy = true;
  uint8_t boardPolicyByte0 = 1;
  uint8_t boardPolicyByte69 = 0;
  // The board's platform firmware around the setup driver (emulator/board): hardware access
  // with its register file and the other drivers the board hooks call, the driver-health
  // driver (its system-disk controller needing a repair when asked), the ACPI entry point
  // (RSDP revision 2, 0, or -1 for none) with the SMBIOS one, and Secure Boot with the test keys.
  bool platformServices = true;
  bool driverHealth = true;
  bool systemDiskNeedsRepair = false;
  int acpiRsdpRevision = 2;
  bool secureBoot = true;
  // The forms of those drivers (with the board's forms): the platform settings (Secure Boot, TPM
  // device, CSM support over the platform "Setup") and the network adapter's configuration form
  // that driver health leads to. Off: setup shows the board's own form sets only.
  bool platformForms = false;
  // The fonts of the graphical screens in the driver's file (resources/fonts): about 9 MB that
  // only graphical runs read (setup-emu puts them in; tests that draw text ask for them).
  bool builtInFonts = false;
  // The setup program's own images: the board's image provider, and the placeholder image
  // "invalid.png" in the firmware volume (resources/images).
  bool setupImages = true;
  // Load File devices (network boot devices), each serving one file.
  std::vector<std::vector<uint8_t>> loadFiles;
};

class Machine {
 public:
  explicit Machine(const MachineOptions &options = {});
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  EFI_SYSTEM_TABLE *SystemTable() const;
  EFI_BOOT_SERVICES *BootServices() const;
  EFI_RUNTIME_SERVICES *RuntimeServices() const;
  EFI_HANDLE DriverImageHandle() const;
  EFI_HANDLE ForeignFormBrowserHandle() const;

  // Calls the driver's module entry with the driver's image handle and the system table.
  EFI_STATUS LoadDriver();
  // Installs the consoles when the options left them out.
  void InstallConsoles();
  // Writes the screen as a PNG; false without consoles or when the file cannot be written.
  bool SaveScreenshot(const std::string &path);

  // The handle of the firmware volume holding the driver's file and the built-in shell.
  EFI_HANDLE FirmwareVolumeHandle() const;
  // The HII database's answer to each of options.extraPackageLists, in order (EFI_BAD_BUFFER_SIZE
  // for one too short to be a package list).
  const std::vector<EFI_STATUS> &ExtraPackageListStatus() const;

  // The GUID of the driver's own firmware file.
  static const EFI_GUID kDriverFileGuid;
  // The built-in shell's firmware file (a PE32 section holding a small PE image).
  static const EFI_GUID kShellFileGuid;
};

}  // namespace emu

// The setup driver's module entry (engine/ModuleEntry.cpp).
extern "C" EFI_STATUS EFIAPI SetupModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
