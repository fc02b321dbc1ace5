// The legacy groups of the boot list, read from "LegacyDevOrder" through the checked group
// view. These are weak: the legacy device order (BBS table names, "DisabledDevs", the group
// rewrite) replaces them with its own definitions.
#include <string.h>

#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/LegacyBios.h"
#include "post/BootOptions.h"
#include "post/LoadOption.h"

// An entry of a group, stored (high byte 0xFF) or converted (the marker), that is disabled.
static BOOLEAN IsDisabledEntry(UINT16 Entry) { return Entry >= 0x100 || Entry == gDisabledBootValue; }

static VOID FillDevices(BOOT_OPTION *Option, const LEGACY_GROUP_VIEW *Group) {
  FreePoolAndClear((VOID **)&Option->Devices);
  Option->DeviceCount = 0;
  Option->LegacyGroupOffset = (UINT16)Group->Offset;
  if (Group->EntryCount == 0) return;
  Option->Devices = (LEGACY_DEVICE *)AllocateZeroPool(Group->EntryCount * sizeof(LEGACY_DEVICE));
  if (Option->Devices == nullptr) return;
  Option->DeviceCount = (UINT16)Group->EntryCount;
  for (UINTN d = 0; d < Group->EntryCount; ++d) {
    LEGACY_DEVICE *device = &Option->Devices[d];
    device->Value = GetLegacyGroupEntry(Group, d) & 0xFF;
    for (UINTN c = 0; Option->Description != nullptr && Option->Description[c] != 0 && c + 1 < LEGACY_DEVICE_NAME_CHARS;
         ++c)
      device->Name[c] = Option->Description[c];
  }
}

__attribute__((weak)) EFI_STATUS LoadLegacyDevices() {
  if (gLegacyBios == nullptr) gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, &gLegacyBios);
  UINTN size = 0;
  UINT8 *order = (UINT8 *)ReadVariableAlloc(u"LegacyDevOrder", &gLegacyDevOrderVariableGuid, &size, nullptr);
  // Groups already given to an option, by their index in the value.
  const UINTN maxGroups = size / LEGACY_GROUP_HEADER_SIZE + 1;
  UINT8 *used = order != nullptr ? (UINT8 *)AllocateZeroPool(maxGroups) : nullptr;
  UINT16 found = 0;
  for (UINTN i = 0; gBootOptions != nullptr && i < gBootOptionCount; ++i) {
    BOOT_OPTION *option = &gBootOptions[i];
    UINT16 type = 0;
    if (!IsLegacyBootOption(option, &type)) continue;
    FreePoolAndClear((VOID **)&option->Devices);
    option->DeviceCount = 0;
    LEGACY_GROUP_VIEW group;
    UINTN offset = 0;
    for (UINTN g = 0; used != nullptr && GetLegacyGroupAt(order, size, offset, &group); ++g, offset = group.NextOffset) {
      if (used[g] || group.Type != type) continue;
      used[g] = 1;
      FillDevices(option, &group);
      ++found;
      break;
    }
  }
  FreePool(used);
  FreePool(order);
  UINT16 zero = 0;
  gRT->SetVariable((CHAR16 *)u"LegacyDev", &gLegacyDevOrderVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof found,
                   &found);
  gRT->SetVariable((CHAR16 *)u"LegacyGroup", &gLegacyDevOrderVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof zero,
                   &zero);
  return EFI_SUCCESS;
}

// The converted "LegacyDevOrder" of the cache, else the stored one.
static UINT8 *ReadLegacyOrder(UINTN *Size) {
  *Size = 0;
  UINT8 *order = (UINT8 *)CopyCachedVariable(VAR_INDEX_LEGACY_DEV_ORDER, Size);
  if (order != nullptr) return order;
  return (UINT8 *)ReadVariableAlloc(u"LegacyDevOrder", &gLegacyDevOrderVariableGuid, Size, nullptr);
}

__attribute__((weak)) UINT8 IsLegacyDeviceDisabled(BOOT_OPTION *Option, UINTN DeviceIndex, BOOLEAN CheckOrder) {
  if (Option == nullptr || IsBootOptionDisabled(Option, CheckOrder)) return 1;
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

__attribute__((weak)) CONST CHAR16 *GetLegacyGroupName(BOOT_OPTION *Option) {
  if (Option == nullptr) return nullptr;
  UINTN size = 0;
  UINT8 *order = ReadLegacyOrder(&size);
  LEGACY_GROUP_VIEW group;
  const CHAR16 *name = nullptr;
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
