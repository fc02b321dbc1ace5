// The removable-media fallback for the short-form USB boot paths of UEFI (a USB class node or
// a USB WWID node first): the file system of the first USB device that matches the node and
// holds the removable-media boot file.
#include "engine/Globals.h"
#include "platform/Library/BaseMemory.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Protocol/DiskIo.h"
#include "platform/Protocol/File.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "platform/Protocol/UsbIo.h"
#include "post/PostFlowRun.h"
#include "textui/TextDraw.h"

#define MAX_USB_PATH_SIZE 0x10000u
#define USB_CLASS_NODE_LENGTH 11
#define USB_WWID_NODE_HEAD 10
#define USB_ANY_ID 0xFFFFu
#define USB_ANY_CLASS 0xFFu

// The node's fields, read byte-wise: device paths sit at any address.
static UINT16 NodeU16(CONST EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset) {
  UINT16 value = 0;
  CopyMem(&value, (CONST UINT8 *)Node + Offset, sizeof value);
  return value;
}
static UINT8 NodeU8(CONST EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Offset) { return ((CONST UINT8 *)Node)[Offset]; }

static BOOLEAN IdMatches(UINT16 Wanted, UINT16 Actual) { return Wanted == USB_ANY_ID || Wanted == Actual; }
static BOOLEAN ClassMatches(UINT8 Wanted, UINT8 Actual) { return Wanted == USB_ANY_CLASS || Wanted == Actual; }

static BOOLEAN ClassNodeMatches(CONST EFI_DEVICE_PATH_PROTOCOL *Node, EFI_USB_IO_PROTOCOL *UsbIo,
                                CONST EFI_USB_DEVICE_DESCRIPTOR *Device) {
  if (!IdMatches(NodeU16(Node, 4), Device->IdVendor) || !IdMatches(NodeU16(Node, 6), Device->IdProduct)) return FALSE;
  UINT8 deviceClass = Device->DeviceClass, subClass = Device->DeviceSubClass, protocol = Device->DeviceProtocol;
  // A class of 0 says that the class is given per interface (mass-storage sticks do so).
  if (deviceClass == 0) {
    EFI_USB_INTERFACE_DESCRIPTOR interface;
    ZeroMem(&interface, sizeof interface);
    if (UsbIo->UsbGetInterfaceDescriptor == nullptr || EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &interface)))
      return FALSE;
    deviceClass = interface.InterfaceClass;
    subClass = interface.InterfaceSubClass;
    protocol = interface.InterfaceProtocol;
  }
  return ClassMatches(NodeU8(Node, 8), deviceClass) && ClassMatches(NodeU8(Node, 9), subClass) &&
         ClassMatches(NodeU8(Node, 10), protocol);
}

// The device's serial number in its first language (pool, the caller frees), or null when it
// has none.
static CHAR16 *ReadUsbSerial(EFI_USB_IO_PROTOCOL *UsbIo, CONST EFI_USB_DEVICE_DESCRIPTOR *Device) {
  if (Device->StrSerialNumber == 0 || UsbIo->UsbGetSupportedLanguages == nullptr ||
      UsbIo->UsbGetStringDescriptor == nullptr)
    return nullptr;
  UINT16 *languages = nullptr;
  UINT16 tableSize = 0;
  if (EFI_ERROR(UsbIo->UsbGetSupportedLanguages(UsbIo, &languages, &tableSize)) || languages == nullptr ||
      tableSize < sizeof(UINT16))
    return nullptr;
  CHAR16 *serial = nullptr;
  if (EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, languages[0], Device->StrSerialNumber, &serial))) return nullptr;
  return serial;
}

static BOOLEAN WwidNodeMatches(CONST EFI_DEVICE_PATH_PROTOCOL *Node, EFI_USB_IO_PROTOCOL *UsbIo,
                               CONST EFI_USB_DEVICE_DESCRIPTOR *Device) {
  if (NodeU16(Node, 6) != Device->IdVendor || NodeU16(Node, 8) != Device->IdProduct) return FALSE;
  // The node's serial number fills the rest of it, with or without a terminating zero.
  UINTN length = (DevicePathNodeLength(Node) - USB_WWID_NODE_HEAD) / sizeof(CHAR16);
  while (length > 0 && NodeU16(Node, USB_WWID_NODE_HEAD + (length - 1) * sizeof(CHAR16)) == 0) --length;
  CHAR16 *serial = ReadUsbSerial(UsbIo, Device);
  UINTN serialLength = serial != nullptr ? TextLength(serial) : 0;
  BOOLEAN equal = serialLength == length;
  for (UINTN i = 0; equal && i < length; ++i) equal = serial[i] == NodeU16(Node, USB_WWID_NODE_HEAD + i * sizeof(CHAR16));
  if (serial != nullptr) FreePool(serial);
  return equal;
}

static BOOLEAN HoldsRemovableMediaFile(EFI_HANDLE Handle) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fileSystem = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&fileSystem)) ||
      fileSystem == nullptr || fileSystem->OpenVolume == nullptr)
    return FALSE;
  EFI_FILE_PROTOCOL *root = nullptr;
  if (EFI_ERROR(fileSystem->OpenVolume(fileSystem, &root)) || root == nullptr) return FALSE;
  EFI_FILE_PROTOCOL *file = nullptr;
  BOOLEAN found = !EFI_ERROR(root->Open(root, &file, (CHAR16 *)REMOVABLE_MEDIA_BOOT_FILE, EFI_FILE_MODE_READ, 0)) &&
                  file != nullptr;
  if (file != nullptr) file->Close(file);
  root->Close(root);
  return found;
}

// The first controller that opened the device's Disk I/O (a partition, or the device itself
// when the file system sits on the whole disk) and holds the boot file.
static EFI_HANDLE FindBootFileSystemOfDevice(EFI_HANDLE Device) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(gBS->OpenProtocolInformation(Device, &gEfiDiskIoProtocolGuid, &entries, &count))) return nullptr;
  EFI_HANDLE found = nullptr;
  for (UINTN i = 0; i < count && found == nullptr; ++i)
    if (entries[i].ControllerHandle != nullptr && HoldsRemovableMediaFile(entries[i].ControllerHandle))
      found = entries[i].ControllerHandle;
  if (entries != nullptr) FreePool(entries);
  return found;
}

EFI_HANDLE FindUsbBootFileSystem(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (GetDevicePathSize(DevicePath, MAX_USB_PATH_SIZE) == 0 || DevicePath->Type != MESSAGING_DEVICE_PATH) return nullptr;
  const UINT16 length = DevicePathNodeLength(DevicePath);
  const BOOLEAN classNode = DevicePath->SubType == MSG_USB_CLASS_DP && length >= USB_CLASS_NODE_LENGTH;
  const BOOLEAN wwidNode = DevicePath->SubType == MSG_USB_WWID_DP && length >= USB_WWID_NODE_HEAD;
  if (!classNode && !wwidNode) return nullptr;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiUsbIoProtocolGuid, nullptr, &count, &handles))) return nullptr;
  EFI_HANDLE found = nullptr;
  for (UINTN i = 0; i < count && found == nullptr; ++i) {
    EFI_USB_IO_PROTOCOL *usbIo = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &gEfiUsbIoProtocolGuid, (VOID **)&usbIo)) || usbIo == nullptr ||
        usbIo->UsbGetDeviceDescriptor == nullptr)
      continue;
    EFI_USB_DEVICE_DESCRIPTOR device;
    ZeroMem(&device, sizeof device);
    if (EFI_ERROR(usbIo->UsbGetDeviceDescriptor(usbIo, &device))) continue;
    BOOLEAN matches = classNode ? ClassNodeMatches(DevicePath, usbIo, &device) : WwidNodeMatches(DevicePath, usbIo, &device);
    if (matches) found = FindBootFileSystemOfDevice(handles[i]);
  }
  FreePool(handles);
  return found;
}
