#include "emulator/machine/Machine.h"

#include <openssl/crypto.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "emulator/board/BoardAcpiTables.h"
#include "emulator/board/BoardBadging.h"
#include "emulator/board/BoardAcpiEntryPoints.h"
#include "emulator/board/BoardDrivers.h"
#include "emulator/board/BoardDriverHealth.h"
#include "emulator/board/BoardImages.h"
#include "emulator/board/BoardLegacyBios.h"
#include "emulator/board/BoardPolicy.h"
#include "emulator/board/BoardPlatformAccess.h"
#include "emulator/board/BoardPlatformServices.h"
#include "emulator/board/BoardSecureBoot.h"
#include "emulator/board/BoardForms.h"
#include "emulator/board/BoardSetupData.h"
#include "emulator/board/BoardVolume.h"
#include "platform/Protocol/HiiDatabase.h"
#include "emulator/console/Console.h"
#include "emulator/console/Font.h"
#include "emulator/core/Clock.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/Core.h"
#include "emulator/core/Rng.h"
#include "emulator/core/StatusCode.h"
#include "emulator/core/Trace.h"
#include "emulator/core/Ucs2.h"
#include "emulator/hii/Hii.h"
#include "emulator/machine/BuiltBoardForms.h"
#include "emulator/machine/BuiltConsoleGlyphs.h"
#include "emulator/machine/BuiltMainVolume.h"
#include "emulator/runtime/Runtime.h"
#include "emulator/storage/BootImages.h"
#include "emulator/storage/Disks.h"
#include "emulator/storage/FirmwareVolume.h"
#include "emulator/storage/LoadFileDevice.h"
#include "emulator/window/Window.h"
#include "platform/HiiPackages.h"
#include "platform/Protocol/FormBrowser2.h"
#include "platform/Protocol/HiiPackageList.h"
#include "platform/Protocol/LoadedImage.h"
#include "SetupStringTokens.h"

namespace emu {

// The driver's own firmware file and the sub-type GUID of its compiled setup data.
const EFI_GUID Machine::kDriverFileGuid = board::kDriverFileGuid;
const EFI_GUID Machine::kShellFileGuid = board::kShellFileGuid;

namespace {

// A Form Browser 2 of another driver, present before ours loads.
EFI_STATUS EFIAPI ForeignSendForm(const EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *, UINTN, EFI_GUID *,
                                  UINT16, const EFI_SCREEN_DESCRIPTOR *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ForeignBrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *, EFI_STRING, BOOLEAN,
                                         const EFI_GUID *, const CHAR16 *) {
  return EFI_UNSUPPORTED;
}
EFI_FORM_BROWSER2_PROTOCOL gForeignFormBrowser = {ForeignSendForm, ForeignBrowserCallback};

}  // namespace

// The board's form sets, published by its drivers, and the lists a test or --dump-forms asks
// for; the database's answer for each of those.
std::vector<EFI_STATUS> InstallPackageLists(const MachineOptions &options) {
  if (options.boardForms && options.boardDrivers) {
    const board::BoardFormPackageLists built = BuiltBoardFormPackageLists();
    board::InstallBoardFormSets(&built);
  }
  const std::vector<std::vector<uint8_t>> &lists = options.extraPackageLists;
  std::vector<EFI_STATUS> answers(lists.size(), EFI_NOT_READY);
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  core::BootServices()->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&database));
  if (database == nullptr) return answers;
  for (size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
      answers[i] = EFI_BAD_BUFFER_SIZE;
      continue;
    }
    EFI_HII_HANDLE handle = nullptr;
    answers[i] = database->NewPackageList(
        database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(lists[i].data()), nullptr, &handle);
  }
  return answers;
}

struct MachineState {
  MachineOptions options;
  EFI_SYSTEM_TABLE *st = nullptr;
  EFI_HANDLE fvHandle = nullptr;
  EFI_HANDLE imageHandle = nullptr;
  EFI_HANDLE foreignBrowserHandle = nullptr;
  std::vector<uint8_t> filePath;
  EFI_LOADED_IMAGE_PROTOCOL loadedImage{};
  bool consolesInstalled = false;
  std::string temporaryDiskFolder;  // removed with the machine
  std::vector<std::string> temporaryDiskFiles;  // the loader files made in it
  std::unique_ptr<window::Window> window;  // not headless: the screen on the host's display
  int windowPumpSource = 0;
  uint64_t windowPumpedAtNs = 0;
  std::vector<EFI_STATUS> extraPackageListStatus;
};

namespace {

// A folder of a board disk, with its loader file in place; the file's path goes to `made` when
// this made it.
std::string PrepareBoardDiskFolder(const std::string &folder, const std::u16string &loader,
                                   std::vector<std::string> &made) {
  namespace fs = std::filesystem;
  std::string relative = Utf8FromUcs2(loader);
  for (char &c : relative)
    if (c == '\\') c = '/';
  const fs::path file = fs::path(folder) / relative.substr(1);
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (!fs::exists(file, error)) {
    const std::vector<uint8_t> image = storage::MakeFakePeImage();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), image.size());
    made.push_back(file.string());
  }
  return folder;
}

// Removes the temporary folder of the board's disks. What this process made there goes a call
// per file and folder; a walk of the whole tree, which costs a start several times that, is
// left for a folder that holds more (a run that wrote files to a board disk).
void RemoveTemporaryDiskFolder(MachineState &state) {
  const std::string &root = state.temporaryDiskFolder;
  if (root.empty()) return;
  bool removed = true;
  for (const std::string &file : state.temporaryDiskFiles) {
    removed = removed && unlink(file.c_str()) == 0;
    for (std::string folder = file.substr(0, file.rfind('/')); removed && folder.size() > root.size();
         folder.resize(folder.rfind('/')))
      removed = rmdir(folder.c_str()) == 0;
  }
  if (!removed || rmdir(root.c_str()) != 0) {
    std::error_code error;
    std::filesystem::remove_all(root, error);
  }
  state.temporaryDiskFolder.clear();
  state.temporaryDiskFiles.clear();
}

// "OLMBVXSetup" of a board that leaves the factory in a quiet-boot mode.
void WriteFirstBootQuietBootMode(uint8_t mode) {
  EFI_RUNTIME_SERVICES *rt = core::SystemTable()->RuntimeServices;
  EFI_GUID guid = board::kBoardSetupVariableGuid;
  CHAR16 *name = const_cast<CHAR16 *>(u"OLMBVXSetup");
  UINTN size = 0;
  UINT32 attributes = 0;
  if (rt->GetVariable(name, &guid, &attributes, &size, nullptr) != EFI_NOT_FOUND) return;
  uint8_t record[81] = {};
  record[80] = mode;
  rt->SetVariable(name, &guid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                  sizeof record, record);
  Trace("board", "OLMBVXSetup absent: quiet-boot mode %u written", mode);
}

void AttachDisks(MachineState &state) {
  const MachineOptions &options = state.options;
  if (options.boardDisks) {
    std::string root = options.boardDiskFolder;
    if (root.empty()) {
      // In memory where the host has a memory file system: made and removed at every start, the
      // folders cost a disk file system's journal about twice as much.
      std::error_code error;
      std::string pattern = std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
                                ? "/dev/shm/setup-emu-disksXXXXXX"
                                : "/tmp/setup-emu-disksXXXXXX";
      if (const char *made = mkdtemp(pattern.data())) root = state.temporaryDiskFolder = made;
    }
    if (!root.empty()) {
      storage::DiskSpec system;
      std::vector<std::string> kept;  // in a folder that stays
      std::vector<std::string> &made = state.temporaryDiskFolder.empty() ? kept : state.temporaryDiskFiles;
      system.folder = PrepareBoardDiskFolder(root + "/system", u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi", made);
      system.volumeLabel = u"SYSTEM";
      storage::AttachDisk(system);
      if (options.boardUsbStick) {
        storage::DiskSpec usb;
        usb.folder = PrepareBoardDiskFolder(root + "/usb", u"\\EFI\\BOOT\\BOOTX64.EFI", made);
        usb.removable = true;
        usb.volumeLabel = u"USB DISK";
        storage::AttachDisk(usb);
      }
    }
  }
  for (const MachineDisk &disk : options.disks) {
    storage::DiskSpec spec;
    (disk.image ? spec.imageFile : spec.folder) = disk.path;
    spec.removable = disk.removable;
    spec.nvme = disk.nvme;
    spec.volumeLabel = disk.label;
    storage::AttachDisk(spec);
  }
  for (const std::vector<uint8_t> &file : options.loadFiles) storage::AttachLoadFileDevice(file);
}

// The drives that speak the drive-security protocol: the specs, and the board's system disk.
void InstallDriveSecurity(const MachineOptions &options) {
  std::vector<storage::DriveSecuritySpec> specs = options.driveSecurity;
  bool systemDiskNamed = false;
  for (const auto &spec : specs) systemDiskNamed |= spec.sataPort == 0;
  if (options.boardDisks && !systemDiskNamed) specs.insert(specs.begin(), storage::DriveSecuritySpec{});
  if (!specs.empty()) storage::InstallDriveSecurity(specs);
}

}  // namespace

static std::unique_ptr<MachineState> gState;

// A process that ends without destroying its machine (one kept for the whole process, as a
// fuzzer's is) still removes the board's disk folders as it exits.
static void RemoveTemporaryDiskFolderAtExit() {
  if (gState) RemoveTemporaryDiskFolder(*gState);
}

// The board's firmware that the setup driver's board hooks and driver health reach.
static void InstallPlatformFirmware(const MachineOptions &options) {
  if (options.platformServices) {
    board::InstallPlatformAccess();
    board::InstallPlatformServices();
  }
  const bool platformForms = options.boardForms && options.platformForms;
  if (options.driverHealth) board::InstallDriverHealth({options.systemDiskNeedsRepair, platformForms});
  board::InstallAcpiEntryPoints({options.acpiRsdpRevision, true});
  if (options.secureBoot) board::InstallSecureBoot({true, platformForms});
}

static void UninstallPlatformFirmware() {
  board::UninstallSecureBoot();
  board::UninstallAcpiEntryPoints();
  board::UninstallDriverHealth();
  board::UninstallPlatformServices();
  board::UninstallPlatformAccess();
}

Machine::Machine(const MachineOptions &options) {
  // A new machine is a new run: what an earlier machine of the process traced is not its own.
  ClearTrace();
  // The firmware's hashes and signature checks run on the host's libcrypto, whose configuration
  // file (providers, engines) belongs to the host, not to the board; reading it costs a start
  // a quarter of a millisecond. The first call decides; later ones do nothing.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  static const bool removesDiskFoldersAtExit = std::atexit(RemoveTemporaryDiskFolderAtExit) == 0;
  (void)removesDiskFoldersAtExit;
  // The console's glyphs as the build decoded them, unless a font file of its own was named.
  console::SetGlyphTable(BuiltConsoleGlyphs());
  gState = std::make_unique<MachineState>();
  gState->options = options;
  EFI_SYSTEM_TABLE *st = core::CreateSystemTable();
  gState->st = st;
  core::InstallStatusCode();
  if (options.rng) core::InstallRng();

  runtime::Options rt;
  rt.nvramPath = options.nvramPath;
  st->RuntimeServices = runtime::Create(rt);

  hii::Options hiiOptions;
  hiiOptions.configRouting = options.configRouting;
  hii::Install(hiiOptions);
  // The board's drivers publish their variable stores (and later their forms) once HII and the
  // variables exist.
  if (options.boardDrivers) board::InstallBoardDrivers();
  if (options.quietBootMode) WriteFirstBootQuietBootMode(*options.quietBootMode);
  gState->extraPackageListStatus = InstallPackageLists(options);

  if (options.installConsoles) InstallConsoles();

  // The firmware volume with the driver's own file: its compiled setup data in a freeform
  // sub-type GUID section, after any extra sections a test asks for. setup-emu's own contents
  // were built with the program and are read where they lie.
  board::MainVolumeContents contents;
  contents.setupData = options.setupData;
  contents.extraSections = options.extraSections;
  contents.omitSetupDataSection = options.omitSetupDataSection;
  contents.builtInFonts = options.builtInFonts;
  contents.boardLogos = options.boardLogos;
  contents.setupImages = options.setupImages;
  gState->fvHandle = board::IsBuiltMainVolume(contents)
                         ? storage::InstallFirmwareVolume(BuiltMainVolume(), board::kMainVolumeName)
                         : storage::InstallFirmwareVolume(board::BuildMainVolume(contents), board::kMainVolumeName);

  // Images load from the disks and the volume; the disks and the board's legacy BIOS follow.
  storage::InstallImageServices();
  AttachDisks(*gState);
  if (options.legacyBios) board::InstallLegacyBios();
  if (options.acpiTables) board::InstallAcpiTableProtocol();
  if (options.oemBadging) board::InstallOemBadging();
  InstallDriveSecurity(options);
  if (options.boardPolicy) board::InstallBoardPolicy(options.boardPolicyByte0, options.boardPolicyByte69);
  InstallPlatformFirmware(options);
  if (options.setupImages) board::InstallImageProvider();

  // The driver's image: Loaded Image (device: the volume; file path: its firmware-file node)
  // and its HII package list with the system's own strings.
  gState->filePath = storage::FirmwareFileDevicePath(kDriverFileGuid);
  EFI_LOADED_IMAGE_PROTOCOL &li = gState->loadedImage;
  li.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  li.SystemTable = st;
  li.DeviceHandle = gState->fvHandle;
  li.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(gState->filePath.data());
  li.ImageCodeType = EfiBootServicesCode;
  li.ImageDataType = EfiBootServicesData;
  EFI_BOOT_SERVICES *bs = st->BootServices;
  bs->InstallMultipleProtocolInterfaces(
      &gState->imageHandle, &gEfiLoadedImageProtocolGuid, &li, &gEfiHiiPackageListProtocolGuid,
      const_cast<unsigned char *>(gSetupStringPackageList), nullptr);

  if (options.foreignFormBrowser)
    bs->InstallProtocolInterface(&gState->foreignBrowserHandle, &gEfiFormBrowser2ProtocolGuid,
                                 EFI_NATIVE_INTERFACE, &gForeignFormBrowser);
  core::UpdateTableCrc(&st->Hdr, sizeof *st);
}

// The frame buffer in a window on the host's display. The clock then runs in real time, and the
// window's input is taken every few milliseconds while the firmware waits and whenever it reads
// the keyboard or the pointer. Without a display the run stays headless.
static void OpenWindow(MachineState &state) {
  std::string error;
  state.window = window::Window::Open(console::ScreenWidth(), console::ScreenHeight(), "setup-emu", &error);
  if (!state.window) {
    Trace("window", "no window (%s): running headless", error.c_str());
    return;
  }
  console::SetPresenter(state.window.get());
  Clock::SetRealTime(true);
  constexpr uint64_t kPumpNs = 10'000'000;
  auto pump = [&state](uint64_t now) {
    state.windowPumpedAtNs = now;
    if (!state.window->Pump()) EndRun(RunEnded::kScenarioEnd, 0, "the window was closed");
  };
  state.windowPumpSource = Clock::AddDeadlineSource([&state] { return state.windowPumpedAtNs + kPumpNs; }, pump);
  console::SetInputPump([&state, pump] {
    uint64_t now = Clock::NowNs();
    if (now - state.windowPumpedAtNs >= kPumpNs / 4) pump(now);
  });
  Trace("window", "window of %ux%u opened", console::ScreenWidth(), console::ScreenHeight());
}

static void CloseWindow(MachineState &state) {
  if (!state.window) return;
  console::SetInputPump(nullptr);
  console::SetPresenter(nullptr);
  Clock::RemoveDeadlineSource(state.windowPumpSource);
  state.window.reset();
}

Machine::~Machine() {
  CloseWindow(*gState);
  if (gState->consolesInstalled) console::Uninstall();
  board::UninstallImageProvider();
  board::UninstallOemBadging();
  board::UninstallAcpiTableProtocol();
  board::UninstallBoardPolicy();
  storage::UninstallDriveSecurity();
  UninstallPlatformFirmware();
  board::UninstallLegacyBios();
  storage::UninstallImageServices();
  storage::DetachAllLoadFileDevices();
  storage::DetachAllDisks();
  RemoveTemporaryDiskFolder(*gState);
  storage::UninstallAll();
  if (gState->options.boardDrivers) board::UninstallBoardDrivers();
  hii::Uninstall();
  runtime::Destroy();
  core::DestroySystemTable();
  gState.reset();
}

void Machine::InstallConsoles() {
  if (gState->consolesInstalled) return;
  console::Options co;
  co.headless = gState->options.headless;
  co.textMode100x31 = gState->options.textMode100x31;
  constexpr std::pair<uint32_t, uint32_t> kUnset = {0, 0};
  if (gState->options.screen != kUnset) co.initialMode = gState->options.screen;
  if (gState->options.panel != kUnset) co.edidPreferred = gState->options.panel;
  // As a console driver would: the system table names the consoles before anyone watching for
  // them is told (the arrival notifications run when the TPL drops again).
  EFI_SYSTEM_TABLE *st = gState->st;
  EFI_TPL oldTpl = st->BootServices->RaiseTPL(TPL_NOTIFY);
  console::Consoles c = console::Install(co);
  if (!co.headless) OpenWindow(*gState);
  st->ConsoleInHandle = c.conInHandle;
  st->ConIn = c.conIn;
  st->ConsoleOutHandle = c.conOutHandle;
  st->ConOut = c.conOut;
  st->StandardErrorHandle = c.conOutHandle;
  st->StdErr = c.conOut;
  core::UpdateTableCrc(&st->Hdr, sizeof *st);
  gState->consolesInstalled = true;
  st->BootServices->RestoreTPL(oldTpl);
}

bool Machine::SaveScreenshot(const std::string &path) {
  return gState->consolesInstalled && console::SaveScreenshot(path);
}

EFI_SYSTEM_TABLE *Machine::SystemTable() const { return gState->st; }
EFI_BOOT_SERVICES *Machine::BootServices() const { return gState->st->BootServices; }
EFI_RUNTIME_SERVICES *Machine::RuntimeServices() const { return gState->st->RuntimeServices; }
EFI_HANDLE Machine::DriverImageHandle() const { return gState->imageHandle; }
EFI_HANDLE Machine::ForeignFormBrowserHandle() const { return gState->foreignBrowserHandle; }
EFI_HANDLE Machine::FirmwareVolumeHandle() const { return gState->fvHandle; }
const std::vector<EFI_STATUS> &Machine::ExtraPackageListStatus() const { return gState->extraPackageListStatus; }

EFI_STATUS Machine::LoadDriver() {
  Trace("image", "start driver entry");
  return SetupModuleEntryPoint(gState->imageHandle, gState->st);
}

}  // namespace emu
