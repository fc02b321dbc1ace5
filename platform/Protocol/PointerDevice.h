// The firmware's pointer-device protocol {C7A7030C-C3D8-45EE-BED9-5D9E76762953} (bounds, mode,
// position and buttons, refresh). Only the GUID is declared here so far; the member table is
// added by whoever first calls a member.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gPointerDeviceProtocolGuid = {0xc7a7030c, 0xc3d8, 0x45ee, {0xbe, 0xd9, 0x5d, 0x9e, 0x76, 0x76, 0x29, 0x53}};
