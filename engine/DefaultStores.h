// The defaults of one default store (UEFI 2.x "EFI_IFR_DEFAULTSTORE") loaded into a page: what a
// RESET_BUTTON with that default id does.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

// For every question of the control's page: its default of DefaultId (from the question's
// DEFAULT opcodes) and, for questions whose default is an expression, the evaluated default,
// are written into the variable cache; with DefaultId DEFAULT_STORE_OPTIMIZED_ID the evaluated
// defaults also go into gOptimizedDefaults. Returns the status of the last write (EFI_SUCCESS when none);
// EFI_UNSUPPORTED for a page without HII handle.
#define DEFAULT_STORE_OPTIMIZED_ID 1

EFI_STATUS LoadPageDefaultStore(CONTROL_INFO *Control, UINT16 DefaultId);
