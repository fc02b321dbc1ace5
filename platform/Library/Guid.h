// GUID helpers shared by the driver and the emulator.
#pragma once

#include "platform/UefiTypes.h"

// TRUE when both GUIDs hold the same 128 bits.
BOOLEAN CompareGuid(IN CONST EFI_GUID *Guid1, IN CONST EFI_GUID *Guid2);
// Copies Source to Destination and returns Destination.
EFI_GUID *CopyGuid(OUT EFI_GUID *Destination, IN CONST EFI_GUID *Source);
BOOLEAN IsZeroGuid(IN CONST EFI_GUID *Guid);
