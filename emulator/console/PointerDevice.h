// The firmware's pointer-device protocol {C7A7030C-C3D8-45EE-BED9-5D9E76762953} of the emulated
// board: an absolute pointer on the screen that scripts, tests and the window move and click.
// Members that the system does not call answer EFI_UNSUPPORTED. The same handle carries Simple
// Pointer over the same pointer (relative movement since its last read, two counts per pixel).
//
// Member 19, which a graphical main loop calls once per iteration, lets one frame of time pass
// (kPollFrameNs): the loop polls and never waits, and the machine's clock must move on.
#pragma once

#include <cstdint>

#include "platform/Protocol/PointerDevice.h"

namespace emu::console {

inline constexpr uint64_t kPollFrameNs = 1'000'000;  // 1 ms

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
