// The Console Control protocol of the Framework specifications on the console-out handle:
// text mode shows the text grid; graphics mode leaves the frame buffer to Graphics Output (the
// grid keeps changing, unseen, and is drawn again on the switch back). LockStdIn holds the keys
// back until its password has been typed.
#pragma once

#include "emulator/console/TextInput.h"
#include "emulator/console/TextOutput.h"
#include "platform/Protocol/ConsoleControl.h"

namespace emu::console {

class ConsoleControl {
 public:
  ConsoleControl(TextOutput *text, TextInput *input);
  EFI_CONSOLE_CONTROL_PROTOCOL *Protocol() { return &instance_.protocol; }

 private:
  struct Instance {
    EFI_CONSOLE_CONTROL_PROTOCOL protocol;  // first: This points here
    ConsoleControl *self;
  };
  static ConsoleControl *Self(EFI_CONSOLE_CONTROL_PROTOCOL *This);
  static EFI_STATUS EFIAPI GetModeThunk(EFI_CONSOLE_CONTROL_PROTOCOL *This, EFI_CONSOLE_CONTROL_SCREEN_MODE *Mode,
                                        BOOLEAN *GopUgaExists, BOOLEAN *StdInLocked);
  static EFI_STATUS EFIAPI SetModeThunk(EFI_CONSOLE_CONTROL_PROTOCOL *This, EFI_CONSOLE_CONTROL_SCREEN_MODE Mode);
  static EFI_STATUS EFIAPI LockStdInThunk(EFI_CONSOLE_CONTROL_PROTOCOL *This, CHAR16 *Password);

  Instance instance_{};
  TextOutput *text_;
  TextInput *input_;
};

}  // namespace emu::console
