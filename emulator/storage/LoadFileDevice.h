// Load File devices of the emulated machine: a network card's boot device that hands out one
// file, as the Load File protocol does (UEFI 2.x): LoadFile with a null buffer or one too small
// answers EFI_BUFFER_TOO_SMALL with the file's size, else copies the whole file. Each device's
// handle carries the protocol and a device path PciRoot(0x0)/Pci(0x1F,n)/MAC(...).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Uefi.h"

namespace emu::storage {

// The handle of a new device serving `file`.
EFI_HANDLE AttachLoadFileDevice(std::vector<uint8_t> file);
// How often LoadFile copied the file out (size probes not counted), per device handle.
unsigned LoadFileCopies(EFI_HANDLE device);
void DetachAllLoadFileDevices();

}  // namespace emu::storage
