// Simple Pointer protocol (UEFI 2.x, "Simple Pointer Protocol").
#pragma once

#include "platform/UefiTables.h"

// Describes a mouse-like device: a caller waits on WaitForInput, calls GetState for the movement
// since the last call and the button states, and uses Mode to turn counts into distance.
inline EFI_GUID gEfiSimplePointerProtocolGuid = {0x31878c87, 0x0b75, 0x11d5, {0x9a, 0x4f, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

typedef struct {
  INT32 RelativeMovementX;
  INT32 RelativeMovementY;
  INT32 RelativeMovementZ;
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
} EFI_SIMPLE_POINTER_STATE;

// Resolution: counts per millimetre; 0 when the axis is not supported.
typedef struct {
  UINT64 ResolutionX;
  UINT64 ResolutionY;
  UINT64 ResolutionZ;
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
} EFI_SIMPLE_POINTER_MODE;

struct EFI_SIMPLE_POINTER_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_POINTER_RESET)(IN EFI_SIMPLE_POINTER_PROTOCOL *This,
                                                     IN BOOLEAN ExtendedVerification);
// EFI_NOT_READY means that nothing has changed since the last call, so a polling loop treats it as
// no input, not as a device failure.
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_POINTER_GET_STATE)(IN EFI_SIMPLE_POINTER_PROTOCOL *This,
                                                         OUT EFI_SIMPLE_POINTER_STATE *State);

struct EFI_SIMPLE_POINTER_PROTOCOL {
  EFI_SIMPLE_POINTER_RESET Reset;
  EFI_SIMPLE_POINTER_GET_STATE GetState;
  EFI_EVENT WaitForInput;
  EFI_SIMPLE_POINTER_MODE *Mode;
};
