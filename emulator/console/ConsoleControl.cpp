/*
 * Answers Console Control calls by translating them into the state of the text output and the key
 * input, and keeps no mode or lock of its own. Each thunk recovers its object from the instance
 * record, rejects bad arguments, then reads or changes text_ or input_. Both pointers are used
 * unchecked, so they must be non-null and outlive this object.
 */
#include "emulator/console/ConsoleControl.h"

#include "emulator/core/Trace.h"
#include "emulator/core/Ucs2.h"

namespace emu::console {

ConsoleControl::ConsoleControl(TextOutput *text, TextInput *input) : text_(text), input_(input) {
  instance_.protocol.GetMode = GetModeThunk;
  instance_.protocol.SetMode = SetModeThunk;
  instance_.protocol.LockStdIn = LockStdInThunk;
  instance_.self = this;
}

ConsoleControl *ConsoleControl::Self(EFI_CONSOLE_CONTROL_PROTOCOL *This) {
  return This ? reinterpret_cast<Instance *>(This)->self : nullptr;
}

EFI_STATUS EFIAPI ConsoleControl::GetModeThunk(EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                               EFI_CONSOLE_CONTROL_SCREEN_MODE *Mode, BOOLEAN *GopUgaExists,
                                               BOOLEAN *StdInLocked) {
  ConsoleControl *self = Self(This);
  if (!self || !Mode) return EFI_INVALID_PARAMETER;
  *Mode = self->text_->Shown() ? EfiConsoleControlScreenText : EfiConsoleControlScreenGraphics;
  // These two results are optional; only Mode is required.
  if (GopUgaExists) *GopUgaExists = TRUE;
  if (StdInLocked) *StdInLocked = self->input_->Locked() ? TRUE : FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConsoleControl::SetModeThunk(EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                               EFI_CONSOLE_CONTROL_SCREEN_MODE Mode) {
  ConsoleControl *self = Self(This);
  if (!self || (Mode != EfiConsoleControlScreenText && Mode != EfiConsoleControlScreenGraphics))
    return EFI_INVALID_PARAMETER;
  bool text = Mode == EfiConsoleControlScreenText;
  // Only a real change is traced, so the old state must be read before SetShown; SetShown itself
  // runs even when the mode stays the same.
  if (text != self->text_->Shown()) Trace("console", "console control: %s mode", text ? "text" : "graphics");
  self->text_->SetShown(text);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConsoleControl::LockStdInThunk(EFI_CONSOLE_CONTROL_PROTOCOL *This, CHAR16 *Password) {
  ConsoleControl *self = Self(This);
  if (!self || !Password) return EFI_INVALID_PARAMETER;
  self->input_->Lock(Ucs2FromPointer(Password));
  // The lock state is read back from the input rather than assumed from the call.
  Trace("console", "standard input %s", self->input_->Locked() ? "locked" : "unlocked");
  return EFI_SUCCESS;
}

}  // namespace emu::console
