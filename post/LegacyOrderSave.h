// Saving the legacy device order: the working cache's groups (variable 8, disabled devices shown
// as gDisabledBootValue) are put in the stored "BootOrder" order and written to
// "LegacyDevOrder"; the devices the user disabled get their 0xFF-high-byte entries and their
// device paths go to "DisabledDevs".
#pragma once

#include "engine/VariableCache.h"
#include "platform/Uefi.h"

// Rebuilds and stores "LegacyDevOrder" from Entry (the working cache's entry of variable 8).
// Each BBS option of the stored "BootOrder" contributes its group once; an unknown option, a
// repeated one and a group that does not fit the value are skipped. Entry then holds the
// groups in that order and the options' group offsets follow them. Writes nothing when there
// is no stored "BootOrder" or no group was taken. EFI_SUCCESS, or the status of the first
// failed write.
EFI_STATUS SaveLegacyDevOrder(VARIABLE_CACHE_ENTRY *Entry);

// "DisabledDevs" {B4909CF3-7B93-4751-9BD8-5BA8220B9BB2}: the device paths of the disabled
// legacy devices, back to back.
#define DISABLED_DEVS_VARIABLE_NAME u"DisabledDevs"
#define LEGACY_DEV_ORDER_VARIABLE_NAME u"LegacyDevOrder"
