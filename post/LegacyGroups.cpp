// What the boot list and the setup pages see of the legacy groups: disabled devices, group
// names and the group the legacy-group question edits.
#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "post/LegacyDevOrder.h"
#include "post/LoadOption.h"

// An entry of a group, stored (high byte 0xFF) or converted (the marker), that is disabled.
static BOOLEAN IsDisabledEntry(UINT16 Entry) { return Entry >= 0x100 || Entry == gDisabledBootValue; }

// The converted "LegacyDevOrder" of the cache, else the stored one.
static UINT8 *ReadLegacyOrder(UINTN *Size) {
  *Size = 0;
  UINT8 *order = (UINT8 *)CopyCachedVariable(VAR_INDEX_LEGACY_DEV_ORDER, Size);
  if (order != nullptr) return order;
  return (UINT8 *)ReadVariableAlloc(u"LegacyDevOrder", &gLegacyDevOrderVariableGuid, Size, nullptr);
}

UINT8 IsLegacyDeviceDisabled(BOOT_OPTION *Option, UINTN DeviceIndex, BOOLEAN CheckOrder) {
  if (Option == nullptr || !HasLegacyGroup(Option) || IsBootOptionDisabled(Option, CheckOrder)) return 1;
  UINTN size = 0;
  UINT8 *order = ReadLegacyOrder(&size);
  LEGACY_GROUP_VIEW group;
  UINT8 disabled = 1;
  if (order != nullptr && GetLegacyGroupAt(order, size, Option->LegacyGroupOffset, &group)) {
    if (CheckOrder) {
      const UINT16 value = Option->Devices != nullptr && DeviceIndex < Option->DeviceCount
                               ? Option->Devices[DeviceIndex].Value
                               : 0xFFFF;
      for (UINTN e = 0; e < group.EntryCount && e < Option->DeviceCount; ++e)
        if (GetLegacyGroupEntry(&group, e) == value) disabled = 0;
    } else if (DeviceIndex < group.EntryCount) {
      disabled = IsDisabledEntry(GetLegacyGroupEntry(&group, DeviceIndex)) ? 1 : 0;
    }
  }
  FreePool(order);
  return disabled;
}

CONST CHAR16 *GetLegacyGroupName(BOOT_OPTION *Option) {
  if (Option == nullptr) return nullptr;
  // Its device is away at this boot: the option is still listed under its own name.
  if (!HasLegacyGroup(Option)) return Option->Description;
  UINTN size = 0;
  UINT8 *order = ReadLegacyOrder(&size);
  LEGACY_GROUP_VIEW group;
  CONST CHAR16 *name = nullptr;
  if (order != nullptr && GetLegacyGroupAt(order, size, Option->LegacyGroupOffset, &group)) {
    const UINT16 first = group.EntryCount != 0 ? GetLegacyGroupEntry(&group, 0) : gDisabledBootValue;
    if (IsDisabledEntry(first)) {
      name = u"Disabled in BBS Order";
    } else {
      name = Option->Description;
      for (UINTN d = 0; Option->Devices != nullptr && d < Option->DeviceCount; ++d)
        if (Option->Devices[d].Value == first) {
          name = Option->Devices[d].Name;
          break;
        }
    }
  }
  FreePool(order);
  return name;
}

VOID SelectLegacyGroup(UINTN N) {
  gCurrentLegacyOption = nullptr;
  for (UINTN i = 0; gBootOptions != nullptr && i < gBootOptionCount; ++i) {
    if (!IsLegacyBootOption(&gBootOptions[i], nullptr)) continue;
    if (N-- == 0) {
      gCurrentLegacyOption = &gBootOptions[i];
      return;
    }
  }
}
