// Before the front end builds its pages: certain pages of the board's setup form set hang
// directly under the root or become top-level pages, and the hidden-form-set table gives the
// text menu bar its list of top-level forms for the current boot flow.
#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "platform/Library/BaseMemory.h"
#include "post/BoardHookSupport.h"
#include "post/BoardHooks.h"

static EFI_GUID gBootFlowVariableGuid = {0xef152fb4, 0x7b2f, 0x427d, {0xbd, 0xb4, 0x7e, 0x0a, 0x05, 0x82, 0x6e, 0x64}};
static CONST EFI_GUID kSetupFormSet = {0x7b59104a, 0xc00d, 0x4158, {0x87, 0xff, 0xf0, 0x4d, 0x63, 0x96, 0xa9, 0x15}};
static CONST EFI_GUID kPlatformFormSet = {0x941bc855, 0xbf7e, 0x4fcb, {0x88, 0x2f, 0x7a, 0xea, 0xd1, 0x5c, 0x9d, 0x47}};

// Pages moved directly under the root.
static CONST BOARD_FORM_ROW kRootChildForms[] = {
    {kSetupFormSet, 0x2713, {}, 0}, {kSetupFormSet, 0x2714, {}, 0}, {kSetupFormSet, 0x2719, {}, 0},
    {kSetupFormSet, 0x271A, {}, 0}, {kSetupFormSet, 0x271D, {}, 0}, {kSetupFormSet, 0x271F, {}, 0},
    {kSetupFormSet, 0x2721, {}, 0}, {kSetupFormSet, 0x2722, {}, 0}, {},
};
// Pages made top-level pages of the root.
static CONST BOARD_FORM_ROW kTopLevelForms[] = {
    {kSetupFormSet, 0x2711, {}, 0}, {kSetupFormSet, 0x2723, {}, 0}, {kPlatformFormSet, 0, {}, 0}, {},
};
// Groups of top-level forms by boot flow; this board has none.
static CONST BOARD_FORM_ROW kHiddenFormSetTable[] = {{}};

static BOOLEAN IsEndRow(CONST BOARD_FORM_ROW *Row) {
  CONST UINT8 *bytes = (CONST UINT8 *)Row;
  for (UINTN i = 0; i < sizeof *Row; ++i)
    if (bytes[i] != 0) return FALSE;
  return TRUE;
}

static BOOLEAN PageMatchesRow(CONST PAGE_INFO *Page, CONST BOARD_FORM_ROW *Row) {
  if (Page->FormId != Row->FormId || (Row->HiiHandle != 0 && Row->HiiHandle != Page->HiiHandle)) return FALSE;
  CONST FORMSET_GUID_INFO *formSet = GetFormSetGuidInfo(Page->FormSetGuidIndex);
  return formSet != nullptr && EngineGuidEqual(&formSet->Guid, &Row->FormSetGuid);
}

static BOOLEAN PageInTable(CONST PAGE_INFO *Page, CONST BOARD_FORM_ROW *Table) {
  for (; !IsEndRow(Table); ++Table)
    if (PageMatchesRow(Page, Table)) return TRUE;
  return FALSE;
}

static BOOLEAN IsGroupMarker(CONST BOARD_FORM_ROW *Row) { return EngineGuidEqual(&Row->FormSetGuid, &gHiddenFormSetGroupGuid); }

// The rows of the group whose marker carries BootFlow, after that marker; null when none.
static CONST BOARD_FORM_ROW *FindGroup(CONST BOARD_FORM_ROW *Table, UINT16 BootFlow, UINTN *Count) {
  for (CONST BOARD_FORM_ROW *row = Table; !IsEndRow(row); ++row) {
    if (!IsGroupMarker(row) || row->FormId != BootFlow) continue;
    CONST BOARD_FORM_ROW *first = row + 1;
    *Count = 0;
    while (!IsEndRow(first + *Count) && !IsGroupMarker(first + *Count)) ++*Count;
    return first;
  }
  return nullptr;
}

VOID BuildTopLevelFormList(CONST BOARD_FORM_ROW *Table, UINT32 BootFlow) {
  if (Table == nullptr || IsEndRow(Table) || gTopLevelFormList.Installed) return;
  UINTN count = 0;
  CONST BOARD_FORM_ROW *group = nullptr;
  // The flow's own group, else (for a flow other than 0) the default group of flow 0.
  group = FindGroup(Table, (UINT16)BootFlow, &count);
  if (group == nullptr && BootFlow != 0) group = FindGroup(Table, 0, &count);
  if (group == nullptr || count == 0) return;
  BOARD_FORM_ROW *rows = (BOARD_FORM_ROW *)AllocateZeroPool(count * sizeof(BOARD_FORM_ROW));
  if (rows == nullptr) return;
  CopyMem(rows, group, count * sizeof(BOARD_FORM_ROW));
  gTopLevelFormList.Rows = rows;
  gTopLevelFormList.Count = (UINT32)count;
  gTopLevelFormList.Installed = TRUE;
}

VOID HideFormItemsByGuid() {
  UINT32 pages = GetPageCount();
  for (UINT32 p = 0; p < pages; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (page == nullptr) continue;
    if (PageInTable(page, kRootChildForms)) page->ParentPageIndex = 0;
    if (PageInTable(page, kTopLevelForms)) page->Flags = (page->Flags | PAGE_FLAG_HIDDEN) & ~PAGE_FLAG_TOP_LEVEL;
  }
  UINT32 bootFlow = 0;
  UINTN size = sizeof bootFlow;
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"BootFlow", &gBootFlowVariableGuid, nullptr, &size, &bootFlow))) bootFlow = 0;
  BuildTopLevelFormList(kHiddenFormSetTable, bootFlow);
}

// These two have no effect that any part of the system observes: empty by design.
VOID LoadCpuGatedVariableA() {}
VOID LoadCpuGatedVariableB() {}
