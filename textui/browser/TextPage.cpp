// UI_PAGE: one form of the setup data as its six frames. The page fills the title, help and key
// legend, draws the frames and hands input to them; what none takes (Esc) leaves the page.
#include "engine/Conditions.h"
#include "engine/FormBrowser.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "post/KeyActions.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Linear search that returns the first frame of the kind, or null when the page, its array or a
// matching frame is absent. Null slots are skipped because FrameCount already covers the whole
// array while PageInitialize is still filling it.
UI_FRAME *PageFrame(UI_PAGE *Page, UINT32 Kind) {
  if (Page == nullptr || Page->Frames == nullptr) return nullptr;
  for (UINT32 i = 0; i < Page->FrameCount; ++i)
    if (Page->Frames[i] != nullptr && Page->Frames[i]->Layout.Kind == Kind) return Page->Frames[i];
  return nullptr;
}

static EFI_STATUS PageCreate(UI_OBJECT **Object) {
  return CreateQuestionControl(Object, sizeof(UI_PAGE), &gUiObjectClass, &gUiPageClass);
}

// Children are released before the base class gets Object, since the arrays are reached through
// it. Free is passed on only to the base class; frames and key objects are destroyed with 1
// whatever its value.
static EFI_STATUS PageDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  UI_PAGE *page = (UI_PAGE *)Object;
  for (UINT32 i = 0; page->Frames != nullptr && i < page->FrameCount; ++i) UiDestroy(page->Frames[i], 1);
  FreePoolAndClear((VOID **)&page->Frames);
  for (UINT32 i = 0; page->KeyObjects != nullptr && i < page->KeyObjectCount; ++i) UiDestroy(page->KeyObjects[i], 1);
  FreePoolAndClear((VOID **)&page->KeyObjects);
  // Zero counts keep loops bounded by them from running if the page memory outlives this call.
  page->FrameCount = page->KeyObjectCount = 0;
  return gUiObjectClass.Destroy(Object, Free);
}

static EFI_STATUS PageInitialize(UI_OBJECT *Object, VOID *Data) {
  UI_PAGE *page = (UI_PAGE *)Object;
  PAGE_INFO *info = (PAGE_INFO *)Data;
  if (info == nullptr) return EFI_INVALID_PARAMETER;
  // The page keeps its own copy of the record head, while BuildFrameLayout below is still given
  // the caller's record.
  memcpy(&page->Head, info, sizeof page->Head);
  page->Frames = (UI_FRAME **)AllocateZeroPool(PAGE_FRAME_COUNT * sizeof(UI_FRAME *));
  if (page->Frames == nullptr) return EFI_OUT_OF_RESOURCES;
  // Set before any frame exists, so that after a failure partway PageDestroy still reaches the
  // frames already stored.
  page->FrameCount = PAGE_FRAME_COUNT;
  const FRAME_LAYOUT_ENTRY *layout = gTextLayout.FrameLayout;
  for (UINT32 i = 0; i < PAGE_FRAME_COUNT; ++i) {
    UI_OBJECT *frame = nullptr;
    EFI_STATUS status = gUiFrameClass.Create(&frame);
    if (EFI_ERROR(status)) return status;
    // Stored before Initialize runs: if that or BuildFrameLayout fails, the page already owns the
    // frame and no separate cleanup is needed here.
    page->Frames[i] = (UI_FRAME *)frame;
    page->Frames[i]->PageIndex = info->PageIndex;
    status = frame->Class->Initialize(frame, (VOID *)&layout[i]);
    if (EFI_ERROR(status)) return status;
    status = BuildFrameLayout(page->Frames[i], info);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

static TEXT_AREA_CONTROL *FrameTextArea(UI_PAGE *Page, UINT32 Kind) {
  UI_FRAME *frame = PageFrame(Page, Kind);
  if (frame == nullptr || frame->ControlCount == 0) return nullptr;
  UI_CONTROL *first = frame->Controls[0];
  // Both the class and the control type must match before the cast below is valid; a frame that
  // starts with another control yields null.
  if (first->Object.Class != &gTextAreaClass || first->Record.ControlType != CONTROL_TYPE_SUBTITLE) return nullptr;
  return (TEXT_AREA_CONTROL *)first;
}

// A string token has meaning only together with its HII handle, so both change here: the handle in
// the control's record, the token in the SUBTITLE opcode that the frame owns. Nothing is drawn
// until the frame's next Draw.
VOID SetFrameTitleToken(UI_PAGE *Page, UINT32 Kind, EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token) {
  TEXT_AREA_CONTROL *area = FrameTextArea(Page, Kind);
  UI_FRAME *frame = PageFrame(Page, Kind);
  if (area == nullptr || frame->TextOpcode == nullptr) return;
  area->Control.Record.HiiHandle = (UINT64)(UINTN)HiiHandle;
  frame->TextOpcode->Statement.Prompt = Token;
}

VOID UpdateHelpFrame(UI_PAGE *Page) {
  UI_CONTROL *focused = FrameFocusedControl(PageFrame(Page, FRAME_KIND_MAIN));
  // A control without help text gets the empty help string, so the help of the previously focused
  // control does not linger.
  if (focused != nullptr && focused->Focus && focused->Record.HelpToken != 0)
    SetFrameTitleToken(Page, FRAME_KIND_HELP, ControlHandle(focused), focused->Record.HelpToken);
  else
    SetFrameTitleToken(Page, FRAME_KIND_HELP, ENGINE_STRINGS_HANDLE, STR_TOKEN_EMPTY_HELP);
}

BOOLEAN IsPageInEditMode(UI_PAGE *Page) {
  for (UINT32 i = 0; Page != nullptr && i < Page->FrameCount; ++i) {
    UI_CONTROL *focused = FrameFocusedControl(Page->Frames[i]);
    if (focused != nullptr && focused->State) return TRUE;
  }
  return FALSE;
}

static EFI_STATUS PageDraw(UI_OBJECT *Object) {
  UI_PAGE *page = (UI_PAGE *)Object;
  UpdateHelpFrame(page);
  // The title is the form's title (the page record's title token), else the default title.
  EFI_STRING_ID title = page->Head.TitleToken;
  if (title != 0) {
    SetFrameTitleToken(page, FRAME_KIND_TITLE, (EFI_HII_HANDLE)(UINTN)page->Head.HiiHandle, title);
  } else {
    EFI_STRING_ID fallback = gApplicationRecord != nullptr ? gApplicationRecord->PageTitleToken : APPLICATION_PAGE_TITLE_TOKEN;
    SetFrameTitleToken(page, FRAME_KIND_TITLE, ENGINE_STRINGS_HANDLE, fallback);
  }
  UI_FRAME *bar = PageFrame(page, FRAME_KIND_MENU_BAR);
  // The menu bar's first control follows the form's handle only if the form has a title; otherwise
  // it gets the all-ones value.
  if (bar != nullptr && bar->ControlCount != 0)
    bar->Controls[0]->Record.HiiHandle = title != 0 ? page->Head.HiiHandle : ~0ull;
  SetFrameTitleToken(page, FRAME_KIND_LEGEND, ENGINE_STRINGS_HANDLE, STR_TOKEN_KEY_LEGEND);

  if (gTextApplication != nullptr && gTextApplication->Redraw) gTextApplication->RedrawLevel = 0;
  UI_FRAME *main = PageFrame(page, FRAME_KIND_MAIN);
  UI_CONTROL *focused = FrameFocusedControl(main);
  // During an edit only the main frame is redrawn; the other frames stay as they are on screen.
  if (focused != nullptr && focused->State) {
    main->Object.Class->Draw(&main->Object);
    return EFI_SUCCESS;
  }
  // Drawing the main frame may move its focus: the help follows, and the frames are drawn again
  // once.
  for (UINT32 pass = 0; pass < 2; ++pass) {
    // Example: if drawing main moves FocusIndex from 0 to 3, pass 0 stops after title, menu bar
    // and main, the help text is replaced, and pass 1 starts again from the title. With no move,
    // pass 0 draws all frames and the loop ends.
    UINT32 focusBefore = main != nullptr ? main->FocusIndex : FRAME_NO_FOCUS;
    BOOLEAN moved = FALSE;
    for (UINT32 i = 0; i < page->FrameCount && !moved; ++i) {
      UI_FRAME *frame = page->Frames[i];
      frame->Object.Class->Draw(&frame->Object);
      moved = frame == main && main->FocusIndex != focusBefore;
    }
    if (!moved) break;
    UpdateHelpFrame(page);
  }
  return EFI_SUCCESS;
}

// Leaves a page that has a parent: back to the previous page of the history, else the parent.
static EFI_STATUS LeaveSubPage(UI_PAGE *Page) {
  // Success without a page change: the Esc counts as handled and the user stays on this page.
  if (CheckPageInconsistency(Page->Head.PageIndex)) return EFI_SUCCESS;
  UI_FRAME *main = PageFrame(Page, FRAME_KIND_MAIN);
  if (main != nullptr) FrameFocusFirst(main);
  UINT32 previous = Page->Head.ParentPageIndex, position = 0;
  // The parent is assigned again in case the failed call wrote to previous.
  if (EFI_ERROR(GetPageHistory(Page->Head.PageIndex, &previous, &position))) previous = Page->Head.ParentPageIndex;
  if (gTextApplication != nullptr) {
    gTextApplication->CurrentPage = previous;
    gTextApplication->Redraw = 1;
    gTextApplication->RedrawLevel = 2;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS PageHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  UI_PAGE *page = (UI_PAGE *)Object;
  EFI_STATUS status = EFI_UNSUPPORTED;
  // While a control is being edited only its frame hears the keys.
  BOOLEAN editing = IsPageInEditMode(page);
  // EFI_UNSUPPORTED means "not taken" and passes the input to the next frame; any other status,
  // errors included, ends the search.
  for (UINT32 i = 0; i < page->FrameCount && status == EFI_UNSUPPORTED; ++i) {
    UI_FRAME *frame = page->Frames[i];
    if (editing && frame->Layout.Kind != FRAME_KIND_MAIN) continue;
    status = frame->Object.Class->HandleInput(&frame->Object, Reader);
  }
  if (status == EFI_UNSUPPORTED && Reader->Kind != ACTION_TIMER) {
    // A modal page cannot be left with Esc: an unhandled key is cleared, and the return skips the
    // key objects, the page change and the notifications below.
    if (IsPageModal(page->Head.PageIndex)) {
      if (Reader->Kind == ACTION_KEY) Reader->Class->ClearAction(Reader);
      return EFI_UNSUPPORTED;
    }
    for (UINT32 i = 0; i < page->KeyObjectCount && status == EFI_UNSUPPORTED; ++i)
      status = page->KeyObjects[i]->Class->HandleInput(page->KeyObjects[i], Reader);
    UINT32 action = Reader->Kind == ACTION_KEY ? KeyActionOf(Reader) : MouseActionOf(Reader);
    if (status == EFI_UNSUPPORTED && action == KEY_ACTION_ESCAPE) {
      UINT32 parent = page->Head.ParentPageIndex;
      // Without a parent, only the history can name a target. If it has none, its error becomes
      // the result and the page stays.
      if (parent == 0) {
        UINT32 previous = 0, position = 0;
        status = GetPageHistory(page->Head.PageIndex, &previous, &position);
        if (!EFI_ERROR(status) && gTextApplication != nullptr) {
          // The index from the history is checked against the page table before it becomes
          // CurrentPage.
          if (previous >= gTextApplication->PageCount || gTextApplication->Pages[previous] == nullptr) {
            status = EFI_ABORTED;
          } else {
            gTextApplication->CurrentPage = previous;
            gTextApplication->Redraw = 1;
            gTextApplication->RedrawLevel = 2;
          }
        }
      } else if (parent != page->Head.PageIndex) {
        // A page that is its own parent never gets here, so its Esc stays EFI_UNSUPPORTED.
        status = LeaveSubPage(page);
      }
    }
  }
  // Edit mode is tested afresh, because the input just handled may have started or ended an edit;
  // pending notifications wait until no edit is open.
  if (FormPackageNotificationsPending() && !IsPageInEditMode(page)) HandlePackageNotifications();
  // Runs after any page change, so CurrentPage is already the target: Esc from page 5 to page 2
  // records (5, 2).
  if (!EFI_ERROR(status) && gTextApplication != nullptr && Reader->Kind != ACTION_TIMER)
    RecordPageVisit(page->Head.PageIndex, gTextApplication->CurrentPage);
  return status;
}

// The initializers are positional, so their order must match the members of UI_CLASS.
UI_CLASS gUiPageClass = {
    PageCreate,        PageDestroy,       PageInitialize,    PageDraw,          PageHandleInput,
    ForwardObjectSetCallback, {MethodUnsupported}, MethodUnsupported, MethodUnsupported, MethodUnsupported,
    MethodUnsupported, MethodUnsupported, MethodUnsupported,
};
