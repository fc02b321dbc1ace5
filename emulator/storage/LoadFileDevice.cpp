/*
 * Serves byte vectors held in memory through the UEFI Load File protocol. Attaching builds a
 * device, installs its protocol and a network device path on a new handle and stores it in
 * gDevices; LoadFile later finds the device from the protocol pointer alone. The installed
 * pointers lead into the stored devices, so detaching uninstalls them before the list is cleared.
 */
#include "emulator/storage/LoadFileDevice.h"

#include <cstring>
#include <memory>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/LoadFile.h"

namespace emu::storage {
namespace {

struct Device {
  EFI_LOAD_FILE_PROTOCOL protocol;  // first, so that the protocol pointer is the device's
  EFI_HANDLE handle = nullptr;
  std::vector<uint8_t> file;
  std::vector<uint8_t> path;
  unsigned copies = 0;
};

// Held by pointer so that a device keeps its address when the vector grows; the installed
// interface pointers depend on it.
std::vector<std::unique_ptr<Device>> gDevices;

EFI_STATUS EFIAPI LoadFile(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *BufferSize,
                           VOID *Buffer) {
  if (This == nullptr || BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  Device *device = reinterpret_cast<Device *>(This);
  if (Buffer == nullptr || *BufferSize < device->file.size()) {
    *BufferSize = device->file.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, device->file.data(), device->file.size());
  *BufferSize = device->file.size();
  ++device->copies;
  return EFI_SUCCESS;
}

std::vector<uint8_t> NetworkDevicePath(unsigned index) {
  ACPI_HID_DEVICE_PATH acpi{{ACPI_DEVICE_PATH, ACPI_DP, {sizeof acpi, 0}}, EISA_PNP_ID(0x0A03), 0};
  // The node takes function before device, so index 0 gives function 6 on device 0x1F.
  PCI_DEVICE_PATH pci{{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof pci, 0}}, static_cast<UINT8>(6 + index), 0x1F};
  MAC_ADDR_DEVICE_PATH mac{};
  mac.Header = {MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, {sizeof mac, 0}};
  // A first byte of 0x02 marks the address as locally administered; the index forms the last byte.
  const uint8_t address[6] = {0x02, 0x42, 0x56, 0x58, 0x00, static_cast<uint8_t>(index)};
  std::memcpy(&mac.MacAddress, address, sizeof address);
  mac.IfType = 1;  // Ethernet
  std::vector<uint8_t> path;
  auto append = [&path](const void *p, size_t n) {
    path.insert(path.end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
  };
  append(&acpi, sizeof acpi);
  append(&pci, sizeof pci);
  append(&mac, sizeof mac);
  const uint8_t end[4] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  append(end, sizeof end);
  return path;
}

}  // namespace

EFI_HANDLE AttachLoadFileDevice(std::vector<uint8_t> file) {
  auto device = std::make_unique<Device>();
  device->protocol.LoadFile = LoadFile;
  device->file = std::move(file);
  device->path = NetworkDevicePath(static_cast<unsigned>(gDevices.size()));
  EFI_STATUS status = core::BootServices()->InstallMultipleProtocolInterfaces(
      &device->handle, &gEfiLoadFileProtocolGuid, &device->protocol, &gEfiDevicePathProtocolGuid, device->path.data(),
      nullptr);
  // On failure the unique_ptr frees the device, which has not joined gDevices yet.
  if (status != EFI_SUCCESS) return nullptr;
  Trace("loadfile", "load-file device %zu serves %zu bytes", gDevices.size(), device->file.size());
  EFI_HANDLE handle = device->handle;
  gDevices.push_back(std::move(device));
  return handle;
}

unsigned LoadFileCopies(EFI_HANDLE handle) {
  for (const auto &device : gDevices)
    if (device->handle == handle) return device->copies;
  return 0;
}

void DetachAllLoadFileDevices() {
  // Handles that are no longer valid are skipped; the others are uninstalled with the same
  // pointers that were installed.
  for (const auto &device : gDevices)
    if (core::IsValidHandle(device->handle))
      core::BootServices()->UninstallMultipleProtocolInterfaces(device->handle, &gEfiLoadFileProtocolGuid,
                                                                &device->protocol, &gEfiDevicePathProtocolGuid,
                                                                device->path.data(), nullptr);
  // Also restarts the index at 0, so the next device gets the first path again.
  gDevices.clear();
}

}  // namespace emu::storage
