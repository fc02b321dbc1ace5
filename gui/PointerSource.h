// The pointer reader of a graphical session: position and buttons of the firmware's pointer-device
// protocol as the application's pointer state, reported only when something changed.
#pragma once

#include "gui/Application.h"
#include "platform/Protocol/PointerDevice.h"

class CPointerSource : public CGuiObject {
 public:
  explicit CPointerSource(POINTER_DEVICE_PROTOCOL *Device) : mDevice(Device) {}
  virtual ~CPointerSource() {}

  // Fills the state (position, and the flag of the button code: 6 left down, 1 right down,
  // 4 third state, 7 wheel up, 10 wheel down, any other none) and answers EFI_SUCCESS; answers
  // EFI_NOT_READY when the device cannot be read or neither the position nor the button code
  // changed since the last call. Each wheel code is a step of its own, so it always counts as
  // new.
  virtual EFI_STATUS TranslatePointerState(POINTER_STATE *State);

  POINTER_DEVICE_PROTOCOL *mDevice;
  INT32 mLastX = -1, mLastY = -1;
  UINT32 mLastButtons = POINTER_BUTTON_NONE;
};
