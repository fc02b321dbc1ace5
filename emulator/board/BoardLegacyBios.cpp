/*
 * Emulates a legacy BIOS around one static state that holds the BBS table, the hard disk record,
 * the device handles and the protocol exposing them. InstallLegacyBios fills the table from the
 * attached disks and from two handles it creates itself, brings the stored device order into line
 * with the slots in use, and publishes the protocol last. Callers then edit priorities directly in
 * the table, and LegacyBoot reads them back to pick an entry. Disks have to be attached before
 * installation, because the slots are not looked up again afterwards.
 */
#include "emulator/board/BoardLegacyBios.h"

#include <sys/mman.h>

#include <cstring>
#include <string>

#include "emulator/core/Core.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/StatusText.h"
#include "emulator/core/Trace.h"
#include "emulator/board/BoardBootOptions.h"
#include "emulator/runtime/Runtime.h"
#include "emulator/storage/Disks.h"
#include "platform/Protocol/DevicePath.h"

namespace emu::board {

namespace {

// Legacy memory for the BBS description strings: segment 0xE000, 64 bytes a string.
constexpr uintptr_t kLegacyStringArea = 0xE0000;
constexpr size_t kLegacyStringAreaSize = 0x10000;
constexpr size_t kLegacyStringSlot = 64;

// Maps the area on first use and keeps the outcome for the life of the process, so a failed
// mapping is not tried again and later calls return null as well.
char *LegacyStringArea() {
  static char *area = [] {
    void *at = mmap(reinterpret_cast<void *>(kLegacyStringArea), kLegacyStringAreaSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // Kernels that do not know MAP_FIXED_NOREPLACE take the address as a mere hint and may map
    // elsewhere. Such a mapping is useless here, since a segment and offset could not reach it, so
    // it is released.
    if (at == MAP_FAILED || at != reinterpret_cast<void *>(kLegacyStringArea)) {
      if (at != MAP_FAILED) munmap(at, kLegacyStringAreaSize);
      Trace("board", "no legacy memory at 0x%lX: BBS entries without descriptions", (unsigned long)kLegacyStringArea);
      return static_cast<char *>(nullptr);
    }
    return static_cast<char *>(at);
  }();
  return area;
}

struct State {
  EFI_LEGACY_BIOS_PROTOCOL protocol{};
  EFI_HANDLE handle = nullptr;
  EFI_HANDLE nicHandle = nullptr;
  // The installed device path interfaces point into nicPath and dvdPath, so neither vector may be
  // changed while its interface is installed.
  std::vector<uint8_t> nicPath;
  EFI_HANDLE dvdHandle = nullptr;
  std::vector<uint8_t> dvdPath;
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

// Hands out the live arrays and not copies: a priority the caller writes into the table is the one
// LegacyBoot compares later.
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
  // Copied out because a device path node can start at any byte address, while the fields are read
  // as whole words below.
  std::memcpy(&node, BootOption, sizeof node);
  const uint16_t length = static_cast<uint16_t>(node.Header.Length[0] | node.Header.Length[1] << 8);
  if ((node.Header.Type & 0x7F) != BBS_DEVICE_PATH || node.Header.SubType != BBS_BBS_DP || length < sizeof node)
    return EFI_INVALID_PARAMETER;
  std::string description;
  const auto *text = reinterpret_cast<const char *>(BootOption) + sizeof node;
  // Bounded by the node's length as well as by a null character, so a description without a
  // terminator ends with its node.
  for (size_t i = 0; i + sizeof node < length && text[i]; ++i) description.push_back(text[i]);
  // The CSM boots the device of that type that the priorities put first.
  State &s = S();
  // The lowest priority number wins, and the strict comparison leaves a tie to the lower slot.
  // With hard disks in slots 0 and 1 at priorities 2 and 1, slot 1 is chosen. Entries still
  // unprioritized (0xFFFE) are passed over, so the result stays -1 until the caller has ranked a
  // device of this type.
  int chosen = -1;
  for (int i = 0; i < kBbsEntryCount; ++i) {
    const BBS_TABLE &e = s.bbs[i];
    if (e.DeviceType != node.DeviceType || e.BootPriority >= BBS_DO_NOT_BOOT_FROM) continue;
    if (chosen < 0 || e.BootPriority < s.bbs[chosen].BootPriority) chosen = i;
  }
  Trace("boot", "legacy BBS(0x%X,%s) entry %d", node.DeviceType, description.c_str(), chosen);
  // EndRun must not come back here: on this path bootResult is empty, and the lines below read its
  // value.
  if (!s.bootResult) EndRun(RunEnded::kBooted, 0, "legacy boot " + (description.empty() ? std::to_string(node.DeviceType) : description));
  Trace("boot", "legacy boot returned %s", StatusName(*s.bootResult));
  return *s.bootResult;
}

void SetIdentifyString(ATAPI_IDENTIFY &id, size_t firstWord, size_t words, const char *text) {
  // ATA strings hold two characters per word, the first in the high byte, padded with blanks.
  for (size_t i = 0; i < words; ++i) {
    // The text "1.0" in four words becomes 0x312E, 0x3020, 0x2020, 0x2020. Text longer than the
    // field is cut.
    const size_t at = 2 * i;
    const char a = at < std::strlen(text) ? text[at] : ' ';
    const char b = at + 1 < std::strlen(text) ? text[at + 1] : ' ';
    id.Raw[firstWord + i] = static_cast<UINT16>(static_cast<uint8_t>(a) << 8 | static_cast<uint8_t>(b));
  }
}

void SetHandle(BBS_TABLE &e, EFI_HANDLE handle) {
  // The handle 0x00007F1234567890 is stored as IBV1 0x34567890 and IBV2 0x00007F12, and whoever
  // reads it back has to join the halves in that order.
  const auto value = reinterpret_cast<uint64_t>(handle);
  e.IBV1 = static_cast<UINT32>(value);
  e.IBV2 = static_cast<UINT32>(value >> 32);
}

// Null when no disk sits on that port, which the installer takes as the sign to leave the slot
// empty.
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
  // Each node is shorter than 256 bytes, so its size fits the low length byte and the high one is
  // 0.
  ACPI_HID_DEVICE_PATH acpi{{ACPI_DEVICE_PATH, ACPI_DP, {sizeof acpi, 0}}, EISA_PNP_ID(0x0A03), 0};
  // The function comes before the device number in this structure, so 0, 0x1C means Pci(0x1C,0x0).
  PCI_DEVICE_PATH bridge{{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof bridge, 0}}, 0, 0x1C};
  PCI_DEVICE_PATH nic{{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof nic, 0}}, 0, 0};
  // Zeroed as a whole because the address field is wider than the six bytes copied into it, and
  // the remainder is part of the path.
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

std::vector<uint8_t> DvdDriveDevicePath() {
  std::vector<uint8_t> path = storage::DiskDevicePath(storage::DiskBus::kSata, 1);
  return path;
}

namespace {

// The board's legacy devices by BBS slot: their kind and whether one is there.
struct LegacyDevice {
  uint16_t index;
  uint16_t type;
  bool usb;
  bool present;
};

// Reads the slots in use back from the BBS table, so it gives a true picture only after the
// installer has filled them. USB is told by the fixed slot number, not by the entry's class.
std::vector<LegacyDevice> PresentDevices() {
  State &s = S();
  std::vector<LegacyDevice> devices;
  for (uint16_t i = 0; i < kBbsEntryCount; ++i) {
    const BBS_TABLE &e = s.bbs[i];
    const uint16_t priority = e.BootPriority, type = e.DeviceType;
    if (priority == BBS_IGNORE_ENTRY) continue;
    devices.push_back({i, type, i == kBbsUsbStick, true});
  }
  return devices;
}

// One group of the variable, stored as a 4-byte type, a 2-byte length that counts itself, and
// 2-byte entries. A group with two entries has length 6 and takes 10 bytes.
struct OrderGroup {
  uint32_t type;
  std::vector<uint16_t> entries;
};

// Returns false at the first group that does not fit. Groups read before it stay in the output, so
// the caller must discard them. An empty value is valid and gives no groups.
bool ParseOrder(const std::vector<uint8_t> &value, std::vector<OrderGroup> *groups) {
  for (size_t at = 0; at < value.size();) {
    if (value.size() - at < 6) return false;
    OrderGroup g;
    uint16_t length;
    std::memcpy(&g.type, value.data() + at, 4);
    std::memcpy(&length, value.data() + at + 4, 2);
    // The length must cover itself, be even and stay within what follows the type. In a 10-byte
    // value the first group may have length 6 at most, as 10 - 0 - 4 = 6.
    if (length < 2 || length % 2 != 0 || length > value.size() - at - 4) return false;
    for (size_t e = 0; e + 2 < length; e += 2) {
      uint16_t entry;
      std::memcpy(&entry, value.data() + at + 6 + e, 2);
      g.entries.push_back(entry);
    }
    groups->push_back(std::move(g));
    at += 4 + length;
  }
  return true;
}

// What the platform's boot manager leaves in "LegacyDevOrder" at every start: the groups keep
// their present devices in their order, and new devices join the group of their kind.
void RefreshLegacyDevOrder() {
  const std::vector<LegacyDevice> present = PresentDevices();
  auto find = [&](uint16_t index) -> const LegacyDevice * {
    for (const LegacyDevice &d : present)
      if (d.index == index) return &d;
    return nullptr;
  };
  auto stored = runtime::Find(u"LegacyDevOrder", kLegacyDevOrderGuid);
  std::vector<OrderGroup> groups;
  if (stored && !ParseOrder(stored->data, &groups)) {
    Trace("board", "LegacyDevOrder left as found: its groups do not fit it");
    return;
  }
  std::vector<OrderGroup> fresh;
  std::vector<bool> usbGroup;
  // A slot is placed once: a second mention in the same or a later group is dropped.
  std::vector<bool> placed(kBbsEntryCount, false);
  for (const OrderGroup &g : groups) {
    OrderGroup kept{g.type, {}};
    bool usb = false;
    for (uint16_t entry : g.entries) {
      // Only the low byte names the slot, but the entry is kept whole: 0xFF01 finds slot 1 and is
      // written back as 0xFF01.
      const LegacyDevice *d = find(entry & 0xFF);
      if (!d || d->type != g.type || placed[d->index]) continue;
      // The first entry kept decides whether the group is a USB one. A device of the other kind is
      // dropped from it without being marked as placed, so a later group or the loop below can
      // still take it.
      if (kept.entries.empty()) usb = d->usb;
      if (d->usb != usb) continue;
      kept.entries.push_back(entry);
      placed[d->index] = true;
    }
    if (kept.entries.empty()) continue;
    fresh.push_back(std::move(kept));
    // Runs parallel to fresh, so the two must grow together.
    usbGroup.push_back(usb);
  }
  for (const LegacyDevice &d : present) {
    if (placed[d.index]) continue;
    // Looks for the first group of the same type and USB kind. Running off the end means there is
    // none, and a new group is opened there.
    size_t g = 0;
    while (g < fresh.size() && !(fresh[g].type == d.type && usbGroup[g] == d.usb)) ++g;
    if (g == fresh.size()) {
      fresh.push_back({d.type, {}});
      usbGroup.push_back(d.usb);
    }
    fresh[g].entries.push_back(d.index);
  }
  std::vector<uint8_t> value;
  for (const OrderGroup &g : fresh) {
    const uint16_t length = static_cast<uint16_t>(2 + 2 * g.entries.size());
    const auto *type = reinterpret_cast<const uint8_t *>(&g.type);
    value.insert(value.end(), type, type + 4);
    value.push_back(static_cast<uint8_t>(length));
    value.push_back(static_cast<uint8_t>(length >> 8));
    for (uint16_t entry : g.entries) {
      value.push_back(static_cast<uint8_t>(entry));
      value.push_back(static_cast<uint8_t>(entry >> 8));
    }
  }
  // An unchanged order is not written again.
  if (stored && stored->data == value) return;
  EFI_RUNTIME_SERVICES *rt = runtime::Services();
  if (!rt) return;
  EFI_GUID guid = kLegacyDevOrderGuid;
  // SetVariable refuses to rewrite an existing variable under different attributes, so the stored
  // ones are passed back and the defaults serve only for a new variable.
  const uint32_t attributes =
      stored ? stored->attributes : EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  rt->SetVariable(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(u"LegacyDevOrder")), &guid, attributes,
                  value.size(), value.data());
}

// The entry's description string in legacy memory, slot Index of the string area.
void SetDescription(BBS_TABLE &e, uint16_t index, const char *text) {
  char *area = LegacyStringArea();
  // Without an area or a text, segment and offset keep the zeros from the installer's memset,
  // which BbsDescription reads as no description.
  if (!area || !text) return;
  char *slot = area + index * kLegacyStringSlot;
  // strncpy adds no terminator when it cuts the text, so the slot's last byte is set by hand; 63
  // characters fit.
  std::strncpy(slot, text, kLegacyStringSlot - 1);
  slot[kLegacyStringSlot - 1] = 0;
  // Slot 1 gets segment 0xE000 and offset 0x40, which is address 0xE000 * 16 + 0x40 = 0xE0040.
  e.DescStringSegment = static_cast<UINT16>(kLegacyStringArea >> 4);
  e.DescStringOffset = static_cast<UINT16>(index * kLegacyStringSlot);
}

}  // namespace

std::string BbsDescription(uint16_t index) {
  if (index >= kBbsEntryCount) return {};
  const BBS_TABLE &e = S().bbs[index];
  const uintptr_t address = static_cast<uintptr_t>(e.DescStringSegment) * 16 + e.DescStringOffset;
  // The address is real memory of this process only if the area was mapped; without that check the
  // read below could fault.
  if (address == 0 || !LegacyStringArea()) return {};
  return std::string(reinterpret_cast<const char *>(address));
}

void InstallLegacyBios() {
  // Also clears the handles. They must be null for the InstallProtocolInterface calls below to
  // create new ones.
  UninstallLegacyBios();
  State &s = S();
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (!bs) return;
  s.protocol = {Int86,      FarCall86,   CheckPciRom, InstallPciRom,         LegacyBoot,       UpdateKeyboardLedStatus,
                GetBbsInfo, ShadowAllLegacyOproms, PrepareToBootEfi, GetLegacyRegion, CopyLegacyRegion,
                BootUnconventionalDevice};
  s.nicPath = NetworkDevicePath();
  bs->InstallProtocolInterface(&s.nicHandle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, s.nicPath.data());
  s.dvdPath = DvdDriveDevicePath();
  bs->InstallProtocolInterface(&s.dvdHandle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, s.dvdPath.data());

  std::memset(s.bbs, 0, sizeof s.bbs);
  // Zeroed memory alone would mean priority 0, the highest there is, so each slot is first marked
  // as ignored.
  for (BBS_TABLE &e : s.bbs) e.BootPriority = BBS_IGNORE_ENTRY;
  auto device = [&](uint16_t index, UINT32 bus, UINT32 dev, UINT8 cls, UINT8 sub, UINT16 type, EFI_HANDLE handle,
                    const char *description) {
    if (!handle) return;  // nothing attached there: the slot stays empty
    BBS_TABLE &e = s.bbs[index];
    e.BootPriority = BBS_UNPRIORITIZED_ENTRY;
    e.Bus = bus;
    e.Device = dev;
    e.Function = 0;
    e.Class = cls;
    e.SubClass = sub;
    e.DeviceType = type;
    e.StatusFlags = BBS_STATUS_ENABLED | 0x0800;  // media present and bootable
    // Hard disks in slots 0 and 1 become drives 0x80 and 0x81. The numbers follow the slot, so
    // they run without a gap only while hard disks hold the first slots.
    e.AssignedDriveNumber = static_cast<UINT8>(type == BBS_HARDDISK ? 0x80 + index : 0);
    SetHandle(e, handle);
    SetDescription(e, index, description);
  };
  device(kBbsLegacyHardDisk, 0, 0x17, 0x01, 0x06, BBS_HARDDISK, DiskOn(storage::DiskBus::kSata, 0),
         "P0: Emulated SATA SSD 500GB");
  device(kBbsUsbStick, 0, 0x14, 0x0C, 0x03, BBS_HARDDISK, DiskOn(storage::DiskBus::kUsb, 0), "USB Flash Disk 1.00");
  device(kBbsDvdDrive, 0, 0x17, 0x01, 0x06, BBS_CDROM, s.dvdHandle, nullptr);
  device(kBbsNetwork, 2, 0, 0x02, 0x00, BBS_EMBED_NETWORK, s.nicHandle, nullptr);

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
  id.Raw[76] = 0x0106;   // a SATA drive: Gen1 and Gen2 speeds
  id.Raw[83] = 1 << 10;  // 48-bit addressing
  const uint64_t sectors = storage::kFixedDiskBlocks;
  // The sector count is split into four words, lowest first: 0x123456789 would give 0x6789,
  // 0x2345, 0x0001 and 0.
  for (int i = 0; i < 4; ++i) id.Raw[100 + i] = static_cast<UINT16>(sectors >> (16 * i));

  // Has to follow the device calls, since it takes the present devices from the table, and it
  // precedes the protocol so that users of the protocol find the order already updated.
  RefreshLegacyDevOrder();
  s.handle = nullptr;
  bs->InstallProtocolInterface(&s.handle, &gEfiLegacyBiosProtocolGuid, EFI_NATIVE_INTERFACE, &s.protocol);
  s.installed = true;
}

void UninstallLegacyBios() {
  State &s = S();
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (s.installed && bs) {
    // The interface pointers passed here must be the ones given at installation, which is why the
    // state keeps the path vectors until now.
    if (core::IsValidHandle(s.handle)) bs->UninstallProtocolInterface(s.handle, &gEfiLegacyBiosProtocolGuid, &s.protocol);
    if (core::IsValidHandle(s.nicHandle))
      bs->UninstallProtocolInterface(s.nicHandle, &gEfiDevicePathProtocolGuid, s.nicPath.data());
    if (core::IsValidHandle(s.dvdHandle))
      bs->UninstallProtocolInterface(s.dvdHandle, &gEfiDevicePathProtocolGuid, s.dvdPath.data());
  }
  s.handle = s.nicHandle = s.dvdHandle = nullptr;
  s.installed = false;
  // InstallLegacyBios passes through here as well, so a result set before installation is lost;
  // set it afterwards.
  s.bootResult.reset();
}

EFI_LEGACY_BIOS_PROTOCOL *LegacyBios() { return S().installed ? &S().protocol : nullptr; }
// Returned whether or not the protocol is installed. Uninstalling does not clear the table, so it
// then still shows the last entries.
BBS_TABLE *BbsTable() { return S().bbs; }
EFI_HANDLE NetworkControllerHandle() { return S().nicHandle; }
EFI_HANDLE DvdDriveHandle() { return S().dvdHandle; }
void SetLegacyBootResult(std::optional<EFI_STATUS> status) { S().bootResult = status; }

}  // namespace emu::board
