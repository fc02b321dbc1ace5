// The launch of boot options: every boot attempt of the system ends in LaunchBootOption, which
// announces it, loads and starts an EFI image (or hands a BBS path to the Legacy BIOS), falls
// back to the removable-media file, shows Secure Boot refusals, and restores the POST status,
// the screen and the task priority afterwards.
#include "engine/DriverHealth.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/NamedEvents.h"
#include "engine/StatusCodeReport.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/BaseMemory.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/PiFirmwareFile.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/LegacyBios.h"
#include "platform/Protocol/LoadedImage.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "post/BoardHooks.h"
#include "post/BootOptions.h"
#include "post/ConsoleStartup.h"
#include "post/PostFlowRun.h"
#include "post/PostServices.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"
#include "SetupStringTokens.h"

// Turns a device path into a running image or a legacy boot and puts the console in order around
// it. Callers come in by option number, by boot list position, or with a file searched for on each
// matching handle, and they all meet in LaunchBootOption. That signals ReadyToBoot and then picks
// the delegated, legacy or EFI route. The routes share gPostStatus, the text screen size, the
// shell watch and the boot-logo table, so the order of hooks, events and screen calls around the
// start matters.
#define MAX_BOOT_PATH_SIZE 0x10000u
// Without the non-volatile flag BootCurrent lives in memory only, so it does not outlast a reset.
#define BOOT_CURRENT_ATTRIBUTES (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)
#define DELETE_ATTRIBUTES (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

UINTN gSecureBootRefusals;

// Entry 0 watches for gShellProtocolGuid and entry 1 for gShell2ProtocolGuid. A null event means
// that the entry is not armed.
static EFI_EVENT gShellWatchEvents[2];
static VOID *gShellWatchRegistrations[2];

// Buffers held while a file or firmware-file launch runs (reachable should the image take over).
static EFI_HANDLE *gLaunchHandles;
static EFI_DEVICE_PATH_PROTOCOL *gLaunchPath;

// Empty because only the signal to the event group matters; UEFI still demands a notify function
// for an EVT_NOTIFY_SIGNAL event.
static VOID EFIAPI ReadyToBootNotify(EFI_EVENT Event, VOID *Context) {}

// RestoreTPL may only go down to a level, and the current one is not known here. Going up to the
// highest level first makes the step down to TPL_APPLICATION valid from wherever the caller was.
static VOID ForceApplicationTpl() {
  gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(TPL_APPLICATION);
}

static VOID BeforeEfiBootDefault() { CancelPostTimer(); }

// ---- Device paths ---------------------------------------------------------------------------
static UINTN PathSize(CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Path == nullptr ? 0 : GetDevicePathSize(Path, MAX_BOOT_PATH_SIZE);
}

// Path (without its end node) + Node (Node's own length) + end node; null on a bad path.
static EFI_DEVICE_PATH_PROTOCOL *AppendNode(CONST EFI_DEVICE_PATH_PROTOCOL *Path, CONST VOID *Node, UINTN NodeSize) {
  UINTN size = PathSize(Path);
  if (size < END_DEVICE_PATH_LENGTH) return nullptr;
  UINTN head = size - END_DEVICE_PATH_LENGTH;
  // A path of 30 bytes and a node of 48 give 26 + 48 + 4 = 78 bytes: the old end node is dropped
  // and a new one closes the result. The caller frees it.
  UINT8 *path = (UINT8 *)AllocateZeroPool(head + NodeSize + END_DEVICE_PATH_LENGTH);
  if (path == nullptr) return nullptr;
  CopyMem(path, Path, head);
  CopyMem(path + head, Node, NodeSize);
  SetDevicePathEndNode((EFI_DEVICE_PATH_PROTOCOL *)(path + head + NodeSize));
  return (EFI_DEVICE_PATH_PROTOCOL *)path;
}

static EFI_DEVICE_PATH_PROTOCOL *HandlePath(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&path))) return nullptr;
  return path;
}

// Builds the full path of a file on a device: the device's own path and one file path node with
// the name and its terminator. A name of 21 characters makes a node of 4 + 22 * 2 = 48 bytes.
// Returns null for a handle without a device path or for a null name; otherwise the caller frees
// the result.
EFI_DEVICE_PATH_PROTOCOL *NextFileSystemPath(EFI_HANDLE Handle, CONST CHAR16 *Name) {
  EFI_DEVICE_PATH_PROTOCOL *device = HandlePath(Handle);
  if (device == nullptr || Name == nullptr) return nullptr;
  UINTN nameBytes = (UINTN)(TextLength(Name) + 1) * sizeof(CHAR16);
  UINTN nodeSize = 4 + nameBytes;
  // The length field of a node has 16 bits; a longer name would be stored with a cut length.
  if (nodeSize > 0xFFFF) return nullptr;
  UINT8 *node = (UINT8 *)AllocateZeroPool(nodeSize);
  if (node == nullptr) return nullptr;
  node[0] = MEDIA_DEVICE_PATH;
  node[1] = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength((EFI_DEVICE_PATH_PROTOCOL *)node, (UINT16)nodeSize);
  CopyMem(node + 4, Name, nameBytes);
  EFI_DEVICE_PATH_PROTOCOL *path = AppendNode(device, node, nodeSize);
  FreePool(node);
  return path;
}

// Completes a path that begins at a hard-drive node, without the hardware in front of it, by
// looking for the block device whose last node matches. The first match wins. Null means that
// there is nothing to expand or no match, and LaunchEfiImage then uses the path as given. The
// caller frees the result.
EFI_DEVICE_PATH_PROTOCOL *ExpandHardDriveDevicePath(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  UINTN size = PathSize(DevicePath);
  if (size < 4 + END_DEVICE_PATH_LENGTH || DevicePath->Type != MEDIA_DEVICE_PATH ||
      DevicePath->SubType != MEDIA_HARDDRIVE_DP)
    return nullptr;
  UINTN first = DevicePathNodeLength(DevicePath);
  // The node length comes from the path itself and serves as an offset below, so it must leave at
  // least the end node behind it.
  if (first < 4 || first > size - END_DEVICE_PATH_LENGTH) return nullptr;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &count, &handles))) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *result = nullptr;
  for (UINTN i = 0; i < count && result == nullptr; ++i) {
    EFI_DEVICE_PATH_PROTOCOL *device = HandlePath(handles[i]);
    UINTN deviceSize = PathSize(device);
    if (deviceSize == 0) continue;
    EFI_DEVICE_PATH_PROTOCOL *last = GetLastDevicePathNode(device, deviceSize);
    if (last == nullptr || !HardDriveNodesMatch(last, DevicePath)) continue;
    UINTN head = deviceSize - END_DEVICE_PATH_LENGTH;
    // The device's own hard-drive node stands in for the given one. With a given path of 70 bytes,
    // a first node of 42 and a device path of 76, the result is 72 + 28 = 100 bytes.
    UINTN rest = size - first;  // the given path after its hard-drive node, end node included
    UINT8 *path = (UINT8 *)AllocateZeroPool(head + rest);
    if (path == nullptr) break;
    CopyMem(path, device, head);
    CopyMem(path + head, (CONST UINT8 *)DevicePath + first, rest);
    result = (EFI_DEVICE_PATH_PROTOCOL *)path;
  }
  FreePool(handles);
  return result;
}

// ---- Shell watch ----------------------------------------------------------------------------
VOID CloseShellWatch() {
  for (UINTN i = 0; i < 2; ++i) {
    if (gShellWatchEvents[i] != nullptr) gBS->CloseEvent(gShellWatchEvents[i]);
    gShellWatchEvents[i] = nullptr;
    gShellWatchRegistrations[i] = nullptr;
  }
}

VOID EFIAPI OnShellStarted(EFI_EVENT Event, VOID *Context) {
  // Protocol notifications are signalled once at registration: only an installed shell counts.
  UINTN index = Event == gShellWatchEvents[0] ? 0 : 1;
  EFI_GUID *guid = index == 0 ? &gShellProtocolGuid : &gShell2ProtocolGuid;
  VOID *shell = nullptr;
  // With a registration as its key, LocateProtocol returns only an instance that was installed
  // since and not yet reported, so a signal without a new shell ends here.
  if (EFI_ERROR(gBS->LocateProtocol(guid, gShellWatchRegistrations[index], &shell))) return;
  InvalidateBootGraphicsTable();
  ClearGraphicsScreen();
  if (gST->ConOut != nullptr) gST->ConOut->ClearScreen(gST->ConOut);
  // Both watches end with the first shell seen, so the screen is not cleared again when the other
  // protocol appears.
  CloseShellWatch();
  if (gST->ConOut != nullptr) {
    gST->ConOut->EnableCursor(gST->ConOut, TRUE);
    gST->ConOut->SetMode(gST->ConOut, 3);
  }
}

VOID WatchForShellStart() {
  EFI_GUID *guids[2] = {&gShellProtocolGuid, &gShell2ProtocolGuid};
  for (UINTN i = 0; i < 2; ++i) {
    // An armed entry is kept; creating another event over it would lose the handle needed to close
    // the first.
    if (gShellWatchEvents[i] != nullptr) continue;
    if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnShellStarted, nullptr, &gShellWatchEvents[i])))
      continue;
    if (EFI_ERROR(gBS->RegisterProtocolNotify(guids[i], gShellWatchEvents[i], &gShellWatchRegistrations[i]))) {
      // An event without a registration would stay silent and block the entry, so it is closed and
      // a later call can try again.
      gBS->CloseEvent(gShellWatchEvents[i]);
      gShellWatchEvents[i] = nullptr;
    }
  }
}

// ---- The text console around a launch --------------------------------------------------------
// The boxes of a launch are laid out for gScreenColumns x gScreenRows (100 x 31 once the launch
// began): the console is put in text mode and in that mode before one is drawn, also when the
// logo screen had it in graphics mode.
VOID PrepareTextConsoleForBox() {
  EFI_CONSOLE_CONTROL_PROTOCOL *control = (EFI_CONSOLE_CONTROL_PROTOCOL *)gConsoleControl;
  if (control != nullptr && control->SetMode != nullptr) control->SetMode(control, EfiConsoleControlScreenText);
  SelectTextMode();
  ClearScreen();
}

// After an image returned, the console shows the text screen's size again (the launch set 100 x
// 31, and the image may have changed the mode), so that what is drawn later lands where it is
// laid out.
static VOID MatchConsoleToTextScreen() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  if (out == nullptr || out->Mode == nullptr) return;
  UINTN columns = 0, rows = 0;
  // A console that already has the right size is left alone, so the text on it is not cleared.
  if (!EFI_ERROR(out->QueryMode(out, (UINTN)out->Mode->Mode, &columns, &rows)) && columns == gScreenColumns &&
      rows == gScreenRows)
    return;
  SelectTextMode();
  ClearScreen();
}

// ---- Secure Boot refusals -------------------------------------------------------------------
static VOID ShowSecureBootBox() {
  CHAR16 *title = GetHiiString(ENGINE_STRINGS_HANDLE, STR_SECURE_BOOT_VIOLATION_TITLE, nullptr);
  CHAR16 *message = GetHiiString(ENGINE_STRINGS_HANDLE, STR_SECURE_BOOT_VIOLATION_MESSAGE, nullptr);
  EFI_STRING_ID buttons[1] = {STR_BUTTON_OK};
  UINT8 chosen = 0;
  // The box needs both strings. Either one may be missing, so each is freed on its own.
  if (title != nullptr && message != nullptr)
    gPostServices.ShowMessageBoxEx(title, message, nullptr, 5, 4, buttons, 1, nullptr, 0, &chosen, nullptr);
  if (title != nullptr) FreePool(title);
  if (message != nullptr) FreePool(message);
}

// Used on the legacy route. It reacts to one status only and, unlike ReportLaunchFailure, leaves
// gPostStatus and the boot-logo table alone.
VOID ShowSecurityViolation(EFI_STATUS Status) {
  if (Status != EFI_SECURITY_VIOLATION) return;
  ++gSecureBootRefusals;
  PrepareTextConsoleForBox();
  ShowSecureBootBox();
}

// Used for failed loads of EFI images. Other errors, such as a missing file, pass without a box,
// so that the next way of loading can be tried quietly.
VOID ReportLaunchFailure(EFI_STATUS Status) {
  if (Status != EFI_SECURITY_VIOLATION && Status != EFI_ACCESS_DENIED) return;
  ++gSecureBootRefusals;
  PrepareTextConsoleForBox();
  UINT64 saved = gPostStatus;
  // The box runs under the setup status instead of the booting status that LaunchBootOption set;
  // the saved value returns as soon as it closes.
  gPostStatus = POST_STATUS_SETUP_RUNNING;
  ShowSecureBootBox();
  gPostStatus = saved;
  // The box has replaced the logo on the screen, so the table may no longer say that it is
  // displayed.
  InvalidateBootGraphicsTable();
}

// ---- Loading --------------------------------------------------------------------------------
// LoadImage that never leaves a refused image behind: under UEFI a security failure still
// returns a handle, which must be unloaded and never started.
static EFI_STATUS LoadBootImage(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Image) {
  *Image = nullptr;
  EFI_HANDLE image = nullptr;
  // With no source buffer the image is read from Path, and TRUE marks the request as coming from
  // the boot manager.
  EFI_STATUS status = gBS->LoadImage(TRUE, gImageHandle, Path, nullptr, 0, &image);
  if (EFI_ERROR(status)) {
    if (image != nullptr) gBS->UnloadImage(image);
    return status;
  }
  *Image = image;
  return status;
}

// The removable-media fallback: the file system of a USB device that a short-form USB path
// names, else the one that the path leads to with nothing of it left over.
static EFI_HANDLE RemovableMediaFileSystem(EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) return nullptr;
  EFI_HANDLE fileSystem = FindUsbBootFileSystem(Path);
  if (fileSystem != nullptr) return fileSystem;
  // LocateDevicePath moves the pointer it is given past the part it matched, so it works on a
  // copy. Only a rest that is just the end node counts: a path that goes on to a file names that
  // file, not the whole file system.
  EFI_DEVICE_PATH_PROTOCOL *remaining = Path;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &remaining, &fileSystem)) ||
      remaining == nullptr || !IsDevicePathEnd(remaining))
    return nullptr;
  return fileSystem;
}

// The last way to load, taken when the path itself gave no image. EFI_NOT_FOUND means that the
// path leads to no file system; otherwise the status is that of the load.
static EFI_STATUS LoadRemovableMediaFile(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Image) {
  EFI_HANDLE fileSystem = RemovableMediaFileSystem(Path);
  if (fileSystem == nullptr) return EFI_NOT_FOUND;
  // Touch block 0 once, so that removable media report a change before the load.
  EFI_BLOCK_IO_PROTOCOL *blockIo = nullptr;
  // A file system without Block I/O or without media skips the read but is still tried. The block
  // size is checked because it sets the size of the buffer.
  if (!EFI_ERROR(gBS->HandleProtocol(fileSystem, &gEfiBlockIoProtocolGuid, (VOID **)&blockIo)) && blockIo != nullptr &&
      blockIo->Media != nullptr && blockIo->Media->MediaPresent && blockIo->Media->BlockSize != 0) {
    VOID *block = AllocateZeroPool(blockIo->Media->BlockSize);
    if (block != nullptr) {
      // The result is ignored, since the load below decides whether the medium can be used.
      blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, 0, blockIo->Media->BlockSize, block);
      FreePool(block);
    }
  }
  EFI_DEVICE_PATH_PROTOCOL *file = NextFileSystemPath(fileSystem, REMOVABLE_MEDIA_BOOT_FILE);
  if (file == nullptr) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = LoadBootImage(file, Image);
  FreePool(file);
  if (EFI_ERROR(status)) ReportLaunchFailure(status);
  return status;
}

// The image may have drawn straight to the console, so the shadow of what is on the screen no
// longer holds. It is invalidated last, after the direct clear, so that later drawing does not
// rely on the old contents.
static VOID ResetTextScreenAfterImage() {
  ClearScreen();
  if (gST->ConOut != nullptr) {
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
    gST->ConOut->SetAttribute(gST->ConOut, 0x0F);
    gST->ConOut->ClearScreen(gST->ConOut);
  }
  InvalidateScreenShadow();
}

// Loads in up to three ways: the path, the path again after a device repair, and the
// removable-media file. The status returned is that of the last step taken, so a refused path
// followed by a fallback without a file system yields EFI_NOT_FOUND. Once an image has started,
// its own exit status is returned.
static EFI_STATUS LaunchEfiImage(EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *LoadOptions, UINT32 LoadOptionsSize,
                                 BOOLEAN IsBootOption) {
  // UEFI has no call that reads the task priority; raising it and restoring it at once gives the
  // caller's level. Images must be started at TPL_APPLICATION, so the level is lowered for the
  // launch.
  EFI_TPL callerTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(callerTpl);
  ForceApplicationTpl();

  EFI_DEVICE_PATH_PROTOCOL *expanded = ExpandHardDriveDevicePath(DevicePath);
  EFI_DEVICE_PATH_PROTOCOL *path = expanded != nullptr ? expanded : DevicePath;

  EFI_HANDLE image = nullptr;
  EFI_STATUS status = LoadBootImage(path, &image);
  if (EFI_ERROR(status)) {
    ReportLaunchFailure(status);
    // The second load is worth trying only when the repair reports success. Otherwise status keeps
    // the first error and the fallback below follows.
    if (!EFI_ERROR(RepairBootDeviceHealth(path))) status = LoadBootImage(path, &image);
  }
  if (EFI_ERROR(status)) status = LoadRemovableMediaFile(path, &image);
  // path may point into this buffer, so it must not be used after this line.
  if (expanded != nullptr) FreePool(expanded);

  if (EFI_ERROR(status)) {
    if (IsBootOption) ReportErrorCode(ERROR_CODE_BOOT_LOAD_FAILED);
  } else {
    if (gST->ConOut != nullptr) gST->ConOut->EnableCursor(gST->ConOut, FALSE);
    EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(image, &gEfiLoadedImageProtocolGuid, (VOID **)&loaded)) && loaded != nullptr) {
      // The options are lent, not copied: the caller's buffer has to stay valid while the image
      // runs. Without options the size is forced to 0, so the image does not read from a null
      // pointer.
      loaded->LoadOptions = LoadOptions;
      loaded->LoadOptionsSize = LoadOptions != nullptr ? LoadOptionsSize : 0;
    }
    InvokeHook(HOOK_BEFORE_EFI_BOOT, BeforeEfiBootDefault);
    RestorePostGraphicsMode();
    SignalNamedEvent(&gBeforeEfiImageStartEventGuid);
    // Armed last before the start, so that the watch covers the image's own run. A shell that
    // installs its protocol then gets a cleared screen and a visible cursor.
    WatchForShellStart();
    UINTN exitDataSize = 0;
    CHAR16 *exitData = nullptr;
    status = gBS->StartImage(image, &exitDataSize, &exitData);
    // The image allocates its exit data from pool and the caller of StartImage has to free it.
    if (exitData != nullptr) gBS->FreePool(exitData);
    // The image is back, so a shell protocol installed later must not clear the screen that POST
    // or setup is using.
    CloseShellWatch();
    InvokeHook(HOOK_AFTER_EFI_BOOT, nullptr);
    SignalNamedEvent(&gAfterBootOptionEventGuid);
    ClearGraphicsScreen();
    if (EFI_ERROR(status)) {
      if (IsBootOption) ReportErrorCode(ERROR_CODE_BOOT_RETURNED_ERROR);
      ResetTextScreenAfterImage();
    } else {
      // The graphics screen was cleared above, so the logo is gone even after a good return.
      InvalidateBootGraphicsTable();
    }
  }
  // RaiseTPL is called only to go up. A caller at TPL_APPLICATION is already at its level.
  if (callerTpl > TPL_APPLICATION) gBS->RaiseTPL(callerTpl);
  return status;
}

static EFI_STATUS LaunchLegacy(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (gConsoleControl != nullptr) {
    EFI_CONSOLE_CONTROL_PROTOCOL *control = (EFI_CONSOLE_CONTROL_PROTOCOL *)gConsoleControl;
    EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenText;
    // Only a switch away from graphics mode takes the logo off the screen. In text mode the table
    // is left as it is until its removal below.
    if (!EFI_ERROR(control->GetMode(control, &mode, nullptr, nullptr)) && mode != EfiConsoleControlScreenText) {
      control->SetMode(control, EfiConsoleControlScreenText);
      InvalidateBootGraphicsTable();
    }
  }
  InvokeHook(HOOK_BEFORE_LEGACY_BOOT, nullptr);
  // Removed before the Legacy BIOS takes over, because LegacyBoot does not come back when the boot
  // succeeds.
  RemoveBootGraphicsTable();
  EFI_LEGACY_BIOS_PROTOCOL *legacyBios = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, (VOID **)&legacyBios);
  if (!EFI_ERROR(status) && legacyBios != nullptr)
    status = legacyBios->LegacyBoot(legacyBios, (BBS_BBS_DEVICE_PATH *)DevicePath, 0, nullptr);
  if (EFI_ERROR(status)) ShowSecurityViolation(status);
  InvokeHook(HOOK_AFTER_LEGACY_BOOT, nullptr);
  SignalNamedEvent(&gAfterBootOptionEventGuid);
  return status;
}

// Makes the same preparations as the other two routes but leaves the boot to the delegation
// protocol. Boot takes no argument, so the kind of path only decides which hook, event and
// boot-logo steps come first.
static EFI_STATUS LaunchDelegated(EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN IsLegacy) {
  if (IsLegacy) {
    InvokeHook(HOOK_BEFORE_LEGACY_BOOT, nullptr);
    RemoveBootGraphicsTable();
  } else {
    InvokeHook(HOOK_BEFORE_EFI_BOOT, BeforeEfiBootDefault);
    CloseShellWatch();
    RestorePostGraphicsMode();
    SignalNamedEvent(&gBeforeEfiImageStartEventGuid);
    WatchForShellStart();
  }
  BOOT_DELEGATION_PROTOCOL *delegation = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&gBootDelegationProtocolGuid, nullptr, (VOID **)&delegation);
  // A missing protocol, a null interface and a null Boot all end as EFI_UNSUPPORTED.
  if (!EFI_ERROR(status)) status = delegation != nullptr && delegation->Boot != nullptr ? delegation->Boot() : EFI_UNSUPPORTED;
  else status = EFI_UNSUPPORTED;
  SignalNamedEvent(&gAfterBootOptionEventGuid);
  return status;
}

// The common end of every launch. LoadOptions may be null and is passed on to EFI images only.
// IsBootOption is TRUE for entries of the boot list and turns on the error codes for a failed load
// or start; the search by file passes FALSE, since a miss on one handle is normal there.
EFI_STATUS LaunchBootOption(EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *LoadOptions, UINT32 LoadOptionsSize,
                            BOOLEAN IsBootOption) {
  if (DevicePath == nullptr) return EFI_INVALID_PARAMETER;
  UINT64 savedStatus = gPostStatus;
  gPostStatus = POST_STATUS_BOOTING;

  EFI_EVENT readyToBoot = nullptr;
  // An event in the ReadyToBoot group, when signalled, also runs the notifications that other
  // drivers registered for that group. It exists just for this signal and is closed at once, so
  // repeated attempts do not pile up events.
  EFI_STATUS status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ReadyToBootNotify, nullptr,
                                         &gEfiEventReadyToBootGuid, &readyToBoot);
  if (EFI_ERROR(status)) {
    gPostStatus = savedStatus;
    return status;
  }
  gBS->SignalEvent(readyToBoot);
  gBS->CloseEvent(readyToBoot);
  ReportProgressCode(PROGRESS_CODE_BOOT_LAUNCH);

  BOOLEAN isLegacy = IsBbsDevicePath(DevicePath, MAX_BOOT_PATH_SIZE, nullptr);
  // Decided before the screen size is set, so the delegated route keeps the caller's
  // gScreenColumns and gScreenRows.
  if (gBootFlow == BOOT_FLOW_DELEGATE_BOOT) return LaunchDelegated(DevicePath, isLegacy);

  gScreenColumns = 100;
  gScreenRows = 31;
  status = isLegacy ? LaunchLegacy(DevicePath) : LaunchEfiImage(DevicePath, LoadOptions, LoadOptionsSize, IsBootOption);
  MatchConsoleToTextScreen();
  gPostStatus = savedStatus;
  return status;
}

// ---- By number, by boot list entry, by file ---------------------------------------------------
static VOID SetBootCurrent(UINT16 Number) {
  gRT->SetVariable((CHAR16 *)u"BootCurrent", &gEfiGlobalVariableGuid, BOOT_CURRENT_ATTRIBUTES, sizeof Number, &Number);
}
// A size of 0 deletes the variable; the attributes are the ones it was created with.
static VOID DeleteBootCurrent() {
  gRT->SetVariable((CHAR16 *)u"BootCurrent", &gEfiGlobalVariableGuid, BOOT_CURRENT_ATTRIBUTES, 0, nullptr);
}

// A loaded image takes its options size as 32 bits. A larger size counts as no options rather than
// being cut: 0x100000010 would otherwise pass as 0x10.
static UINT32 OptionalDataSize(CONST BOOT_OPTION *Option) {
  if (Option->OptionalData == nullptr || Option->OptionalDataSize > 0xFFFFFFFFull) return 0;
  return (UINT32)Option->OptionalDataSize;
}

// Both checks come before BootCurrent is written, so an unknown number leaves no trace.
// BootCurrent names the option while it runs and is deleted when the launch returns, whatever its
// status.
EFI_STATUS BootByOptionNumber(UINT16 OptionNumber, CONST UINT16 *OrderList, UINTN ListLength) {
  BOOT_OPTION *option = FindBootOption(OptionNumber);
  if (option == nullptr || option->DevicePath == nullptr) return EFI_NOT_FOUND;
  SetBootCurrent(OptionNumber);
  if (gBootFlow != BOOT_FLOW_DELEGATE_BOOT) SetLegacyBootPriorities(OptionNumber, OrderList, ListLength);
  EFI_STATUS status = LaunchBootOption((EFI_DEVICE_PATH_PROTOCOL *)option->DevicePath, option->OptionalData,
                                       OptionalDataSize(option), TRUE);
  DeleteBootCurrent();
  return status;
}

// Launches entry N of the boot list. EFI_NOT_FOUND means that there are no boot options at all,
// EFI_OUT_OF_RESOURCES that entry N gives no usable option, and EFI_UNSUPPORTED that a legacy
// device could not be moved to the front.
EFI_STATUS BootFromBootList(UINTN N) {
  InvokeHook(HOOK_BEFORE_BOOT_OPTION, nullptr);
  // Read after the hook, so options that a hook handler adds or removes still count.
  if (gBootOptionCount == 0) return EFI_NOT_FOUND;
  UINTN device = 0;
  BOOT_OPTION *option = GetBootListItem(N, FALSE, &device);
  if (option == nullptr || option->DevicePath == nullptr) return EFI_OUT_OF_RESOURCES;
  // One legacy option can stand for several devices, so the chosen one is moved first before the
  // launch. This precedes BootCurrent and the marker, so a failure leaves nothing to undo.
  if (IsLegacyBootOption(option, nullptr) && EFI_ERROR(MoveLegacyDeviceFirst(option, device))) return EFI_UNSUPPORTED;
  SetBootCurrent(option->OptionNumber);
  EFI_HANDLE marker = nullptr;
  // The protocol has no interface: its presence alone tells other drivers that a launch from the
  // boot list is under way.
  EFI_STATUS installed = gBS->InstallProtocolInterface(&marker, &gBootListLaunchGuid, EFI_NATIVE_INTERFACE, nullptr);
  EFI_STATUS status = LaunchBootOption((EFI_DEVICE_PATH_PROTOCOL *)option->DevicePath, option->OptionalData,
                                       OptionalDataSize(option), TRUE);
  if (!EFI_ERROR(installed)) gBS->UninstallProtocolInterface(marker, &gBootListLaunchGuid, nullptr);
  DeleteBootCurrent();
  return status;
}

// Returns a path from pool, which LaunchOnEachHandle frees, or null to skip the handle.
typedef EFI_DEVICE_PATH_PROTOCOL *(*LAUNCH_PATH_BUILDER)(EFI_HANDLE Handle, CONST VOID *Context);

// Launches, handle by handle of Protocol, the path BuildPath makes until one image starts.
// EFI_UNSUPPORTED when no handle carries Protocol; EFI_NOT_FOUND when no path could be made.
static EFI_STATUS LaunchOnEachHandle(EFI_GUID *Protocol, LAUNCH_PATH_BUILDER BuildPath, CONST VOID *Context) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &count, &handles))) return EFI_UNSUPPORTED;
  gLaunchHandles = handles;
  if (count == 0) {
    FreePoolAndClear((VOID **)&gLaunchHandles);
    return EFI_UNSUPPORTED;
  }
  // Stays EFI_NOT_FOUND when every handle is skipped; after that it holds the status of the latest
  // launch. If the first of three handles is skipped, the second fails and the third starts, the
  // result is the third's status.
  EFI_STATUS status = EFI_NOT_FOUND;
  for (UINTN i = 0; i < count; ++i) {
    gLaunchPath = BuildPath(handles[i], Context);
    if (gLaunchPath == nullptr) continue;
    status = LaunchBootOption(gLaunchPath, nullptr, 0, FALSE);
    FreePoolAndClear((VOID **)&gLaunchPath);
    // An image that starts but returns an error counts as failed too, and the next handle is
    // tried.
    if (!EFI_ERROR(status)) break;
  }
  FreePoolAndClear((VOID **)&gLaunchHandles);
  return status;
}

// Context is the file node that BootFirmwareFile prepared; it is copied behind the path of each
// firmware volume.
static EFI_DEVICE_PATH_PROTOCOL *FirmwareFilePath(EFI_HANDLE Handle, CONST VOID *Context) {
  EFI_DEVICE_PATH_PROTOCOL *volume = HandlePath(Handle);
  if (volume == nullptr) return nullptr;
  return AppendNode(volume, Context, sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH));
}

static EFI_DEVICE_PATH_PROTOCOL *FileSystemFilePath(EFI_HANDLE Handle, CONST VOID *Context) {
  return NextFileSystemPath(Handle, (CONST CHAR16 *)Context);
}

// The node lives on this stack frame, which is enough because LaunchOnEachHandle returns only
// after its last launch and each path holds a copy.
EFI_STATUS BootFirmwareFile(CONST EFI_GUID *FileGuid) {
  if (FileGuid == nullptr) return EFI_INVALID_PARAMETER;
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH node;
  ZeroMem(&node, sizeof node);
  node.Header.Type = MEDIA_DEVICE_PATH;
  node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&node.Header, sizeof node);
  CopyMem(&node.FvFileName, FileGuid, sizeof(EFI_GUID));
  return LaunchOnEachHandle(&gEfiFirmwareVolume2ProtocolGuid, FirmwareFilePath, &node);
}

// The first file system whose copy of the file runs and returns success ends the search. A null
// name makes no path, which gives EFI_NOT_FOUND as long as some file system exists.
EFI_STATUS BootFileOnFileSystems(CONST CHAR16 *FileName) {
  return LaunchOnEachHandle(&gEfiSimpleFileSystemProtocolGuid, FileSystemFilePath, FileName);
}

// Reads the first raw section of a file from the first volume that has it. HandleBuffer is taken
// over and freed on every way out, also for bad parameters, so the caller must not use it again.
// Buffer and Size are written only on success, and the caller frees the data.
EFI_STATUS ReadFvRawSection(CONST EFI_GUID *FileGuid, VOID **Buffer, UINTN *Size, UINTN HandleCount,
                            EFI_HANDLE *HandleBuffer) {
  EFI_STATUS status = EFI_NOT_FOUND;
  if (FileGuid != nullptr && Buffer != nullptr && Size != nullptr) {
    for (UINTN i = 0; i < HandleCount && HandleBuffer != nullptr; ++i) {
      EFI_FIRMWARE_VOLUME2_PROTOCOL *volume = nullptr;
      if (EFI_ERROR(gBS->HandleProtocol(HandleBuffer[i], &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&volume)) ||
          volume == nullptr)
        continue;
      // A null pointer asks ReadSection to allocate the buffer itself, so the size passed in does
      // not matter.
      VOID *data = nullptr;
      UINTN size = 0;
      UINT32 authentication = 0;
      EFI_STATUS read = volume->ReadSection(volume, FileGuid, EFI_SECTION_RAW, 0, &data, &size, &authentication);
      // This status ends the search and is returned; any other error just moves on to the next
      // volume.
      if (read == EFI_BUFFER_TOO_SMALL) {
        status = read;
        break;
      }
      if (!EFI_ERROR(read)) {
        *Buffer = data;
        *Size = size;
        status = EFI_SUCCESS;
        break;
      }
    }
  } else {
    status = EFI_INVALID_PARAMETER;
  }
  if (HandleBuffer != nullptr) FreePool(HandleBuffer);
  return status;
}
