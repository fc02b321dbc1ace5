// SendForm and BrowserCallback. Form-set export, the variable cache and the callbacks' results
// are filled in by the Form Browser work; for now SendForm goes straight to the setup entry,
// which answers what the graphical setup answers.
#include "engine/FormBrowser.h"

#include "engine/ConfigRoutingAccess.h"
#include "engine/ControlCallbacks.h"
#include "engine/Globals.h"
#include "frontend/FrontEndServices.h"
#include "post/PostServices.h"
#include "textui/TextApplication.h"

UINT8 gInSetup;

EFI_FORM_BROWSER2_PROTOCOL gFormBrowser2 = {SendForm, BrowserCallback};

EFI_STATUS RunSetupFrontEnd() {
  gInSetup = 1;
  EFI_STATUS status = RunGraphicalSetup(gImageHandle, gST);
  gInSetup = 0;
  return status;
}

EFI_STATUS EFIAPI SendForm(CONST EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (gTextApplication != nullptr || gInSetup) {
    UINT8 button = 0;
    ShowMessageBox((CHAR16 *)u"SendForm Unsupported",
                   (CHAR16 *)u"SendForm Not suppored Nestedly or from Valid Setup Context!", 1, &button);
    return EFI_UNSUPPORTED;
  }
  if (Handles == nullptr || HandleCount == 0) return EFI_INVALID_PARAMETER;
  return RunSetupFrontEnd();
}

EFI_STATUS EFIAPI BrowserCallback(CONST EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, CONST EFI_GUID *VariableGuid,
                                  CONST CHAR16 *VariableName) {
  if (!gInDriverCall && !gInCallback) return EFI_UNSUPPORTED;
  if (ResultsDataSize == nullptr || (*ResultsDataSize != 0 && ResultsData == nullptr)) return EFI_INVALID_PARAMETER;
  // Variable lookup and the Config Routing answer come with the Form Browser work.
  return EFI_NOT_FOUND;
}
