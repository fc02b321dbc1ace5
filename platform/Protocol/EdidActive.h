// EDID Active protocol (UEFI 2.x): the EDID of the display that a Graphics Output handle drives.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gEfiEdidActiveProtocolGuid = {0xbd8c1056, 0x9f36, 0x44ec, {0x92, 0xa8, 0xa6, 0x33, 0x7f, 0x81, 0x79, 0x86}};

typedef struct {
  UINT32 SizeOfEdid;
  UINT8 *Edid;
} EFI_EDID_ACTIVE_PROTOCOL;
