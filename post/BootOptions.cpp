// The option tables, their lookups and the boot list.
#include "post/BootOptions.h"

#include <string.h>

#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/DevicePathLib.h"
#include "post/HotKeyOptions.h"

// Holds the loaded boot and driver options in arrays and presents the boot options as one flat
// boot list. A plain option takes one position there and a legacy option one per device, so a
// plain option, a legacy one with three devices and another plain one give entries 0, 1 to 3 and
// 4. Names, counts and disabled checks rest on that same numbering. Lookups return pointers into
// the arrays, which end with FreeBootOptions.
BOOT_OPTION *gBootOptions;
UINTN gBootOptionCount;
BOOT_OPTION *gDriverOptions;
UINTN gDriverOptionCount;
BOOT_OPTION *gDeletedBootOptions;
UINTN gDeletedBootOptionCount;
BOOT_OPTION *gDeletedDriverOptions;
UINTN gDeletedDriverOptionCount;
UINT16 gDisabledBootValue = 0xFFFF;
UINT16 gDisabledDriverValue = 0xFFFF;
UINT8 gKeepHiddenOptionsApart;
BOOT_OPTION *gCurrentLegacyOption;
VOID *gLegacyBios;

// A linear search in which the first match wins; an unloaded table simply finds nothing.
static BOOT_OPTION *FindOption(BOOT_OPTION *Table, UINTN Count, UINT16 OptionNumber) {
  if (Table == nullptr) return nullptr;
  for (UINTN i = 0; i < Count; ++i)
    if (Table[i].OptionNumber == OptionNumber) return &Table[i];
  return nullptr;
}

BOOT_OPTION *FindBootOption(UINT16 OptionNumber) { return FindOption(gBootOptions, gBootOptionCount, OptionNumber); }
BOOT_OPTION *FindDriverOption(UINT16 OptionNumber) {
  return FindOption(gDriverOptions, gDriverOptionCount, OptionNumber);
}

VOID FreeBootOptionFields(BOOT_OPTION *Option) {
  if (Option == nullptr) return;
  FreePoolAndClear((VOID **)&Option->Description);
  FreePoolAndClear(&Option->DevicePath);
  FreePoolAndClear(&Option->OptionalData);
  FreePoolAndClear((VOID **)&Option->Devices);
  // The counts drop together with the buffers they describe, so a record that stays in its table
  // reads as empty.
  Option->DeviceCount = 0;
  Option->OptionalDataSize = 0;
  Option->DevicePathSize = 0;
}

static VOID FreeTable(BOOT_OPTION **Table, UINTN *Count) {
  if (*Table != nullptr) {
    // The fields go first, because the array holds the only pointers to them used here.
    for (UINTN i = 0; i < *Count; ++i) FreeBootOptionFields(&(*Table)[i]);
    FreePool(*Table);
  }
  *Table = nullptr;
  *Count = 0;
}

VOID FreeBootOptions() {
  FreeTable(&gBootOptions, &gBootOptionCount);
  FreeTable(&gDriverOptions, &gDriverOptionCount);
  FreeTable(&gDeletedBootOptions, &gDeletedBootOptionCount);
  FreeTable(&gDeletedDriverOptions, &gDeletedDriverOptionCount);
  FreeHotKeys();
  // The tables are gone by now, so a pointer kept to one of their records would dangle.
  gCurrentLegacyOption = nullptr;
  gDisabledBootValue = gDisabledDriverValue = 0xFFFF;
}

// An option without a device path counts as not legacy, and *DeviceType is then left unwritten.
BOOLEAN IsLegacyBootOption(CONST BOOT_OPTION *Option, UINT16 *DeviceType) {
  if (Option == nullptr || Option->DevicePath == nullptr) return FALSE;
  return IsBbsDevicePath((const EFI_DEVICE_PATH_PROTOCOL *)Option->DevicePath, Option->DevicePathSize, DeviceType);
}

CONST CHAR16 *GetBootOptionName(BOOT_OPTION *Option) {
  if (Option == nullptr) return nullptr;
  if (IsLegacyBootOption(Option, nullptr)) return GetLegacyGroupName(Option);
  return Option->Description;
}

// Entries of the boot list that the option covers.
static UINTN ListEntriesOf(CONST BOOT_OPTION *Option) {
  // A legacy option without devices covers no entry at all, so the list passes over it.
  return IsLegacyBootOption(Option, nullptr) ? Option->DeviceCount : 1;
}

UINT16 GetBootListCount() {
  UINTN count = 0;
  for (UINTN i = 0; gBootOptions != nullptr && i < gBootOptionCount; ++i) count += ListEntriesOf(&gBootOptions[i]);
  // The sum is held at 0xFFFF instead of wrapping to a small count.
  return count > 0xFFFF ? 0xFFFF : (UINT16)count;
}

// Entry N falls in Option: the option is the answer when N is below its entry count, else N
// moves past it.
static BOOLEAN TakeOption(BOOT_OPTION *Option, UINTN *N, UINTN *DeviceIndex) {
  // With N at 3, an option of two entries leaves N at 1; a following option of two entries then
  // answers with device index 1.
  const UINTN entries = ListEntriesOf(Option);
  if (*N < entries) {
    if (DeviceIndex != nullptr) *DeviceIndex = *N;
    return TRUE;
  }
  *N -= entries;
  return FALSE;
}

BOOT_OPTION *GetBootListItem(UINTN N, BOOLEAN InOrder, UINTN *DeviceIndex) {
  if (DeviceIndex != nullptr) *DeviceIndex = 0;
  if (gBootOptions == nullptr || gBootOptionCount == 0) return nullptr;
  if (!InOrder) {
    for (UINTN i = 0; i < gBootOptionCount; ++i)
      if (TakeOption(&gBootOptions[i], &N, DeviceIndex)) return &gBootOptions[i];
    return nullptr;
  }

  // The converted order, each loaded option once; the options it lacks go in, in table order,
  // where its first disabled entry stands.
  UINTN size = 0;
  // This is a private copy, freed on the way out. Without it the walk below has zero entries and
  // lists all options in table order.
  UINT8 *order = (UINT8 *)CopyCachedVariable(VAR_INDEX_BOOT_ORDER, &size);
  UINT8 *seen = (UINT8 *)AllocateZeroPool(gBootOptionCount);
  BOOT_OPTION *found = nullptr;
  if (seen == nullptr) {
    FreePool(order);
    return nullptr;
  }
  // This pass marks with 1 every option that the order names. It must finish before the walk,
  // since the options still at 0 may be placed ahead of order entries not yet reached.
  for (UINTN at = 0; order != nullptr && at + 2 <= size; at += 2) {
    BOOT_OPTION *option = FindBootOption((UINT16)(order[at] | (order[at + 1] << 8)));
    if (option != nullptr) seen[option - gBootOptions] = 1;
  }
  BOOLEAN missingPlaced = FALSE;
  const UINTN entries = order != nullptr ? size / 2 : 0;
  // The walk runs one step past the last entry, so missing options still get a place when no
  // disabled entry exists. With options 0, 1 and 2 loaded and the order 2, disabled, 0, the list
  // becomes 2, 1, 0.
  for (UINTN at = 0; found == nullptr && at <= entries; ++at) {
    const BOOLEAN atEnd = at == entries;
    const UINT16 number = atEnd ? 0 : (UINT16)(order[2 * at] | (order[2 * at + 1] << 8));
    if (!missingPlaced && (atEnd || number == gDisabledBootValue)) {
      missingPlaced = TRUE;
      for (UINTN i = 0; found == nullptr && i < gBootOptionCount; ++i)
        if (seen[i] == 0 && TakeOption(&gBootOptions[i], &N, DeviceIndex)) found = &gBootOptions[i];
    }
    if (found != nullptr || atEnd) break;
    BOOT_OPTION *option = FindBootOption(number);
    // The disabled marker matches no loaded option, so it ends here after the missing options were
    // placed.
    if (option == nullptr || seen[option - gBootOptions] == 2) continue;
    seen[option - gBootOptions] = 2;   // a repeated entry counts once
    if (TakeOption(option, &N, DeviceIndex)) found = option;
  }
  FreePool(seen);
  FreePool(order);
  return found;
}

CONST CHAR16 *GetBootListItemName(UINTN N, BOOLEAN InOrder) {
  UINTN device = 0;
  BOOT_OPTION *option = GetBootListItem(N, InOrder, &device);
  if (option == nullptr) return nullptr;
  // A legacy option is named after the single device, not its group, and null comes back when its
  // records are absent.
  if (IsLegacyBootOption(option, nullptr))
    return option->Devices != nullptr && device < option->DeviceCount ? option->Devices[device].Name : nullptr;
  return option->Description;
}

UINT8 IsBootListItemDisabled(UINTN N, BOOLEAN InOrder, BOOLEAN CheckOrder) {
  UINTN device = 0;
  BOOT_OPTION *option = GetBootListItem(N, InOrder, &device);
  // A position past the end reports disabled, so callers need no range check of their own.
  if (option == nullptr) return 1;
  if (IsLegacyBootOption(option, nullptr)) return IsLegacyDeviceDisabled(option, device, CheckOrder);
  return IsBootOptionDisabled(option, CheckOrder);
}

UINT8 IsBootOptionDisabled(CONST BOOT_OPTION *Option, BOOLEAN CheckOrder) {
  if (Option == nullptr) return 1;
  // The two modes are independent: this one looks only at the active attribute, the other only at
  // the order.
  if (!CheckOrder) return (Option->Attributes & LOAD_OPTION_ACTIVE) == 0 ? 1 : 0;
  UINTN size = 0;
  UINT8 *order = (UINT8 *)CopyCachedVariable(VAR_INDEX_BOOT_ORDER, &size);
  if (order == nullptr) return 1;
  UINT8 disabled = 1;
  // Only as many order entries as there are loaded options count. With three options, a number
  // standing fourth in the order is reported as disabled.
  for (UINTN i = 0; i < gBootOptionCount && 2 * i + 2 <= size; ++i)
    if ((UINT16)(order[2 * i] | (order[2 * i + 1] << 8)) == Option->OptionNumber) disabled = 0;
  FreePool(order);
  return disabled;
}
