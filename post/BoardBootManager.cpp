// Before a normal BootOrder boot the platform may ask for its operating system's boot manager
// to start first, from whichever fixed disk holds it.
#include "engine/Globals.h"
#include "engine/NamedEvents.h"
#include "platform/Library/BaseMemory.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/BoardPlatformProtocols.h"
#include "platform/Protocol/File.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "post/BoardHookSupport.h"
#include "post/BoardHooks.h"
#include "post/PostFlowRun.h"

// Starts an operating system boot manager from fixed disks ahead of the normal boot options, when
// this flag is set and the platform helper asks for it. LaunchWindowsBootManager takes a directory
// name from the helper, checks it, builds one path from it and tries that path on the file systems
// in handle order. Failures are silent: the function returns nothing, and the caller's boot goes
// on.
BOOLEAN gBootOrderLaunch;

static CONST CHAR16 kBootManagerPrefix[] = u"\\EFI\\";
static CONST CHAR16 kBootManagerSuffix[] = u"\\Boot\\bootmgfw.efi";
// Both sizeof terms count a terminator, so the final null fits even with the longest directory
// name that passes the check.
#define BOOT_MANAGER_PATH_CHARS \
  (sizeof kBootManagerPrefix / sizeof(CHAR16) + BOOT_MANAGER_DIRECTORY_CHARS + sizeof kBootManagerSuffix / sizeof(CHAR16))

// The directory comes from another driver: one path component, terminated within its field.
static BOOLEAN DirectoryNameIsSafe(CONST CHAR16 *Name) {
  UINTN length = 0;
  while (length < BOOT_MANAGER_DIRECTORY_CHARS && Name[length] != 0) ++length;
  // Reaching the field size means that no terminator was found, so the name is refused along with
  // an empty one.
  if (length == 0 || length == BOOT_MANAGER_DIRECTORY_CHARS) return FALSE;
  for (UINTN i = 0; i < length; ++i) {
    if (Name[i] == u'\\' || Name[i] == u'/' || Name[i] < 0x20) return FALSE;
    // Two dots in a row are refused anywhere, so "ab..c" fails while "ab.c" passes.
    if (Name[i] == u'.' && i + 1 < length && Name[i + 1] == u'.') return FALSE;
  }
  return TRUE;
}

// Does no bounds checks: Directory must have passed DirectoryNameIsSafe, and Path must hold
// BOOT_MANAGER_PATH_CHARS.
static VOID BuildBootManagerPath(CONST CHAR16 *Directory, CHAR16 *Path) {
  UINTN at = 0;
  for (UINTN i = 0; kBootManagerPrefix[i] != 0; ++i) Path[at++] = kBootManagerPrefix[i];
  for (UINTN i = 0; Directory[i] != 0; ++i) Path[at++] = Directory[i];
  for (UINTN i = 0; kBootManagerSuffix[i] != 0; ++i) Path[at++] = kBootManagerSuffix[i];
  Path[at] = 0;
}

// A handle without Block I/O or without media information counts as not fixed and is skipped.
static BOOLEAN IsFixedDisk(EFI_HANDLE Handle) {
  EFI_BLOCK_IO_PROTOCOL *blockIo = nullptr;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, (VOID **)&blockIo)) && blockIo != nullptr &&
         blockIo->Media != nullptr && !blockIo->Media->RemovableMedia;
}

// Tests for the file by opening it read-only. The root is closed whether or not the file was
// there.
static BOOLEAN VolumeHasFile(EFI_HANDLE Handle, CONST CHAR16 *Path) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fileSystem = nullptr;
  EFI_FILE_PROTOCOL *root = nullptr, *file = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&fileSystem)) ||
      fileSystem == nullptr || EFI_ERROR(fileSystem->OpenVolume(fileSystem, &root)) || root == nullptr)
    return FALSE;
  BOOLEAN found = !EFI_ERROR(root->Open(root, &file, (CHAR16 *)Path, EFI_FILE_MODE_READ, 0)) && file != nullptr;
  if (found) file->Close(file);
  root->Close(root);
  return found;
}

VOID LaunchWindowsBootManager() {
  // Never in front of BootNext or of an option the user picked in a boot menu.
  if (!gBootOrderLaunch) return;
  VOID *pickedFromMenu = nullptr;
  // The presence of this protocol is the whole signal; its interface is not used.
  if (!EFI_ERROR(gBS->LocateProtocol(&gBootListLaunchGuid, nullptr, &pickedFromMenu))) return;

  PLATFORM_BOOT_HELPER_PROTOCOL *helper = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gPlatformBootHelperProtocolGuid, nullptr, (VOID **)&helper)) ||
      helper == nullptr || helper->GetBootManager == nullptr || helper->BootManagerReady == nullptr)
    return;
  BOOT_MANAGER_RECORD record;
  ZeroMem(&record, sizeof record);
  if (EFI_ERROR(helper->GetBootManager(&record)) || record.Enabled != 1 || helper->BootManagerReady() == 0) return;
  CHAR16 directory[BOOT_MANAGER_DIRECTORY_CHARS];
  CopyMem(directory, record.Directory, sizeof directory);
  if (!DirectoryNameIsSafe(directory)) return;
  CHAR16 path[BOOT_MANAGER_PATH_CHARS];
  BuildBootManagerPath(directory, path);

  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &count, &handles)))
    return;
  // A start that returns does not end the loop: the next fixed disk holding the file is tried too.
  for (UINTN i = 0; i < count; ++i) {
    if (!IsFixedDisk(handles[i]) || !VolumeHasFile(handles[i], path)) continue;
    EFI_DEVICE_PATH_PROTOCOL *filePath = NextFileSystemPath(handles[i], path);
    if (filePath == nullptr) continue;
    EFI_HANDLE image = nullptr;
    // No source buffer is passed, so the firmware reads the image through filePath, which is
    // needed only for this call and is freed right after it.
    EFI_STATUS status = gBS->LoadImage(TRUE, gImageHandle, filePath, nullptr, 0, &image);
    FreePool(filePath);
    if (EFI_ERROR(status)) {
      // A refused image may still come with a handle: it is never started.
      if (image != nullptr) gBS->UnloadImage(image);
      continue;
    }
    SignalNamedEvent(&gBeforeEfiImageStartEventGuid);
    UINTN exitDataSize = 0;
    CHAR16 *exitData = nullptr;
    gBS->StartImage(image, &exitDataSize, &exitData);
    // Exit data is allocated by the image, and freeing it falls to whoever called StartImage.
    if (exitData != nullptr) FreePool(exitData);
  }
  FreePool(handles);
}
