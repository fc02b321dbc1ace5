// Absolute Pointer protocol (UEFI 2.x, "Absolute Pointer Protocol").
#pragma once

#include "platform/UefiTables.h"

inline EFI_GUID gEfiAbsolutePointerProtocolGuid = {0x8d59d32b, 0xc655, 0x4ae9, {0x9b, 0x15, 0xf2, 0x59, 0x04, 0x99, 0x2a, 0x43}};

#define EFI_ABSP_SupportsAltActive 0x00000001u
#define EFI_ABSP_SupportsPressureAsZ 0x00000002u

#define EFI_ABSP_TouchActive 0x00000001u
#define EFI_ABS_AltActive 0x00000002u

typedef struct {
  UINT64 AbsoluteMinX;
  UINT64 AbsoluteMinY;
  UINT64 AbsoluteMinZ;
  // A position scales by its distance from the minimum over the range: with limits 0 and 1000,
  // CurrentX 250 is a quarter of the way across. An axis with both limits 0 is unsupported, so
  // test the range before dividing.
  UINT64 AbsoluteMaxX;
  UINT64 AbsoluteMaxY;
  UINT64 AbsoluteMaxZ;
  UINT32 Attributes;
} EFI_ABSOLUTE_POINTER_MODE;

typedef struct {
  UINT64 CurrentX;
  UINT64 CurrentY;
  UINT64 CurrentZ;
  UINT32 ActiveButtons;
} EFI_ABSOLUTE_POINTER_STATE;

// Declared early because the function types below take a pointer to it.
struct EFI_ABSOLUTE_POINTER_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_ABSOLUTE_POINTER_RESET)(IN EFI_ABSOLUTE_POINTER_PROTOCOL *This,
                                                       IN BOOLEAN ExtendedVerification);
// Returns EFI_NOT_READY when nothing has changed since the last call.
typedef EFI_STATUS(EFIAPI *EFI_ABSOLUTE_POINTER_GET_STATE)(IN EFI_ABSOLUTE_POINTER_PROTOCOL *This,
                                                           OUT EFI_ABSOLUTE_POINTER_STATE *State);

struct EFI_ABSOLUTE_POINTER_PROTOCOL {
  EFI_ABSOLUTE_POINTER_RESET Reset;
  EFI_ABSOLUTE_POINTER_GET_STATE GetState;
  // Meant for WaitForEvent; the state itself still comes from GetState.
  EFI_EVENT WaitForInput;
  EFI_ABSOLUTE_POINTER_MODE *Mode;
};
