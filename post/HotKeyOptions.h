// Key#### hot keys of boot options (UEFI 2.x EFI_KEY_OPTION) as HOT_KEY records.
#pragma once

#include "platform/Uefi.h"
#include "post/HotKeys.h"

// Empties gHotKeys, announces key support in "BootOptionSupport", and loads every Key####.
EFI_STATUS LoadHotKeyVariables();
// Reads one Key#### variable and adds its hot key: refused when malformed, when it counts more
// keys than it holds or more than one key, or when the CRC-32 of the Boot#### it names is 0 or
// differs from the stored one.
EFI_STATUS LoadKeyOption(CONST CHAR16 *Name);
VOID FreeHotKeys();

// "BootOptionSupport" bit 0: the boot manager supports Key#### options.
#define EFI_BOOT_OPTION_SUPPORT_KEY 0x00000001u
#define EFI_BOOT_OPTION_SUPPORT_VARIABLE_NAME u"BootOptionSupport"
