/*
 * Keeps one absolute pointer in static state and offers it through two protocols on a single
 * handle. The emulator side writes position, button code and wheel steps; the protocol reads pump
 * pending input first and then report from that state. Simple Pointer adds a snapshot of what it
 * last reported, so its relative reads do not disturb the absolute ones. Installation resets
 * everything, and calls that check gState.installed are refused until then.
 */
#include "emulator/console/PointerDevice.h"

#include <algorithm>

#include "emulator/console/ConsoleServices.h"
#include "emulator/core/Clock.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "platform/Protocol/SimplePointer.h"

namespace emu::console {
namespace {

POINTER_DEVICE_PROTOCOL gProtocol{};
PointerDeviceState gState;
EFI_HANDLE gHandle = nullptr;

// Simple Pointer over the same pointer: movement since its last read, in counts of
// kCountsPerMillimetre per pixel moved.
constexpr UINT64 kCountsPerMillimetre = 2;
EFI_SIMPLE_POINTER_PROTOCOL gSimplePointer{};
EFI_SIMPLE_POINTER_MODE gSimplePointerMode{};
// Position and button code as of the last Simple Pointer read or reset; the difference from gState
// is what the next read reports.
int32_t gSimpleLastX = 0, gSimpleLastY = 0;
uint32_t gSimpleLastButtons = POINTER_BUTTON_NONE;

bool IsOurs(POINTER_DEVICE_PROTOCOL *This) { return This == &gProtocol && gState.installed; }

void Clamp() {
  // Testing X alone is enough for both axes: SetBounds accepts only ranges that are non-empty in X
  // and Y, and without bounds all four values are zero. The maximum is exclusive, so with bounds 0
  // to 800 an x of 900 becomes 799.
  if (gState.maxX > gState.minX) {
    gState.x = std::clamp<int32_t>(gState.x, int32_t(gState.minX), int32_t(gState.maxX - 1));
    gState.y = std::clamp<int32_t>(gState.y, int32_t(gState.minY), int32_t(gState.maxY - 1));
  } else {
    gState.x = std::max(gState.x, 0);
    gState.y = std::max(gState.y, 0);
  }
}

EFI_STATUS EFIAPI SetBounds(POINTER_DEVICE_PROTOCOL *This, UINTN MinX, UINTN MinY, UINTN MaxX, UINTN MaxY) {
  // Refusing empty ranges keeps the lower limit in Clamp from exceeding the upper one, which
  // std::clamp requires.
  if (!IsOurs(This) || MaxX <= MinX || MaxY <= MinY) return EFI_INVALID_PARAMETER;
  gState.minX = MinX, gState.minY = MinY, gState.maxX = MaxX, gState.maxY = MaxY;
  // The pointer may lie outside the new bounds, so it is pulled in at once and not at the next
  // move.
  Clamp();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Resume(POINTER_DEVICE_PROTOCOL *This) {
  if (!IsOurs(This)) return EFI_INVALID_PARAMETER;
  // Clears both flags, so this ends a Stop as well as a Suspend.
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
  // Tested before pumping: a suspended or stopped device leaves pending input alone.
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
    // Each call moves the count one step towards zero. With wheelSteps at 2, two calls report
    // wheel up and the third reports the held buttons.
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
// A polling loop never waits, so each iteration lets one frame of time pass here: the machine's
// timers, scripts and clock move on (in a window, the loop is paced to real time).
UINT8 EFIAPI Poll(VOID *) {
  ++gState.polls;
  PumpInput();
  Clock::Stall(kPollFrameNs);
  // Read after the stall, so a button change made while the frame passed is included. The code is
  // compared as a whole, not as a mask.
  return gState.buttons == POINTER_BUTTON_LEFT_DOWN || gState.buttons == POINTER_BUTTON_RIGHT_DOWN ? 1 : 0;
}

bool SimplePointerChanged() {
  // Wheel steps are left out: they neither make a Simple Pointer read ready nor signal its event.
  return gState.x != gSimpleLastX || gState.y != gSimpleLastY || gState.buttons != gSimpleLastButtons;
}

EFI_STATUS EFIAPI SimplePointerReset(EFI_SIMPLE_POINTER_PROTOCOL *This, BOOLEAN) {
  if (This != &gSimplePointer || !gState.installed) return EFI_INVALID_PARAMETER;
  // Taking the present state as the new baseline discards movement not read yet, without moving
  // the pointer.
  gSimpleLastX = gState.x, gSimpleLastY = gState.y, gSimpleLastButtons = gState.buttons;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimplePointerGetState(EFI_SIMPLE_POINTER_PROTOCOL *This, EFI_SIMPLE_POINTER_STATE *State) {
  if (This != &gSimplePointer || !State || !gState.installed) return EFI_INVALID_PARAMETER;
  PumpInput();
  if (!SimplePointerChanged()) return EFI_NOT_READY;
  *State = {};
  // Going from x 100 to 103 gives 3 * 2 = 6 counts, and from 100 to 97 gives -6; the cast of the
  // unsigned constant keeps the product signed.
  State->RelativeMovementX = INT32((gState.x - gSimpleLastX) * int32_t(kCountsPerMillimetre));
  State->RelativeMovementY = INT32((gState.y - gSimpleLastY) * int32_t(kCountsPerMillimetre));
  State->LeftButton = gState.buttons == POINTER_BUTTON_LEFT_DOWN;
  State->RightButton = gState.buttons == POINTER_BUTTON_RIGHT_DOWN;
  // Must follow the subtraction above. Since only end points are compared, a move away and back
  // between two reads counts as no change.
  gSimpleLastX = gState.x, gSimpleLastY = gState.y, gSimpleLastButtons = gState.buttons;
  return EFI_SUCCESS;
}

VOID EFIAPI SimplePointerWaitNotify(EFI_EVENT Event, VOID *) {
  // Pumping here lets a caller that only waits on the event still receive input.
  PumpInput();
  if (SimplePointerChanged()) BootServices()->SignalEvent(Event);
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
  // Set before the interface is published, so that a call made during installation already passes
  // IsOurs; a failure takes it back.
  gState.installed = true;
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = bs->InstallProtocolInterface(&handle, &gPointerDeviceProtocolGuid, EFI_NATIVE_INTERFACE, &gProtocol);
  if (EFI_ERROR(status)) {
    Trace("console", "pointer device install failed: %llx", (unsigned long long)status);
    gState = {};
    return nullptr;
  }
  gHandle = handle;
  gSimplePointerMode = {kCountsPerMillimetre, kCountsPerMillimetre, 0, TRUE, TRUE};
  gSimplePointer = {};
  gSimplePointer.Reset = SimplePointerReset;
  gSimplePointer.GetState = SimplePointerGetState;
  gSimplePointer.Mode = &gSimplePointerMode;
  // Matches the zeroed gState, so a fresh installation has no movement to report.
  gSimpleLastX = gSimpleLastY = 0;
  gSimpleLastButtons = POINTER_BUTTON_NONE;
  bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, SimplePointerWaitNotify, nullptr, &gSimplePointer.WaitForInput);
  // The handle is no longer null here, so the second interface joins the first on it. A failure is
  // only traced: the pointer device stays installed and its handle is still returned.
  status = bs->InstallProtocolInterface(&handle, &gEfiSimplePointerProtocolGuid, EFI_NATIVE_INTERFACE, &gSimplePointer);
  if (EFI_ERROR(status)) Trace("console", "simple pointer install failed: %llx", (unsigned long long)status);
  return handle;
}

void UninstallPointerDevice() {
  EFI_BOOT_SERVICES *bs = BootServices();
  if (bs && gHandle && emu::core::IsValidHandle(gHandle)) {
    bs->UninstallProtocolInterface(gHandle, &gEfiSimplePointerProtocolGuid, &gSimplePointer);
    bs->UninstallProtocolInterface(gHandle, &gPointerDeviceProtocolGuid, &gProtocol);
  }
  // Kept outside the handle check, so the event is closed even when the handle is no longer valid.
  if (bs && gSimplePointer.WaitForInput && emu::core::IsValidEvent(gSimplePointer.WaitForInput))
    bs->CloseEvent(gSimplePointer.WaitForInput);
  gSimplePointer = {};
  gHandle = nullptr;
  gState = {};
}

POINTER_DEVICE_PROTOCOL *PointerDeviceInterface() { return gState.installed ? &gProtocol : nullptr; }

void MovePointer(int32_t x, int32_t y) {
  // Stored even when nothing is installed; the next installation starts from zero again.
  gState.x = x;
  gState.y = y;
  Clamp();
}

void SetPointerButtons(uint32_t code) { gState.buttons = code; }

// Steps add up with their sign, so opposite ones cancel: 3 and then -1 leave two wheel-up reports.
void PushPointerWheel(int32_t steps) { gState.wheelSteps += steps; }

PointerDeviceState GetPointerDeviceState() { return gState; }

}  // namespace emu::console
