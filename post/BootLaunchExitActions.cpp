// The exit-action table of the special controls: the built-in actions that the engine's exit
// page reaches, each handled by the front end's confirmation dialogs.
#include "frontend/FrontEndServices.h"
#include "post/PostFlowRun.h"

static VOID FlashUtilityAction() { OnFlashUtilityAction(); }

CONST EXIT_ACTION_ENTRY gExitActionTable[] = {
    {0x27, FlashUtilityAction},
    {1, ConfirmSaveAndExit},
    {2, ConfirmExitWithoutSaving},
    {9, ShowChangeReviewPage},
    {0x0A, ConfirmResetWithoutSaving},
    {3, ConfirmSaveValues},
    {4, ConfirmLoadPreviousValues},
    {5, ConfirmLoadOptimizedDefaults},
    {6, ConfirmSaveUserDefaults},
    {7, ConfirmRestoreUserDefaults},
    {EXIT_ACTION_END, nullptr},
};

BOOLEAN RunExitAction(UINT8 Code) {
  // At most 255 rows before the end row.
  for (UINTN i = 0; i < 255 && gExitActionTable[i].Code != EXIT_ACTION_END; ++i) {
    if (gExitActionTable[i].Code != Code) continue;
    if (gExitActionTable[i].Handler != nullptr) gExitActionTable[i].Handler();
    return TRUE;
  }
  return FALSE;
}
