// Discarding the edits: the working cache rebuilt from storage (Load Previous Values) and
// leaving setup without saving.
#pragma once

#include "platform/Uefi.h"

// Load Previous Values. With Confirm the user is asked first (the second argument is not
// read). 0 when done; when cancelled, a value whose low byte is the box's (non-zero) answer.
UINTN LoadPreviousValues(UINT8 Confirm, VOID *Unused);
// Exit Without Saving: asks, drops the reset request unless a save asked for it, discards the
// edits and clears gChangesSaved. FALSE when cancelled.
BOOLEAN ExitWithoutSaving();

// The option number of the legacy group the legacy-order page shows (gCurrentLegacyOption),
// kept across operations that may rebuild the boot option table. FALSE when no group is
// selected or the pointer lies outside the table.
BOOLEAN NoteSelectedLegacyGroup(UINT16 *OptionNumber);
// Selects the option with the noted number again and writes its device count into variable
// 15 (VAR_INDEX_LEGACY_GROUP_DEVICES); nothing when none was noted or it is gone.
VOID ReselectLegacyGroup(BOOLEAN Noted, UINT16 OptionNumber);
