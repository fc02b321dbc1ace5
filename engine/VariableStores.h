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

// What ResolveQuestionVariable answered for a store id, kept per id (a form set's questions name
// few stores) so that the question walk reads it without a call. Only ids that resolve without
// the question (buffer and EFI stores, undeclared ids) are kept; every change of the map empties
// it. Slot: id modulo the slot count.
typedef struct {
  UINT64 HiiHandle;
  UINT32 Key;             // the id | VARSTORE_MEMO_KEPT; 0 for an empty slot
  UINT32 VariableIndex;
} VARSTORE_MEMO_SLOT;
#define VARSTORE_MEMO_SLOTS 16u
#define VARSTORE_MEMO_KEPT 0x10000u
extern VARSTORE_MEMO_SLOT gVarStoreMemo[VARSTORE_MEMO_SLOTS];
// Empties the variable-store map (end of each form set).
VOID ClearVariableStoreMap();
// A variable of the list got its name after it was added (the name lookups must see it).
VOID NoteVariableNamed(UINT32 Index);
// The first VARIABLE_NAME_CHARS - 1 characters of a token's text in a form set's strings into
// Name (VARIABLE_NAME_CHARS characters, 0-filled after the text); FALSE, with Name empty, when
// the text cannot be read.
BOOLEAN ReadFormSetName(UINT64 HiiHandle, UINT16 Token, CHAR16 *Name);
