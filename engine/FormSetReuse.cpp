// Page reuse during a reparse: a form set that comes back puts each form into the place its
// removed page had, so that page indices held elsewhere (the front end's page nodes, the page
// history, gotos of other form sets) stay valid. The parse appends into the growable pieces,
// which these walks read.
#include <string.h>

#include "engine/FormSetChanges.h"
#include "engine/FormSetParse.h"
#include "engine/SetupData.h"

static UINT32 PiecePageCount() { return (UINT32)(gPageOffsetsPiece.Used / 4); }

PAGE_INFO *PiecePage(UINT32 Index) {
  if (Index == 0 || Index >= PiecePageCount()) return nullptr;
  UINT32 offset;
  memcpy(&offset, gPageOffsetsPiece.Buffer + (UINTN)Index * 4, 4);
  if ((UINT64)offset + PAGE_HEAD_SIZE > gPageRecordsPiece.Used) return nullptr;
  PAGE_INFO *page = (PAGE_INFO *)(gPageRecordsPiece.Buffer + offset);
  if ((UINT64)offset + PAGE_HEAD_SIZE + (UINT64)page->ControlCount * 4 > gPageRecordsPiece.Used) return nullptr;
  return page;
}

CONTROL_INFO *PieceControl(const PAGE_INFO *Page, UINT32 Position) {
  UINT32 offset;
  memcpy(&offset, (const UINT8 *)Page + PAGE_HEAD_SIZE + (UINTN)Position * 4, 4);
  if ((UINT64)offset + sizeof(CONTROL_INFO) > gControlDataPiece.Used) return nullptr;
  return (CONTROL_INFO *)(gControlDataPiece.Buffer + offset);
}

namespace {

// The root page while it is built (its gotos to the top-level pages of the form sets).
PAGE_INFO *RootPage() {
  if (gRootPage == nullptr || gRootPageUsed < PAGE_HEAD_SIZE) return nullptr;
  PAGE_INFO *root = (PAGE_INFO *)gRootPage;
  if (PAGE_HEAD_SIZE + (UINT64)root->ControlCount * 4 > gRootPageUsed) return nullptr;
  return root;
}

BOOLEAN IsGoto(const CONTROL_INFO *Control) {
  return Control->ControlType == CONTROL_TYPE_REF && Control->DestinationPage != CONTROL_NO_DESTINATION;
}

// Calls Visit for every control of the handle's pages in the pieces and for the root page's
// gotos of the handle; also for the pages themselves (Control null).
template <typename F>
VOID ForEachOfHandle(UINT64 HiiHandle, F Visit) {
  UINT32 count = PiecePageCount();
  for (UINT32 i = 1; i < count; ++i) {
    PAGE_INFO *page = PiecePage(i);
    if (page == nullptr || page->HiiHandle != HiiHandle) continue;
    Visit(page, (CONTROL_INFO *)nullptr);
    for (UINT32 c = 0; c < page->ControlCount; ++c) {
      CONTROL_INFO *control = PieceControl(page, c);
      if (control != nullptr) Visit(page, control);
    }
  }
  PAGE_INFO *root = RootPage();
  for (UINT32 c = 0; root != nullptr && c < root->ControlCount; ++c) {
    CONTROL_INFO *control = PieceControl(root, c);
    if (control != nullptr && control->HiiHandle == HiiHandle && IsGoto(control)) Visit((PAGE_INFO *)nullptr, control);
  }
}

}  // namespace

VOID RedirectGotoTargets(const PAGE_INFO *NewPage) {
  if (NewPage == nullptr) return;
  UINT16 tablePage = FindPageByFormId(NewPage->FormId);
  if (tablePage == 0 || tablePage == NewPage->PageIndex) return;
  ForEachOfHandle(NewPage->HiiHandle, [&](PAGE_INFO *, CONTROL_INFO *Control) {
    if (Control != nullptr && IsGoto(Control) && Control->DestinationPage == tablePage)
      Control->DestinationPage = NewPage->PageIndex;
  });
}

VOID RelinkReusedPage(PAGE_INFO *RemovedPage, const PAGE_INFO *NewPage, UINTN Length) {
  const UINT16 reused = RemovedPage->PageIndex, given = NewPage->PageIndex;
  const UINT16 tablePage = FindPageByFormId(NewPage->FormId);
  // The form set's other pages: gotos to this form and pages under it.
  ForEachOfHandle(NewPage->HiiHandle, [&](PAGE_INFO *Page, CONTROL_INFO *Control) {
    if (Control == nullptr) {
      if (Page != RemovedPage && Page->ParentPageIndex == given) Page->ParentPageIndex = reused;
    } else if (IsGoto(Control) && Control->DestinationPage == tablePage) {
      Control->DestinationPage = reused;
    }
  });
  memcpy(RemovedPage, NewPage, Length);
  RemovedPage->PageIndex = reused;
  for (UINT32 c = 0; c < RemovedPage->ControlCount; ++c) {
    CONTROL_INFO *control = PieceControl(RemovedPage, c);
    if (control == nullptr) continue;
    control->PageIndex = reused;
    if (IsGoto(control) && control->DestinationPage == given) control->DestinationPage = reused;
  }
}

BOOLEAN ReuseFreedPage(const VOID *PageRecord, UINTN Length) {
  const PAGE_INFO *page = (const PAGE_INFO *)PageRecord;
  // Only the list whose pages were removed gets them back.
  if (page == nullptr || Length < PAGE_HEAD_SIZE || !gReparseInProgress || page->HiiHandle != gReparseHiiHandle ||
      page->HiiHandle == 0)
    return FALSE;
  UINT32 count = PiecePageCount();
  for (UINT32 i = 1; i < count; ++i) {
    PAGE_INFO *removed = PiecePage(i);
    if (removed == nullptr || removed->HiiHandle != PAGE_REMOVED_HANDLE || removed->FormId != page->FormId) continue;
    if (removed->ControlCount != page->ControlCount || PAGE_HEAD_SIZE + (UINTN)page->ControlCount * 4 > Length) {
      // Another shape: the page is appended and the form set's gotos follow it there.
      RedirectGotoTargets(page);
      return FALSE;
    }
    const UINT16 given = page->PageIndex, reused = (UINT16)i;
    removed->PageIndex = reused;
    RelinkReusedPage(removed, page, PAGE_HEAD_SIZE + (UINTN)page->ControlCount * 4);
    // Not appended: the pages after it come one index earlier than the form-id table planned.
    RemapFormIdTableForReusedPage(page->FormId, given, reused);
    ForEachOfHandle(page->HiiHandle, [&](PAGE_INFO *Page, CONTROL_INFO *Control) {
      if (Control == nullptr) {
        if (Page->ParentPageIndex == given) Page->ParentPageIndex = reused;
        else if (Page->ParentPageIndex > given) --Page->ParentPageIndex;
      } else if (IsGoto(Control) && Control->DestinationPage > given) {
        --Control->DestinationPage;
      }
    });
    return TRUE;
  }
  return FALSE;
}
