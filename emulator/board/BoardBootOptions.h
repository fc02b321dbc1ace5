// The boot and driver options that the emulated board ships, written on a first boot (each
// variable only when it is absent), and an EFI_LOAD_OPTION encoder and strict decoder (UEFI
// 2.x, "Load Options") for them and for tests:
//   Boot0000 "Windows Boot Manager": HD(1,GPT,...) of the SATA port-0 folder disk (short form,
//            as an OS installer writes it)/\EFI\Microsoft\Boot\bootmgfw.efi, with the loader's
//            optional data ("WINDOWS", a BCD object reference)
//   Boot0001 "UEFI: USB Flash Disk": the partition of the USB port-0 stick, no file (the
//            removable-media file \EFI\BOOT\BOOTX64.EFI is found by the boot manager)
//   Boot0002 "UEFI: PXE IPv4 Onboard LAN": the onboard LAN's MAC node, then IPv4()
//   Boot0003 "Hard Drive": BBS(HardDisk), then the SATA port-0 disk's path
//   Boot0004 "USB Hard Drive": BBS(HardDisk), then the USB stick's path
//   Boot0005 "CD/DVD Drive": BBS(CDROM)
//   Boot0006 "Network": BBS(EmbeddedNetwork)
//   BootOrder 0000 .. 0006
//   Driver0000 "Storage Option Driver", Driver0001 "Network Stack Driver": files on the system
//            disk; DriverOrder 0000 0001
//   "LegacyDevOrder": a group each for the SATA disk, the USB stick, the DVD drive and the LAN
//            (the legacy BIOS keeps it up to date with the devices present at each start).
// All are active and written with attributes NV+BS+RT.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Uefi.h"

namespace emu::board {

inline constexpr uint32_t kLoadOptionActive = 0x00000001;
inline constexpr uint32_t kLoadOptionHidden = 0x00000008;
inline constexpr EFI_GUID kLegacyDevOrderGuid = {0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
inline constexpr const char16_t *kWindowsLoaderPath = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
inline constexpr const char16_t *kRemovableMediaPath = u"\\EFI\\BOOT\\BOOTX64.EFI";

struct LoadOption {
  uint32_t attributes = kLoadOptionActive;
  std::u16string description;
  std::vector<uint8_t> filePathList;  // every instance, the last ending in the end-entire node
  std::vector<uint8_t> optionalData;
};

std::vector<uint8_t> EncodeLoadOption(const LoadOption &option);
// False (and the reason) unless: the size holds the 6-byte header and a NUL-terminated
// description; FilePathListLength bytes follow it within the size; the list is a sequence of
// nodes of length >= 4 that ends exactly at FilePathListLength with an end-entire node (one or
// more device paths, each ended by one).
bool DecodeLoadOption(const std::vector<uint8_t> &bytes, LoadOption *option, std::string *why = nullptr);

// The shipped options by number, in BootOrder (DriverOrder) order.
std::vector<std::pair<uint16_t, LoadOption>> BoardBootOptionList();
std::vector<std::pair<uint16_t, LoadOption>> BoardDriverOptionList();
// The "LegacyDevOrder" value written on a first boot.
std::vector<uint8_t> BoardLegacyDevOrder();
// Writes the absent ones of the options, "BootOrder", "DriverOrder" and "LegacyDevOrder".
void WriteBoardBootOptions();

}  // namespace emu::board
