#include "engine/FormSetChanges.h"

#include <string.h>

#include "engine/ControlCallbacks.h"
#include "engine/EnginePackage.h"
#include "engine/FormSetExport.h"
#include "engine/FormSetJoin.h"
#include "engine/FormSetNotifications.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/PageData.h"
#include "engine/RefreshEvents.h"
#include "engine/RootGotos.h"
#include "engine/VariableCache.h"
#include "frontend/FrontEndServices.h"
#include "post/DynamicOptions.h"
#include "platform/Protocol/HiiDatabase.h"

UINT64 gDynamicPageCount;
UINT64 gReparseHiiHandle;

static const EFI_GUID kDynamicPageCountGuid = {0xB63BF800, 0xF267, 0x4F55, {0x92, 0x17, 0xE9, 0x7F, 0xB3, 0xB6, 0x98, 0x46}};

VOID StoreDynamicPageCount() {
  if (gRT != nullptr)
    gRT->SetVariable((CHAR16 *)u"DynamicPageCount", (EFI_GUID *)&kDynamicPageCountGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                     sizeof(gDynamicPageCount), &gDynamicPageCount);
  RefreshCachedVariable(VAR_INDEX_DYNAMIC_PAGE_COUNT);
}

static VOID ClearPendingReparse() {
  gReparseInProgress = 0;
  gReparseHiiHandle = 0;
}

FORMSET_ENTRY *FindFormSetEntry(UINT64 HiiHandle) {
  if (gFormSetEntries == nullptr || HiiHandle == 0) return nullptr;
  for (UINTN i = 0; i + 1 < gFormSetEntryCount; ++i)
    if (gFormSetEntries[i].HiiHandle == HiiHandle) return &gFormSetEntries[i];
  return nullptr;
}

// The entry lets go of its package copy (the accessors stop knowing its range).
static VOID ReleaseEntryPackage(FORMSET_ENTRY *Entry) {
  if (Entry->Package != nullptr) {
    UnregisterIfrPackage(Entry->Package);
    FreePool(EntryPackageBuffer(Entry));
  }
  Entry->Package = nullptr;
  Entry->ExportBuffer = nullptr;
  Entry->PackageSize = 0;
  Entry->ExportSize = 0;
}

// The entry takes a package copy and reads its class and subclass.
static VOID GiveEntryPackage(FORMSET_ENTRY *Entry, UINT8 *Package, UINTN PackageSize) {
  Entry->Package = Package;
  Entry->ExportBuffer = nullptr;
  Entry->PackageSize = PackageSize;
  Entry->ExportSize = PackageSize;
  Entry->Parsed = 0;
  ReadFormSetClass(Package, PackageSize, &Entry->Class, &Entry->SubClass);
  RegisterIfrPackage(Package, PackageSize);
}

// ---- Freeing the parse --------------------------------------------------------------------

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
  // What is queued describes the tables freed here; the next parse reads every list as it is.
  PurgeFormPackageNotifications();
  FreePoolAndClear((VOID **)&gPackageNotifications);
  if (gFormSetEntries != nullptr) {
    for (UINTN i = 0; i + 1 < gFormSetEntryCount; ++i) FreePool(EntryPackageBuffer(&gFormSetEntries[i]));
    FreePool(gFormSetEntries);
    gFormSetEntries = nullptr;
    gFormSetEntryCount = 0;
  }
  ClearPendingReparse();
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
    ++gVariableListGeneration;
    gFormSetGuidList = gCompiledFormSetGuidList;
    gFormSetGuidListSize = gCompiledFormSetGuidListSize;
    gFormSetGuidRecordCount = SetupListCount(gFormSetGuidList, gFormSetGuidListSize);
    gFormSetGuidRecords = gFormSetGuidRecordCount == 0
                              ? nullptr
                              : (FORMSET_GUID_INFO *)SetupListRecord(gFormSetGuidList, gFormSetGuidListSize, gFormSetGuidList,
                                                                     gFormSetGuidListSize, 0, sizeof(FORMSET_GUID_INFO));
  }
}

// ---- Reparse ------------------------------------------------------------------------------

// The root page's gotos of the handle, as positions in its offset list.
static UINT32 FindRootGoto(UINT64 HiiHandle) {
  PAGE_INFO *root = (PAGE_INFO *)gRootPage;
  if (root == nullptr || gRootPageUsed < PAGE_HEAD_SIZE) return 0xFFFFFFFFu;
  for (UINT32 c = 0; c < root->ControlCount && PAGE_HEAD_SIZE + ((UINTN)c + 1) * 4 <= gRootPageUsed; ++c) {
    UINT32 offset;
    memcpy(&offset, gRootPage + PAGE_HEAD_SIZE + (UINTN)c * 4, 4);
    if ((UINT64)offset + sizeof(CONTROL_INFO) > gControlDataPiece.Used) continue;
    CONTROL_INFO *control = (CONTROL_INFO *)(gControlDataPiece.Buffer + offset);
    if (control->ControlType == CONTROL_TYPE_REF && control->HiiHandle == HiiHandle && offset != 0) return c;
  }
  return 0xFFFFFFFFu;
}

static CONTROL_INFO *RootControl(UINT32 Position) {
  UINT32 offset;
  memcpy(&offset, gRootPage + PAGE_HEAD_SIZE + (UINTN)Position * 4, 4);
  return (CONTROL_INFO *)(gControlDataPiece.Buffer + offset);
}

EFI_STATUS ReparseFormSet(FORMSET_ENTRY *Entry) {
  if (Entry == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = SplitSetupTables();
  if (EFI_ERROR(status)) return status;
  JOINED_LISTS old;
  DetachJoinedLists(&old);
  // A form set that was parsed before keeps its one goto on the root page: the parse appends a
  // new one, whose target is taken over and which is then dropped again.
  UINT32 rootGoto = FindRootGoto(Entry->HiiHandle);
  UINTN rootUsed = gRootPageUsed;
  UINT32 rootControls = gRootPage != nullptr ? ((PAGE_INFO *)gRootPage)->ControlCount : 0;
  UINT32 rootEntries = gRootEntryCount;
  status = ParseFormSet(Entry);
  PAGE_INFO *root = (PAGE_INFO *)gRootPage;
  if (rootGoto != 0xFFFFFFFFu && root != nullptr && root->ControlCount > rootControls) {
    CONTROL_INFO *added = RootControl(root->ControlCount - 1);
    if (added->HiiHandle == Entry->HiiHandle && added->ControlType == CONTROL_TYPE_REF) {
      RootControl(rootGoto)->DestinationPage = added->DestinationPage;
      added->HiiHandle = 0;  // free for reuse; nothing names it any more
      added->PageIndex = CONTROL_FREED_PAGE;
      gRootPageUsed = rootUsed;
      root->ControlCount = rootControls;
      gRootEntryCount = rootEntries;
    }
  }
  EFI_STATUS join = FinishFormSetGuidList();
  if (!EFI_ERROR(join)) join = FinishVariableList();
  if (!EFI_ERROR(join)) join = FinishPageList();
  // The front end's page nodes still point into the old lists until they are rebound.
  RebindPageNodes(gPageList);
  RetireDetachedLists(&old);
  return EFI_ERROR(join) ? join : status;
}

// ---- Adding and removing ------------------------------------------------------------------

EFI_STATUS AddDynamicFormSet(UINT64 HiiHandle, UINT8 *Package, UINTN PackageSize) {
  if (!gFormsParsed || gFormSetEntries == nullptr || gFormSetEntryCount == 0) {
    FreePool(Package);
    return EFI_SUCCESS;
  }
  if (Package == nullptr) {
    UINTN exportSize = 0;
    Package = ExportFormPackages((EFI_HII_HANDLE)(UINTN)HiiHandle, &exportSize, &PackageSize);
    if (Package == nullptr) return EFI_SUCCESS;
  }
  // The new form set takes the place before the engine's own entry, which stays last.
  FORMSET_ENTRY *entries = (FORMSET_ENTRY *)AllocateZeroPool((gFormSetEntryCount + 1) * sizeof(FORMSET_ENTRY));
  if (entries == nullptr) {
    FreePool(Package);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN own = gFormSetEntryCount - 1;
  memcpy(entries, gFormSetEntries, own * sizeof(FORMSET_ENTRY));
  entries[own + 1] = gFormSetEntries[own];
  FreePool(gFormSetEntries);
  gFormSetEntries = entries;
  ++gFormSetEntryCount;
  FORMSET_ENTRY *entry = &gFormSetEntries[own];
  entry->HiiHandle = HiiHandle;
  GiveEntryPackage(entry, Package, PackageSize);

  UINT32 variables = GetVariableCount();
  EFI_STATUS status = ReparseFormSet(entry);
  ExtendVariableCaches((EFI_HII_HANDLE)(UINTN)HiiHandle, variables);
  if (status == EFI_SUCCESS) ++gDynamicPageCount;
  StoreDynamicPageCount();
  return status;
}

// Closes the refresh event that was made for the control; its context copy goes with it.
static VOID CloseControlRefreshEvent(const CONTROL_INFO *Control) {
  for (UINTN i = 0; gRefreshEvents != nullptr && i < gRefreshEventCount; ++i) {
    REFRESH_EVENT_ENTRY *entry = &gRefreshEvents[i];
    const CONTROL_INFO *context = (const CONTROL_INFO *)entry->Buffer;
    if (entry->Event == nullptr || context == nullptr || context->HiiHandle != Control->HiiHandle ||
        context->ConditionAddress != Control->ConditionAddress || context->OpcodeAddress != Control->OpcodeAddress)
      continue;
    if (EFI_ERROR(gBS->CloseEvent(entry->Event))) continue;
    entry->Event = nullptr;
    FreePoolAndClear(&entry->Buffer);
    return;
  }
}

// The front end takes the menu tab down later.
static VOID AddRemovedMenuTab(PAGE_NODE *Tab) {
  PAGE_NODE **tabs = (PAGE_NODE **)AllocateZeroPool(((UINTN)gRemovedMenuTabCount + 1) * sizeof(PAGE_NODE *));
  if (tabs == nullptr) return;
  if (gRemovedMenuTabs != nullptr) memcpy(tabs, gRemovedMenuTabs, (UINTN)gRemovedMenuTabCount * sizeof(PAGE_NODE *));
  tabs[gRemovedMenuTabCount++] = Tab;
  FreePool(gRemovedMenuTabs);
  gRemovedMenuTabs = tabs;
}

EFI_STATUS RemoveDynamicFormSet(UINT64 HiiHandle) {
  if (gFormSetEntries == nullptr || gFormSetEntryCount == 0) return EFI_SUCCESS;
  UINT32 pages = GetPageCount();
  for (UINT32 p = 1; p < pages; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (page == nullptr || page->HiiHandle != HiiHandle || HiiHandle == 0) continue;
    for (UINT32 c = 0; c < page->ControlCount; ++c) {
      CONTROL_INFO *control = ::GetPageControl(page, c);
      if (control == nullptr) continue;
      if (control->Flags & CONTROL_FLAG_REFRESH_GROUP) CloseControlRefreshEvent(control);
      // The package goes below: nothing may point into it afterwards. The record is free for
      // the reparse.
      control->HiiHandle = 0;
      control->PageIndex = CONTROL_FREED_PAGE;
      control->OpcodeAddress = 0;
      control->ConditionAddress = 0;
    }
    PAGE_NODE *tab = FindMenuTabByForm(p);
    if (tab != nullptr) AddRemovedMenuTab(tab);
    if (p == gCurrentPageIndex) {
      gReopenRequest.HiiHandle = HiiHandle;
      gReopenRequest.FormId = page->FormId;
      gReopenRequest.Pending = 1;
    }
    page->HiiHandle = PAGE_REMOVED_HANDLE;
  }
  // Its variables are free for the form set that takes them next (the same list coming back).
  UINT32 variables = GetVariableCount();
  for (UINT32 v = 0; v < variables && HiiHandle != 0; ++v) {
    VARIABLE_INFO *variable = GetVariableInfo(v);
    if (variable != nullptr && variable->HiiHandle == HiiHandle) variable->HiiHandle = 0;
  }
  if (gDynamicPageCount != 0) --gDynamicPageCount;
  StoreDynamicPageCount();
  FORMSET_ENTRY *entry = FindFormSetEntry(HiiHandle);
  if (entry != nullptr) {
    ReleaseEntryPackage(entry);
    entry->Class = entry->SubClass = 0;
    entry->Parsed = 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ApplyPendingFormChanges() {
  if (gPageList == nullptr || gFormSetEntries == nullptr || gFormSetEntryCount == 0) return EFI_UNSUPPORTED;
  if (gReparseInProgress) {
    UINT64 handle = gReparseHiiHandle;
    ClearPendingReparse();
    ExtendVariableCaches((EFI_HII_HANDLE)(UINTN)handle, GetVariableCount());
  }
  // Removed pages that nothing took: pages without a form set, which readers skip.
  UINT32 pages = GetPageCount();
  for (UINT32 p = 1; p < pages; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (page != nullptr && page->HiiHandle == PAGE_REMOVED_HANDLE) page->HiiHandle = 0;
  }
  return EFI_SUCCESS;
}

// ---- The main loop's handling of one notification -----------------------------------------

// A removal: the list's pages go, and the reparse waits for the list to come back.
static VOID HandleRemoval(UINT64 HiiHandle) {
  if (gReparseInProgress) ApplyPendingFormChanges();
  RemoveDynamicFormSet(HiiHandle);
  gReparseInProgress = 1;
  gReparseHiiHandle = HiiHandle;
}

VOID HandlePackageNotification(PACKAGE_NOTIFICATION *Node) {
  UINT8 *package = Node->Package;
  UINTN packageSize = (UINTN)Node->PackageSize;
  Node->Package = nullptr;  // the handling owns it now
  switch (Node->NotifyType) {
    case PACKAGE_NOTIFY_NEW:
      if (gReparseInProgress) ApplyPendingFormChanges();
      AddDynamicFormSet(Node->HiiHandle, package, packageSize);
      return;
    case PACKAGE_NOTIFY_REMOVED:
      FreePool(package);
      HandleRemoval(Node->HiiHandle);
      return;
    case PACKAGE_NOTIFY_ADDED:
      break;
    default:
      FreePool(package);
      return;
  }
  if (gFormsParsed && gFormSetEntries != nullptr) {
    if (package == nullptr) {
      UINTN exportSize = 0;
      package = ExportFormPackages((EFI_HII_HANDLE)(UINTN)Node->HiiHandle, &exportSize, &packageSize);
    }
    FORMSET_ENTRY *entry = package != nullptr ? FindFormSetEntry(Node->HiiHandle) : nullptr;
    if (package != nullptr && entry == nullptr) {
      AddDynamicFormSet(Node->HiiHandle, package, packageSize);
      package = nullptr;
    } else if (entry != nullptr) {
      // Forms replaced without a removal seen first: the old pages go as for a removal, so that
      // the reparse puts the new ones in their places instead of beside them.
      if (!gReparseInProgress || gReparseHiiHandle != Node->HiiHandle) HandleRemoval(Node->HiiHandle);
      entry = FindFormSetEntry(Node->HiiHandle);
      ReleaseEntryPackage(entry);
      GiveEntryPackage(entry, package, packageSize);
      package = nullptr;
      UINT32 variables = GetVariableCount();
      EFI_STATUS status = ReparseFormSet(entry);
      ExtendVariableCaches((EFI_HII_HANDLE)(UINTN)Node->HiiHandle, variables);
      if (status == EFI_SUCCESS) ++gDynamicPageCount;
      StoreDynamicPageCount();
    }
  }
  FreePool(package);
  ClearPendingReparse();
  ApplyPendingFormChanges();
}
