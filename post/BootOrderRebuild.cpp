// The order rebuild of "BootOrder" and "DriverOrder": active options first.
#include <string.h>

#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Guid/GlobalVariable.h"
#include "post/BootOptions.h"
#include "post/LoadOption.h"

#define ORDER_ATTRIBUTES (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

static UINTN IndexOf(CONST BOOT_OPTION *Table, UINTN Count, UINT16 Number) {
  for (UINTN i = 0; i < Count; ++i)
    if (Table[i].OptionNumber == Number) return i;
  return Count;
}

UINTN BuildOptionOrder(CONST UINT16 *Stored, UINTN StoredCount, CONST BOOT_OPTION *Table, UINTN Count, UINT16 *New) {
  if (Table == nullptr || Count == 0 || New == nullptr) return 0;
  UINT8 *placed = (UINT8 *)AllocateZeroPool(Count);
  if (placed == nullptr) return 0;
  UINTN n = 0;
  // An inactive or unknown entry is passed over; the entries behind it still count.
  for (UINTN s = 0; Stored != nullptr && s < StoredCount; ++s) {
    UINT16 number;
    memcpy(&number, Stored + s, sizeof number);
    const UINTN i = IndexOf(Table, Count, number);
    if (i == Count || placed[i] || (Table[i].Attributes & LOAD_OPTION_ACTIVE) == 0) continue;
    placed[i] = 1;
    New[n++] = number;
  }
  for (UINTN pass = 0; pass < 2; ++pass) {
    const UINT32 wanted = pass == 0 ? LOAD_OPTION_ACTIVE : 0;
    for (UINTN i = 0; i < Count; ++i) {
      if (placed[i] || (Table[i].Attributes & LOAD_OPTION_ACTIVE) != wanted) continue;
      placed[i] = 1;
      New[n++] = Table[i].OptionNumber;
    }
  }
  FreePool(placed);
  return n;
}

// Writes the order when storage holds something else (a write at every start would wear the
// flash for nothing).
static EFI_STATUS RebuildOrder(CONST CHAR16 *Name, CONST BOOT_OPTION *Table, UINTN Count) {
  UINTN storedSize = 0;
  UINT32 attributes = 0;
  UINT16 *stored = (UINT16 *)ReadVariableAlloc(Name, &gEfiGlobalVariableGuid, &storedSize, &attributes);
  UINT16 *order = Count != 0 ? (UINT16 *)AllocateZeroPool(Count * sizeof(UINT16)) : nullptr;
  if (Count != 0 && order == nullptr) {
    FreePool(stored);
    return EFI_OUT_OF_RESOURCES;
  }
  const UINTN n = BuildOptionOrder(stored, storedSize / sizeof(UINT16), Table, Count, order);
  const BOOLEAN same = stored != nullptr && storedSize == n * sizeof(UINT16) && attributes == ORDER_ATTRIBUTES &&
                       memcmp(stored, order, storedSize) == 0;
  EFI_STATUS status = EFI_SUCCESS;
  // A variable's attributes cannot change in place: one stored with others goes first.
  if (!same && stored != nullptr && attributes != ORDER_ATTRIBUTES)
    gRT->SetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, attributes, 0, nullptr);
  if (!same && (stored != nullptr || n != 0))
    status = gRT->SetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, ORDER_ATTRIBUTES, n * sizeof(UINT16), order);
  FreePool(stored);
  FreePool(order);
  return status;
}

static VOID WriteCount(CONST CHAR16 *Name, EFI_GUID *Guid, UINTN Count) {
  UINT16 value = Count > 0xFFFF ? 0xFFFF : (UINT16)Count;
  gRT->SetVariable((CHAR16 *)Name, Guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof value, &value);
}

EFI_STATUS RebuildBootOrder() {
  EFI_STATUS status = RebuildOrder(EFI_BOOT_ORDER_VARIABLE_NAME, gBootOptions, gBootOptions ? gBootOptionCount : 0);
  LoadLegacyDevices();
  RefreshCachedVariable(VAR_INDEX_BOOT_ORDER);
  RefreshCachedVariable(VAR_INDEX_LEGACY_DEV_ORDER);
  WriteCount(u"BootManager", &gBootManagerVariableGuid, gBootOptions ? gBootOptionCount : 0);
  WriteCount(u"BootNowCount", &gBootNowCountVariableGuid, GetBootListCount());
  RefreshCachedVariable(VAR_INDEX_BOOT_MANAGER);
  RefreshCachedVariable(VAR_INDEX_BOOT_NOW_COUNT);
  return status;
}

EFI_STATUS RebuildDriverOrder() {
  EFI_STATUS status =
      RebuildOrder(EFI_DRIVER_ORDER_VARIABLE_NAME, gDriverOptions, gDriverOptions ? gDriverOptionCount : 0);
  WriteCount(u"DriverManager", &gDriverManagerVariableGuid, gDriverOptions ? gDriverOptionCount : 0);
  RefreshCachedVariable(VAR_INDEX_DRIVER_ORDER);
  RefreshCachedVariable(VAR_INDEX_DRIVER_MANAGER);
  return status;
}
