// Saving the edited values: the working cache written to storage in variable index order, the
// boot, driver and legacy orders rebuilt from the boot options on the way, with the before-save
// and after-save named events and HOOK_AFTER_SAVE_CHANGES around it. The text exit page uses
// SaveChanges and SaveChangesAndReset, the graphical front end SaveAllChanges.
#pragma once

#include "engine/VariableCache.h"
#include "platform/Uefi.h"

// Set by Save & reset and by the front end's save. While it is clear, discarding the edits
// also clears gResetOnExit (engine/Defaults.h), which is defined with the save flows.
extern UINT8 gChangesSaved;
// Status of the last save: EFI_SUCCESS, or the first failed write (the front end shows it).
extern EFI_STATUS gLastSaveStatus;

// Confirmation records of the exit page and its dialogs (CMessageRecord, textui/PopupWindow.h),
// asked with a yes/no box; any answer but the first button cancels.
extern VOID *const gLoadPreviousValuesConfirmation;    // "Load Previous Values?"
extern VOID *const gLoadOptimizedDefaultsConfirmation; // "Load Optimized Defaults?"
extern VOID *const gSaveAndExitConfirmation;           // "Save configuration and exit?"
extern VOID *const gSaveAndResetConfirmation;          // "Save configuration and reset?"
extern VOID *const gExitWithoutSavingConfirmation;     // "Quit without saving?"

// Shows the record's yes/no box: 0 when the first button was chosen, else the box's answer
// (never 0). Null asks nothing and answers 0.
UINT8 AskConfirmation(VOID *Confirmation);

// The save steps: before-save event, the setup-changed mark when gResetOnExit is set, every
// variable in index order, HOOK_AFTER_SAVE_CHANGES, after-save event. Every variable is tried;
// the result is EFI_SUCCESS or the status of the first write that failed (also in
// gLastSaveStatus). Variables 5 and 6 (passwords, drive security) are stored by their own
// code when they change and are not written here.
EFI_STATUS RunSaveSteps();
// Text save: asks with the record when one is given, then the no-submit check, then the save
// steps. TRUE when everything was saved; a failed write is shown when a record was given.
BOOLEAN SaveChanges(VOID *Confirmation);
// Graphical save: the no-submit check (nothing is written when it refuses), then the save
// steps. TRUE when everything was saved.
BOOLEAN SaveAllChanges();
// SaveChanges with the Save & reset confirmation; only after a full save are gChangesSaved and
// gResetOnExit set.
BOOLEAN SaveChangesAndReset();

// The order saves of the save steps (variables 7 and 23): the options' active bits follow the
// working order, changed Boot####/Driver#### attributes are written back, disabled slots get
// the remaining inactive options and the order is stored with 2 x option-count bytes. Nothing
// while no options are loaded.
EFI_STATUS SaveBootOrder();
EFI_STATUS SaveDriverOrder();

// ---- Storage helpers shared with the legacy order save ----
// The stored value in a new pool buffer (null when absent, unreadable or larger than
// MAX_VARIABLE_VALUE_SIZE); its attributes to *Attributes when given.
VOID *ReadStoredVariable(CONST CHAR16 *Name, EFI_GUID *Guid, UINTN *Size, UINT32 *Attributes);
// What WriteVariableIfChanged found in storage.
#define STORED_VALUE_EQUAL 0      // nothing written
#define STORED_VALUE_ABSENT 1
#define STORED_VALUE_DIFFERED 2
// Writes the value unless storage holds exactly these bytes. With KeepStoredAttributes an
// existing variable keeps its attributes. Outcome (optional) tells what storage held.
EFI_STATUS WriteVariableIfChanged(CONST CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, BOOLEAN KeepStoredAttributes,
                                  CONST VOID *Data, UINTN Size, UINT8 *Outcome);
