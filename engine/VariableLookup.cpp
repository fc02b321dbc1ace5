/*
 * Scans the variable list linearly, testing the GUID first so names are compared only for the
 * wanted vendor.
 */
#include "engine/VariableLookup.h"

#include "engine/Globals.h"
#include "engine/SetupData.h"

static BOOLEAN RecordHasName(CONST VARIABLE_INFO *Variable, CONST CHAR16 *Name) {
  for (UINTN i = 0; i < VARIABLE_NAME_CHARS; ++i) {
    if (Variable->Name[i] != Name[i]) return FALSE;
    // Both characters match here, so a zero ends both names; "Boot" against "BootOrder" already
    // failed at i = 4.
    if (Name[i] == 0) return TRUE;
  }
  return FALSE;   // longer than any record's name
}

BOOLEAN FindVariableIndex(CONST CHAR16 *Name, CONST EFI_GUID *Guid, UINT32 *Index) {
  if (Name == nullptr || Guid == nullptr) return FALSE;
  UINT32 count = GetVariableCount();
  for (UINT32 i = 0; i < count; ++i) {
    CONST VARIABLE_INFO *variable = GetVariableInfo(i);
    if (variable == nullptr || !EngineGuidEqual(&variable->VendorGuid, Guid) || !RecordHasName(variable, Name)) continue;
    // Index may be null to test existence only; a miss leaves it unwritten.
    if (Index != nullptr) *Index = i;
    return TRUE;
  }
  return FALSE;
}
