// Run-time form-set changes: freeing the parsed forms and reusing freed pages during a reparse.
#pragma once

#include "platform/Uefi.h"

// Frees the run-time tables of the last parse; the lists in use go back to the compiled ones.
VOID FreeParsedForms();
// Offers a page to a freed slot of the joined page list during a reparse; TRUE when taken.
BOOLEAN ReuseFreedPage(const VOID *PageRecord, UINTN Length);
// Applies the form-set changes that a driver callback left pending (a pending reparse, removed
// pages). Run after every driver callback.
EFI_STATUS ApplyPendingFormChanges();
