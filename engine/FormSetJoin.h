// Joins the growable pieces of a parse into the lists every reader walks.
#pragma once

#include "platform/Uefi.h"

EFI_STATUS FinishFormSetGuidList();
EFI_STATUS FinishVariableList();
EFI_STATUS FinishPageList();
// Frees the joined lists (the lists in use go back to the compiled ones).
VOID FreeJoinedLists();
