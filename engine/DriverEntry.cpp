// The driver entry: registers the driver's own strings, loads the compiled setup data, builds
// the variable cache, installs the driver's three protocols on one handle and registers the
// console notifications that later show the POST screen. It shows nothing itself.
#include "engine/FormBrowser.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "engine/ModuleEntry.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/FormBrowser2.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiPackageList.h"
#include "platform/Protocol/LogoInvalidate.h"
#include "platform/Protocol/PostServices.h"
#include "post/ConsoleStartup.h"
#include "post/HotKeys.h"
#include "post/PostFlow.h"
#include "post/PostServices.h"
#include "textui/ScreenBuffer.h"

// Looks on the image's own handle for the package list that the firmware's loader puts there from
// the image's resources. Opening with GET_PROTOCOL needs no matching close. The database's handle
// for the list lands in gEngineHiiHandle.
static VOID RegisterOwnPackageList(EFI_HANDLE ImageHandle) {
  EFI_HII_PACKAGE_LIST_HEADER *packageList = nullptr;
  EFI_STATUS status = gBS->OpenProtocol(ImageHandle, &gEfiHiiPackageListProtocolGuid, (VOID **)&packageList,
                                        ImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(status) || packageList == nullptr) return;
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&database))) return;
  // Not reported: without it the system's own texts are simply not found later.
  database->NewPackageList(database, packageList, nullptr, &gEngineHiiHandle);
}

// Overwrites the three text tokens that differ from the fixed ones and returns how many it
// changed: 0 when all match, 1 when only the title differs. Record must not be null.
UINTN ForceApplicationTokens(SETUP_APPLICATION_RECORD *Record) {
  UINTN written = 0;
  if (Record->PageTitleToken != APPLICATION_PAGE_TITLE_TOKEN) {
    Record->PageTitleToken = APPLICATION_PAGE_TITLE_TOKEN;
    ++written;
  }
  if (Record->HeaderLineToken != APPLICATION_HEADER_LINE_TOKEN) {
    Record->HeaderLineToken = APPLICATION_HEADER_LINE_TOKEN;
    ++written;
  }
  if (Record->ThirdTextToken != APPLICATION_THIRD_TEXT_TOKEN) {
    Record->ThirdTextToken = APPLICATION_THIRD_TEXT_TOKEN;
    ++written;
  }
  return written;
}

VOID RemoveFormBrowserInstances(EFI_HANDLE Handle) {
  UINTN size = 0;
  // The first call passes no buffer and only asks for the size, so "buffer too small" is the
  // expected answer. Another status means there is no instance to remove.
  EFI_STATUS status = gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, nullptr, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size < sizeof(EFI_HANDLE)) return;
  EFI_HANDLE *handles = (EFI_HANDLE *)AllocateZeroPool(size);
  if (handles == nullptr) return;
  status = gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, nullptr, &size, handles);
  VOID *formBrowser = nullptr;
  // The interface pointer is needed as well as the handle, because uninstalling names both. One
  // call removes one instance at most.
  if (!EFI_ERROR(status) && !EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, &formBrowser)))
    gBS->UninstallMultipleProtocolInterfaces(handles[0], &gEfiFormBrowser2ProtocolGuid, formBrowser, nullptr);
  FreePool(handles);
}

// Each flag is cleared only when its protocol really came off, and the handle is forgotten only
// when all three are gone. After a partial failure the state still tells what remains, and a
// second call tries just that. The interface pointers must be the ones used for installing.
VOID UninstallDriverProtocols() {
  if (gPostServicesHandle == nullptr) return;
  if (gLogoInvalidateInstalled &&
      !EFI_ERROR(gBS->UninstallMultipleProtocolInterfaces(gPostServicesHandle, &gLogoInvalidateProtocolGuid,
                                                          LogoInvalidateInterface(), nullptr)))
    gLogoInvalidateInstalled = FALSE;
  if (gFormBrowserInstalled &&
      !EFI_ERROR(gBS->UninstallMultipleProtocolInterfaces(gPostServicesHandle, &gEfiFormBrowser2ProtocolGuid,
                                                          &gFormBrowser2, nullptr)))
    gFormBrowserInstalled = FALSE;
  if (gPostServicesInstalled &&
      !EFI_ERROR(gBS->UninstallMultipleProtocolInterfaces(gPostServicesHandle, &gPostServicesProtocolGuid,
                                                          PostServicesInterface(), nullptr)))
    gPostServicesInstalled = FALSE;
  if (!gPostServicesInstalled && !gFormBrowserInstalled && !gLogoInvalidateInstalled) gPostServicesHandle = nullptr;
}

static EFI_STATUS InstallDriverProtocols() {
  // A null handle makes the first installation create a new one; the other two protocols are then
  // added to it.
  gPostServicesHandle = nullptr;
  EFI_STATUS status = gBS->InstallMultipleProtocolInterfaces(&gPostServicesHandle, &gPostServicesProtocolGuid,
                                                             PostServicesInterface(), nullptr);
  if (EFI_ERROR(status)) {
    gPostServicesHandle = nullptr;
    return status;
  }
  gPostServicesInstalled = TRUE;
  // Must come before the driver's own form browser is installed, or the search could find and
  // remove that one.
  RemoveFormBrowserInstances(gPostServicesHandle);
  // A failure of this protocol or the next is only recorded in its flag and does not fail the
  // driver.
  gFormBrowserInstalled = !EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(
      &gPostServicesHandle, &gEfiFormBrowser2ProtocolGuid, &gFormBrowser2, nullptr));
  gLogoInvalidateInstalled = !EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(
      &gPostServicesHandle, &gLogoInvalidateProtocolGuid, LogoInvalidateInterface(), nullptr));
  return EFI_SUCCESS;
}

EFI_STATUS SetupDriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  // The tables of the first call are kept, and a later call uses them instead of its own argument.
  // Only gImageHandle follows the latest call.
  if (!gSavedSystemTable.Taken) {
    gSavedSystemTable.Taken = TRUE;
    gSavedSystemTable.SystemTable = SystemTable;
    gSavedSystemTable.BootServices = SystemTable->BootServices;
    gSavedSystemTable.RuntimeServices = SystemTable->RuntimeServices;
    gSavedSystemTable.ImageHandle = ImageHandle;
  }
  gST = gSavedSystemTable.SystemTable;
  gBS = gSavedSystemTable.BootServices;
  gRT = gSavedSystemTable.RuntimeServices;

  RegisterOwnPackageList(ImageHandle);

  EFI_STATUS status = LocateHiiProtocols();
  if (EFI_ERROR(status)) return status;

  status = AllocateScreenBuffers();
  if (EFI_ERROR(status)) return status;

  status = ReadSetupDataSection(ImageHandle);
  if (EFI_ERROR(status)) return CleanupSetupEngine(status);
  status = MapSetupData();
  if (EFI_ERROR(status)) {
    // The section has been read by now, so it is released before the general cleanup. When the
    // read itself fails, this step is skipped.
    ReleaseSetupDataSection();
    return CleanupSetupEngine(status);
  }

  ForceApplicationTokens(gApplicationRecord);

  status = BuildVariableCache(gVariableCache, nullptr);
  if (EFI_ERROR(status)) return status;

  // Runs once the cache is built but before the protocols are published, so other drivers cannot
  // call in until the hook has run and the status says loaded.
  InvokeHook(HOOK_DRIVER_STARTED, OnSetupDriverStarted);
  gPostStatus = POST_STATUS_LOADED;

  // Without the post-services protocol the boot phase cannot reach the driver: fail the entry.
  status = InstallDriverProtocols();
  if (EFI_ERROR(status)) return status;

  status = RegisterConsoleNotifications();
  if (EFI_ERROR(status)) {
    // A driver whose entry fails is unloaded, so the protocols must come off first; otherwise
    // their pointers would lead into freed memory.
    CloseConsoleNotifications();
    UninstallDriverProtocols();
  }
  return status;
}
