// UI_APPLICATION: the text page browser's top object. It owns the action reader, one page object
// per page of the setup data, the key bindings and the click areas; one pass of the browser
// draws the current page and hands the next action to the page and then to itself.
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/VariableCache.h"
#include "post/ConsoleStartup.h"
#include "textui/ActionReader.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Builds the browser's object tree and runs it one action at a time. Initialisation creates the
// reader, then the pages, the key bindings and the click areas, and destruction releases them even
// if building stopped halfway. A pass draws the current page if a redraw is pending, fetches an
// action, offers it to the page and then to the application's bindings and areas. Handled input
// sets the redraw flag, so its result is drawn by the next pass. The global pointer gives the
// message handlers and the page history access to the application.
UI_APPLICATION *gTextApplication;

#define EFI_KEY_CAPS_LOCK 31
#define EFI_KEY_NUM_LOCK 85
#define EFI_KEY_SCROLL_LOCK 103

TEXT_SCREEN_LAYOUT gTextLayout = {2, 24, 2, 27, 0, 0, gFrameLayout80x24};

// Sets the layout for the text mode in use; 100 columns or more count as wide. Pages copy their
// frame rectangles from the chosen table when they are initialised, so this has to run before the
// application is built.
VOID InitScreenLayout() {
  SelectTextMode();
  BOOLEAN wide = gScreenColumns >= 100;
  gTextLayout.ControlMargin = 2;
  gTextLayout.ValueColumnOffset = wide ? 37 : 24;
  gTextLayout.Spare1 = 2;
  gTextLayout.Spare2 = 27;
  if (wide) {
    gTextLayout.BootMenuTemplateByte = 66;
    gTextLayout.WidthValue = 15;
  }
  gTextLayout.FrameLayout = wide ? gFrameLayout100x31 : gFrameLayout80x24;
}

// Null means either an index out of range or a page whose slot was left empty, so callers must
// test the result.
UI_PAGE *CurrentTextPage() {
  UI_APPLICATION *app = gTextApplication;
  if (app == nullptr || app->Pages == nullptr || app->CurrentPage >= app->PageCount) return nullptr;
  return app->Pages[app->CurrentPage];
}

BOOLEAN IsCurrentPageInEditMode() {
  UI_PAGE *page = CurrentTextPage();
  return page != nullptr && IsPageInEditMode(page);
}

// Searches the main frame of the current page. The handle is part of the match because question
// ids are unique just within a form set.
UI_CONTROL *FindControlInCurrentPage(UINT64 HiiHandle, UINT16 ControlType, UINT16 QuestionId) {
  UI_FRAME *main = PageFrame(CurrentTextPage(), FRAME_KIND_MAIN);
  for (UINT32 i = 0; main != nullptr && i < main->ControlCount; ++i) {
    UI_CONTROL *control = main->Controls[i];
    if (control->Record.HiiHandle == HiiHandle && control->Record.ControlType == ControlType &&
        control->Record.QuestionId == QuestionId)
      return control;
  }
  return nullptr;
}

BOOLEAN IsPasswordControlSet(UI_CONTROL *Control) {
  if (Control == nullptr || IsStorelessQuestion(&Control->Record)) return FALSE;
  UINT64 max = GetQuestionMaximum(ControlOpcode(Control));
  if (max == 0) return FALSE;
  // Starting from zero makes a read that delivers nothing count as no password.
  CHAR16 first = 0;
  // Only the first character tells: the stored value is maximum x 2 bytes.
  ReadVariableBytes(Control->Record.VariableIndex, ControlStorageOffset(Control), sizeof first, &first, FALSE);
  return first != 0;
}

// ---- The class ------------------------------------------------------------------------------

static EFI_STATUS AppCreate(UI_OBJECT **Object) {
  EFI_STATUS status = CreateQuestionControl(Object, sizeof(UI_APPLICATION), &gUiObjectClass, &gUiApplicationClass);
  // The first pass has to draw the page before any action has been taken.
  if (!EFI_ERROR(status)) ((UI_APPLICATION *)*Object)->Redraw = 1;
  return status;
}

static EFI_STATUS AppDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  UI_APPLICATION *app = (UI_APPLICATION *)Object;
  if (app->Reader != nullptr) {
    // The global may point to this application's reader, so it is dropped before the reader is
    // destroyed; a reader set by someone else is left in place.
    if (gActionReader == app->Reader) gActionReader = nullptr;
    DestroyActionReader(&app->Reader);
  }
  // The tests for null arrays let this run on an application whose initialisation failed early.
  // Slots without a page are passed on as null.
  for (UINT32 i = 0; app->Pages != nullptr && i < app->PageCount; ++i) UiDestroy(app->Pages[i], 1);
  for (UINT32 i = 0; app->KeyBindings != nullptr && i < app->KeyBindingCount; ++i) UiDestroy(app->KeyBindings[i], 1);
  for (UINT32 i = 0; app->ClickAreas != nullptr && i < app->ClickAreaCount; ++i) UiDestroy(app->ClickAreas[i], 1);
  FreePoolAndClear((VOID **)&app->Pages);
  FreePoolAndClear((VOID **)&app->KeyBindings);
  FreePoolAndClear((VOID **)&app->ClickAreas);
  app->PageCount = app->KeyBindingCount = app->ClickAreaCount = 0;
  ClearPageHistory();
  if (gTextApplication == app) gTextApplication = nullptr;
  return gUiObjectClass.Destroy(Object, Free);
}

// Adds one slot to the page array and tries to fill it. The array is reallocated for each page,
// with the old one freed after its pointers are copied.
static EFI_STATUS AppAddPage(UI_OBJECT *Object, VOID *Record) {
  UI_APPLICATION *app = (UI_APPLICATION *)Object;
  PAGE_INFO *info = (PAGE_INFO *)Record;
  UI_PAGE **pages = (UI_PAGE **)AllocateZeroPool(((UINTN)app->PageCount + 1) * sizeof(UI_PAGE *));
  if (pages == nullptr) return EFI_OUT_OF_RESOURCES;
  if (app->PageCount != 0) memcpy(pages, app->Pages, app->PageCount * sizeof(UI_PAGE *));
  FreePool(app->Pages);
  app->Pages = pages;
  // The slot is counted before the page is made, so later pages keep the index they have in the
  // setup data even if this one stays empty.
  UINT32 slot = app->PageCount++;
  // A page whose form set is not installed keeps its slot empty.
  if (info == nullptr || info->HiiHandle == 0) return EFI_SUCCESS;
  UI_OBJECT *page = nullptr;
  EFI_STATUS status = gUiPageClass.Create(&page);
  if (!EFI_ERROR(status)) status = page->Class->Initialize(page, info);
  if (EFI_ERROR(status)) {
    UiDestroy(page, 1);
    return status;
  }
  // The pointer is stored once the page is complete; after a failure the slot stays null and the
  // half-made page has been destroyed.
  pages[slot] = (UI_PAGE *)page;
  return EFI_SUCCESS;
}

// Creates Count objects of a class, each initialised from its row, with the row's handler.
static EFI_STATUS AddBindings(UI_APPLICATION *App, UI_CLASS *Class, const VOID *Rows, UINTN RowSize, UINT32 Count,
                              UI_OBJECT ***Objects, UINT32 *Made) {
  *Objects = (UI_OBJECT **)AllocateZeroPool(Count * sizeof(UI_OBJECT *));
  if (*Objects == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINT32 i = 0; i < Count; ++i) {
    UI_OBJECT *object = nullptr;
    EFI_STATUS status = Class->Create(&object);
    if (EFI_ERROR(status)) return status;
    (*Objects)[i] = object;
    *Made = i + 1;
    // The object is already in the array and counted, so if this fails AppDestroy still finds and
    // frees it.
    status = object->Class->Initialize(object, (VOID *)((const UINT8 *)Rows + i * RowSize));
    if (EFI_ERROR(status)) return status;
    // Initialize has set the callback; this call keeps it and adds the application as container,
    // which RunAreaHandler casts back to UI_APPLICATION.
    object->Class->SetCallback(object, App, object->Callback, nullptr);
  }
  return EFI_SUCCESS;
}

// Data is the page list, whose entry count decides how many pages are made. An empty or absent
// list ends in an error, and what was made until then is left for AppDestroy.
static EFI_STATUS AppInitialize(UI_OBJECT *Object, VOID *Data) {
  UI_APPLICATION *app = (UI_APPLICATION *)Object;
  if (gTextApplication == nullptr) gTextApplication = app;
  EFI_STATUS status = CreateActionReader(&app->Reader);
  if (EFI_ERROR(status)) return status;
  // The popups of the browser read the application's reader.
  if (gActionReader == nullptr) gActionReader = app->Reader;
  UINT32 count = Data != nullptr ? SetupListCount((const UINT8 *)Data, gPageListSize) : 0;
  if (count == 0) return EFI_OUT_OF_RESOURCES;
  for (UINT32 p = 0; p < count; ++p) {
    // The current page follows the page being built and ends at the last one, so the starting page
    // must be chosen after initialisation.
    app->CurrentPage = p;
    AppAddPage(Object, GetPageInfo(p));
  }
  status = AddBindings(app, &gKeyBindingClass, gKeyBindingTable, sizeof(KEY_BINDING_ENTRY), KEY_BINDING_COUNT,
                       (UI_OBJECT ***)&app->KeyBindings, &app->KeyBindingCount);
  if (EFI_ERROR(status)) return status;
  return AddBindings(app, &gClickAreaClass, gClickAreaTable, sizeof(CLICK_AREA_ENTRY), CLICK_AREA_COUNT,
                     (UI_OBJECT ***)&app->ClickAreas, &app->ClickAreaCount);
}

// Offers the action to the bindings and then to the click areas until one returns something other
// than EFI_UNSUPPORTED. Unlike DispatchKeyBindings, this stops at the first match.
static EFI_STATUS AppHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  UI_APPLICATION *app = (UI_APPLICATION *)Object;
  EFI_STATUS status = EFI_UNSUPPORTED;
  for (UINT32 i = 0; i < app->KeyBindingCount && status == EFI_UNSUPPORTED; ++i)
    status = app->KeyBindings[i]->Object.Class->HandleInput(&app->KeyBindings[i]->Object, Reader);
  // Each screen size has its own three areas; other sizes have none.
  UINT32 first = 0, last = 0;
  if (gScreenColumns == 100 && gScreenRows == 31 && app->ClickAreaCount > 1) {
    last = 3;
  } else if (gScreenColumns == 80 && gScreenRows == 24 && app->ClickAreaCount > 5) {
    first = 3;
    last = 6;
  }
  for (UINT32 i = first; i < last && status == EFI_UNSUPPORTED; ++i)
    status = app->ClickAreas[i]->Object.Class->HandleInput(&app->ClickAreas[i]->Object, Reader);
  // An empty key and the lock keys count as handled when nothing claimed them, so they do not come
  // back to the caller as unsupported input.
  if (status == EFI_UNSUPPORTED && Reader->Kind == ACTION_KEY) {
    const KEY_INPUT_RECORD &key = Reader->Data.Key;
    if ((key.ScanCode == 0 && key.UnicodeChar == 0) || key.EfiKey == EFI_KEY_CAPS_LOCK ||
        key.EfiKey == EFI_KEY_NUM_LOCK || key.EfiKey == EFI_KEY_SCROLL_LOCK)
      return EFI_SUCCESS;
  }
  return status;
}

// Draw is a no-op because RunTextApplicationOnce draws the current page directly.
UI_CLASS gUiApplicationClass = {
    .Create = AppCreate,
    .Destroy = AppDestroy,
    .Initialize = AppInitialize,
    .Draw = MethodNoOp,
    .HandleInput = AppHandleInput,
    .SetCallback = ForwardObjectSetCallback,
    .AddChild = AppAddPage,
    .SetPosition = MethodUnsupported,
    .SetSize = MethodUnsupported,
    .SetColors = MethodUnsupported,
    .GetHeight = MethodUnsupported,
    .Specific11 = MethodUnsupported,
    .Specific12 = MethodUnsupported,
};

VOID DestroyTextApplication(UI_APPLICATION *Application) { UiDestroy(Application, 1); }

VOID ClearTextApplicationFlag(UI_APPLICATION *Application) {
  if (Application != nullptr) Application->Exit = 0;
}

// Returns EFI_NOT_READY when there is no reader or no action; otherwise the result tells whether
// the page or the application took the action.
EFI_STATUS RunTextApplicationOnce(UI_APPLICATION *Application) {
  if (Application == nullptr || Application->Reader == nullptr) return EFI_NOT_READY;
  // Fetched once for the whole pass: if the input switches pages, the new page is drawn by the
  // next pass.
  UI_PAGE *page = CurrentTextPage();
  // The page is drawn again only after something took an action (the flush then writes only
  // the cells that changed).
  if (page != nullptr && Application->Redraw) {
    page->Object.Class->Draw(&page->Object);
    Application->Redraw = 0;
  }
  FlushScreen();
  ACTION_READER *reader = Application->Reader;
  if (reader->Class->GetAction(reader) != EFI_SUCCESS) return EFI_NOT_READY;
  EFI_STATUS status = page != nullptr ? page->Object.Class->HandleInput(&page->Object, reader) : EFI_UNSUPPORTED;
  // Any error from the page passes the action on, unless the reader no longer holds one.
  if (EFI_ERROR(status) && reader->Kind != ACTION_NONE) status = AppHandleInput(&Application->Object, reader);
  if (!EFI_ERROR(status)) Application->Redraw = 1;
  reader->Class->ClearAction(reader);
  FlushScreen();
  return status;
}
