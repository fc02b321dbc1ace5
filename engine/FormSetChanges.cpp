#include "engine/FormSetChanges.h"

#include "engine/ControlCallbacks.h"
#include "engine/EnginePackage.h"
#include "engine/FormSetJoin.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/PageData.h"
#include "engine/RootGotos.h"
#include "engine/SetupData.h"
#include "post/DynamicOptions.h"
#include "platform/Protocol/HiiDatabase.h"

// Frees what the last parse built: the form-set entries and their package copies, the
// engine's own package, the joined lists and the growable pieces; the lists in use go back to
// the compiled ones.
VOID FreeParsedForms() {
  CloseRefreshEvents();   // their contexts point into the package copies freed below
  if (gHiiDatabase != nullptr) {
    for (UINTN i = 0; i < 3; ++i) {
      if (gFormPackageNotifyHandles[i] != nullptr)
        gHiiDatabase->UnregisterPackageNotify(gHiiDatabase, gFormPackageNotifyHandles[i]);
      gFormPackageNotifyHandles[i] = nullptr;
    }
  }
  if (gFormSetEntries != nullptr) {
    for (UINTN i = 0; i + 1 < gFormSetEntryCount; ++i) FreePool(gFormSetEntries[i].Package);
    FreePool(gFormSetEntries);
    gFormSetEntries = nullptr;
    gFormSetEntryCount = 0;
  }
  FreeEnginePackage();
  FreePoolAndClear((VOID **)&gRootGotoRefs);
  gRootGotoRefsUsed = 0;
  FreePoolAndClear((VOID **)&gRootPage);
  gRootPageCapacity = gRootPageUsed = 0;
  gRootEntryCount = 0;
  FreePoolAndClear((VOID **)&gKnownFormSetGuids);
  gKnownFormSetGuidCount = 0;
  FreeControlOpcodeCopies();
  FreeDynamicOptionCaches();
  ClearVisitedPages();
  ClearIfrPackages();
  FreeJoinedLists();
  FreeGrowablePieces();
  gFormsParsed = FALSE;
  if (gSetupDataHeader != nullptr) {
    gSetupData = (UINT8 *)gSetupDataHeader;
    gSetupDataSize = gSetupDataHeaderSize;
    gPageList = gCompiledPageList;
    gPageListSize = gCompiledPageListSize;
    gVariableList = gCompiledVariableList;
    gVariableListSize = gCompiledVariableListSize;
    gFormSetGuidList = gCompiledFormSetGuidList;
    gFormSetGuidListSize = gCompiledFormSetGuidListSize;
    gFormSetGuidRecordCount = SetupListCount(gFormSetGuidList, gFormSetGuidListSize);
    gFormSetGuidRecords = gFormSetGuidRecordCount == 0
                              ? nullptr
                              : (FORMSET_GUID_INFO *)SetupListRecord(gFormSetGuidList, gFormSetGuidListSize, gFormSetGuidList,
                                                                     gFormSetGuidListSize, 0, sizeof(FORMSET_GUID_INFO));
  }
}

// Filled in by the run-time form-set work: no page is reused yet.
BOOLEAN ReuseFreedPage(const VOID *PageRecord, UINTN Length) { return FALSE; }

// Filled in by the run-time form-set work: nothing is pending yet.
EFI_STATUS ApplyPendingFormChanges() { return EFI_SUCCESS; }
