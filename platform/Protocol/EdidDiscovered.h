// EDID Discovered protocol (UEFI 2.x): the EDID read from the display, before any override.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gEfiEdidDiscoveredProtocolGuid = {0x1c0c34f6, 0xd380, 0x41fa, {0xa0, 0x49, 0x8a, 0xd0, 0x6c, 0x1a, 0x66, 0xaa}};

typedef struct {
  UINT32 SizeOfEdid;
  UINT8 *Edid;
} EFI_EDID_DISCOVERED_PROTOCOL;
