// The system's logo-invalidate protocol: another driver that draws over the boot logo calls
// it so that the boot-logo ACPI table no longer claims the logo is shown.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gLogoInvalidateProtocolGuid = {0x73905351, 0xeb4d, 0x4637, {0xa8, 0x3b, 0xd1, 0xbf, 0x6c, 0x1c, 0x48, 0xeb}};

typedef EFI_STATUS(EFIAPI *LOGO_INVALIDATE_BOOT_GRAPHICS)(VOID);

typedef struct {
  LOGO_INVALIDATE_BOOT_GRAPHICS InvalidateBootGraphics;
} LOGO_INVALIDATE_PROTOCOL;
