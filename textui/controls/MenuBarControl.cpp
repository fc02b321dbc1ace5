// MENU_BAR_CONTROL: the strip of top-level pages at the top of the screen. Left and right ask the
// owner for the neighbouring top-level page; the page that opens builds a new bar.
#include "engine/Conditions.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "post/KeyActions.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Collects page entries when the bar is initialized, splits them into parts that fit the strip
// when it draws, and turns a left or right key into a page message. Initialize fills the entry
// list, the current entry and the subpage flag, and both drawing and input work from these, so it
// has to come first. The inner width must be set as well before drawing yields more than an empty
// strip. A key press leaves the current entry as it is and merely reports the neighbour.
#define MARK_EARLIER 0x25C4
#define MARK_LATER 0x25BA

// Once Installed is set, this list alone decides which pages get an entry and in what order. An
// installed list whose rows match nothing gives an empty bar.
TOP_LEVEL_FORM_LIST gTopLevelFormList;

static BOOLEAN IsUsablePage(const PAGE_INFO *Page) {
  // Null is accepted, so the result of a page lookup can be passed straight in. Index 0 does not
  // count as a page, which is why a parent index of 0 can mark a top-level page.
  return Page != nullptr && Page->HiiHandle != 0 && Page->HiiHandle != PAGE_REMOVED_HANDLE && Page->PageIndex != 0;
}

static VOID AppendEntry(MENU_BAR_CONTROL *Bar, const PAGE_INFO *Page, UINT16 OwnPage) {
  if (Bar->EntryCount >= Bar->EntryCapacity) return;
  // Two rows can match the same page. The first place is kept and the page gets no second entry.
  for (UINT16 i = 0; i < Bar->EntryCount; ++i)
    if (Bar->Entries[i].PageIndex == Page->PageIndex) return;
  // This has to precede the increment below, while EntryCount is still the index of the new entry.
  if (Page->PageIndex == OwnPage) Bar->CurrentEntry = Bar->EntryCount;
  Bar->Entries[Bar->EntryCount++] = {Page->HiiHandle, Page->PageIndex, Page->TitleToken};
}

static BOOLEAN MatchesRow(const PAGE_INFO *Page, const TOP_LEVEL_FORM_ROW *Row) {
  if (!IsUsablePage(Page) || Page->ParentPageIndex != 0 || Page->FormId != Row->FormId) return FALSE;
  if ((Page->Flags & PAGE_FLAG_HIDDEN) != 0) return FALSE;
  // A row handle of 0 matches any handle; form id and form set GUID then decide alone.
  if (Row->HiiHandle != 0 && Row->HiiHandle != Page->HiiHandle) return FALSE;
  FORMSET_GUID_INFO *formSet = GetFormSetGuidInfo(Page->FormSetGuidIndex);
  return formSet != nullptr && EngineGuidEqual(&formSet->Guid, &Row->FormSetGuid);
}

// The top-level page above a page; the walk is bounded by the page count, so a cycle of parents
// cannot hold it.
static UINT32 TopLevelPageOf(const PAGE_INFO *Page, UINT32 PageCount) {
  UINT32 page = Page->PageIndex;
  const PAGE_INFO *at = Page;
  for (UINT32 steps = 0; steps < PageCount && at != nullptr && at->ParentPageIndex != 0; ++steps) {
    const PAGE_INFO *parent = GetPageInfo(at->ParentPageIndex);
    // A missing parent ends the walk at the last page found. For page 7 under page 3, whose own
    // parent is 0, the result is 3.
    if (parent == nullptr) break;
    page = parent->PageIndex;
    at = parent;
  }
  return page;
}

static EFI_STATUS MenuBarControlInitialize(UI_OBJECT *Object, VOID *Data) {
  MENU_BAR_CONTROL *bar = (MENU_BAR_CONTROL *)Object;
  UI_CONTROL *control = &bar->Control;
  EFI_STATUS status = EFI_UNSUPPORTED;
  // Without Data the base is not run. Entries and colors are still rebuilt from the existing
  // record, but the result stays EFI_UNSUPPORTED.
  if (Data != nullptr) {
    status = gUiControlClass.Initialize(Object, Data);
    if (EFI_ERROR(status)) return status;
  }
  bar->OnSubPage = 0;
  // Releases the list of an earlier run, so initializing again does not leak it.
  FreePoolAndClear((VOID **)&bar->Entries);
  UINT32 pageCount = GetPageCount();
  if (gTextApplication != nullptr && gTextApplication->PageCount > pageCount) pageCount = gTextApplication->PageCount;
  // The extra element keeps the size above zero when there are no pages; the capacity below does
  // not count it.
  bar->Entries = (MENU_ENTRY *)AllocateZeroPool(((UINTN)pageCount + 1) * sizeof(MENU_ENTRY));
  if (bar->Entries == nullptr) return EFI_OUT_OF_RESOURCES;
  // Entry indexes are 16 bits wide, so the capacity stops at 0xFFFF.
  bar->EntryCapacity = (UINT16)(pageCount > 0xFFFF ? 0xFFFF : pageCount);
  bar->EntryCount = 0;
  bar->CurrentEntry = 0;
  UINT16 ownPage = control->Record.PageIndex;

  if (gTopLevelFormList.Installed && gTopLevelFormList.Rows != nullptr) {
    // Rows form the outer loop, so entries follow the order of the list; pages matching the same
    // row follow in page order.
    for (UINT32 r = 0; r < gTopLevelFormList.Count; ++r)
      for (UINT32 p = 0; p < pageCount; ++p) {
        PAGE_INFO *page = GetPageInfo(p);
        if (MatchesRow(page, &gTopLevelFormList.Rows[r])) AppendEntry(bar, page, ownPage);
      }
  }
  // This value means that the page is not a subpage, and the choice made by AppendEntry then
  // stands.
  UINT32 ownTop = 0xFFFFFFFFu;
  for (UINT32 p = 0; p < pageCount; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (!IsUsablePage(page)) continue;
    if (page->ParentPageIndex == 0) {
      if ((page->Flags & PAGE_FLAG_HIDDEN) == 0 && !gTopLevelFormList.Installed) AppendEntry(bar, page, ownPage);
    } else if (page->PageIndex == ownPage) {
      // A subpage has no entry of its own, so the bar marks the top-level page above it. If that
      // page has no entry either, CurrentEntry keeps 0.
      ownTop = TopLevelPageOf(page, pageCount);
      bar->OnSubPage = 1;
    }
  }
  for (UINT16 i = 0; ownTop != 0xFFFFFFFFu && i < bar->EntryCount; ++i)
    if (bar->Entries[i].PageIndex == ownTop) bar->CurrentEntry = i;

  control->Focus = 0;
  CONTROL_COLORS colors;
  GetControlColorSlots(&colors);
  bar->CurrentBackground = colors.Slot[3];
  bar->CurrentForeground = colors.Slot[4];
  control->Foreground = colors.Slot[14];
  control->Background = colors.Slot[15];
  return Data != nullptr ? EFI_SUCCESS : status;
}

static CHAR16 *EntryTitle(MENU_BAR_CONTROL *Bar, UINT16 Index) {
  const MENU_ENTRY *entry = &Bar->Entries[Index];
  EFI_STRING_ID token = entry->TitleToken;
  // A space stands in for a missing title, so the entry still takes up room. Either way the caller
  // gets a buffer to free.
  if (token == 0) return DuplicateString(u" ");
  CHAR16 *title = PopupGetString((EFI_HII_HANDLE)(UINTN)entry->HiiHandle, token);
  return title != nullptr ? title : DuplicateString(u" ");
}

// " title" in a new buffer with room for a cut and the closing space.
static CHAR16 *FramedTitle(CONST CHAR16 *Title) {
  UINTN length = TextLength(Title);
  CHAR16 *text = (CHAR16 *)AllocateZeroPool((length + 8) * sizeof(CHAR16));
  if (text == nullptr) return nullptr;
  text[0] = L' ';
  memcpy(text + 1, Title, length * sizeof(CHAR16));
  return text;
}

static EFI_STATUS MenuBarControlDraw(UI_OBJECT *Object) {
  MENU_BAR_CONTROL *bar = (MENU_BAR_CONTROL *)Object;
  UI_CONTROL *control = &bar->Control;
  UINT8 strip = ControlAttribute(control);
  UINT64 inner = bar->InnerWidth;
  // Blanking comes before the condition test, so a bar that is not shown has its strip cleared.
  DrawBlanks(control->Column, control->Row, inner, strip);
  UINTN condition = ControlCondition(control);
  if (!IsConditionShown(condition)) return EFI_UNSUPPORTED;
  // The bound of 8 also keeps the unsigned inner - 2 and inner - 5 below from wrapping around.
  if (bar->Entries == nullptr || inner < 8) {
    MarkRowsChanged(control->Row, control->Row);
    return EFI_SUCCESS;
  }

  // The strip falls into parts; the shown part is the one that holds the current entry.
  UINT64 limit = inner - 2;
  UINT16 partCount = 1, partsBefore = 0, firstShown = 0, shown = 0;
  UINT64 running = 0;
  // With inner 30 the limit is 28, and titles of ten columns need 12 each. Entries 0 and 1 bring
  // running to 24; entry 2 makes it 36 and opens a second part. If entry 0 is current, the loop
  // stops there with two entries shown from 0. If entry 2 is current, the shown part starts at 2
  // and running restarts at 14.
  for (UINT16 i = 0; i < bar->EntryCount; ++i) {
    CHAR16 *title = EntryTitle(bar, i);
    UINT64 need = TextColumns(title) + 2;
    FreePool(title);
    if (need > limit) need = limit;
    running += need;
    // The test of shown lets a first title as wide as the limit stay in the first part instead of
    // leaving that part empty.
    if (running >= limit && shown != 0) {
      ++partCount;
      // The current entry lies in the part just closed. The following part is already counted, so
      // partCount exceeds partsBefore + 1 exactly when more lies to the right; it is not the
      // total.
      if (bar->CurrentEntry < i) break;
      ++partsBefore;
      firstShown = i;
      shown = 0;
      running = need + 2;
    }
    ++shown;
  }
  bar->PartCount = partCount;
  bar->PartsBefore = partsBefore;
  bar->FirstShown = firstShown;
  bar->EntriesShown = shown;

  if (partsBefore != 0 && !bar->OnSubPage) {
    CHAR16 mark[3] = {MARK_EARLIER, L' ', 0};
    DrawString(control->Column, control->Row, mark, strip);
  }
  UINT64 position = 1;
  UINT64 columns = gScreenColumns > 2 ? gScreenColumns - 2 : 1;
  for (UINT16 i = firstShown; i < firstShown + shown && i < bar->EntryCount; ++i) {
    CHAR16 *title = EntryTitle(bar, i);
    CHAR16 *text = title != nullptr ? FramedTitle(title) : nullptr;
    FreePool(title);
    if (text == nullptr) break;
    // The frame's spaces stay outside the cut: the title starts at text + 1.
    if (TextColumns(text + 1) > limit) CutTextWithDots(text + 1, inner - 5);
    // The leading space is subtracted, so this is the width of the title alone.
    UINT64 width = TextColumns(text) - 1;
    BOOLEAN last = position + width > inner;
    if (last) CutTextWithDots(text + 1, inner > position + 7 ? inner - position - 7 : 0);
    UINTN length = TextLength(text);
    // The closing space overwrites the terminator, so a new one must follow; FramedTitle left room
    // for both.
    text[length] = L' ';
    text[length + 1] = 0;
    if (TextLength(text) > columns) text[columns] = 0;
    // On a subpage just the current entry is drawn, yet the others still advance the position, so
    // it keeps its usual column.
    BOOLEAN current = i == bar->CurrentEntry;
    if (!bar->OnSubPage || current)
      DrawString(control->Column + position, control->Row, text,
                 current ? (UINT8)(bar->CurrentForeground | bar->CurrentBackground) : strip);
    FreePool(text);
    if (last) break;
    // Both framing spaces count: a title of ten columns drawn at 1 fills 1 to 12, and the next
    // starts at 13.
    position += width + 2;
  }
  if (partCount > partsBefore + 1 && !bar->OnSubPage) {
    CHAR16 mark[2] = {MARK_LATER, 0};
    DrawString(gScreenColumns - 1, control->Row, mark, strip);
  }
  MarkRowsChanged(control->Row, control->Row);
  return condition == CONDITION_GRAYED ? DRAW_GREYED : EFI_SUCCESS;
}

static VOID NotifyMenuBarOwner(MENU_BAR_CONTROL *Bar, UINT16 Entry) {
  UI_OBJECT *object = &Bar->Control.Object;
  if (object->Callback == nullptr || object->Message == nullptr || Entry >= Bar->EntryCount) return;
  // The owner's message buffer is overwritten in place, so it must be at least as large as
  // CONTROL_MESSAGE_PAGE.
  CONTROL_MESSAGE_PAGE *message = (CONTROL_MESSAGE_PAGE *)object->Message;
  message->Head.Kind = CONTROL_MSG_MENU;
  message->Head.Size = sizeof(CONTROL_MESSAGE_PAGE);
  message->PageIndex = Bar->Entries[Entry].PageIndex;
  object->Callback(object->Container, object, message);
}

static EFI_STATUS MenuBarControlHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  MENU_BAR_CONTROL *bar = (MENU_BAR_CONTROL *)Object;
  if (Reader->Kind != ACTION_KEY) return EFI_UNSUPPORTED;
  // Neither a modal page nor one that must first be corrected (its main frame says why) is left.
  if (gTextApplication == nullptr || CurrentTextPage() == nullptr || IsPageModal(gTextApplication->CurrentPage) ||
      IsPageInconsistent(gTextApplication->CurrentPage))
    return EFI_UNSUPPORTED;
  UINT32 action = KeyActionOf(Reader);
  if (action != KEY_ACTION_LEFT && action != KEY_ACTION_RIGHT) return EFI_UNSUPPORTED;
  // On a subpage or an empty bar the key counts as handled although no page is asked for.
  if (bar->OnSubPage || bar->EntryCount == 0) return EFI_SUCCESS;
  // Both ends wrap: with three entries, left from 0 gives 2 and right from 2 gives 3 % 3 = 0. A
  // lone entry reports its own page.
  UINT16 next = action == KEY_ACTION_LEFT
                    ? (bar->CurrentEntry == 0 ? (UINT16)(bar->EntryCount - 1) : (UINT16)(bar->CurrentEntry - 1))
                    : (UINT16)((bar->CurrentEntry + 1) % bar->EntryCount);
  NotifyMenuBarOwner(bar, next);
  return EFI_SUCCESS;
}

static EFI_STATUS MenuBarControlCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(MENU_BAR_CONTROL), &gUiControlClass, &gMenuBarControlClass);
}

static EFI_STATUS MenuBarControlSetFocus(UI_OBJECT *Object, UINT8 Focus) {
  UI_CONTROL *control = (UI_CONTROL *)Object;
  // While the bar has focus, another nonzero value does not replace the first; zero clears it.
  if (!control->Focus || !Focus) control->Focus = Focus;
  return EFI_SUCCESS;
}

static EFI_STATUS MenuBarControlSetSize(UI_OBJECT *Object, UINT16 Width, UINT16 Height) {
  MENU_BAR_CONTROL *bar = (MENU_BAR_CONTROL *)Object;
  // Two columns come off, so 80 gives 78. A width of 2 or less gives 0, which the draw method
  // treats as too narrow for entries.
  bar->InnerWidth = (UINT8)(Width > 2 ? Width - 2 : 0);
  return gUiControlClass.SetSize(Object, Width > 2 ? Width - 2 : 0, Height);
}

// Changes the drawing width alone; unlike MenuBarControlSetSize it does not pass a size to the
// base class.
EFI_STATUS MenuBarControlSetInnerWidth(UI_OBJECT *Object, UINTN Width) {
  ((MENU_BAR_CONTROL *)Object)->InnerWidth = (UINT8)(Width > 2 ? Width - 2 : 0);
  return EFI_SUCCESS;
}

UI_CLASS gMenuBarControlClass = {
    MenuBarControlCreate,      ControlDestroyWithExtra, MenuBarControlInitialize, MenuBarControlDraw,
    MenuBarControlHandleInput, ForwardSetCallback,      {MenuBarControlSetFocus}, ForwardSetPosition,
    MenuBarControlSetSize,     ForwardSetColors,        MethodUnsupported,        MenuBarControlSetInnerWidth,
    MethodUnsupported,
};
