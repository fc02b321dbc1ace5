#include "emulator/console/PointerDevice.h"

#include <algorithm>

#include "emulator/console/ConsoleServices.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"

namespace emu::console {
namespace {

POINTER_DEVICE_PROTOCOL gProtocol{};
PointerDeviceState gState;
EFI_HANDLE gHandle = nullptr;

bool IsOurs(POINTER_DEVICE_PROTOCOL *This) { return This == &gProtocol && gState.installed; }

void Clamp() {
  if (gState.maxX > gState.minX) {
    gState.x = std::clamp<int32_t>(gState.x, int32_t(gState.minX), int32_t(gState.maxX - 1));
    gState.y = std::clamp<int32_t>(gState.y, int32_t(gState.minY), int32_t(gState.maxY - 1));
  } else {
    gState.x = std::max(gState.x, 0);
    gState.y = std::max(gState.y, 0);
  }
}

EFI_STATUS EFIAPI SetBounds(POINTER_DEVICE_PROTOCOL *This, UINTN MinX, UINTN MinY, UINTN MaxX, UINTN MaxY) {
  if (!IsOurs(This) || MaxX <= MinX || MaxY <= MinY) return EFI_INVALID_PARAMETER;
  gState.minX = MinX, gState.minY = MinY, gState.maxX = MaxX, gState.maxY = MaxY;
  Clamp();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Resume(POINTER_DEVICE_PROTOCOL *This) {
  if (!IsOurs(This)) return EFI_INVALID_PARAMETER;
  gState.suspended = gState.stopped = false;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Suspend(POINTER_DEVICE_PROTOCOL *This) {
  if (!IsOurs(This)) return EFI_INVALID_PARAMETER;
  gState.suspended = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stop(POINTER_DEVICE_PROTOCOL *This) {
  if (!IsOurs(This)) return EFI_INVALID_PARAMETER;
  gState.stopped = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPosition(POINTER_DEVICE_PROTOCOL *This, INT32 *X, INT32 *Y, INT32 *Z) {
  if (!IsOurs(This) || !X || !Y) return EFI_INVALID_PARAMETER;
  if (gState.suspended || gState.stopped) return EFI_NOT_READY;
  PumpInput();
  *X = gState.x;
  *Y = gState.y;
  if (Z) *Z = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetButtons(POINTER_DEVICE_PROTOCOL *This, UINT32 *Buttons) {
  if (!IsOurs(This) || !Buttons) return EFI_INVALID_PARAMETER;
  if (gState.suspended || gState.stopped) return EFI_NOT_READY;
  PumpInput();
  // A wheel step is reported once, ahead of the buttons held.
  if (gState.wheelSteps > 0) {
    --gState.wheelSteps;
    *Buttons = POINTER_BUTTON_WHEEL_UP;
  } else if (gState.wheelSteps < 0) {
    ++gState.wheelSteps;
    *Buttons = POINTER_BUTTON_WHEEL_DOWN;
  } else {
    *Buttons = gState.buttons;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetMode(POINTER_DEVICE_PROTOCOL *This, UINTN Mode) {
  if (!IsOurs(This)) return EFI_INVALID_PARAMETER;
  gState.mode = Mode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Configure(POINTER_DEVICE_PROTOCOL *This, UINTN Value) {
  if (!IsOurs(This)) return EFI_INVALID_PARAMETER;
  gState.configure = Value;
  return EFI_SUCCESS;
}

// Called once per main-loop iteration (with the caller's own object) and as a held-button query.
UINT8 EFIAPI Poll(VOID *) {
  ++gState.polls;
  PumpInput();
  return gState.buttons == POINTER_BUTTON_LEFT_DOWN || gState.buttons == POINTER_BUTTON_RIGHT_DOWN ? 1 : 0;
}

}  // namespace

EFI_HANDLE InstallPointerDevice() {
  UninstallPointerDevice();
  EFI_BOOT_SERVICES *bs = BootServices();
  if (!bs) return nullptr;
  gProtocol = {};
  gProtocol.Revision = 1;
  gProtocol.SetBounds = SetBounds;
  gProtocol.Resume = Resume;
  gProtocol.Suspend = Suspend;
  gProtocol.GetPosition = GetPosition;
  gProtocol.SetMode = SetMode;
  gProtocol.GetButtons = GetButtons;
  gProtocol.Stop = Stop;
  gProtocol.Configure = Configure;
  gProtocol.Poll = Poll;
  gState = {};
  gState.installed = true;
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = bs->InstallProtocolInterface(&handle, &gPointerDeviceProtocolGuid, EFI_NATIVE_INTERFACE, &gProtocol);
  if (EFI_ERROR(status)) {
    Trace("console", "pointer device install failed: %llx", (unsigned long long)status);
    gState = {};
    return nullptr;
  }
  gHandle = handle;
  return handle;
}

void UninstallPointerDevice() {
  EFI_BOOT_SERVICES *bs = BootServices();
  if (bs && gHandle && emu::core::IsValidHandle(gHandle))
    bs->UninstallProtocolInterface(gHandle, &gPointerDeviceProtocolGuid, &gProtocol);
  gHandle = nullptr;
  gState = {};
}

POINTER_DEVICE_PROTOCOL *PointerDeviceInterface() { return gState.installed ? &gProtocol : nullptr; }

void MovePointer(int32_t x, int32_t y) {
  gState.x = x;
  gState.y = y;
  Clamp();
}

void SetPointerButtons(uint32_t code) { gState.buttons = code; }

void PushPointerWheel(int32_t steps) { gState.wheelSteps += steps; }

PointerDeviceState GetPointerDeviceState() { return gState; }

}  // namespace emu::console
