/*
 * Simulates a driver whose controllers report healthy, repairable, unconfigured and failed states
 * through the Driver Health and Component Name 2 protocols. InstallDriverHealth creates the
 * handles, messages and forms and records them in one static State, which the protocol functions
 * then search by controller handle. Repair moves a controller from repair required to healthy.
 * UninstallDriverHealth needs that State intact, because the installed device paths point into its
 * vectors.
 */
#include "emulator/board/BoardDriverHealth.h"

#include <array>
#include <cstring>

#include "emulator/board/BoardDriversInternal.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/hii/ConfigRoutingStrings.h"
#include "emulator/storage/BootImages.h"
#include "emulator/storage/Disks.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/ComponentName2.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiDatabase.h"
#include "tools/ifr/IfrBuilder.h"

namespace emu::board {

namespace {

constexpr EFI_GUID kDriverPathGuid = {0xC1A5E7D0, 0x2B4F, 0x4E61, {0x9F, 0x30, 0x6D, 0x8B, 0x12, 0xE4, 0x77, 0x10}};
constexpr EFI_GUID kControllerPathGuid = {0xC1A5E7D0, 0x2B4F, 0x4E61, {0x9F, 0x30, 0x6D, 0x8B, 0x12, 0xE4, 0x77, 0x20}};
constexpr EFI_GUID kPackageListGuid = {0x6E2B90F4, 0xD13A, 0x4C85, {0xA7, 0x5C, 0x0E, 0x39, 0xB8, 0x41, 0xF6, 0x20}};
// The protocol a controller of this driver carries, opened by the driver.
constexpr EFI_GUID kControllerProtocolGuid = {0x7A3F1C55, 0x0B2E, 0x4D9A, {0x86, 0x41, 0x5C, 0xE2, 0x0F, 0x93, 0xB7, 0x6D}};

// One managed controller; its index in State::controllers is its HealthControllerId. When no
// system disk partition is found, that entry keeps a null handle and a healthy status.
struct Controller {
  std::u16string name[2];   // en-US, fr-FR
  EFI_HANDLE handle = nullptr;
  // True when the driver created the handle, so removal uninstalls its protocols; false for the
  // disk partition, where removal only closes the driver's open.
  bool ownHandle = false;
  std::vector<uint8_t> path;
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  EFI_STRING_ID message = 0;   // shown while the status needs attention
  EFI_STRING_ID healthyMessage = 0;
};

struct State {
  EFI_HANDLE driver = nullptr;
  std::vector<uint8_t> driverPath;
  std::array<Controller, kHealthControllerCount> controllers;
  EFI_HANDLE raidMember = nullptr;
  std::vector<uint8_t> raidMemberPath;
  std::u16string raidMemberName[2];
  EFI_HII_HANDLE hiiHandle = nullptr;
  // The same handle as hiiHandle when forms were published, otherwise null; it needs no removal of
  // its own.
  EFI_HII_HANDLE networkForms = nullptr;
  unsigned repairs = 0;
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  bool installed = false;
};

State &S() {
  static State state;
  return state;
}

EFI_BOOT_SERVICES *Bs() { return core::BootServices(); }

// Indexed by LanguageIndex, as are the controller names: 0 is en-US and 1 is fr-FR.
const std::u16string kDriverName[2] = {u"BVX Storage and Network Driver", u"Pilote de stockage et réseau BVX"};
char kLanguages[] = "en-US;fr-FR";

// Compares the whole tag, case included. Null or any other text gives -1, which the name functions
// report as EFI_UNSUPPORTED.
int LanguageIndex(const CHAR8 *language) {
  if (language == nullptr) return -1;
  if (std::strcmp(language, "en-US") == 0) return 0;
  if (std::strcmp(language, "fr-FR") == 0) return 1;
  return -1;
}

// The null test matters because an absent system disk has a null handle too and would otherwise
// match a null argument.
Controller *Find(EFI_HANDLE handle) {
  for (Controller &c : S().controllers)
    if (handle != nullptr && c.handle == handle) return &c;
  return nullptr;
}

// Gives the caller the message for the current status, or a null list when there is none. Only the
// RAID volume has a healthyMessage, so the other controllers return no list while healthy.
EFI_STATUS MessageList(const Controller &c, EFI_DRIVER_HEALTH_HII_MESSAGE **list) {
  if (list == nullptr) return EFI_SUCCESS;
  *list = nullptr;
  EFI_STRING_ID token = c.status == EfiDriverHealthStatusHealthy ? c.healthyMessage : c.message;
  if (token == 0) return EFI_SUCCESS;
  void *buffer = nullptr;
  const size_t size = 2 * sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE);
  // The caller frees the list.
  if (Bs()->AllocatePool(EfiBootServicesData, size, &buffer) != EFI_SUCCESS) return EFI_OUT_OF_RESOURCES;
  // Of the two entries only the first is filled. The second stays zero, and its null HII handle
  // marks the end of the list for the caller.
  std::memset(buffer, 0, size);
  auto *entries = static_cast<EFI_DRIVER_HEALTH_HII_MESSAGE *>(buffer);
  entries[0] = {S().hiiHandle, token, static_cast<UINT64>(c.status)};
  *list = entries;
  return EFI_SUCCESS;
}

// Answers for the whole driver when controller is null, for one controller, or for the RAID member
// as the volume's child. The optional messages and form are cleared before the lookup, so they are
// null when it fails. A child without a controller is invalid; an unknown controller or child is
// unsupported.
EFI_STATUS EFIAPI GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE controller, EFI_HANDLE child,
                                  EFI_DRIVER_HEALTH_STATUS *status, EFI_DRIVER_HEALTH_HII_MESSAGE **messages,
                                  EFI_HII_HANDLE *form) {
  if (status == nullptr) return EFI_INVALID_PARAMETER;
  if (messages) *messages = nullptr;
  if (form) *form = nullptr;
  State &s = S();
  if (controller == nullptr) {
    if (child != nullptr) return EFI_INVALID_PARAMETER;
    // The driver as a whole: the first controller that needs attention speaks for it.
    *status = EfiDriverHealthStatusHealthy;
    // Array order decides, not severity. With a healthy disk, the RAID volume's repair required is
    // returned first; once that is repaired, the network adapter's configuration required takes
    // its place.
    for (const Controller &c : s.controllers)
      if (c.status != EfiDriverHealthStatusHealthy) {
        *status = c.status;
        break;
      }
    return EFI_SUCCESS;
  }
  Controller *c = Find(controller);
  if (c == nullptr) return EFI_UNSUPPORTED;
  if (child != nullptr) {
    // Only the RAID volume has a child, and the member reports healthy even while the volume needs
    // repair.
    if (c != &s.controllers[kRaidVolume] || child != s.raidMember) return EFI_UNSUPPORTED;
    *status = EfiDriverHealthStatusHealthy;
    return EFI_SUCCESS;
  }
  *status = c->status;
  // The form is named only while configuration is required, and it stays null when the forms were
  // not published.
  if (form && c->status == EfiDriverHealthStatusConfigurationRequired) *form = s.networkForms;
  return MessageList(*c, messages);
}

// Blocks until the simulated repair is done. Only repair required leads to work: any other status,
// failed and configuration required included, returns EFI_SUCCESS unchanged. Passing the RAID
// member as child repairs the volume.
EFI_STATUS EFIAPI Repair(EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE controller, EFI_HANDLE child,
                         EFI_DRIVER_HEALTH_REPAIR_NOTIFY notify) {
  State &s = S();
  Controller *c = Find(controller);
  if (c == nullptr || (child != nullptr && (c != &s.controllers[kRaidVolume] || child != s.raidMember)))
    return EFI_UNSUPPORTED;
  if (c->status != EfiDriverHealthStatusRepairRequired) return EFI_SUCCESS;
  Trace("health", "repairing %s", hii::config::Utf8(c->name[0]).c_str());
  // Reports 0/5 to 4/5 before the steps and 5/5 after the loop, so one repair records six entries,
  // even without a notify function. Stall takes microseconds: 400,000,000 ns / 1000 = 400,000,
  // which makes 2 s in all.
  for (unsigned step = 0; step < kRepairSteps; ++step) {
    s.progress.emplace_back(step, kRepairSteps);
    if (notify) notify(step, kRepairSteps);
    Bs()->Stall(kRepairStepNs / 1000);
  }
  s.progress.emplace_back(kRepairSteps, kRepairSteps);
  if (notify) notify(kRepairSteps, kRepairSteps);
  c->status = EfiDriverHealthStatusHealthy;
  // Installation may have made the disk's loader fail; if that result stayed, the loader would
  // still fail after the repair.
  if (c == &s.controllers[kSystemDisk]) storage::ClearLoadResult(kSystemDiskLoaderKey);
  ++s.repairs;
  Trace("health", "repaired %s", hii::config::Utf8(c->name[0]).c_str());
  return EFI_SUCCESS;
}

EFI_DRIVER_HEALTH_PROTOCOL gHealth = {GetHealthStatus, Repair};

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *, CHAR8 *language, CHAR16 **name) {
  int index = LanguageIndex(language);
  if (name == nullptr || index < 0) return name == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
  *name = const_cast<CHAR16 *>(kDriverName[index].c_str());
  return EFI_SUCCESS;
}

// Names a controller, or the RAID member as the volume's child. The returned pointer leads into
// State, so it is valid only until the driver is uninstalled or installed again.
EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE controller, EFI_HANDLE child,
                                    CHAR8 *language, CHAR16 **name) {
  int index = LanguageIndex(language);
  if (name == nullptr) return EFI_INVALID_PARAMETER;
  if (index < 0) return EFI_UNSUPPORTED;
  State &s = S();
  Controller *c = Find(controller);
  if (c == nullptr) return EFI_UNSUPPORTED;
  if (child != nullptr) {
    if (c != &s.controllers[kRaidVolume] || child != s.raidMember) return EFI_UNSUPPORTED;
    *name = const_cast<CHAR16 *>(s.raidMemberName[index].c_str());
    return EFI_SUCCESS;
  }
  *name = const_cast<CHAR16 *>(c->name[index].c_str());
  return EFI_SUCCESS;
}

EFI_COMPONENT_NAME2_PROTOCOL gNames = {GetDriverName, GetControllerName, kLanguages};
UINT8 gControllerProtocol;   // the interface's contents do not matter

// The driver's strings (messages) and the network adapter's configuration form set.
std::vector<uint8_t> BuildPackageList(EFI_STRING_ID *messages, bool withForms = true) {
  // The string IDs handed back in messages hold only within this package list. Entries 0 to 3
  // follow the controller order, and 4 is the RAID volume's healthy text.
  tools::StringTable strings;
  messages[0] = strings.Add("The system disk's file system needs a check before it can start the operating system.",
                            "Le système de fichiers du disque système doit être vérifié avant le démarrage.");
  messages[1] = strings.Add("The RAID volume is degraded: a member disk was replaced and must be rebuilt.",
                            "Le volume RAID est dégradé : un disque membre a été remplacé et doit être reconstruit.");
  messages[2] = strings.Add("The network adapter has no link settings yet. Open its configuration page.",
                            "La carte réseau n'a pas encore de réglages de liaison. Ouvrez sa page de configuration.");
  messages[3] = strings.Add("The serial port controller failed its self-test.",
                            "Le contrôleur du port série a échoué à son autotest.");
  messages[4] = strings.Add("The RAID volume is consistent.", "Le volume RAID est cohérent.");
  // The form set is built in either case and adds its strings to the table; withForms only decides
  // whether the forms join the list.
  tools::IfrBuilder forms;
  forms.FormSet(kNetworkConfigFormSetGuid, strings.Add("Network Adapter", "Carte réseau"),
                strings.Add("Network adapter configuration", "Configuration de la carte réseau"));
  forms.Form(1, strings.Add("Network Adapter Configuration", "Configuration de la carte réseau"));
  forms.Subtitle(strings.Add("Onboard LAN", "Réseau intégré"));
  forms.Text(strings.Add("Link Mode", "Mode de liaison"), 0, strings.Add("Not configured", "Non configuré"));
  forms.Text(strings.Add("MAC Address", "Adresse MAC"), 0, strings.Add("00-1B-21-5A-3C-7E", "00-1B-21-5A-3C-7E"));
  tools::PackageListBuilder list(kPackageListGuid);
  if (withForms) list.AddForms(forms);
  list.AddStrings(strings);
  return list.Build();
}

// Marks the driver as the controller's manager in the handle database; the interface pointer is
// not kept. UninstallDriverHealth must close with the same agent and controller handles.
void OpenByDriver(EFI_HANDLE controller, const EFI_GUID &protocol) {
  void *interface = nullptr;
  EFI_GUID guid = protocol;
  Bs()->OpenProtocol(controller, &guid, &interface, S().driver, controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
}

// A controller of its own handle (vendor device path, the controller protocol) that the driver
// opens by driver.
Controller &AddOwnController(HealthControllerId id, const std::u16string &english, const std::u16string &french,
                             EFI_DRIVER_HEALTH_STATUS status, EFI_STRING_ID message) {
  Controller &c = S().controllers[id];
  c.name[0] = english;
  c.name[1] = french;
  c.status = status;
  c.message = message;
  EFI_GUID pathGuid = kControllerPathGuid;
  // The last GUID byte keeps the paths distinct: 0x21 for the RAID volume, 0x22 for the network
  // adapter and 0x23 for the serial port. The RAID member takes 0x2F.
  pathGuid.Data4[7] = static_cast<uint8_t>(0x20 + id);
  c.path = internal::VendorDevicePath(pathGuid);
  c.ownHandle = true;
  EFI_GUID protocol = kControllerProtocolGuid;
  Bs()->InstallMultipleProtocolInterfaces(&c.handle, &gEfiDevicePathProtocolGuid, c.path.data(), &protocol,
                                          &gControllerProtocol, nullptr);
  OpenByDriver(c.handle, kControllerProtocolGuid);
  return c;
}

// Gives the file system handle of the first listed disk on SATA port 0, or null, and then the
// system disk is neither opened nor made to fail.
EFI_HANDLE SystemDiskPartition() {
  for (const storage::DiskInfo &disk : storage::ListDisks())
    if (disk.bus == storage::DiskBus::kSata && disk.port == 0) return disk.fileSystemHandle;
  return nullptr;
}

}  // namespace

// Removes an earlier installation first, so a second call restarts the scenario. The driver handle
// has to come before the rest, because the package list is registered on it and it is the agent of
// the opens.
void InstallDriverHealth(const DriverHealthOptions &options) {
  UninstallDriverHealth();
  State &s = S();
  s.controllers = {};
  s.repairs = 0;
  s.progress.clear();
  s.driverPath = internal::VendorDevicePath(kDriverPathGuid);
  if (Bs()->InstallMultipleProtocolInterfaces(&s.driver, &gEfiDevicePathProtocolGuid, s.driverPath.data(),
                                              &gEfiDriverHealthProtocolGuid, &gHealth,
                                              &gEfiComponentName2ProtocolGuid, &gNames, nullptr) != EFI_SUCCESS) {
    s.driver = nullptr;
    return;
  }
  // Set as soon as the driver handle exists, so UninstallDriverHealth also cleans up when a later
  // step did not succeed.
  s.installed = true;
  EFI_STRING_ID messages[5] = {};
  std::vector<uint8_t> list = BuildPackageList(messages, options.publishForms);
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  if (Bs()->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&database)) == EFI_SUCCESS)
    database->NewPackageList(database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), s.driver,
                             &s.hiiHandle);
  if (options.publishForms) s.networkForms = s.hiiHandle;

  Controller &disk = s.controllers[kSystemDisk];
  disk.name[0] = u"SATA Disk 0 (System)";
  disk.name[1] = u"Disque SATA 0 (système)";
  disk.message = messages[0];
  disk.handle = SystemDiskPartition();
  if (disk.handle != nullptr) {
    OpenByDriver(disk.handle, gEfiBlockIoProtocolGuid);
    if (options.systemDiskNeedsRepair) {
      disk.status = EfiDriverHealthStatusRepairRequired;
      storage::SetLoadResult(kSystemDiskLoaderKey, EFI_DEVICE_ERROR);
    }
  }

  Controller &raid = AddOwnController(kRaidVolume, u"RAID 1 Volume", u"Volume RAID 1",
                                      EfiDriverHealthStatusRepairRequired, messages[1]);
  raid.healthyMessage = messages[4];
  EFI_GUID memberGuid = kControllerPathGuid;
  memberGuid.Data4[7] = 0x2F;
  s.raidMemberPath = internal::VendorDevicePath(memberGuid);
  s.raidMemberName[0] = u"RAID Member Disk 1";
  s.raidMemberName[1] = u"Disque membre RAID 1";
  Bs()->InstallProtocolInterface(&s.raidMember, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                 s.raidMemberPath.data());
  void *interface = nullptr;
  EFI_GUID protocol = kControllerProtocolGuid;
  // This open, with the member as controller handle, makes the member a child of the volume in the
  // handle database. It adds to the BY_DRIVER open from AddOwnController.
  Bs()->OpenProtocol(raid.handle, &protocol, &interface, s.driver, s.raidMember, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  AddOwnController(kNetworkAdapter, u"Onboard Network Adapter", u"Carte réseau intégrée",
                   EfiDriverHealthStatusConfigurationRequired, messages[2]);
  AddOwnController(kSerialPort, u"Serial Port Controller", u"Contrôleur de port série", EfiDriverHealthStatusFailed,
                   messages[3]);
}

// Removes the package list, the controllers, the member and last the driver handle, which is the
// agent of the opens closed before. Without boot services only the load result and State are
// reset.
void UninstallDriverHealth() {
  State &s = S();
  if (!s.installed) return;
  EFI_BOOT_SERVICES *bs = Bs();
  EFI_GUID protocol = kControllerProtocolGuid;
  if (bs) {
    EFI_HII_DATABASE_PROTOCOL *database = nullptr;
    if (s.hiiHandle &&
        bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&database)) == EFI_SUCCESS)
      database->RemovePackageList(database, s.hiiHandle);
    for (Controller &c : s.controllers) {
      if (!c.handle || !core::IsValidHandle(c.handle)) continue;
      if (c.ownHandle) {
        // Opens are closed before the uninstall, since an interface still held by a driver or for
        // a child can make it fail with EFI_ACCESS_DENIED.
        bs->CloseProtocol(c.handle, &protocol, s.driver, c.handle);
        if (&c == &s.controllers[kRaidVolume] && s.raidMember) bs->CloseProtocol(c.handle, &protocol, s.driver, s.raidMember);
        bs->UninstallMultipleProtocolInterfaces(c.handle, &gEfiDevicePathProtocolGuid, c.path.data(), &protocol,
                                                &gControllerProtocol, nullptr);
      } else {
        bs->CloseProtocol(c.handle, &gEfiBlockIoProtocolGuid, s.driver, c.handle);
      }
    }
    if (s.raidMember && core::IsValidHandle(s.raidMember))
      bs->UninstallProtocolInterface(s.raidMember, &gEfiDevicePathProtocolGuid, s.raidMemberPath.data());
    if (s.driver && core::IsValidHandle(s.driver))
      bs->UninstallMultipleProtocolInterfaces(s.driver, &gEfiDevicePathProtocolGuid, s.driverPath.data(),
                                              &gEfiDriverHealthProtocolGuid, &gHealth, &gEfiComponentName2ProtocolGuid,
                                              &gNames, nullptr);
  }
  storage::ClearLoadResult(kSystemDiskLoaderKey);
  // Has to follow the uninstalls, because it frees the device path bytes they refer to.
  s = State{};
}

EFI_HANDLE DriverHealthDriverHandle() { return S().driver; }
EFI_HANDLE HealthControllerHandle(HealthControllerId id) { return S().controllers[id].handle; }
EFI_HANDLE RaidMemberHandle() { return S().raidMember; }
EFI_HII_HANDLE NetworkConfigHiiHandle() { return S().networkForms; }
EFI_DRIVER_HEALTH_STATUS HealthStatus(HealthControllerId id) { return S().controllers[id].status; }
void SetHealthStatus(HealthControllerId id, EFI_DRIVER_HEALTH_STATUS status) { S().controllers[id].status = status; }
unsigned RepairCount() { return S().repairs; }
const std::vector<std::pair<uint64_t, uint64_t>> &RepairProgress() { return S().progress; }

}  // namespace emu::board
