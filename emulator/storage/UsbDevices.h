// The USB I/O protocol of the emulated USB sticks: each removable disk's whole-disk handle (the
// USB device's handle) carries it, with a device descriptor (class given per interface), one
// mass-storage interface (class 8, SCSI transparent, bulk-only), English strings for the
// manufacturer, the product and the serial number, and no transfers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Uefi.h"

namespace emu::storage {

inline constexpr uint16_t kUsbStickVendorId = 0x1209;
inline constexpr uint16_t kUsbStickProductId = 0x0001;

// The serial number a stick on that port reports when its disk names none.
std::u16string DefaultUsbSerial(unsigned port);

// Installs USB I/O on the handle; an empty serial means the device has no serial string.
EFI_STATUS InstallUsbIo(EFI_HANDLE handle, const std::u16string &serial);
void UninstallUsbIo(EFI_HANDLE handle);

}  // namespace emu::storage
