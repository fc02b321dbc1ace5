/*
 * Replaces the edited setup values with the stored ones, then puts back the language kept with the
 * defaults and the legacy group on show. LoadPreviousValues notes the group by option number
 * before the rebuild and selects it by number afterwards, as a pointer into the option table may
 * not survive. The hook, control callbacks and event run last, on the restored values.
 * ExitWithoutSaving asks its own question and then runs the same steps unasked.
 */
#include "engine/DiscardFlows.h"

#include <string.h>

#include "engine/ControlCallbacks.h"
#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "engine/NamedEvents.h"
#include "engine/SaveFlows.h"
#include "engine/VariableCache.h"
#include "post/BootOptions.h"

BOOLEAN NoteSelectedLegacyGroup(UINT16 *OptionNumber) {
  BOOT_OPTION *selected = gCurrentLegacyOption;
  if (OptionNumber == nullptr || selected == nullptr || gBootOptions == nullptr) return FALSE;
  // Compared as addresses: the table may have been rebuilt since the group was chosen.
  const UINTN at = (UINTN)selected, start = (UINTN)gBootOptions;
  // The remainder test refuses an address inside an entry: with entries of 100 bytes, offset 200
  // passes and 250 does not.
  if (at < start || at >= start + gBootOptionCount * sizeof(BOOT_OPTION) || (at - start) % sizeof(BOOT_OPTION) != 0)
    return FALSE;
  *OptionNumber = selected->OptionNumber;
  return TRUE;
}

VOID ReselectLegacyGroup(BOOLEAN Noted, UINT16 OptionNumber) {
  if (!Noted) return;
  BOOT_OPTION *option = FindBootOption(OptionNumber);
  // Set even when the option is gone, so no stale pointer stays selected.
  gCurrentLegacyOption = option;
  if (option == nullptr) return;
  UINT16 devices = option->DeviceCount;
  WriteVariableBytes(VAR_INDEX_LEGACY_GROUP_DEVICES, 0, sizeof devices, &devices);
}

UINTN LoadPreviousValues(UINT8 Confirm, VOID *Unused) {
  (void)Unused;
  if (Confirm) {
    const UINT8 answer = AskConfirmation(gLoadPreviousValuesConfirmation);
    if (answer != 0) return answer;
  }
  UINT16 legacyOption = 0;
  const BOOLEAN noted = NoteSelectedLegacyGroup(&legacyOption);

  FreeNvramSnapshot();
  BuildVariableCache(nullptr, nullptr);
  // The language goes back to what it was when the defaults were built.
  if (gSavedLanguage != nullptr && gSavedLanguageSize != 0) {
    UINTN storedSize = 0;
    VOID *stored = GetNvramVariableByIndex(VAR_INDEX_LANGUAGE, &storedSize);
    // Compared first so that an unchanged language is not written again.
    const BOOLEAN same =
        stored != nullptr && storedSize == gSavedLanguageSize && memcmp(stored, gSavedLanguage, storedSize) == 0;
    FreePool(stored);
    if (!same) SetNvramVariableByIndex(VAR_INDEX_LANGUAGE, gSavedLanguage, gSavedLanguageSize);
  }
  InvokeHook(HOOK_AFTER_LOAD_PREVIOUS_VALUES, nullptr);
  ReselectLegacyGroup(noted, legacyOption);
  if (!gChangesSaved) gResetOnExit = 0;
  InvokeAllControlCallbacks(CALLBACK_RETRIEVE);
  SignalNamedEvent(&gAfterLoadPreviousValuesEventGuid);
  return 0;
}

BOOLEAN ExitWithoutSaving() {
  if (AskConfirmation(gExitWithoutSavingConfirmation) != 0) return FALSE;
  if (!gChangesSaved) gResetOnExit = 0;
  LoadPreviousValues(0, nullptr);
  // Cleared only now, because LoadPreviousValues still tests it before dropping the reset request.
  gChangesSaved = 0;
  return TRUE;
}
