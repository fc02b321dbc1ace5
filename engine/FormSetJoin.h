// Joins the growable pieces of a parse into the lists every reader walks.
#pragma once

#include "platform/Uefi.h"

EFI_STATUS FinishFormSetGuidList();
EFI_STATUS FinishVariableList();
EFI_STATUS FinishPageList();
// Frees the joined lists (the lists in use go back to the compiled ones).
VOID FreeJoinedLists();

// Copies the joined lists back into their growable pieces (offsets relative to their piece
// again, page 0's offset 0), so that a parse can append to them. EFI_OUT_OF_RESOURCES when a
// piece cannot be had; nothing is changed then.
EFI_STATUS SplitSetupTables();
// The joined lists of before a reparse: kept alive while the front end's page nodes still point
// into them.
typedef struct {
  UINT8 *Pages;
  UINT8 *Variables;
  UINT8 *FormSets;
} JOINED_LISTS;
// Hands the joined lists over to Old; the next joins make new ones without freeing these.
VOID DetachJoinedLists(JOINED_LISTS *Old);
// Frees the detached lists that are no longer in use (one still in use is joined again).
VOID RetireDetachedLists(JOINED_LISTS *Old);
