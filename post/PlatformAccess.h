// The board code's road to hardware: the platform-access protocol, located at each use (the
// calls are rare). Each answers the protocol's status, EFI_NOT_FOUND without the protocol.
#pragma once

#include "platform/Protocol/PlatformAccess.h"
#include "platform/Uefi.h"

EFI_STATUS PlatformReadMsr(UINT32 Index, UINT64 *Value);
// The writes go through the platform's MTRR update sequence, in the order given.
EFI_STATUS PlatformUpdateMtrrs(UINTN Count, CONST UINT32 *Indices, CONST UINT64 *Values);
EFI_STATUS PlatformIoRead8(UINT16 Port, UINT8 *Value);
EFI_STATUS PlatformIoWrite8(UINT16 Port, UINT8 Value);
EFI_STATUS PlatformMmioRead8(UINT64 Address, UINT8 *Value);

#define KEYBOARD_CONTROLLER_STATUS_PORT 0x64u
#define POST_CODE_PORT 0x80u
#define CMOS_EXTENDED_INDEX_PORT 0x72u
#define CMOS_EXTENDED_DATA_PORT 0x73u
