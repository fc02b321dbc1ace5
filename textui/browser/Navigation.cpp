// What pointer clicks on the page do (the main area and the key legend's lines) and leaving a
// page for the one before it.
#include "engine/Conditions.h"
#include "engine/Defaults.h"
#include "engine/DiscardFlows.h"
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "engine/SaveFlows.h"
#include "post/KeyActions.h"
#include "textui/PopupWindow.h"
#include "textui/TextApplication.h"
#include "textui/browser/TextPage.h"
#include "textui/controls/QuestionControl.h"

// Carries out clicks that a click area has accepted, and leaves a page for the one before it. A
// click on the key legend is turned into a line number relative to the area's top, and the line
// selects the action. Leaving setup is signalled through the application's Exit field, while a
// page change sets CurrentPage and asks for a redraw, so the effect shows in a later pass of the
// browser.
#define STR_TOKEN_GENERAL_HELP_TITLE 26
#define STR_TOKEN_GENERAL_HELP 27
// One "Ok" button, the text left-justified.
#define GENERAL_HELP_BOX_STYLE 0x11

// Lines of the key legend, counted from its top.
#define LEGEND_LINE_HELP 4
#define LEGEND_LINE_PREVIOUS_VALUES 5
#define LEGEND_LINE_DEFAULTS 6
#define LEGEND_LINE_SAVE_AND_EXIT 7
#define LEGEND_LINE_EXIT 8

VOID OnMainAreaClick(UI_APPLICATION *Application, CLICK_AREA *Area) {
  ACTION_READER *reader = Application->Reader;
  // An escape click leaves setup only when the user confirms it (ExitWithoutSaving asks).
  if (reader != nullptr && reader->Kind == ACTION_MOUSE && reader->Data.Mouse.Kind == POINTER_EVENT_KIND_ESCAPE)
    Application->Exit = ExitWithoutSaving() ? 1 : 0;
}

VOID OnKeyLegendClick(UI_APPLICATION *Application, CLICK_AREA *Area) {
  ACTION_READER *reader = Application->Reader;
  if (reader == nullptr || reader->Kind != ACTION_MOUSE) return;
  UINT32 action = MouseActionOf(reader);
  if (action != KEY_ACTION_POINTER_20 && action != KEY_ACTION_SELECT) return;
  UINT32 line = reader->Data.Mouse.Row - Area->Top;
  // On page 0 the help, previous values and defaults lines do nothing; saving and leaving still
  // work there.
  BOOLEAN rootPage = Application->CurrentPage == 0;
  switch (line) {
    case LEGEND_LINE_HELP:
      if (!rootPage) {
        CMessageRecord record = {0, STR_TOKEN_GENERAL_HELP_TITLE, 0, ~0ull, STR_TOKEN_GENERAL_HELP, {0}};
        RunMessageBox(&record, GENERAL_HELP_BOX_STYLE);
      }
      break;
    case LEGEND_LINE_PREVIOUS_VALUES:
      if (!rootPage) LoadPreviousValues(1, nullptr);
      break;
    case LEGEND_LINE_DEFAULTS:
      if (!rootPage) LoadOptimizedDefaultsHook(gOptimizedDefaults, gLoadOptimizedDefaultsConfirmation);
      break;
    case LEGEND_LINE_SAVE_AND_EXIT:
      if (SaveChanges(gSaveAndExitConfirmation)) {
        gChangesSaved = 1;
        Application->Exit = 1;
      } else {
        Application->Exit = 0;
      }
      break;
    case LEGEND_LINE_EXIT:
      GoBackOrExit(Application);
      break;
    default:
      break;
  }
}

// A page whose parent is page 0 leads out of setup after a confirmation. Other pages go to the
// page they were entered from, or to their parent if the history does not know it.
VOID GoBackOrExit(UI_APPLICATION *Application) {
  UI_PAGE *page = CurrentTextPage();
  if (page == nullptr) return;
  UINT32 index = page->Head.PageIndex, parent = page->Head.ParentPageIndex;
  if (parent == 0) {
    Application->Exit = ExitWithoutSaving() ? 1 : 0;
    return;
  }
  // A page that is its own parent has nowhere to go, and an inconsistent page may not be left.
  if (parent == index || CheckPageInconsistency(index)) return;
  UI_FRAME *main = PageFrame(page, FRAME_KIND_MAIN);
  if (main != nullptr) FrameFocusFirst(main);
  UINT32 previous = parent, position = 0;
  if (EFI_ERROR(GetPageHistory(index, &previous, &position))) previous = parent;
  Application->CurrentPage = previous;
  Application->Redraw = 1;
  Application->RedrawLevel = 2;
  // The previous page is normally in the history already, so recording it cuts off the page just
  // left. This must follow the lookup above, which needs that entry.
  RecordPageVisit(index, previous);
}
