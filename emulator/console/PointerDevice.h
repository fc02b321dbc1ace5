// The firmware's pointer-device protocol {C7A7030C-C3D8-45EE-BED9-5D9E76762953} of the emulated
// board: an absolute pointer on the screen that scripts and tests move and click. Members that
// the system does not call answer EFI_UNSUPPORTED.
#pragma once

#include <cstdint>

#include "platform/Protocol/PointerDevice.h"

namespace emu::console {

// Installs the protocol on a new handle (a second call replaces the first); the handle.
EFI_HANDLE InstallPointerDevice();
void UninstallPointerDevice();
POINTER_DEVICE_PROTOCOL *PointerDeviceInterface();  // null when not installed

// Moves the pointer (clamped to the bounds that SetBounds gave; none: unclamped, not negative).
void MovePointer(int32_t x, int32_t y);
// The button code that GetButtons reports (POINTER_BUTTON_*), until changed.
void SetPointerButtons(uint32_t code);
// Wheel steps (up positive), each reported once by GetButtons before the buttons held.
void PushPointerWheel(int32_t steps);

struct PointerDeviceState {
  bool installed = false;
  bool suspended = false;
  bool stopped = false;
  uintptr_t mode = 0;       // last SetMode
  uintptr_t configure = 0;  // last Configure
  uintptr_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  int32_t x = 0, y = 0;
  uint32_t buttons = POINTER_BUTTON_NONE;
  uint64_t polls = 0;       // calls of member 19
  int32_t wheelSteps = 0;   // wheel steps not reported yet
};
PointerDeviceState GetPointerDeviceState();

}  // namespace emu::console
