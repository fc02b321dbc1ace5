#include "emulator/board/BoardLegacyBios.h"

#include <cstring>
#include <string>

#include "emulator/core/Core.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/StatusText.h"
#include "emulator/core/Trace.h"
#include "emulator/storage/Disks.h"
#include "platform/Protocol/DevicePath.h"

namespace emu::board {

namespace {

struct State {
  EFI_LEGACY_BIOS_PROTOCOL protocol{};
  EFI_HANDLE handle = nullptr;
  EFI_HANDLE nicHandle = nullptr;
  std::vector<uint8_t> nicPath;
  BBS_TABLE bbs[kBbsEntryCount]{};
  HDD_INFO hdd[1]{};
  std::optional<EFI_STATUS> bootResult;
  bool installed = false;
};

State &S() {
  static State state;
  return state;
}

BOOLEAN EFIAPI Int86(EFI_LEGACY_BIOS_PROTOCOL *, UINT8, EFI_IA32_REGISTER_SET *) { return TRUE; }
BOOLEAN EFIAPI FarCall86(EFI_LEGACY_BIOS_PROTOCOL *, UINT16, UINT16, EFI_IA32_REGISTER_SET *, VOID *, UINTN) {
  return TRUE;
}
EFI_STATUS EFIAPI CheckPciRom(EFI_LEGACY_BIOS_PROTOCOL *, EFI_HANDLE, VOID **, UINTN *, UINTN *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI InstallPciRom(EFI_LEGACY_BIOS_PROTOCOL *, EFI_HANDLE, VOID **, UINTN *, UINT8 *, UINT8 *, VOID **,
                                UINT32 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI UpdateKeyboardLedStatus(EFI_LEGACY_BIOS_PROTOCOL *, UINT8) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ShadowAllLegacyOproms(EFI_LEGACY_BIOS_PROTOCOL *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI PrepareToBootEfi(EFI_LEGACY_BIOS_PROTOCOL *, UINT16 *, BBS_TABLE **) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetLegacyRegion(EFI_LEGACY_BIOS_PROTOCOL *, UINTN, UINTN, UINTN, VOID **) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI CopyLegacyRegion(EFI_LEGACY_BIOS_PROTOCOL *, UINTN, VOID *, VOID *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI BootUnconventionalDevice(EFI_LEGACY_BIOS_PROTOCOL *, UDC_ATTRIBUTES, UINTN, VOID *, VOID *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *HddCount, HDD_INFO **HddInfo, UINT16 *BbsCount,
                             BBS_TABLE **Table) {
  if (!This || !HddCount || !HddInfo || !BbsCount || !Table) return EFI_INVALID_PARAMETER;
  State &s = S();
  *HddCount = 1;
  *HddInfo = s.hdd;
  *BbsCount = kBbsEntryCount;
  *Table = s.bbs;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL *This, BBS_BBS_DEVICE_PATH *BootOption, UINT32 LoadOptionsSize,
                             VOID *LoadOptions) {
  if (!This || !BootOption || (LoadOptionsSize && !LoadOptions)) return EFI_INVALID_PARAMETER;
  BBS_BBS_DEVICE_PATH node;
  std::memcpy(&node, BootOption, sizeof node);
  const uint16_t length = static_cast<uint16_t>(node.Header.Length[0] | node.Header.Length[1] << 8);
  if ((node.Header.Type & 0x7F) != BBS_DEVICE_PATH || node.Header.SubType != BBS_BBS_DP || length < sizeof node)
    return EFI_INVALID_PARAMETER;
  std::string description;
  const auto *text = reinterpret_cast<const char *>(BootOption) + sizeof node;
  for (size_t i = 0; i + sizeof node < length && text[i]; ++i) description.push_back(text[i]);
  // The CSM boots the device of that type that the priorities put first.
  State &s = S();
  int chosen = -1;
  for (int i = 0; i < kBbsEntryCount; ++i) {
    const BBS_TABLE &e = s.bbs[i];
    if (e.DeviceType != node.DeviceType || e.BootPriority >= BBS_DO_NOT_BOOT_FROM) continue;
    if (chosen < 0 || e.BootPriority < s.bbs[chosen].BootPriority) chosen = i;
  }
  Trace("boot", "legacy BBS(0x%X,%s) entry %d", node.DeviceType, description.c_str(), chosen);
  if (!s.bootResult) EndRun(RunEnded::kBooted, 0, "legacy boot " + (description.empty() ? std::to_string(node.DeviceType) : description));
  Trace("boot", "legacy boot returned %s", StatusName(*s.bootResult));
  return *s.bootResult;
}

void SetIdentifyString(ATAPI_IDENTIFY &id, size_t firstWord, size_t words, const char *text) {
  // ATA strings hold two characters per word, the first in the high byte, padded with blanks.
  for (size_t i = 0; i < words; ++i) {
    const size_t at = 2 * i;
    const char a = at < std::strlen(text) ? text[at] : ' ';
    const char b = at + 1 < std::strlen(text) ? text[at + 1] : ' ';
    id.Raw[firstWord + i] = static_cast<UINT16>(static_cast<uint8_t>(a) << 8 | static_cast<uint8_t>(b));
  }
}

void SetHandle(BBS_TABLE &e, EFI_HANDLE handle) {
  const auto value = reinterpret_cast<uint64_t>(handle);
  e.IBV1 = static_cast<UINT32>(value);
  e.IBV2 = static_cast<UINT32>(value >> 32);
}

EFI_HANDLE DiskOn(storage::DiskBus bus, unsigned port) {
  for (const storage::DiskInfo &d : storage::ListDisks())
    if (d.bus == bus && d.port == port) return d.diskHandle;
  return nullptr;
}

}  // namespace

std::vector<uint8_t> NetworkDevicePath() {
  std::vector<uint8_t> path;
  auto add = [&](const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    path.insert(path.end(), b, b + n);
  };
  ACPI_HID_DEVICE_PATH acpi{{ACPI_DEVICE_PATH, ACPI_DP, {sizeof acpi, 0}}, EISA_PNP_ID(0x0A03), 0};
  PCI_DEVICE_PATH bridge{{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof bridge, 0}}, 0, 0x1C};
  PCI_DEVICE_PATH nic{{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof nic, 0}}, 0, 0};
  MAC_ADDR_DEVICE_PATH mac{};
  mac.Header = {MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, {sizeof mac, 0}};
  std::memcpy(mac.MacAddress.Addr, kBoardMac, sizeof kBoardMac);
  mac.IfType = 1;  // Ethernet
  add(&acpi, sizeof acpi);
  add(&bridge, sizeof bridge);
  add(&nic, sizeof nic);
  add(&mac, sizeof mac);
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return path;
}

void InstallLegacyBios() {
  UninstallLegacyBios();
  State &s = S();
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (!bs) return;
  s.protocol = {Int86,      FarCall86,   CheckPciRom, InstallPciRom,         LegacyBoot,       UpdateKeyboardLedStatus,
                GetBbsInfo, ShadowAllLegacyOproms, PrepareToBootEfi, GetLegacyRegion, CopyLegacyRegion,
                BootUnconventionalDevice};
  s.nicPath = NetworkDevicePath();
  bs->InstallProtocolInterface(&s.nicHandle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, s.nicPath.data());

  std::memset(s.bbs, 0, sizeof s.bbs);
  for (BBS_TABLE &e : s.bbs) e.BootPriority = BBS_IGNORE_ENTRY;
  auto device = [&](uint16_t index, UINT32 bus, UINT32 dev, UINT8 cls, UINT8 sub, UINT16 type, EFI_HANDLE handle) {
    BBS_TABLE &e = s.bbs[index];
    e.BootPriority = BBS_UNPRIORITIZED_ENTRY;
    e.Bus = bus;
    e.Device = dev;
    e.Function = 0;
    e.Class = cls;
    e.SubClass = sub;
    e.DeviceType = type;
    e.StatusFlags = BBS_STATUS_ENABLED | 0x0800;  // media present and bootable
    e.AssignedDriveNumber = static_cast<UINT8>(type == BBS_HARDDISK ? 0x80 + index : 0);
    SetHandle(e, handle);
  };
  device(kBbsLegacyHardDisk, 0, 0x17, 0x01, 0x06, BBS_HARDDISK, DiskOn(storage::DiskBus::kSata, 0));
  device(kBbsUsbStick, 0, 0x14, 0x0C, 0x03, BBS_HARDDISK, DiskOn(storage::DiskBus::kUsb, 0));
  device(kBbsNetwork, 2, 0, 0x02, 0x00, BBS_EMBED_NETWORK, s.nicHandle);

  std::memset(s.hdd, 0, sizeof s.hdd);
  HDD_INFO &h = s.hdd[0];
  h.Status = HDD_PRIMARY | HDD_MASTER_IDE;
  h.Bus = 0;
  h.Device = 0x17;
  h.Function = 0;
  h.HddIrq = 14;
  ATAPI_IDENTIFY &id = h.IdentifyDrive[0];
  id.Raw[0] = 0x0040;  // fixed device
  SetIdentifyString(id, 10, 10, "EMU0000000001");
  SetIdentifyString(id, 23, 4, "1.0");
  SetIdentifyString(id, 27, 20, "Emulated SATA SSD 500GB");
  id.Raw[83] = 1 << 10;  // 48-bit addressing
  const uint64_t sectors = storage::kFixedDiskBlocks;
  for (int i = 0; i < 4; ++i) id.Raw[100 + i] = static_cast<UINT16>(sectors >> (16 * i));

  s.handle = nullptr;
  bs->InstallProtocolInterface(&s.handle, &gEfiLegacyBiosProtocolGuid, EFI_NATIVE_INTERFACE, &s.protocol);
  s.installed = true;
}

void UninstallLegacyBios() {
  State &s = S();
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (s.installed && bs) {
    if (core::IsValidHandle(s.handle)) bs->UninstallProtocolInterface(s.handle, &gEfiLegacyBiosProtocolGuid, &s.protocol);
    if (core::IsValidHandle(s.nicHandle))
      bs->UninstallProtocolInterface(s.nicHandle, &gEfiDevicePathProtocolGuid, s.nicPath.data());
  }
  s.handle = s.nicHandle = nullptr;
  s.installed = false;
  s.bootResult.reset();
}

EFI_LEGACY_BIOS_PROTOCOL *LegacyBios() { return S().installed ? &S().protocol : nullptr; }
BBS_TABLE *BbsTable() { return S().bbs; }
EFI_HANDLE NetworkControllerHandle() { return S().nicHandle; }
void SetLegacyBootResult(std::optional<EFI_STATUS> status) { S().bootResult = status; }

}  // namespace emu::board
