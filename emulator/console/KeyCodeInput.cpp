/*
 * Serves the key-code protocol from one static instance that reads a TextInput's queue, so a
 * record taken here is gone for the other readers of that queue. Installing fills the instance,
 * creates its wait event and puts the protocol on the caller's handle; uninstalling reverses this
 * and zeroes the instance. A null input pointer thus marks the uninstalled state, which the
 * protocol calls test before they touch the queue.
 */
#include "emulator/console/KeyCodeInput.h"

#include "emulator/console/ConsoleServices.h"
#include "emulator/console/TextInput.h"
#include "emulator/core/Trace.h"

namespace emu::console {
namespace {

struct Instance {
  KEY_CODE_INPUT_PROTOCOL protocol;  // first: This points here
  TextInput *input;
};
Instance gInstance{};
EFI_HANDLE gHandle = nullptr;

VOID EFIAPI WaitNotify(EFI_EVENT Event, VOID *Context) {
  auto *instance = static_cast<Instance *>(Context);
  // Pending counts partial strokes as well, in step with ReadKey, which returns them: a lone shift
  // press signals the waiter.
  if (instance->input && instance->input->Pending() > 0) BootServices()->SignalEvent(Event);
}

EFI_STATUS EFIAPI Reset(KEY_CODE_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  if (This != &gInstance.protocol || !gInstance.input) return EFI_INVALID_PARAMETER;
  EFI_KEY_DATA dropped;
  while (gInstance.input->TakeAny(&dropped)) {
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadKey(KEY_CODE_INPUT_PROTOCOL *This, KEY_INPUT_RECORD *Key) {
  if (This != &gInstance.protocol || !Key || !gInstance.input) return EFI_INVALID_PARAMETER;
  PumpInput();
  EFI_KEY_DATA data;
  if (!gInstance.input->TakeAny(&data)) return EFI_NOT_READY;
  *Key = {};
  Key->ScanCode = data.Key.ScanCode;
  Key->UnicodeChar = data.Key.UnicodeChar;
  Key->ShiftState = data.KeyState.KeyShiftState;
  Key->ToggleState = data.KeyState.KeyToggleState & ~KEY_INPUT_PARTIAL_STROKE;
  // The bit was masked out above, so it depends on this record's scan code and character alone.
  if (data.Key.ScanCode == SCAN_NULL && data.Key.UnicodeChar == CHAR_NULL) Key->ToggleState |= KEY_INPUT_PARTIAL_STROKE;
  return EFI_SUCCESS;
}

}  // namespace

void InstallKeyCodeInput(EFI_HANDLE conInHandle, TextInput *input) {
  // Runs before the argument checks, so a call with a null argument still removes an earlier
  // installation.
  UninstallKeyCodeInput();
  EFI_BOOT_SERVICES *bs = BootServices();
  if (!bs || !conInHandle || !input) return;
  gInstance.protocol.Reset = Reset;
  gInstance.protocol.ReadKey = ReadKey;
  gInstance.input = input;
  bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitNotify, &gInstance, &gInstance.protocol.WaitForKey);
  EFI_HANDLE handle = conInHandle;
  EFI_STATUS status =
      bs->InstallProtocolInterface(&handle, &gKeyCodeInputProtocolGuid, EFI_NATIVE_INTERFACE, &gInstance.protocol);
  if (EFI_ERROR(status))
    Trace("console", "key-code input install failed: %llx", (unsigned long long)status);
  else
    gHandle = handle;
}

void UninstallKeyCodeInput() {
  EFI_BOOT_SERVICES *bs = BootServices();
  if (bs && gHandle && emu::core::IsValidHandle(gHandle))
    bs->UninstallProtocolInterface(gHandle, &gKeyCodeInputProtocolGuid, &gInstance.protocol);
  gHandle = nullptr;
  if (bs && gInstance.protocol.WaitForKey && emu::core::IsValidEvent(gInstance.protocol.WaitForKey))
    bs->CloseEvent(gInstance.protocol.WaitForKey);
  // Comes last, since it wipes the event that had to be closed.
  gInstance = {};
}

}  // namespace emu::console
