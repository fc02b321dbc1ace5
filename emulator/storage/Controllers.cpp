/*
 * Models one PCI storage controller for each disk bus, plus the driver that manages them, and
 * publishes both through the core's boot services. The specs sit in a single static State; the
 * first disk on a bus, or a request for its handle, turns the spec into a controller record with a
 * device path and PCI I/O. Attaching a disk adds a record that answers Disk Info queries and makes
 * the disk the controller's child. Installed interfaces point straight into these records, so
 * teardown takes the disks first, then the controllers, then the driver handle.
 */
#include "emulator/storage/Controllers.h"

#include <cstring>
#include <map>
#include <memory>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/storage/Disks.h"
#include "platform/Protocol/ComponentName2.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/DiskInfo.h"
#include "platform/Protocol/PciIo.h"

namespace emu::storage {

namespace {

constexpr size_t kConfigSpaceSize = 256;
constexpr size_t kBusCount = 3;

size_t BusIndex(DiskBus bus) { return static_cast<size_t>(bus); }

// Held by pointer in State, because the core keeps the addresses of pciIo and of the path's bytes
// while they are installed. The record must not move, nor the path grow, during that time.
struct PciController {
  EFI_PCI_IO_PROTOCOL pciIo{};  // first: the protocol pointer is the record's
  EFI_HANDLE handle = nullptr;
  std::vector<uint8_t> path;
  uint8_t config[kConfigSpaceSize]{};
  // A copy made at installation, so a later SetController leaves an installed controller's ids and
  // location as they were.
  ControllerSpec spec;
};

struct DiskRecord {
  EFI_DISK_INFO_PROTOCOL diskInfo{};  // first, as above
  EFI_HANDLE disk = nullptr;
  DiskBus bus = DiskBus::kSata;
  unsigned port = 0;
  std::u16string model;
  uint64_t blocks = 0;
  // Cleared when Disk Info is taken off early, so that detaching does not uninstall it a second
  // time.
  bool diskInfoInstalled = false;
};

struct State {
  ControllerSpec specs[kBusCount];
  bool specsSet = false;
  // A slot stays null until InstalledController fills it.
  std::unique_ptr<PciController> controllers[kBusCount];
  // Keyed by the disk's handle, which is also what GetControllerName receives as the child.
  std::map<EFI_HANDLE, std::unique_ptr<DiskRecord>> disks;
  EFI_HANDLE driverHandle = nullptr;
  EFI_COMPONENT_NAME2_PROTOCOL componentName{};
};

State &S() {
  static State state;
  return state;
}

EFI_BOOT_SERVICES *Bs() { return core::BootServices(); }

void AppendBytes(std::vector<uint8_t> &out, const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  out.insert(out.end(), b, b + n);
}

// ---- PCI I/O ----

size_t WidthBytes(EFI_PCI_IO_PROTOCOL_WIDTH width) {
  switch (width) {
    case EfiPciIoWidthUint8: return 1;
    case EfiPciIoWidthUint16: return 2;
    case EfiPciIoWidthUint32: return 4;
    case EfiPciIoWidthUint64: return 8;
    // Other widths, such as the FIFO and fill variants, give 0, which PciConfigRead tests before
    // it uses the width as a divisor.
    default: return 0;
  }
}

EFI_STATUS EFIAPI PciConfigRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count,
                                VOID *Buffer) {
  if (!This || !Buffer) return EFI_INVALID_PARAMETER;
  const size_t bytes = WidthBytes(Width);
  if (bytes == 0 || Offset % bytes != 0) return EFI_INVALID_PARAMETER;
  // Count is bounded first so that the product cannot overflow: at most 8 * 256. A 4-byte read of
  // two items at offset 252 would end at 260 and is refused; one item ends exactly at 256 and
  // passes.
  if (Count > kConfigSpaceSize || Offset + bytes * Count > kConfigSpaceSize) return EFI_UNSUPPORTED;
  auto *controller = reinterpret_cast<PciController *>(This);
  std::memcpy(Buffer, controller->config + Offset, bytes * Count);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciConfigWrite(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT32, UINTN, VOID *) {
  return EFI_UNSUPPORTED;  // the emulated controllers need no configuration
}

EFI_STATUS EFIAPI PciGetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device, UINTN *Function) {
  if (!This || !Segment || !Bus || !Device || !Function) return EFI_INVALID_PARAMETER;
  // The bus number is derived from the spec: 1 behind a bridge, 0 on the root. By default NVMe
  // reports bus 1, device 0, and SATA reports bus 0, device 0x17.
  const ControllerSpec &spec = reinterpret_cast<PciController *>(This)->spec;
  *Segment = 0;
  *Bus = spec.bridgeDevice >= 0 ? 1 : 0;
  *Device = spec.device;
  *Function = spec.function;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciPoll(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT64, UINT64, UINT64,
                          UINT64 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PciIoMem(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINTN, VOID *) {
  return EFI_UNSUPPORTED;
}

// ---- Disk Info ----

DiskRecord *RecordOf(EFI_DISK_INFO_PROTOCOL *This) { return reinterpret_cast<DiskRecord *>(This); }

// ATA strings: two characters a word, the first in the high byte, blank-padded.
void PutAtaString(uint16_t *words, size_t count, const std::u16string &text) {
  for (size_t i = 0; i < count; ++i) {
    // Characters are cut to their low byte. "EMU0" becomes 0x454D, 0x5530, and the words after it
    // 0x2020.
    const auto at = [&](size_t k) { return k < text.size() ? static_cast<uint8_t>(text[k]) : ' '; };
    words[i] = static_cast<uint16_t>(at(2 * i) << 8 | at(2 * i + 1));
  }
}

EFI_STATUS EFIAPI DiskInfoInquiry(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
  if (!This || !Size) return EFI_INVALID_PARAMETER;
  DiskRecord *disk = RecordOf(This);
  if (disk->bus != DiskBus::kUsb) return EFI_NOT_FOUND;
  uint8_t inquiry[36]{};
  inquiry[0] = 0x00;  // direct-access block device
  inquiry[1] = 0x80;  // removable
  // The additional length counts the bytes after this one: 36 - 5 = 31.
  inquiry[4] = 31;
  std::memcpy(inquiry + 8, "EMU     ", 8);
  // The product field holds 16 characters: "USB Flash Disk" has 14 and gets two blanks, a longer
  // model is cut.
  for (size_t i = 0; i < 16; ++i) inquiry[16 + i] = i < disk->model.size() ? static_cast<uint8_t>(disk->model[i]) : ' ';
  std::memcpy(inquiry + 32, "1.00", 4);
  // Tested before Data, so a caller may pass a null buffer with size 0 to learn that 36 bytes are
  // needed.
  if (*Size < sizeof inquiry) {
    *Size = sizeof inquiry;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Data) return EFI_INVALID_PARAMETER;
  std::memcpy(Data, inquiry, sizeof inquiry);
  *Size = sizeof inquiry;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DiskInfoIdentify(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
  if (!This || !Size) return EFI_INVALID_PARAMETER;
  DiskRecord *disk = RecordOf(This);
  std::vector<uint8_t> identify;
  if (disk->bus == DiskBus::kSata) {
    uint16_t words[256]{};
    words[0] = 0x0040;  // fixed device
    // The serial number carries the port, so SATA disks on ports 0 and 1 report EMU0 and EMU1.
    PutAtaString(words + 10, 10, u"EMU" + std::u16string(1, static_cast<char16_t>(u'0' + disk->port)));
    PutAtaString(words + 23, 4, u"1.00");
    PutAtaString(words + 27, 20, disk->model);
    words[76] = 0x0106;      // SATA Gen1 and Gen2, NCQ
    words[83] = 1 << 10;     // 48-bit addressing
    // The 64-bit block count goes out low word first: 0x123456789 gives 0x6789, 0x2345, 0x0001, 0.
    for (int i = 0; i < 4; ++i) words[100 + i] = static_cast<uint16_t>(disk->blocks >> (16 * i));
    identify.assign(reinterpret_cast<uint8_t *>(words), reinterpret_cast<uint8_t *>(words) + sizeof words);
  } else if (disk->bus == DiskBus::kNvme) {
    identify.assign(4096, 0);
    identify[0] = 0x36;  // PCI vendor id
    identify[1] = 0x1B;
    for (size_t i = 0; i < 20; ++i) identify[4 + i] = ' ';
    for (size_t i = 0; i < 40; ++i) identify[24 + i] = i < disk->model.size() ? static_cast<uint8_t>(disk->model[i]) : ' ';
  } else {
    return EFI_NOT_FOUND;
  }
  // Same size query as in the inquiry: 512 bytes for SATA, 4096 for NVMe.
  if (*Size < identify.size()) {
    *Size = static_cast<UINT32>(identify.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Data) return EFI_INVALID_PARAMETER;
  std::memcpy(Data, identify.data(), identify.size());
  *Size = static_cast<UINT32>(identify.size());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DiskInfoSenseData(EFI_DISK_INFO_PROTOCOL *This, VOID *, UINT32 *Size, UINT8 *Number) {
  if (!This || !Size || !Number) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DiskInfoWhichIde(EFI_DISK_INFO_PROTOCOL *This, UINT32 *Channel, UINT32 *Device) {
  if (!This || !Channel || !Device) return EFI_INVALID_PARAMETER;
  DiskRecord *disk = RecordOf(This);
  if (disk->bus != DiskBus::kSata) return EFI_UNSUPPORTED;
  *Channel = disk->port;  // AHCI: the port, behind no port multiplier
  *Device = 0;
  return EFI_SUCCESS;
}

// ---- Component Name 2 ----

bool IsEnglish(const CHAR8 *language) {
  // An exact match: null, "en-GB" or "EN" gives false, and both name functions then return
  // EFI_UNSUPPORTED.
  return language && (std::strcmp(language, "en-US") == 0 || std::strcmp(language, "en") == 0);
}

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  if (!This || !Name) return EFI_INVALID_PARAMETER;
  if (!IsEnglish(Language)) return EFI_UNSUPPORTED;
  // Static, because the caller keeps the pointer after the call returns.
  static const char16_t kName[] = u"Emulated Storage Driver";
  *Name = const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(kName));
  return EFI_SUCCESS;
}

// Finds the controller by handle, then the child in the disk map. The names returned point into
// the records, so they last until the controller is uninstalled or the disk detached.
EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                    CHAR8 *Language, CHAR16 **Name) {
  if (!This || !Name || !Controller) return EFI_INVALID_PARAMETER;
  if (!IsEnglish(Language)) return EFI_UNSUPPORTED;
  State &s = S();
  for (auto &controller : s.controllers) {
    if (!controller || controller->handle != Controller) continue;
    if (!Child) {
      *Name = reinterpret_cast<CHAR16 *>(controller->spec.name.data());
      return EFI_SUCCESS;
    }
    auto disk = s.disks.find(Child);
    // The child must belong to the very controller asked about. Its bus slot is filled, since
    // attaching installs the controller before it records the disk and teardown drops the disks
    // first.
    if (disk == s.disks.end() || Controller != s.controllers[BusIndex(disk->second->bus)]->handle) return EFI_UNSUPPORTED;
    *Name = reinterpret_cast<CHAR16 *>(disk->second->model.data());
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_HANDLE DriverHandle() {
  State &s = S();
  if (s.driverHandle && core::IsValidHandle(s.driverHandle)) return s.driverHandle;
  s.componentName = {GetDriverName, GetControllerName, const_cast<CHAR8 *>("en-US;en")};
  // A null handle makes the install create a new one; a stale value from before must not be passed
  // in.
  s.driverHandle = nullptr;
  Bs()->InstallProtocolInterface(&s.driverHandle, &gEfiComponentName2ProtocolGuid, EFI_NATIVE_INTERFACE,
                                 &s.componentName);
  return s.driverHandle;
}

// Copies in host byte order; on a little-endian host 0x29228086 is stored as 86 80 22 29, which
// puts the vendor id at offset 0 and the device id at 2.
void PutConfig32(uint8_t *config, size_t at, uint32_t value) { std::memcpy(config + at, &value, 4); }

// Returns the bus's controller, building it on first use and again when the core no longer knows
// its handle; the old record is then dropped and the current spec read afresh.
PciController &InstalledController(DiskBus bus) {
  State &s = S();
  std::unique_ptr<PciController> &slot = s.controllers[BusIndex(bus)];
  if (slot && core::IsValidHandle(slot->handle)) return *slot;
  slot = std::make_unique<PciController>();
  PciController &c = *slot;
  c.spec = Controller(bus);
  PutConfig32(c.config, 0, c.spec.id);
  // The revision takes the low byte and the class code the three above it: 0x010601 is stored as
  // 0x01060101.
  PutConfig32(c.config, 8, c.spec.classCode << 8 | 0x01);  // revision 1
  c.pciIo.PollMem = c.pciIo.PollIo = PciPoll;
  c.pciIo.Mem = {PciIoMem, PciIoMem};
  c.pciIo.Io = {PciIoMem, PciIoMem};
  c.pciIo.Pci = {PciConfigRead, PciConfigWrite};
  c.pciIo.GetLocation = PciGetLocation;
  c.path = ControllerPathNodes(bus);
  c.path.insert(c.path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  Bs()->InstallMultipleProtocolInterfaces(&c.handle, &gEfiDevicePathProtocolGuid, c.path.data(), &gEfiPciIoProtocolGuid,
                                          &c.pciIo, nullptr);
  void *iface = nullptr;
  // Marks the controller as managed by the storage driver. UninstallControllers closes this open
  // with the same agent and controller handles.
  Bs()->OpenProtocol(c.handle, &gEfiPciIoProtocolGuid, &iface, DriverHandle(), c.handle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  Trace("pci", "controller %04X:%04X at %02X.%X", c.spec.id & 0xFFFF, c.spec.id >> 16, c.spec.device, c.spec.function);
  return c;
}

}  // namespace

ControllerSpec DefaultController(DiskBus bus) {
  switch (bus) {
    case DiskBus::kUsb: return {-1, 0, 0x14, 0, 0x000D1B36, 0x0C0330, u"USB xHCI Controller"};
    case DiskBus::kNvme: return {0x1D, 0, 0x00, 0, 0x00101B36, 0x010802, u"NVM Express Controller"};
    case DiskBus::kSata:
    default: return {-1, 0, 0x17, 0, 0x29228086, 0x010601, u"SATA AHCI Controller"};
  }
}

void SetController(DiskBus bus, const ControllerSpec &spec) {
  State &s = S();
  // Fills in the defaults first; otherwise the first Controller call would do so later and
  // overwrite the spec set here.
  if (!s.specsSet) ResetControllers();
  s.specs[BusIndex(bus)] = spec;
}

// Resets the specs alone; controllers already installed stay until UninstallControllers.
void ResetControllers() {
  State &s = S();
  for (DiskBus bus : {DiskBus::kSata, DiskBus::kUsb, DiskBus::kNvme}) s.specs[BusIndex(bus)] = DefaultController(bus);
  s.specsSet = true;
}

const ControllerSpec &Controller(DiskBus bus) {
  State &s = S();
  if (!s.specsSet) ResetControllers();
  return s.specs[BusIndex(bus)];
}

std::vector<uint8_t> ControllerPathNodes(DiskBus bus) {
  const ControllerSpec &spec = Controller(bus);
  std::vector<uint8_t> path;
  // Each node's length is its struct size in the low byte, with 0 in the high byte. The root node
  // is 12 bytes and a PCI node 6, so SATA's default path is 18 bytes and NVMe's, with its bridge,
  // 24.
  ACPI_HID_DEVICE_PATH acpi{{ACPI_DEVICE_PATH, ACPI_DP, {sizeof acpi, 0}}, EISA_PNP_ID(0x0A03), 0};
  AppendBytes(path, &acpi, sizeof acpi);
  if (spec.bridgeDevice >= 0) {
    PCI_DEVICE_PATH bridge{{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof bridge, 0}}, spec.bridgeFunction,
                           static_cast<UINT8>(spec.bridgeDevice)};
    AppendBytes(path, &bridge, sizeof bridge);
  }
  // The node stores the function before the device, the reverse of the usual notation.
  PCI_DEVICE_PATH pci{{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof pci, 0}}, spec.function, spec.device};
  AppendBytes(path, &pci, sizeof pci);
  return path;
}

EFI_HANDLE ControllerHandle(DiskBus bus) { return Bs() ? InstalledController(bus).handle : nullptr; }

void AttachDiskToController(EFI_HANDLE disk, DiskBus bus, unsigned port, const std::u16string &model, uint64_t blocks) {
  if (!Bs() || !disk) return;
  // Comes first because the open by child controller below needs the controller's handle.
  PciController &controller = InstalledController(bus);
  auto record = std::make_unique<DiskRecord>();
  record->disk = disk;
  record->bus = bus;
  record->port = port;
  record->model = model;
  record->blocks = blocks;
  const EFI_GUID &kind = bus == DiskBus::kSata   ? gEfiDiskInfoAhciInterfaceGuid
                         : bus == DiskBus::kNvme ? gEfiDiskInfoNvmeInterfaceGuid
                                                 : gEfiDiskInfoUsbInterfaceGuid;
  record->diskInfo = {kind, DiskInfoInquiry, DiskInfoIdentify, DiskInfoSenseData, DiskInfoWhichIde};
  // The handle passed in is not null, so the protocol joins the existing disk handle. If this
  // fails the disk is still recorded, with the flag false.
  record->diskInfoInstalled = Bs()->InstallProtocolInterface(&record->disk, &gEfiDiskInfoProtocolGuid,
                                                              EFI_NATIVE_INTERFACE, &record->diskInfo) == EFI_SUCCESS;
  void *iface = nullptr;
  Bs()->OpenProtocol(controller.handle, &gEfiPciIoProtocolGuid, &iface, DriverHandle(), disk,
                     EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  // Moving the pointer leaves the record at its address, so the installed Disk Info interface
  // stays valid.
  S().disks[disk] = std::move(record);
}

// The record and the child open remain, so the disk keeps its driver-given name and
// DetachDiskFromController still finds it.
void ReleaseControllerDiskInfo(EFI_HANDLE disk) {
  State &s = S();
  auto it = s.disks.find(disk);
  if (it == s.disks.end() || !it->second->diskInfoInstalled || !Bs() || !core::IsValidHandle(disk)) return;
  Bs()->UninstallProtocolInterface(disk, &gEfiDiskInfoProtocolGuid, &it->second->diskInfo);
  it->second->diskInfoInstalled = false;
}

// Undoes AttachDiskToController. An unknown disk is ignored, and if the disk handle is already
// gone just the record is dropped.
void DetachDiskFromController(EFI_HANDLE disk) {
  State &s = S();
  auto it = s.disks.find(disk);
  if (it == s.disks.end()) return;
  PciController *controller = s.controllers[BusIndex(it->second->bus)].get();
  if (Bs() && core::IsValidHandle(disk)) {
    if (controller && core::IsValidHandle(controller->handle) && s.driverHandle)
      Bs()->CloseProtocol(controller->handle, &gEfiPciIoProtocolGuid, s.driverHandle, disk);
    if (it->second->diskInfoInstalled)
      Bs()->UninstallProtocolInterface(disk, &gEfiDiskInfoProtocolGuid, &it->second->diskInfo);
  }
  // Last, since this frees the Disk Info structure that the uninstall above refers to.
  s.disks.erase(it);
}

// Safe order matters here: detaching disks needs both the controllers and the driver handle, and
// closing the controllers' opens needs the driver handle, which therefore goes last.
void UninstallControllers() {
  State &s = S();
  while (!s.disks.empty()) DetachDiskFromController(s.disks.begin()->first);
  EFI_BOOT_SERVICES *bs = Bs();
  for (auto &controller : s.controllers) {
    if (!controller) continue;
    if (bs && core::IsValidHandle(controller->handle)) {
      if (s.driverHandle) bs->CloseProtocol(controller->handle, &gEfiPciIoProtocolGuid, s.driverHandle, controller->handle);
      bs->UninstallMultipleProtocolInterfaces(controller->handle, &gEfiDevicePathProtocolGuid, controller->path.data(),
                                              &gEfiPciIoProtocolGuid, &controller->pciIo, nullptr);
    }
    controller.reset();
  }
  if (bs && s.driverHandle && core::IsValidHandle(s.driverHandle))
    bs->UninstallProtocolInterface(s.driverHandle, &gEfiComponentName2ProtocolGuid, &s.componentName);
  s.driverHandle = nullptr;
}

}  // namespace emu::storage
