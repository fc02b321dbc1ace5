#include "engine/FormSetChanges.h"

#include "engine/SetupData.h"

// Filled in by the run-time form-set work; for now it only returns the growable pieces and
// points the lists in use back at the compiled ones.
VOID FreeParsedForms() {
  FreeGrowablePieces();
  if (gSetupDataHeader != nullptr) {
    gSetupData = (UINT8 *)gSetupDataHeader;
    gSetupDataSize = gSetupDataHeaderSize;
    gPageList = gCompiledPageList;
    gPageListSize = gCompiledPageListSize;
    gVariableList = gCompiledVariableList;
    gVariableListSize = gCompiledVariableListSize;
    gFormSetGuidList = gCompiledFormSetGuidList;
    gFormSetGuidListSize = gCompiledFormSetGuidListSize;
  }
}

// Filled in by the run-time form-set work: no page is reused yet.
BOOLEAN ReuseFreedPage(const VOID *PageRecord, UINTN Length) { return FALSE; }
