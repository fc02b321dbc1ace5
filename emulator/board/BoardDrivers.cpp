/*
 * Serves the board's settings through HII Config Access and installs the three drivers that own
 * them. A request reaches BlockExtractConfig or BlockRouteConfig, which recover the BlockStore
 * from This, match the header and let Config Routing translate between the string and the bytes
 * behind the store's read and write functions. "Setup" lives in a UEFI variable, while the
 * advanced settings live in memory and restart from defaults at each installation.
 * InstallBoardDrivers must run before InstallBoardFormSets, which needs its driver handles.
 */
#include "emulator/board/BoardDrivers.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <type_traits>

#include "emulator/board/BoardBootOptions.h"
#include "emulator/board/BoardDefaults.h"
#include "emulator/board/BoardDriversInternal.h"
#include "emulator/board/BoardForms.h"
#include "emulator/board/BoardSetupData.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/hii/ConfigRoutingStrings.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiDatabase.h"
#include "tools/strings/HiiPackageBuilder.h"

namespace emu::board {

namespace config = hii::config;

namespace internal {

// The node length of 20 is a 4-byte header plus the 16-byte GUID. With the 4-byte end node the
// path takes 24 bytes.
std::vector<uint8_t> VendorDevicePath(const EFI_GUID &guid) {
  std::vector<uint8_t> path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
  const auto *g = reinterpret_cast<const uint8_t *>(&guid);
  path.insert(path.end(), g, g + sizeof guid);
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return path;
}

EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRouting() {
  void *routing = nullptr;
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (!bs || bs->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, &routing) != EFI_SUCCESS) return nullptr;
  return static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(routing);
}

void FreePool(void *p) {
  if (p) core::BootServices()->FreePool(p);
}

}  // namespace internal

using namespace internal;

namespace {

// A buffer varstore served through Config Access; its bytes come from and go to `read` and
// `write`.
struct BlockStore;
// The installed interface; This leads back to its store.
struct AccessHolder {
  // Must stay the first member: StoreOf casts the protocol pointer straight to AccessHolder, which
  // works only while both have the same address.
  EFI_HII_CONFIG_ACCESS_PROTOCOL access;
  BlockStore *store;
};
static_assert(std::is_standard_layout_v<AccessHolder>);

// The holder points back to its own store, so a store must not be copied or moved once InitStore
// has run. The two stores therefore live in the static State.
struct BlockStore {
  AccessHolder holder;
  EFI_GUID guid;
  std::u16string name;
  std::vector<uint8_t> path;
  std::function<EFI_STATUS(std::vector<uint8_t> *)> read;
  std::function<EFI_STATUS(const std::vector<uint8_t> &)> write;
  // Any value but EFI_SUCCESS makes the next matching RouteConfig fail with it, once.
  EFI_STATUS refuseNextRoute = EFI_SUCCESS;
  // The Config Access of another store the same driver serves (the advanced driver's
  // name/value store): requests for other stores go to it.
  EFI_HII_CONFIG_ACCESS_PROTOCOL *also = nullptr;
};

BlockStore *StoreOf(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  return reinterpret_cast<const AccessHolder *>(This)->store;
}

// Checks the routing part of a request against the store: EFI_INVALID_PARAMETER for a
// malformed header, EFI_NOT_FOUND for another store.
EFI_STATUS MatchHeader(const BlockStore &store, config::View text, size_t *hdrEnd, size_t *failure) {
  // GUID, name and device path must all match. For another store the failure offset goes back to
  // 0, so Progress points at the start of the string; a malformed header keeps the parser's
  // offset.
  config::ConfigHdr hdr;
  if (!config::ParseConfigHdr(text, &hdr, failure)) return EFI_INVALID_PARAMETER;
  *failure = 0;
  if (!core::GuidEqual(hdr.guid, store.guid) || hdr.name != store.name || hdr.path != store.path) return EFI_NOT_FOUND;
  *hdrEnd = hdr.end;
  return EFI_SUCCESS;
}

// Answers with the whole block when Request is null or holds only a header, and otherwise with the
// elements it names. Progress starts at Request and moves only for a malformed header or through
// the conversion; another store's request may pass to also, which then sets both outputs.
EFI_STATUS EFIAPI BlockExtractConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Request,
                                     EFI_STRING *Progress, EFI_STRING *Results) {
  if (!This || !Progress || !Results) return EFI_INVALID_PARAMETER;
  BlockStore &store = *StoreOf(This);
  *Progress = Request;
  *Results = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = ConfigRouting();
  if (!routing) return EFI_NOT_READY;
  std::vector<uint8_t> data;
  std::u16string whole;  // the request to answer when the caller asks for everything
  config::View request = config::ViewOf(Request);
  if (Request) {
    size_t hdrEnd = 0, failure = 0;
    EFI_STATUS status = MatchHeader(store, request, &hdrEnd, &failure);
    if (status == EFI_NOT_FOUND && store.also) return store.also->ExtractConfig(store.also, Request, Progress, Results);
    if (status != EFI_SUCCESS) {
      *Progress = Request + failure;
      return status;
    }
    // A header with nothing after it, or with just a trailing ampersand, asks for everything. The
    // ampersand is dropped here because the appended OFFSET element brings its own.
    if (hdrEnd == request.size() || (hdrEnd + 1 == request.size() && request.back() == u'&'))
      whole = std::u16string(request.substr(0, hdrEnd));
  } else {
    whole = config::MakeConfigHdr(store.guid, store.name, store.path.data(), store.path.size());
  }
  EFI_STATUS status = store.read(&data);
  if (status != EFI_SUCCESS) return status;
  EFI_STRING progress = nullptr;
  if (whole.empty()) {
    // The request itself is converted here, so the returned progress points into the caller's
    // string and can be passed on.
    status = routing->BlockToConfig(routing, Request, data.data(), data.size(), Results, &progress);
    *Progress = progress;
    return status;
  }
  whole += u"&OFFSET=0&WIDTH=" + config::HexNumber(data.size());
  CHAR16 *copy = config::PoolString(whole);
  if (!copy) return EFI_OUT_OF_RESOURCES;
  // Here progress points into the private copy, which is freed next, so it is not handed out.
  // Success moves the caller's Progress to the end of its own request; a null Request leaves it
  // null.
  status = routing->BlockToConfig(routing, copy, data.data(), data.size(), Results, &progress);
  FreePool(copy);
  if (status == EFI_SUCCESS && Request) *Progress = Request + request.size();
  return status;
}

// Applies a configuration string as read, change and write back of the whole block. A null string
// is invalid, and a header for another store goes to also when there is one.
EFI_STATUS EFIAPI BlockRouteConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Configuration,
                                   EFI_STRING *Progress) {
  if (!This || !Progress) return EFI_INVALID_PARAMETER;
  *Progress = Configuration;
  if (!Configuration) return EFI_INVALID_PARAMETER;
  BlockStore &store = *StoreOf(This);
  size_t hdrEnd = 0, failure = 0;
  EFI_STATUS status = MatchHeader(store, config::ViewOf(Configuration), &hdrEnd, &failure);
  if (status == EFI_NOT_FOUND && store.also) return store.also->RouteConfig(store.also, Configuration, Progress);
  if (status != EFI_SUCCESS) {
    *Progress = Configuration + failure;
    return status;
  }
  // Checked after the header match, so strings for other stores do not use up the refusal. It is
  // cleared before returning, and the next attempt goes through.
  if (store.refuseNextRoute != EFI_SUCCESS) {
    status = store.refuseNextRoute;
    store.refuseNextRoute = EFI_SUCCESS;
    Trace("board", "%s refuses RouteConfig", config::Utf8(store.name).c_str());
    return status;
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = ConfigRouting();
  if (!routing) return EFI_NOT_READY;
  std::vector<uint8_t> data;
  // Starting from the current bytes preserves the settings the string does not name.
  status = store.read(&data);
  if (status != EFI_SUCCESS) return status;
  UINTN size = data.size();
  status = routing->ConfigToBlock(routing, Configuration, data.data(), &size, Progress);
  if (status != EFI_SUCCESS) return status;
  // Reached only when the entire string was converted, so a bad element leaves the stored settings
  // untouched.
  return store.write(data);
}

EFI_STATUS EFIAPI NoCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                             EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

EFI_RUNTIME_SERVICES *Rt() {
  EFI_SYSTEM_TABLE *st = core::SystemTable();
  return st ? st->RuntimeServices : nullptr;
}

EFI_GUID SetupGuid() { return kBoardSetupVariableGuid; }

// Asks for the size with an empty buffer, then reads into one of that size. EFI_NOT_FOUND passes
// through unchanged, and WriteFirstBootVariables relies on it to detect a first boot.
EFI_STATUS ReadSetupVariable(std::vector<uint8_t> *data) {
  EFI_RUNTIME_SERVICES *rt = Rt();
  if (!rt) return EFI_NOT_READY;
  EFI_GUID guid = SetupGuid();
  UINTN size = 0;
  UINT32 attributes = 0;
  EFI_STATUS status = rt->GetVariable(const_cast<CHAR16 *>(u"Setup"), &guid, &attributes, &size, nullptr);
  // A variable with data must answer an empty buffer with EFI_BUFFER_TOO_SMALL, so plain success
  // here is turned into EFI_DEVICE_ERROR.
  if (status != EFI_BUFFER_TOO_SMALL) return status == EFI_SUCCESS ? EFI_DEVICE_ERROR : status;
  data->assign(size, 0);
  return rt->GetVariable(const_cast<CHAR16 *>(u"Setup"), &guid, &attributes, &size, data->data());
}

EFI_STATUS WriteSetupVariable(const std::vector<uint8_t> &data) {
  EFI_RUNTIME_SERVICES *rt = Rt();
  if (!rt) return EFI_NOT_READY;
  EFI_GUID guid = SetupGuid();
  return rt->SetVariable(const_cast<CHAR16 *>(u"Setup"), &guid, kSetupVariableAttributes, data.size(),
                         const_cast<uint8_t *>(data.data()));
}

struct State {
  DriverHandles handles;
  BlockStore setup{};
  BlockStore advanced{};
  std::vector<uint8_t> advancedBytes;
  bool installed = false;
};

State &S() {
  static State state;
  return state;
}

// Sets the identity and the protocol functions but not read and write, which the caller must
// supply. It also clears also, so that link has to be set afterwards.
void InitStore(BlockStore &store, const EFI_GUID &guid, const std::u16string &name, const EFI_GUID &pathGuid) {
  store.holder = {{BlockExtractConfig, BlockRouteConfig, NoCallback}, &store};
  store.guid = guid;
  store.name = name;
  store.path = VendorDevicePath(pathGuid);
  store.refuseNextRoute = EFI_SUCCESS;
  store.also = nullptr;
}

// Installs Device Path + Config Access on a new handle and registers the driver's strings.
void InstallDriver(BoardDriver &driver, const std::vector<uint8_t> &path, EFI_HII_CONFIG_ACCESS_PROTOCOL *access,
                   const EFI_GUID &listGuid, const std::u16string &title) {
  EFI_BOOT_SERVICES *bs = core::BootServices();
  // The installed interface points at these bytes, not at the path argument, so they must stay
  // unchanged until UninstallDriver.
  driver.devicePath = path;
  EFI_STATUS status = bs->InstallMultipleProtocolInterfaces(&driver.driverHandle, &gEfiDevicePathProtocolGuid,
                                                            driver.devicePath.data(), &gEfiHiiConfigAccessProtocolGuid,
                                                            access, nullptr);
  if (status != EFI_SUCCESS) {
    Trace("board", "installing %s failed: %#llx", config::Utf8(title).c_str(), (unsigned long long)status);
    driver.driverHandle = nullptr;
    return;
  }
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  if (bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&db)) != EFI_SUCCESS) return;
  // String 1 is the title and string 2 the title with " settings", for example "Advanced" and
  // "Advanced settings".
  hiibuild::Bytes list = hiibuild::MakePackageList(
      listGuid, {hiibuild::MakeSimpleStringPackage("en-US", {{1, title}, {2, title + u" settings"}})});
  status = db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                              driver.driverHandle, &driver.hiiHandle);
  if (status != EFI_SUCCESS) Trace("board", "package list of %s refused: %#llx", config::Utf8(title).c_str(), (unsigned long long)status);
}

// Publishes the driver's form sets, one package list each, on its handle.
void InstallFormSets(BoardDriver &driver, const std::vector<std::vector<uint8_t>> &lists) {
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  if (!driver.driverHandle ||
      core::BootServices()->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&db)) !=
          EFI_SUCCESS)
    return;
  for (const auto &list : lists) {
    EFI_HII_HANDLE handle = nullptr;
    EFI_STATUS status = db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                           driver.driverHandle, &handle);
    // A refused list is only traced, and the remaining lists are still published.
    if (status == EFI_SUCCESS) driver.formHandles.push_back(handle);
    else Trace("board", "form package list refused: %#llx", (unsigned long long)status);
  }
}

// Removes the string and form packages, then the protocols. The reset at the end frees the device
// path, so it has to come last; null or vanished handles are skipped, which covers a driver whose
// installation failed.
void UninstallDriver(BoardDriver &driver, EFI_HII_CONFIG_ACCESS_PROTOCOL *access) {
  EFI_BOOT_SERVICES *bs = core::BootServices();
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  if (bs && bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&db)) == EFI_SUCCESS) {
    if (driver.hiiHandle) db->RemovePackageList(db, driver.hiiHandle);
    for (EFI_HII_HANDLE handle : driver.formHandles) db->RemovePackageList(db, handle);
  }
  if (bs && driver.driverHandle && core::IsValidHandle(driver.driverHandle))
    bs->UninstallMultipleProtocolInterfaces(driver.driverHandle, &gEfiDevicePathProtocolGuid, driver.devicePath.data(),
                                            &gEfiHiiConfigAccessProtocolGuid, access, nullptr);
  driver = BoardDriver{};
}

// What a first boot leaves in NVRAM: the language list every boot, the language and the
// board's settings when they are absent.
void WriteFirstBootVariables() {
  EFI_RUNTIME_SERVICES *rt = Rt();
  if (!rt) return;
  EFI_GUID global = gEfiGlobalVariableGuid;
  static const char kCodes[] = "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR";
  // Written without the non-volatile attribute, so the list does not outlast a reset and is set
  // again on each installation. The size includes the terminating zero.
  rt->SetVariable(const_cast<CHAR16 *>(EFI_PLATFORM_LANG_CODES_VARIABLE_NAME), &global,
                  EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof kCodes,
                  const_cast<char *>(kCodes));
  UINTN size = 0;
  UINT32 attributes = 0;
  // With a zero size, an existing language answers EFI_BUFFER_TOO_SMALL. Only EFI_NOT_FOUND writes
  // the default, so the user's choice is kept.
  if (rt->GetVariable(const_cast<CHAR16 *>(EFI_PLATFORM_LANG_VARIABLE_NAME), &global, &attributes, &size, nullptr) ==
      EFI_NOT_FOUND) {
    static const char kLang[] = "en-US";
    rt->SetVariable(const_cast<CHAR16 *>(EFI_PLATFORM_LANG_VARIABLE_NAME), &global, kSetupVariableAttributes,
                    sizeof kLang, const_cast<char *>(kLang));
  }
  std::vector<uint8_t> setup;
  // Other read errors do not count as a first boot, so they never replace stored settings with
  // defaults.
  if (ReadSetupVariable(&setup) == EFI_NOT_FOUND) {
    const BoardSetup defaults = DefaultBoardSetup();
    const auto *bytes = reinterpret_cast<const uint8_t *>(&defaults);
    WriteSetupVariable(std::vector<uint8_t>(bytes, bytes + sizeof defaults));
    Trace("board", "Setup absent: first-boot defaults written");
  }
  WriteBoardBootOptions();
  WriteBoardDefaults();
}

}  // namespace

BoardSetup DefaultBoardSetup() {
  // Value initialization zeroes everything first, so fields not set below are 0.
  BoardSetup s{};
  s.BootMode = 0;
  s.QuietBoot = 1;
  s.NumLockOn = 1;
  s.WaitF1OnError = 1;
  s.BootRetry = 1;
  // Numbers the classes from 1: entry 0 gets 1, entry 1 gets 2, and so on.
  for (UINT8 i = 0; i < sizeof s.BootClassOrder; ++i) s.BootClassOrder[i] = i + 1;
  s.HyperThreading = 1;
  s.Virtualization = 1;
  s.TurboBoost = 1;
  s.CStates = 1;
  s.SpeedStep = 1;
  s.ExecuteDisable = 1;
  s.PowerLimit1W = 125;
  s.PowerLimit2W = 253;
  s.DramVoltageMv = 1200;
  s.MemoryFastBoot = 1;
  s.SataController = 1;
  for (auto &p : s.SataPortEnable) p = 1;
  s.LegacyUsb = 1;
  s.XhciHandoff = 1;
  for (auto &p : s.UsbPortEnable) p = 1;
  for (auto &f : s.Fan) f = {1, 30, 60, 3};
  s.Fan[1] = {0, 100, 0, 0};  // the pump runs at full speed
  s.FanFailWarning = 1;
  s.TpmEnable = 1;
  return s;
}

AdvancedConfig DefaultAdvancedConfig() {
  AdvancedConfig a{};
  a.Revision = 1;
  a.AudioEnable = 1;
  a.LanEnable = 1;
  a.Lan2Enable = 1;
  a.WifiEnable = 1;
  a.BluetoothEnable = 1;
  a.ErpReady = 0;
  a.AcPowerLoss = 0;
  a.RtcWakeHour = 6;
  a.PcieAspm = 1;
  a.WatchdogSeconds = 300;
  a.CpuFanAlarmRpm = 600;
  a.IgpuMemoryMb32 = 2;
  a.AboveFourGDecoding = 1;
  a.ResizableBar = 1;
  return a;
}

// Installs again from scratch when already installed. The variables are written first and the
// stores are complete before InstallDriver publishes their access interfaces, since requests can
// arrive from then on.
void InstallBoardDrivers() {
  if (S().installed) UninstallBoardDrivers();
  State &s = S();
  WriteFirstBootVariables();

  InitStore(s.setup, kBoardSetupVariableGuid, u"Setup", kSetupDriverPathGuid);
  s.setup.read = ReadSetupVariable;
  s.setup.write = WriteSetupVariable;

  const AdvancedConfig defaults = DefaultAdvancedConfig();
  const auto *bytes = reinterpret_cast<const uint8_t *>(&defaults);
  // Changes made to the advanced settings during an earlier installation are lost here.
  s.advancedBytes.assign(bytes, bytes + sizeof defaults);
  InitStore(s.advanced, kAdvancedConfigGuid, kAdvancedConfigName, kAdvancedDriverPathGuid);
  s.advanced.read = [](std::vector<uint8_t> *data) {
    *data = S().advancedBytes;
    return EFI_SUCCESS;
  };
  s.advanced.write = [](const std::vector<uint8_t> &data) {
    S().advancedBytes = data;
    return EFI_SUCCESS;
  };

  ResetNameValueStore();
  const std::vector<uint8_t> nameValuePath = VendorDevicePath(kNameValueDriverPathGuid);
  SetNameValuePath(nameValuePath);

  // The advanced form set keeps values in the name/value store too: its driver serves both.
  s.advanced.also = NameValueAccess();
  // Requests forwarded through also still carry the advanced driver's device path in their header,
  // so the name/value store is given that path as well.
  AddNameValuePath(s.advanced.path);

  InstallDriver(s.handles.setup, s.setup.path, &s.setup.holder.access, kSetupPackageListGuid, u"Board Setup");
  InstallDriver(s.handles.advanced, s.advanced.path, &s.advanced.holder.access, kAdvancedPackageListGuid, u"Advanced");
  InstallDriver(s.handles.nameValue, nameValuePath, NameValueAccess(), kNameValuePackageListGuid, u"Platform");
  // Set even if a driver failed to install; UninstallDriver copes with its null handle.
  s.installed = true;
}

// Removes the drivers only: the NVRAM variables stay, and so do the advanced bytes until the next
// installation.
void UninstallBoardDrivers() {
  State &s = S();
  if (!s.installed) return;
  UninstallDriver(s.handles.setup, &s.setup.holder.access);
  UninstallDriver(s.handles.advanced, &s.advanced.holder.access);
  UninstallDriver(s.handles.nameValue, NameValueAccess());
  s.installed = false;
}

void InstallBoardFormSets(const BoardFormPackageLists *built) {
  State &s = S();
  // Form handles on the setup driver mean the lists are already published, so a repeated call adds
  // no duplicates.
  if (!s.installed || !s.handles.setup.formHandles.empty()) return;
  // Lists are built only when the caller brings none; made outlives the reference that may bind to
  // it.
  const BoardFormPackageLists made = built ? BoardFormPackageLists{} : BuildBoardDriverFormPackageLists();
  const BoardFormPackageLists &lists = built ? *built : made;
  InstallFormSets(s.handles.setup, lists.setup);
  InstallFormSets(s.handles.advanced, lists.advanced);
}

const DriverHandles &BoardDriverHandles() { return S().handles; }
// Direct access to the live bytes: a change shows in the next ExtractConfig without passing
// through RouteConfig.
std::vector<uint8_t> &AdvancedConfigBytes() { return S().advancedBytes; }
void RefuseNextAdvancedRoute(EFI_STATUS status) { S().advanced.refuseNextRoute = status; }

}  // namespace emu::board
