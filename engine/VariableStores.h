// Variable stores of a form set (VARSTORE, VARSTORE_EFI, VARSTORE_NAME_VALUE) and the map from
// a question's store id to its variable record.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

// The variable list while a parse appends to it (the pieces), or the list in use otherwise.
UINT32 GetParseVariableCount();
VARIABLE_INFO *GetParseVariable(UINT32 Index);

EFI_STATUS AddVariableStore(const UINT8 *Opcode, UINT64 HiiHandle);
// VARIABLE_INDEX_NONE for a store the form set did not declare (id 0: no storage) or that the
// variable list could not take. NameValue: the store is a name/value store.
UINT32 ResolveQuestionVariable(UINT16 VarStoreId, UINT64 HiiHandle, const UINT8 *Question, BOOLEAN *NameValue);
// Empties the variable-store map (end of each form set).
VOID ClearVariableStoreMap();
// A variable of the list got its name after it was added (the name lookups must see it).
VOID NoteVariableNamed(UINT32 Index);
// Text of a token in a form set's strings, as a pool UCS-2 string (caller frees), or null.
CHAR16 *ReadFormSetString(UINT64 HiiHandle, UINT16 Token);
