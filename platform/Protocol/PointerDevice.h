// The firmware's pointer-device protocol {C7A7030C-C3D8-45EE-BED9-5D9E76762953}: bounds, mode,
// position and buttons, suspend and resume of the firmware's pointer driver. The interface
// begins with one byte (padded to a pointer); member n sits at byte offset 8 + 8 * n. Only the
// members that this system calls are typed; the others are opaque.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gPointerDeviceProtocolGuid = {0xc7a7030c, 0xc3d8, 0x45ee, {0xbe, 0xd9, 0x5d, 0x9e, 0x76, 0x76, 0x29, 0x53}};

// Button codes of GetButtons.
#define POINTER_BUTTON_NONE 0
#define POINTER_BUTTON_RIGHT_DOWN 1
#define POINTER_BUTTON_THIRD 4
#define POINTER_BUTTON_LEFT_DOWN 6
#define POINTER_BUTTON_WHEEL_UP 7
#define POINTER_BUTTON_WHEEL_DOWN 10

// SetMode's mode of the graphical setup, and Configure's value there.
#define POINTER_MODE_SETUP 3
#define POINTER_CONFIGURE_SETUP 2

struct POINTER_DEVICE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_PLAIN)(IN POINTER_DEVICE_PROTOCOL *This);
// Bounds of the pointer in screen pixels (maximum exclusive).
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_SET_BOUNDS)(IN POINTER_DEVICE_PROTOCOL *This, IN UINTN MinX, IN UINTN MinY,
                                                      IN UINTN MaxX, IN UINTN MaxY);
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_GET_POSITION)(IN POINTER_DEVICE_PROTOCOL *This, OUT INT32 *X, OUT INT32 *Y,
                                                        OUT INT32 *Z);
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_SET_VALUE)(IN POINTER_DEVICE_PROTOCOL *This, IN UINTN Value);
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_GET_BUTTONS)(IN POINTER_DEVICE_PROTOCOL *This, OUT UINT32 *Buttons);
// Member 19 (byte offset 160): called once per main-loop iteration with the caller's pointer
// source object, and by the monitor panel as a query; non-zero while a button is held.
typedef UINT8(EFIAPI *POINTER_DEVICE_POLL)(IN VOID *Caller);

struct POINTER_DEVICE_PROTOCOL {
  UINT8 Revision;
  VOID *Member0;
  VOID *Member1;
  POINTER_DEVICE_SET_BOUNDS SetBounds;     // 2
  POINTER_DEVICE_PLAIN Resume;             // 3
  POINTER_DEVICE_PLAIN Suspend;            // 4
  VOID *Member5;
  POINTER_DEVICE_GET_POSITION GetPosition; // 6
  VOID *Member7;
  POINTER_DEVICE_SET_VALUE SetMode;        // 8
  POINTER_DEVICE_GET_BUTTONS GetButtons;   // 9
  VOID *Member10;
  VOID *Member11;
  POINTER_DEVICE_PLAIN Stop;               // 12
  VOID *Member13;
  VOID *Member14;
  VOID *Member15;
  POINTER_DEVICE_SET_VALUE Configure;      // 16
  VOID *Member17;
  VOID *Member18;
  POINTER_DEVICE_POLL Poll;                // 19
};

#ifdef __cplusplus
static_assert(__builtin_offsetof(POINTER_DEVICE_PROTOCOL, Poll) == 160);
#endif
