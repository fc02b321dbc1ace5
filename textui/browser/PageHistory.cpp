// The pages visited, in order, each with the page it was entered from: Esc goes back through them.
// Going to a page already in the history cuts the history after it.
#include "engine/Globals.h"
#include "textui/TextApplication.h"
#include "textui/browser/TextPage.h"

// Keeps the visited pages in a growing array and finds the page that a given page was entered
// from. Entries name pages by HII handle and form id, and are turned back into page indices
// through the application's page array. RecordPageVisit allocates the array on first use, and
// ClearPageHistory releases it, after which the next visit starts a new history.
static PAGE_HISTORY_ENTRY *gPageHistory;
static UINT32 gPageHistoryCount;
static UINT32 gPageHistoryCapacity;
// The page that the history began with; GetPageHistory starts its search for page indices there.
static UINT32 gPageHistoryStart;

UINT32 PageHistoryCount() { return gPageHistoryCount; }

VOID ClearPageHistory() {
  FreePoolAndClear((VOID **)&gPageHistory);
  gPageHistoryCount = gPageHistoryCapacity = 0;
}

static const PAGE_INFO *AppPageHead(UINT32 Page) {
  UI_APPLICATION *app = gTextApplication;
  if (app == nullptr || Page >= app->PageCount || app->Pages[Page] == nullptr) return nullptr;
  return &app->Pages[Page]->Head;
}

// The old array is released after the new one is filled, so a failed allocation leaves the history
// as it was.
static BOOLEAN Grow() {
  UINT32 capacity = gPageHistoryCapacity + PAGE_HISTORY_GROWTH;
  PAGE_HISTORY_ENTRY *grown = (PAGE_HISTORY_ENTRY *)AllocateZeroPool(capacity * sizeof(PAGE_HISTORY_ENTRY));
  if (grown == nullptr) return FALSE;
  if (gPageHistoryCount != 0) memcpy(grown, gPageHistory, gPageHistoryCount * sizeof(PAGE_HISTORY_ENTRY));
  FreePool(gPageHistory);
  gPageHistory = grown;
  gPageHistoryCapacity = capacity;
  return TRUE;
}

// FromPage is compared with ToPage and not stored: the previous page of a new entry is taken from
// the last entry.
EFI_STATUS RecordPageVisit(UINT32 FromPage, UINT32 ToPage) {
  if (FromPage == ToPage) return EFI_SUCCESS;
  if (gPageHistory == nullptr) {
    UINT32 pages = gTextApplication != nullptr ? gTextApplication->PageCount : 0;
    // Seeding the capacity makes the first Grow allocate one entry per page plus
    // PAGE_HISTORY_GROWTH.
    gPageHistoryCapacity = pages;
    if (!Grow()) {
      gPageHistoryCapacity = 0;
      return EFI_OUT_OF_RESOURCES;
    }
    gPageHistoryStart = ToPage;
  }
  const PAGE_INFO *to = AppPageHead(ToPage);
  if (to == nullptr) return EFI_ABORTED;
  for (UINT32 i = 0; i < gPageHistoryCount; ++i) {
    if (gPageHistory[i].HiiHandle == to->HiiHandle && gPageHistory[i].FormId == to->FormId) {
      // With pages A, B, C recorded, a visit to B matches at i = 1, clears one entry and leaves a
      // count of 2.
      memset(gPageHistory + i + 1, 0, (gPageHistoryCount - i - 1) * sizeof(PAGE_HISTORY_ENTRY));
      gPageHistoryCount = i + 1;
      return EFI_SUCCESS;
    }
  }
  if (gPageHistoryCount == gPageHistoryCapacity && !Grow()) {
    ClearPageHistory();
    return EFI_OUT_OF_RESOURCES;
  }
  PAGE_HISTORY_ENTRY *entry = &gPageHistory[gPageHistoryCount];
  entry->HiiHandle = to->HiiHandle;
  entry->FormId = to->FormId;
  // The first entry is where the history begins: it has no previous page.
  if (gPageHistoryCount != 0) {
    entry->FromHiiHandle = gPageHistory[gPageHistoryCount - 1].HiiHandle;
    entry->FromFormId = gPageHistory[gPageHistoryCount - 1].FormId;
  }
  ++gPageHistoryCount;
  return EFI_SUCCESS;
}

// Anything but success leaves PreviousPage untouched, so the caller needs its own fallback.
EFI_STATUS GetPageHistory(UINT32 Page, UINT32 *PreviousPage, UINT32 *Position) {
  if (gPageHistoryCount == 0) return EFI_NOT_FOUND;
  const PAGE_INFO *head = AppPageHead(Page);
  if (head == nullptr) return EFI_NOT_FOUND;
  for (UINT32 i = 0; i < gPageHistoryCount; ++i) {
    const PAGE_HISTORY_ENTRY *entry = &gPageHistory[i];
    if (entry->HiiHandle != head->HiiHandle || entry->FormId != head->FormId) continue;
    if (entry->FromHiiHandle == 0) {
      *Position = 0;
      return EFI_NOT_FOUND;
    }
    // From the start index on, round to the pages before it.
    UINT32 pages = gTextApplication->PageCount;
    // With 8 pages and a start of 5 the order is 5, 6, 7, 0 and on to 4, so a form present on
    // several pages resolves to the first one from the start index.
    for (UINT32 n = 0; n < pages; ++n) {
      UINT32 p = (gPageHistoryStart + n) % pages;
      const PAGE_INFO *candidate = AppPageHead(p);
      if (candidate != nullptr && candidate->HiiHandle == entry->FromHiiHandle && candidate->FormId == entry->FromFormId) {
        *PreviousPage = p;
        *Position = i;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  return EFI_NOT_FOUND;
}
