/*
 * Answers USB I/O queries from fixed descriptors and a serial number kept per device. InstallUsbIo
 * fills a record and publishes the protocol inside it on a handle; the callbacks turn the protocol
 * pointer they receive back into that record. A map keyed by handle owns the records, so their
 * addresses stay put until UninstallUsbIo drops the entry.
 */
#include "emulator/storage/UsbDevices.h"

#include <cstring>
#include <map>
#include <memory>

#include "emulator/core/Core.h"
#include "platform/Protocol/UsbIo.h"

namespace emu::storage {
namespace {

constexpr uint16_t kLanguageEnglishUs = 0x0409;
// The device descriptor and GetStringDescriptor must agree on these indexes; they start at 1
// because 0 means "no string" in a USB descriptor.
constexpr uint8_t kStringManufacturer = 1, kStringProduct = 2, kStringSerial = 3;

struct UsbDevice {
  EFI_USB_IO_PROTOCOL protocol{};  // first: the protocol pointer is the device's
  std::u16string serial;
  uint16_t languages[1] = {kLanguageEnglishUs};
};

std::map<EFI_HANDLE, std::unique_ptr<UsbDevice>> &Devices() {
  static std::map<EFI_HANDLE, std::unique_ptr<UsbDevice>> devices;
  return devices;
}

UsbDevice *Self(EFI_USB_IO_PROTOCOL *This) { return reinterpret_cast<UsbDevice *>(This); }

EFI_STATUS EFIAPI GetDeviceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Descriptor) {
  if (!This || !Descriptor) return EFI_INVALID_PARAMETER;
  EFI_USB_DEVICE_DESCRIPTOR d{};
  d.Length = sizeof d;
  d.DescriptorType = 1;
  d.BcdUSB = 0x0200;
  d.MaxPacketSize0 = 64;
  d.IdVendor = kUsbStickVendorId;
  d.IdProduct = kUsbStickProductId;
  d.BcdDevice = 0x0100;
  d.StrManufacturer = kStringManufacturer;
  d.StrProduct = kStringProduct;
  // With an empty serial the index is 0, matching the EFI_NOT_FOUND that GetStringDescriptor then
  // gives for kStringSerial.
  d.StrSerialNumber = Self(This)->serial.empty() ? 0 : kStringSerial;
  d.NumConfigurations = 1;
  *Descriptor = d;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetInterfaceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor) {
  if (!This || !Descriptor) return EFI_INVALID_PARAMETER;
  EFI_USB_INTERFACE_DESCRIPTOR d{};
  d.Length = sizeof d;
  d.DescriptorType = 4;
  d.NumEndpoints = 2;
  d.InterfaceClass = 0x08;     // mass storage
  d.InterfaceSubClass = 0x06;  // SCSI transparent command set
  d.InterfaceProtocol = 0x50;  // bulk-only transport
  *Descriptor = d;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetStringDescriptor(EFI_USB_IO_PROTOCOL *This, UINT16 LangID, UINT8 StringID, CHAR16 **String) {
  if (!This || !String) return EFI_INVALID_PARAMETER;
  if (LangID != kLanguageEnglishUs) return EFI_NOT_FOUND;
  std::u16string text;
  switch (StringID) {
    case kStringManufacturer: text = u"Emulated"; break;
    case kStringProduct: text = u"USB Flash Disk"; break;
    case kStringSerial:
      if (Self(This)->serial.empty()) return EFI_NOT_FOUND;
      text = Self(This)->serial;
      break;
    default: return EFI_NOT_FOUND;
  }
  VOID *buffer = nullptr;
  // Size in bytes with the terminator: "USB Flash Disk" has 14 characters, so (14 + 1) * 2 = 30.
  // The text goes into pool memory because the caller has to free it.
  const UINTN size = (text.size() + 1) * sizeof(char16_t);
  if (EFI_ERROR(core::BootServices()->AllocatePool(EfiBootServicesData, size, &buffer)) || !buffer)
    return EFI_OUT_OF_RESOURCES;
  std::memcpy(buffer, text.c_str(), size);
  *String = static_cast<CHAR16 *>(buffer);
  return EFI_SUCCESS;
}

// Unlike the strings, the table is lent, not allocated: it lies in the device record, so the
// caller must not free it. The size is in bytes, 2 for the one language.
EFI_STATUS EFIAPI GetSupportedLanguages(EFI_USB_IO_PROTOCOL *This, UINT16 **Table, UINT16 *TableSize) {
  if (!This || !Table || !TableSize) return EFI_INVALID_PARAMETER;
  *Table = Self(This)->languages;
  *TableSize = sizeof Self(This)->languages;
  return EFI_SUCCESS;
}

}  // namespace

// Only the last two digits are replaced: port 7 gives EMUUSB0007, and port 123 gives EMUUSB0023
// because the hundreds are dropped.
std::u16string DefaultUsbSerial(unsigned port) {
  std::u16string serial = u"EMUUSB0000";
  serial.back() = static_cast<char16_t>(u'0' + port % 10);
  serial[serial.size() - 2] = static_cast<char16_t>(u'0' + port / 10 % 10);
  return serial;
}

EFI_STATUS InstallUsbIo(EFI_HANDLE handle, const std::u16string &serial) {
  auto device = std::make_unique<UsbDevice>();
  device->serial = serial;
  device->protocol.UsbGetDeviceDescriptor = GetDeviceDescriptor;
  device->protocol.UsbGetInterfaceDescriptor = GetInterfaceDescriptor;
  device->protocol.UsbGetStringDescriptor = GetStringDescriptor;
  device->protocol.UsbGetSupportedLanguages = GetSupportedLanguages;
  EFI_HANDLE h = handle;
  EFI_STATUS status =
      core::BootServices()->InstallProtocolInterface(&h, &gEfiUsbIoProtocolGuid, EFI_NATIVE_INTERFACE, &device->protocol);
  // The map takes ownership only after a successful install; otherwise the record is freed on
  // return.
  if (status == EFI_SUCCESS) Devices()[handle] = std::move(device);
  return status;
}

void UninstallUsbIo(EFI_HANDLE handle) {
  auto it = Devices().find(handle);
  if (it == Devices().end()) return;
  // The interface has to come off the handle before erase frees the memory it points to. Without
  // boot services or a valid handle, only the record is dropped.
  if (core::BootServices() && core::IsValidHandle(handle))
    core::BootServices()->UninstallProtocolInterface(handle, &gEfiUsbIoProtocolGuid, &it->second->protocol);
  Devices().erase(it);
}

}  // namespace emu::storage
