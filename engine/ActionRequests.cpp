// The action requests that a driver's Config Access Callback hands back (UEFI
// EFI_BROWSER_ACTION_REQUEST), carried out through the front end's dialogs and the page-wise
// submit and discard.
#include "engine/ControlCallbacks.h"
#include "engine/FormBrowser.h"
#include "engine/PageData.h"
#include "frontend/FrontEndServices.h"

EFI_STATUS ProcessActionRequest(EFI_BROWSER_ACTION_REQUEST Request) {
  gLastActionRequest = Request;
  switch (Request) {
    case EFI_BROWSER_ACTION_REQUEST_RESET:
      // The user decides: leaving without saving is what a reset would do to the edits.
      ConfirmResetWithoutSaving();
      break;
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
      ConfirmSaveAndExit();
      break;
    case EFI_BROWSER_ACTION_REQUEST_EXIT:
      ConfirmExitWithoutSaving();
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
      SubmitFormValues(gCurrentPageIndex);
      OnSubmitExitAction(nullptr);
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
      gActionRequestDiscarded = 1;
      DiscardFormValues(gCurrentPageIndex);
      OnSubmitExitAction(nullptr);
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
      SubmitFormValues(gCurrentPageIndex);
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
      gActionRequestDiscarded = 1;
      DiscardFormValues(gCurrentPageIndex);
      break;
    default:
      break;
  }
  ClearVisitedPages();
  return 0;
}
