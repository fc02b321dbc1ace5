// Names of the drives behind hard-drive boot options: the board's SATA port of the drive and its
// model, from the drive's Disk Info, its controller's PCI ids and its driver's name for it.
#include <string.h>

#include "engine/Globals.h"
#include "engine/DriverHealth.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/DiskInfo.h"
#include "platform/Protocol/PciIo.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "post/BoardHooks.h"
#include "post/DeviceNames.h"
#include "post/PostFlowRun.h"
#include "textui/TextDraw.h"
#include "textui/TextFormat.h"

// Gives hard-drive boot options a shown name that tells which drive they are on.
// RenameDriveBootOptions picks the options whose path starts with a hard-drive node, and
// RenameDriveBootOption expands that path, checks for a file system and climbs from the partition
// to the whole disk. It then joins the description with the port from GetSataPort and the model
// from GetDriveModelText. The climbing works by cutting nodes off copies of device paths and
// looking up the handle for what is left.
#define MAX_DRIVE_PATH_SIZE 0x10000u

namespace {

// Port numbers of IDE-mode ATAPI drives by 2 x device + channel (+ 4 behind PCI function 5).
constexpr UINT16 kIdePortTable[6] = {0, 1, 2, 3, 4, 5};
// SATA ports of the chipset controllers whose channels are numbered otherwise.
constexpr UINT16 kChipsetPortRemap[8] = {1, 2, 5, 6, 3, 4, 7, 8};
// Laid out as configuration space delivers them in one 32-bit read: device id in the high half,
// vendor id in the low half, so 0x43B51022 is device 0x43B5 of vendor 0x1022.
constexpr UINT32 kRemappedControllerIds[] = {0x43B51022, 0x43B61022, 0x43B71022, 0x43B81022, 0x43C81022};

// The path returned belongs to the handle and must not be changed or freed; callers that need a
// shorter one work on a copy from CutPath. Size is 0 whenever the result is null.
EFI_DEVICE_PATH_PROTOCOL *PathOf(EFI_HANDLE Handle, UINTN *Size) {
  *Size = 0;
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (Handle == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&path)) ||
      path == nullptr)
    return nullptr;
  *Size = GetDevicePathSize(path, MAX_DRIVE_PATH_SIZE);
  return *Size != 0 ? path : nullptr;
}

// A copy of the first Keep bytes of the path with an end node after them.
EFI_DEVICE_PATH_PROTOCOL *CutPath(CONST EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Keep) {
  UINT8 *copy = (UINT8 *)AllocateZeroPool(Keep + END_DEVICE_PATH_LENGTH);
  if (copy == nullptr) return nullptr;
  memcpy(copy, Path, Keep);
  SetDevicePathEndNode((EFI_DEVICE_PATH_PROTOCOL *)(copy + Keep));
  return (EFI_DEVICE_PATH_PROTOCOL *)copy;
}

// Byte length of the path without its last node (0 when it has at most one node).
UINTN LengthWithoutLastNode(CONST EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Size) {
  // The offset of the last node equals the length of everything before it. Nodes of 12, 6 and 10
  // bytes start at 0, 12 and 18, so the result is 18. A malformed path also gives 0, which stops
  // the callers' climb.
  DEVICE_PATH_WALK walk;
  DevicePathWalkInit(&walk, Path, Size);
  UINTN last = 0;
  while (const EFI_DEVICE_PATH_PROTOCOL *node = DevicePathWalkNext(&walk))
    last = (UINTN)((const UINT8 *)node - (const UINT8 *)Path);
  return walk.Failed ? 0 : last;
}

// The handle that carries Protocol on exactly this path (nothing of it left over).
EFI_HANDLE HandleOnPath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL *Path) {
  // LocateDevicePath accepts the nearest handle above the path as well, so the match is exact only
  // if the remainder is the end node.
  EFI_DEVICE_PATH_PROTOCOL *remaining = Path;
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(gBS->LocateDevicePath(Protocol, &remaining, &handle)) || !IsDevicePathEnd(remaining)) return nullptr;
  return handle;
}

BOOLEAN IsPartition(EFI_HANDLE Handle) {
  EFI_BLOCK_IO_PROTOCOL *blockIo = nullptr;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, (VOID **)&blockIo)) && blockIo != nullptr &&
         blockIo->Media != nullptr && blockIo->Media->LogicalPartition;
}

// Reads the 32-bit vendor and device id of the PCI controller the path leads through.
BOOLEAN ReadControllerId(EFI_DEVICE_PATH_PROTOCOL *Path, UINT32 *Id) {
  // The lookup finds the deepest handle on the path that carries PCI I/O, so nodes below the
  // controller do not matter. The read takes one 32-bit value at offset 0 of its configuration
  // space.
  EFI_DEVICE_PATH_PROTOCOL *remaining = Path;
  EFI_HANDLE controller = nullptr;
  EFI_PCI_IO_PROTOCOL *pciIo = nullptr;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &remaining, &controller)) ||
      EFI_ERROR(gBS->HandleProtocol(controller, &gEfiPciIoProtocolGuid, (VOID **)&pciIo)) || pciIo == nullptr)
    return FALSE;
  return !EFI_ERROR(pciIo->Pci.Read(pciIo, EfiPciIoWidthUint32, 0, 1, Id));
}

}  // namespace

// Failure is reported by returning the handle passed in, which is also the answer for a handle
// that is not a partition. Callers that need a real parent disk must compare the result with their
// input.
EFI_HANDLE GetWholeDiskHandle(EFI_HANDLE BlockIoHandle) {
  EFI_HANDLE current = BlockIoHandle;
  // Each step drops a node, so the walk ends within the path's length.
  for (UINTN step = 0; current != nullptr && IsPartition(current) && step < 64; ++step) {
    UINTN size = 0;
    EFI_DEVICE_PATH_PROTOCOL *path = PathOf(current, &size);
    const UINTN keep = path != nullptr ? LengthWithoutLastNode(path, size) : 0;
    if (keep == 0) return BlockIoHandle;
    EFI_DEVICE_PATH_PROTOCOL *shorter = CutPath(path, keep);
    if (shorter == nullptr) return BlockIoHandle;
    // LocateDevicePath moves the pointer it is given, so the copy's start is kept in shorter for
    // FreePool.
    EFI_DEVICE_PATH_PROTOCOL *remaining = shorter;
    EFI_HANDLE parent = nullptr;
    EFI_STATUS status = gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &remaining, &parent);
    FreePool(shorter);
    if (EFI_ERROR(status) || parent == nullptr || parent == current) return BlockIoHandle;
    current = parent;
  }
  // Reaching the step limit while still on a partition counts as failure too.
  return current != nullptr && !IsPartition(current) ? current : BlockIoHandle;
}

UINTN GetDriveModelText(EFI_HANDLE Disk, CHAR16 *Text) {
  if (Text == nullptr) return 0;
  Text[0] = 0;
  CHAR16 *name = nullptr;
  // The disk's own driver is asked first, with no child handle, before any parent is tried.
  BOOLEAN found = GetControllerDriverName(Disk, nullptr, &name, nullptr);
  // Else the nearest device above the disk whose driver names it as its child.
  UINTN size = 0;
  EFI_DEVICE_PATH_PROTOCOL *path = found ? nullptr : PathOf(Disk, &size);
  // Climbs one node per round and passes Disk as the child, so a parent's driver names this drive
  // and not itself. A level without a handle on exactly that path is skipped. The next length is
  // measured on the shortened copy before it is freed.
  for (UINTN keep = path != nullptr ? LengthWithoutLastNode(path, size) : 0; !found && keep != 0;) {
    EFI_DEVICE_PATH_PROTOCOL *shorter = CutPath(path, keep);
    if (shorter == nullptr) break;
    EFI_HANDLE parent = HandleOnPath(&gEfiDevicePathProtocolGuid, shorter);
    if (parent != nullptr) found = GetControllerDriverName(parent, Disk, &name, nullptr);
    keep = LengthWithoutLastNode(shorter, keep + END_DEVICE_PATH_LENGTH);
    FreePool(shorter);
  }
  if (!found || name == nullptr) return 0;
  // The returned length is the one after trimming, so a name made of blanks alone gives 0 and
  // counts as no model.
  UINTN length = FormatText(Text, DRIVE_MODEL_CHARS, u"%s", name);
  while (length > 0 && Text[length - 1] == u' ') Text[--length] = 0;
  return length;
}

UINT16 GetSataPort(EFI_HANDLE Disk) {
  UINTN size = 0;
  EFI_DEVICE_PATH_PROTOCOL *path = PathOf(Disk, &size);
  if (path == nullptr) return SATA_PORT_NONE;
  // The last PCI node is the controller nearest the disk; bridges come earlier in the path. The
  // last messaging node shows how the drive is attached.
  const EFI_DEVICE_PATH_PROTOCOL *lastPci = nullptr, *lastMessaging = nullptr;
  DEVICE_PATH_WALK walk;
  DevicePathWalkInit(&walk, path, size);
  while (const EFI_DEVICE_PATH_PROTOCOL *node = DevicePathWalkNext(&walk)) {
    if (node->Type == HARDWARE_DEVICE_PATH && node->SubType == HW_PCI_DP &&
        DevicePathNodeLength(node) >= sizeof(PCI_DEVICE_PATH))
      lastPci = node;
    if (node->Type == MESSAGING_DEVICE_PATH) lastMessaging = node;
  }
  EFI_DISK_INFO_PROTOCOL *diskInfo = nullptr;
  UINT32 channel = 0, device = 0;
  if (EFI_ERROR(gBS->HandleProtocol(Disk, &gEfiDiskInfoProtocolGuid, (VOID **)&diskInfo)) || diskInfo == nullptr ||
      EFI_ERROR(diskInfo->WhichIde(diskInfo, &channel, &device)))
    return SATA_PORT_NONE;
  if (lastMessaging != nullptr && lastMessaging->SubType == MSG_NVME_NAMESPACE_DP) return SATA_PORT_NONE;
  // A missing PCI node gives 0xFF for both numbers, which matches none of the function or device
  // tests below.
  const UINT8 function = lastPci != nullptr ? ((const UINT8 *)lastPci)[4] : 0xFF;
  const UINT8 pciDevice = lastPci != nullptr ? ((const UINT8 *)lastPci)[5] : 0xFF;
  if (lastMessaging != nullptr && lastMessaging->SubType == MSG_ATAPI_DP) {
    // Example: device 0, channel 1 behind function 5 gives 0 + 1 + 4 = 5, the last table entry;
    // device 1, channel 0 there gives 6 and so no port. The 64-bit sum cannot wrap for large
    // 32-bit inputs.
    const UINT64 index = 2ull * device + channel + (function == 5 ? 4 : 0);
    return index < sizeof kIdePortTable / sizeof kIdePortTable[0] ? kIdePortTable[index] : SATA_PORT_NONE;
  }
  UINT32 id = 0;
  if (!ReadControllerId(path, &id)) return SATA_PORT_NONE;
  // The table holds numbers from 1 while this function returns them from 0: channel 2 reads 5 and
  // returns 4, which is shown as SATA6G_5. A controller outside the id list has no known numbering
  // and gets no port.
  if (pciDevice == 0 && function == 1) {
    for (UINT32 known : kRemappedControllerIds)
      if (id == known) return channel < 8 ? (UINT16)(kChipsetPortRemap[channel] - 1) : SATA_PORT_NONE;
    return SATA_PORT_NONE;
  }
  // Here the channel is the port itself. It must stay below 255, since that value means "no port".
  if (pciDevice == 17 && function == 0) return channel < SATA_PORT_NONE ? (UINT16)channel : SATA_PORT_NONE;
  const UINT16 deviceId = (UINT16)(id >> 16);
  if (pciDevice == 0 && (function == 0 || function == 2) && (deviceId == 0x7901 || deviceId == 0x7904))
    return channel < SATA_PORT_NONE ? (UINT16)channel : SATA_PORT_NONE;
  return SATA_PORT_NONE;
}

CHAR16 *RenameDriveBootOption(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, CONST CHAR16 *Description) {
  if (Description == nullptr) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *expanded = ExpandHardDriveDevicePath(DevicePath);
  if (expanded == nullptr) return nullptr;
  // The extra 32 characters cover the longest fixed text: " (Drive not present)" takes 20 and its
  // terminator 1, while the port form needs 16 with a three-digit port.
  const UINTN length = TextLength(Description) + DRIVE_MODEL_CHARS + 32;
  CHAR16 *name = (CHAR16 *)AllocateZeroPool(length * sizeof(CHAR16));
  EFI_DEVICE_PATH_PROTOCOL *remaining = expanded;
  EFI_HANDLE handle = nullptr;
  if (name == nullptr) {
    // Nothing to write the name into.
  } else if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &remaining, &handle))) {
    FormatText(name, length, u"%s (Drive not present)", Description);
  } else {
    // The file system lookup may have moved the pointer, so the second lookup starts again from
    // the whole path.
    remaining = expanded;
    EFI_HANDLE disk = nullptr;
    if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &remaining, &handle))) disk = GetWholeDiskHandle(handle);
    // An unchanged handle means no separate disk was found above it. The name buffer is dropped,
    // so the caller receives null and keeps the old description.
    if (disk == nullptr || disk == handle) {
      FreePoolAndClear((VOID **)&name);
    } else {
      CHAR16 model[DRIVE_MODEL_CHARS];
      const UINTN modelLength = GetDriveModelText(disk, model);
      const UINT16 port = GetSataPort(disk);
      if (port != SATA_PORT_NONE) FormatText(name, length, u"%s (SATA6G_%d: %s)", Description, (INT32)port + 1, model);
      else if (modelLength != 0) FormatText(name, length, u"%s (%s)", Description, model);
      else FormatText(name, length, u"%s", Description);
    }
  }
  FreePool(expanded);
  return name;
}

// Works in place on gBootOptions. It is meant for descriptions not yet renamed, because a second
// pass would append the port and model again.
VOID RenameDriveBootOptions() {
  for (UINTN i = 0; gBootOptions != nullptr && i < gBootOptionCount; ++i) {
    BOOT_OPTION *option = &gBootOptions[i];
    const EFI_DEVICE_PATH_PROTOCOL *path = (const EFI_DEVICE_PATH_PROTOCOL *)option->DevicePath;
    // Type and SubType lie in the 4-byte node header, so the size is tested before either is read.
    if (path == nullptr || option->DevicePathSize < 4 || path->Type != MEDIA_DEVICE_PATH ||
        path->SubType != MEDIA_HARDDRIVE_DP)
      continue;
    CHAR16 *name = RenameDriveBootOption(path, option->Description);
    if (name == nullptr) continue;
    // Shown only: the Boot#### variable keeps the description it was written with.
    FreePool(option->Description);
    option->Description = name;
  }
}
