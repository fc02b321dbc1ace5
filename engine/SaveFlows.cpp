/*
 * Writes the edited values from the variable cache to storage and asks the user for confirmation
 * where a record is given. The public save functions all end in RunSaveSteps, which walks the
 * variables by index and sends the boot, driver and legacy orders to their own routines, while the
 * others are compared with storage and written when they differ. The boot and driver orders share
 * one routine driven by a small description of each kind. A failed write does not stop the walk:
 * the first error is kept and returned, and also left in gLastSaveStatus.
 */
#include "engine/SaveFlows.h"

#include "SetupStringTokens.h"
#include "engine/Conditions.h"
#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "engine/NamedEvents.h"
#include "engine/VariableCacheInternal.h"
#include "platform/Guid/GlobalVariable.h"
#include "post/BootOptions.h"
#include "post/LegacyOrderSave.h"
#include "textui/ActionReader.h"
#include "textui/PopupWindow.h"

UINT8 gResetOnExit;
UINT8 gChangesSaved;
EFI_STATUS gLastSaveStatus = EFI_SUCCESS;

namespace {

constexpr UINT64 kOwnPackage = ~0ull;
constexpr UINT32 kOrderAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// 4 + 2 = 6 bytes: a stored option shorter than this is not touched.
constexpr UINTN kOptionAttributesSize = sizeof(UINT32) + sizeof(UINT16);   // Attributes, FilePathListLength

CMessageRecord mLoadPreviousValues = {0, STR_LOAD_PREVIOUS_VALUES_TITLE, 0, kOwnPackage, STR_LOAD_PREVIOUS_VALUES_MESSAGE, {0}};
CMessageRecord mLoadOptimizedDefaults = {0, STR_LOAD_OPTIMIZED_DEFAULTS_TITLE, 0, kOwnPackage,
                                         STR_LOAD_OPTIMIZED_DEFAULTS_MESSAGE, {0}};
CMessageRecord mSaveAndExit = {0, STR_SAVE_AND_EXIT_TITLE, 0, kOwnPackage, STR_SAVE_AND_EXIT_MESSAGE, {0}};
CMessageRecord mSaveAndReset = {0, STR_SAVE_AND_RESET_TITLE, 0, kOwnPackage, STR_SAVE_AND_RESET_MESSAGE, {0}};
CMessageRecord mExitWithoutSaving = {0, STR_EXIT_WITHOUT_SAVING_TITLE, 0, kOwnPackage, STR_EXIT_WITHOUT_SAVING_MESSAGE, {0}};
CMessageRecord mSaveFailed = {0, STR_SAVE_FAILED_TITLE, 0, kOwnPackage, STR_SAVE_FAILED_MESSAGE, {0}};

// Runs a box of the record; the popups need a reader, made here when none exists.
UINT8 RunBox(CMessageRecord *Record, UINT8 Style) {
  BOOLEAN created = FALSE;
  if (gActionReader == nullptr) {
    if (EFI_ERROR(CreateActionReader(&gActionReader)) || gActionReader == nullptr) return POST_MESSAGE_BOX_NO_BUTTON;
    created = TRUE;
  }
  UINT8 chosen = RunMessageBox(Record, Style);
  if (created) DestroyActionReader(&gActionReader);
  return chosen;
}

// "Boot%04X" / "Driver%04X".
VOID OptionVariableName(CONST CHAR16 *Prefix, UINT16 Number, CHAR16 *Name) {
  UINTN n = 0;
  while (Prefix[n] != 0) {
    Name[n] = Prefix[n];
    ++n;
  }
  static const CHAR16 kHex[] = u"0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) Name[n++] = kHex[(Number >> shift) & 0xF];
  Name[n] = 0;
}

// What differs between the boot and the driver order. Marker is the value that stands in an order
// slot to mean disabled.
struct ORDER_KIND_SPEC {
  UINT32 Index;
  BOOT_OPTION *Table;
  UINTN Count;
  UINT16 Marker;
  CONST CHAR16 *OptionPrefix;
  CONST CHAR16 *OrderName;
  BOOLEAN SignalChange;
};

// Later successes and later failures leave the first error in place, so a caller can go on with
// its remaining writes.
VOID KeepFirstError(EFI_STATUS *First, EFI_STATUS Status) {
  if (!EFI_ERROR(*First) && EFI_ERROR(Status)) *First = Status;
}

BOOLEAN OrderHolds(const UINT16 *Order, UINTN Count, UINT16 Number) {
  for (UINTN i = 0; i < Count; ++i)
    if (Order[i] == Number) return TRUE;
  return FALSE;
}

EFI_STATUS SaveOptionOrder(const ORDER_KIND_SPEC *Kind) {
  // Without loaded options there is nothing to rebuild the order from, so the stored order stays
  // as it is and the save does not fail.
  if (Kind->Table == nullptr || Kind->Count == 0 || Kind->Count > 0xFFFF) return EFI_SUCCESS;
  const UINTN n = Kind->Count;
  UINT16 *order = (UINT16 *)AllocateZeroPool(n * sizeof(UINT16));
  if (order == nullptr) return EFI_OUT_OF_RESOURCES;

  // 1. The working order as n entries: a shorter value is padded with disabled slots.
  VARIABLE_CACHE_ENTRY *entry = CacheEntry(gVariableCache, Kind->Index);
  // Entries are 2 bytes each. With n = 4 and a cached value of {3, 1} the order becomes {3, 1,
  // Marker, Marker}; a cached value longer than n entries is cut to n.
  UINTN cached = entry != nullptr && entry->Buffer != nullptr ? (UINTN)(entry->Size / sizeof(UINT16)) : 0;
  for (UINTN i = 0; i < n; ++i) order[i] = i < cached ? ReadU16((const UINT8 *)entry->Buffer + 2 * i) : Kind->Marker;

  // 2. Active exactly when listed; hidden options keep their bits.
  for (UINTN i = 0; i < n; ++i) {
    BOOT_OPTION *option = &Kind->Table[i];
    if (option->Attributes & LOAD_OPTION_HIDDEN) continue;
    option->Attributes &= ~LOAD_OPTION_ACTIVE;
    // An option numbered like the marker would match any disabled slot, so it is kept inactive
    // explicitly.
    if (option->OptionNumber != Kind->Marker && OrderHolds(order, n, option->OptionNumber))
      option->Attributes |= LOAD_OPTION_ACTIVE;
  }

  // 3. The attributes into each option's variable (skipped when unreadable or too short).
  EFI_STATUS result = EFI_SUCCESS;
  CHAR16 name[16];
  for (UINTN i = 0; i < n; ++i) {
    OptionVariableName(Kind->OptionPrefix, Kind->Table[i].OptionNumber, name);
    UINTN size = 0;
    UINT8 *value = (UINT8 *)ReadStoredVariable(name, &gEfiGlobalVariableGuid, &size, nullptr);
    if (value == nullptr) continue;
    if (size >= kOptionAttributesSize) {
      // Just the leading 4 attribute bytes are replaced; the rest of the option goes back as it
      // was read.
      memcpy(value, &Kind->Table[i].Attributes, sizeof(UINT32));
      KeepFirstError(&result,
                     WriteVariableIfChanged(name, &gEfiGlobalVariableGuid, kOrderAttributes, FALSE, value, size, nullptr));
    }
    FreePool(value);
  }

  // 4. Disabled slots take the inactive options, each once, in table order.
  UINTN next = 0;
  // This has to follow step 2, or the options filled in here would count as listed and become
  // active. next is never set back, so an option is considered once over all slots. For order {3,
  // M, M, M} with M the marker, and a table of 3 active, 1 inactive, 2 hidden, 4 inactive, the
  // result is {3, 1, 4, M}.
  for (UINTN i = 0; i < n; ++i) {
    if (order[i] != Kind->Marker) continue;
    while (next < n) {
      const BOOT_OPTION *option = &Kind->Table[next++];
      if (option->Attributes & (LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN)) continue;
      // Keeps out a number that an earlier slot already took, and also the marker itself, which
      // this slot still holds.
      if (OrderHolds(order, n, option->OptionNumber)) continue;
      order[i] = option->OptionNumber;
      break;
    }
  }

  // 5, 6. Compare and store.
  UINT8 outcome = STORED_VALUE_EQUAL;
  KeepFirstError(&result, WriteVariableIfChanged(Kind->OrderName, &gEfiGlobalVariableGuid, kOrderAttributes, FALSE,
                                                 order, n * sizeof(UINT16), &outcome));
  // The outcome describes storage before the write, so saving an unchanged order signals nothing.
  if (Kind->SignalChange && outcome != STORED_VALUE_EQUAL) SignalNamedEvent(&gBootOrderChangedEventGuid);
  FreePool(order);
  // The working copy shows what storage now holds, converted.
  if (entry != nullptr) ReloadCacheEntry(entry, Kind->Index);
  return result;
}

// Any other variable: written when the working value differs from storage.
EFI_STATUS SaveCachedVariable(UINT32 Index) {
  VARIABLE_CACHE_ENTRY *entry = CacheEntry(gVariableCache, Index);
  VARIABLE_INFO *record = GetVariableInfo(Index);
  // A variable with no working value has nothing to save and counts as success.
  if (entry == nullptr || record == nullptr || entry->Buffer == nullptr || entry->Size == 0) return EFI_SUCCESS;
  if (record->Flags & VARIABLE_FLAG_NEVER_WRITE) return EFI_SUCCESS;
  if (entry->Size > MAX_VARIABLE_VALUE_SIZE) return EFI_BAD_BUFFER_SIZE;
  UINTN storedSize = 0;
  VOID *stored = GetNvramVariableByIndex(Index, &storedSize);
  // A missing stored value or a different size counts as a change, and the size is compared first
  // so that memcmp stays inside both buffers.
  const BOOLEAN same = stored != nullptr && storedSize == entry->Size && memcmp(stored, entry->Buffer, storedSize) == 0;
  FreePool(stored);
  if (same) return EFI_SUCCESS;
  return SetNvramVariableByIndex(Index, entry->Buffer, (UINTN)entry->Size);
}

}  // namespace

VOID *const gLoadPreviousValuesConfirmation = &mLoadPreviousValues;
VOID *const gLoadOptimizedDefaultsConfirmation = &mLoadOptimizedDefaults;
VOID *const gSaveAndExitConfirmation = &mSaveAndExit;
VOID *const gSaveAndResetConfirmation = &mSaveAndReset;
VOID *const gExitWithoutSavingConfirmation = &mExitWithoutSaving;

// The pointer is cast without a check, so it must be null or a CMessageRecord such as the ones
// above.
UINT8 AskConfirmation(VOID *Confirmation) {
  if (Confirmation == nullptr) return 0;
  UINT8 chosen = RunBox((CMessageRecord *)Confirmation, MSGBOX_STYLE_YES_NO);
  return chosen;   // 0: the first button
}

VOID *ReadStoredVariable(CONST CHAR16 *Name, EFI_GUID *Guid, UINTN *Size, UINT32 *Attributes) {
  if (Size == nullptr) return nullptr;
  *Size = 0;
  if (gRT == nullptr || Name == nullptr || Guid == nullptr) return nullptr;
  UINTN size = 0;
  UINT32 attributes = 0;
  // The first call passes size 0 to learn the length. Any status other than EFI_BUFFER_TOO_SMALL
  // is taken as no usable value.
  EFI_STATUS status = gRT->GetVariable((CHAR16 *)Name, Guid, &attributes, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0 || size > MAX_VARIABLE_VALUE_SIZE) return nullptr;
  VOID *value = AllocateZeroPool(size);
  if (value == nullptr) return nullptr;
  UINTN read = size;
  // A value whose size changed between the two calls is refused, and *Size is then still 0.
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)Name, Guid, &attributes, &read, value)) || read != size) {
    FreePool(value);
    return nullptr;
  }
  *Size = size;
  if (Attributes != nullptr) *Attributes = attributes;
  return value;
}

EFI_STATUS WriteVariableIfChanged(CONST CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, BOOLEAN KeepStoredAttributes,
                                  CONST VOID *Data, UINTN Size, UINT8 *Outcome) {
  if (Outcome != nullptr) *Outcome = STORED_VALUE_EQUAL;
  // SetVariable with a size of 0 would delete the variable, so an empty value is refused here.
  if (Data == nullptr || Size == 0) return EFI_INVALID_PARAMETER;
  UINTN storedSize = 0;
  UINT32 storedAttributes = 0;
  VOID *stored = ReadStoredVariable(Name, Guid, &storedSize, &storedAttributes);
  // An unreadable or oversized stored value also counts as absent, because ReadStoredVariable
  // returns null for it. The caller's attributes are then used even with KeepStoredAttributes.
  UINT8 outcome = STORED_VALUE_ABSENT;
  if (stored != nullptr) {
    outcome = storedSize == Size && memcmp(stored, Data, Size) == 0 ? STORED_VALUE_EQUAL : STORED_VALUE_DIFFERED;
    if (KeepStoredAttributes) Attributes = storedAttributes;
    FreePool(stored);
  }
  // Reported before the write, so the caller learns what storage held even when SetVariable fails.
  if (Outcome != nullptr) *Outcome = outcome;
  if (outcome == STORED_VALUE_EQUAL) return EFI_SUCCESS;
  return gRT->SetVariable((CHAR16 *)Name, Guid, Attributes, Size, (VOID *)Data);
}

EFI_STATUS SaveBootOrder() {
  const ORDER_KIND_SPEC kind = {VAR_INDEX_BOOT_ORDER, gBootOptions, gBootOptionCount, gDisabledBootValue,
                                u"Boot", EFI_BOOT_ORDER_VARIABLE_NAME, TRUE};
  return SaveOptionOrder(&kind);
}

EFI_STATUS SaveDriverOrder() {
  const ORDER_KIND_SPEC kind = {VAR_INDEX_DRIVER_ORDER, gDriverOptions, gDriverOptionCount, gDisabledDriverValue,
                                u"Driver", EFI_DRIVER_ORDER_VARIABLE_NAME, FALSE};
  return SaveOptionOrder(&kind);
}

EFI_STATUS RunSaveSteps() {
  SignalNamedEvent(&gBeforeSaveEventGuid);
  // The mark is made ahead of the loop, so it is in place before the variables are compared with
  // storage.
  if (gResetOnExit) {
    UINT32 index = 0;
    if (FindSetupChangedVariable(&index) != nullptr) {
      UINT16 one = 1;
      WriteVariableBytes(index, 0, sizeof one, &one);
    }
  }

  EFI_STATUS result = EFI_SUCCESS;
  const UINT32 count = GetVariableCount();
  // An index needs both a variable record and a cache entry, so the smaller count ends the loop.
  for (UINT32 index = 0; index < count && index < gVariableCacheCount; ++index) {
    EFI_STATUS status = EFI_SUCCESS;
    switch (index) {
      case VAR_INDEX_BOOT_ORDER: status = SaveBootOrder(); break;
      case VAR_INDEX_DRIVER_ORDER: status = SaveDriverOrder(); break;
      case VAR_INDEX_LEGACY_DEV_ORDER: status = SaveLegacyDevOrder(CacheEntry(gVariableCache, index)); break;
      default: status = SaveCachedVariable(index); break;
    }
    KeepFirstError(&result, status);
  }

  // The hook and the event also run after a failed write. gLastSaveStatus is set after both, so
  // during them it still holds the status of the previous save.
  InvokeHook(HOOK_AFTER_SAVE_CHANGES, nullptr);
  SignalNamedEvent(&gAfterSaveEventGuid);
  gLastSaveStatus = result;
  // A saved change that needs a reset must survive a later discard.
  if (!EFI_ERROR(result) && gResetOnExit) gChangesSaved = 1;
  return result;
}

BOOLEAN SaveChanges(VOID *Confirmation) {
  // A null record answers 0 and goes straight on to the no-submit check. Refusing at either step
  // leaves storage untouched.
  if (AskConfirmation(Confirmation) != 0) return FALSE;
  if (CheckNoSubmit()) return FALSE;
  if (EFI_ERROR(RunSaveSteps())) {
    if (Confirmation != nullptr) RunBox(&mSaveFailed, MSGBOX_STYLE_OK);
    return FALSE;
  }
  return TRUE;
}

BOOLEAN SaveAllChanges() {
  if (CheckNoSubmit()) return FALSE;
  return !EFI_ERROR(RunSaveSteps());
}

BOOLEAN SaveChangesAndReset() {
  if (!SaveChanges(gSaveAndResetConfirmation)) return FALSE;
  // Set after the save, so a cancelled or failed one requests no reset. RunSaveSteps within this
  // call still sees the earlier gResetOnExit.
  gChangesSaved = 1;
  gResetOnExit = 1;
  return TRUE;
}
