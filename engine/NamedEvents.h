// Named events: a moment announced to other drivers by installing its GUID as a protocol with
// no interface on a new handle and uninstalling it at once. A driver that registered a protocol
// notification for the GUID runs then.
#pragma once

#include "platform/Uefi.h"

// The save, discard and defaults flows' moments.
inline EFI_GUID gBeforeSaveEventGuid = {0xF7AE935C, 0xE0CF, 0x42C6, {0xA6, 0x34, 0xE9, 0x2D, 0x73, 0xAE, 0xB1, 0x07}};
inline EFI_GUID gAfterSaveEventGuid = {0xD84BEFF0, 0x159A, 0x4B60, {0x9A, 0xB9, 0xAC, 0x5C, 0x47, 0x4B, 0xD3, 0xB1}};
// The written "BootOrder" or "LegacyDevOrder" differs from the stored one.
inline EFI_GUID gBootOrderChangedEventGuid = {0x1B6BC809, 0xC986, 0x4937, {0x93, 0x4F, 0x1E, 0xA5, 0x86, 0x22, 0xFE, 0x50}};
inline EFI_GUID gAfterLoadPreviousValuesEventGuid = {0xAD138458, 0xC1BF, 0x4D2A, {0xA8, 0x06, 0x6D, 0xFD, 0xA0, 0x04, 0x02, 0x4F}};
inline EFI_GUID gAfterLoadDefaultsEventGuid = {0x855FBEB3, 0x0535, 0x4A69, {0x9B, 0x6C, 0x2A, 0x90, 0xE5, 0x73, 0x97, 0x07}};

// Installs Guid with a NULL interface on a new handle and uninstalls it again. The install's
// status (the uninstall cannot fail for a handle nobody opened).
EFI_STATUS SignalNamedEvent(CONST EFI_GUID *Guid);
