// Variables of the variable list in use, found by their UCS-2 name and vendor GUID.
#pragma once

#include "platform/Uefi.h"

// The first index (in list order) whose record has Name and Guid; FALSE when none.
BOOLEAN FindVariableIndex(CONST CHAR16 *Name, CONST EFI_GUID *Guid, UINT32 *Index);
