// Console Control protocol of the Framework specifications: switches the console between text
// and graphics and can lock standard input.
#pragma once

#include "platform/UefiTypes.h"

// Lets a caller read and change the screen mode of the console, and lock its standard input with a
// password. The three functions act on the instance passed as This; GetMode also reports the lock
// that LockStdIn sets.
inline EFI_GUID gEfiConsoleControlProtocolGuid = {0xf42f7782, 0x012e, 0x4c12, {0x99, 0x56, 0x49, 0xf9, 0x43, 0x04, 0xf7, 0x21}};

typedef enum {
  EfiConsoleControlScreenText,
  EfiConsoleControlScreenGraphics,
  // Equals 2, the number of real modes; it serves as an upper bound and is no mode to pass to
  // SetMode.
  EfiConsoleControlScreenMaxValue
} EFI_CONSOLE_CONTROL_SCREEN_MODE;

struct EFI_CONSOLE_CONTROL_PROTOCOL;

// Mode is the one required output; the other two may be null when the caller needs the mode alone.
typedef EFI_STATUS(EFIAPI *EFI_CONSOLE_CONTROL_PROTOCOL_GET_MODE)(IN EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                                                  OUT EFI_CONSOLE_CONTROL_SCREEN_MODE *Mode,
                                                                  OUT BOOLEAN *GopUgaExists OPTIONAL,
                                                                  OUT BOOLEAN *StdInLocked OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_CONSOLE_CONTROL_PROTOCOL_SET_MODE)(IN EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                                                  IN EFI_CONSOLE_CONTROL_SCREEN_MODE Mode);
typedef EFI_STATUS(EFIAPI *EFI_CONSOLE_CONTROL_PROTOCOL_LOCK_STD_IN)(IN EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                                                     IN CHAR16 *Password);

struct EFI_CONSOLE_CONTROL_PROTOCOL {
  EFI_CONSOLE_CONTROL_PROTOCOL_GET_MODE GetMode;
  EFI_CONSOLE_CONTROL_PROTOCOL_SET_MODE SetMode;
  EFI_CONSOLE_CONTROL_PROTOCOL_LOCK_STD_IN LockStdIn;
};
