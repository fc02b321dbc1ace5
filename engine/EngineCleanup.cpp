// The engine's teardown: after a failed driver entry, at the POST flow's boot phase and at the
// end of graphical setup.
#include "engine/ControlCallbacks.h"
#include "engine/Defaults.h"
#include "engine/DriverHealth.h"
#include "engine/ExpressionStack.h"
#include "engine/FormSetChanges.h"
#include "engine/Globals.h"
#include "engine/ModuleEntry.h"
#include "engine/VariableCache.h"
#include "post/PostFlow.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"

EFI_STATUS CleanupSetupEngine(EFI_STATUS Status) {
  if (gTextApplication != nullptr) {
    // A nested POST flow still runs on the object: keep it.
    if (gPostFlowDepth <= 2) {
      DestroyTextApplication(gTextApplication);
      gTextApplication = nullptr;
    } else {
      ClearTextApplicationFlag(gTextApplication);
    }
  }

  // Close the events before their buffers go, so no refresh notification sees a freed buffer.
  CloseRefreshEvents();
  InvokeAllControlCallbacks(CALLBACK_FORM_CLOSE);
  FreeVariableCache();
  // The defaults caches are rebuilt at every setup entry; nothing reads them after the teardown.
  FreeDefaultsCaches();
  FreeParsedForms();
  FreeKeptControlValues();
  FreeDriverHealthList();
  FreeExpressionStacks();
  ExprResetCollation();
  FreePoolAndClear((VOID **)&gGlyphWidthCache);

  if (gST != nullptr && gST->ConOut != nullptr) {
    gST->ConOut->Reset(gST->ConOut, FALSE);
    gST->ConOut->ClearScreen(gST->ConOut);
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  }
  return Status;
}
