#include "engine/LoadDefaultsFlow.h"

#include "engine/ControlCallbacks.h"
#include "engine/Defaults.h"
#include "engine/DiscardFlows.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "engine/IfrAccessors.h"
#include "engine/NamedEvents.h"
#include "engine/SaveFlows.h"
#include "engine/SetupPassword.h"
#include "engine/SetupData.h"
#include "engine/VariableCacheInternal.h"
#include "post/BootOptions.h"
#include "post/LegacyDevOrder.h"

namespace {

struct LOAD_STATE {
  VARIABLE_CACHE_ENTRY *Defaults;
  UINTN CallbackKind;
  BOOLEAN BootOrderDone, DriverOrderDone, LegacyOrderDone;
  BOOLEAN Copied;
};

VOID ReplaceWorkingEntry(UINT32 Index, VOID *Buffer, UINTN Size) {
  VARIABLE_CACHE_ENTRY *entry = CacheEntry(gVariableCache, Index);
  if (entry == nullptr) {
    FreePool(Buffer);
    return;
  }
  FreePool(entry->Buffer);
  entry->Buffer = Buffer;
  entry->Size = Buffer != nullptr ? Size : 0;
}

// A default order of any length becomes the option count's entries: the options it names,
// each once, then disabled slots, as a build of the cache shows an order.
VOID ApplyDefaultOrder(UINT32 Index, const VARIABLE_CACHE_ENTRY *Default) {
  const BOOLEAN boot = Index == VAR_INDEX_BOOT_ORDER;
  const UINTN count = boot ? gBootOptionCount : gDriverOptionCount;
  const UINT16 marker = boot ? gDisabledBootValue : gDisabledDriverValue;
  if (count == 0 || count > 0xFFFF) {
    // No options loaded: nothing saves an order, so the value is taken as it is.
    ReplaceWorkingEntry(Index, DuplicateBytes(Default->Buffer, (UINTN)Default->Size), (UINTN)Default->Size);
    return;
  }
  UINT16 *order = (UINT16 *)AllocateZeroPool(count * sizeof(UINT16));
  if (order == nullptr) return;
  UINTN used = 0;
  const UINT8 *bytes = (const UINT8 *)Default->Buffer;
  for (UINTN i = 0; i < Default->Size / sizeof(UINT16) && used < count; ++i) {
    const UINT16 number = ReadU16(bytes + 2 * i);
    if ((boot ? FindBootOption(number) : FindDriverOption(number)) == nullptr) continue;
    BOOLEAN seen = FALSE;
    for (UINTN j = 0; j < used && !seen; ++j) seen = order[j] == number;
    if (!seen) order[used++] = number;
  }
  while (used < count) order[used++] = marker;
  ReplaceWorkingEntry(Index, order, count * sizeof(UINT16));
}

VOID ApplyDefaultLegacyOrder(const VARIABLE_CACHE_ENTRY *Default) {
  VARIABLE_CACHE_ENTRY value = {DuplicateBytes(Default->Buffer, (UINTN)Default->Size), Default->Size};
  if (value.Buffer == nullptr) return;
  SyncLegacyDevOrderToBootOrder(&value);
  if (value.Buffer == nullptr || value.Size == 0 || value.Size > MAX_VARIABLE_VALUE_SIZE) {
    FreePool(value.Buffer);
    return;
  }
  ConvertStoredOrder(VAR_INDEX_LEGACY_DEV_ORDER, &value);   // disabled devices show as the marker
  ReplaceWorkingEntry(VAR_INDEX_LEGACY_DEV_ORDER, value.Buffer, (UINTN)value.Size);
}

VOID LoadControlDefault(CONTROL_INFO *Control, LOAD_STATE *State) {
  // The record is copied: a driver's callback may change the page tables.
  CONTROL_INFO control;
  memcpy(&control, Control, sizeof control);
  if (control.Flags & CONTROL_FLAG_INTERACTIVE) {
    if (InvokeControlCallback(Control, control.QuestionId, State->CallbackKind) != EFI_UNSUPPORTED) return;
  }
  if (control.Flags & CONTROL_FLAG_DEFAULT_EXPRESSION) return;
  const UINT32 index = control.VariableIndex;
  if (index == VARIABLE_INDEX_NONE || !IsLoadedFromDefaults(index)) return;
  const VARIABLE_CACHE_ENTRY *def = CacheEntry(State->Defaults, index);
  if (def == nullptr || def->Buffer == nullptr || def->Size == 0 || def->Size > MAX_VARIABLE_VALUE_SIZE) return;

  switch (index) {
    case VAR_INDEX_BOOT_ORDER:
    case VAR_INDEX_DRIVER_ORDER: {
      BOOLEAN *done = index == VAR_INDEX_BOOT_ORDER ? &State->BootOrderDone : &State->DriverOrderDone;
      if (!*done) ApplyDefaultOrder(index, def);
      *done = TRUE;
      return;
    }
    case VAR_INDEX_LEGACY_DEV_ORDER:
      if (!State->LegacyOrderDone) ApplyDefaultLegacyOrder(def);
      State->LegacyOrderDone = TRUE;
      return;
    default: break;
  }

  const UINT8 *op = (const UINT8 *)(UINTN)control.OpcodeAddress;
  const UINTN width = control.ControlType == CONTROL_TYPE_ORDERED_LIST ? control.DefaultWidth : GetQuestionStorageWidth(op);
  const UINTN offset = GetQuestionStorageOffsetForHandle(op, control.HiiHandle);
  if (width == 0 || offset == 0xFFFF || offset + width > def->Size) return;
  // Defaults never change a password: of the password record only the bytes after the two
  // slots (the quiet-boot mode) are loaded.
  if (index == VAR_INDEX_PASSWORDS && offset < 2 * SETUP_PASSWORD_SLOT_SIZE) return;
  // A working value shorter than the default grows to hold it, as any write into the cache.
  if (!EFI_ERROR(AccessCachedVariable(TRUE, gVariableCache, index, offset, width, (UINT8 *)def->Buffer + offset)) &&
      CountsAsValueChange(index))
    State->Copied = TRUE;
}

}  // namespace

BOOLEAN IsLoadedFromDefaults(UINT32 Index) {
  switch (Index) {
    case VAR_INDEX_LANGUAGE:
    case VAR_INDEX_USER_DEFAULTS:
    case VAR_INDEX_DRIVE_SECURITY:
    case 9:
    case 10:
    case 13:
    case VAR_INDEX_LEGACY_GROUP_DEVICES:
    case 24:
    case 25: return FALSE;
    default: return TRUE;
  }
}

VOID LoadDefaults(VARIABLE_CACHE_ENTRY *Defaults, VOID *Confirmation) {
  if (Defaults == nullptr || gVariableCache == nullptr) return;
  if (AskConfirmation(Confirmation) != 0) return;

  const UINT8 wasInCallback = gInCallback;
  gInCallback = 1;   // drivers' default callbacks may call BrowserCallback
  UINT16 legacyOption = 0;
  const BOOLEAN noted = NoteSelectedLegacyGroup(&legacyOption);

  LOAD_STATE state = {Defaults, DefaultsCacheCallbackAction(Defaults), FALSE, FALSE, FALSE, FALSE};
  for (UINT32 p = 0; p < GetPageCount(); ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (page == nullptr || page->HiiHandle == 0 || page->HiiHandle == PAGE_REMOVED_HANDLE) continue;
    for (UINT32 c = 0; c < page->ControlCount; ++c) {
      CONTROL_INFO *control = GetPageControl(page, c);
      if (control != nullptr && control->OpcodeAddress != 0) LoadControlDefault(control, &state);
      page = GetPageInfo(p);   // a callback may have moved the page
      if (page == nullptr) break;
    }
  }
  if (state.Copied) gCacheModified = 1;

  SignalNamedEvent(&gAfterLoadDefaultsEventGuid);
  gInCallback = wasInCallback;
  ReselectLegacyGroup(noted, legacyOption);
  gResetOnExit = 1;
  InvokeHook(HOOK_AFTER_LOAD_DEFAULTS, nullptr);
}
