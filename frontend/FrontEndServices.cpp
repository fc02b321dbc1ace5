// The least bodies of the front-end services while no graphical setup exists: nothing is shown,
// lookups find nothing, and a session cannot start. Filled in by the graphical front end work.
#include "frontend/FrontEndServices.h"

#include "engine/FormBrowser.h"
#include "engine/Globals.h"
#include "gui/GuiPlatform.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/PointerDevice.h"

UINT32 gCurrentPageIndex;
PAGE_NODE *gCurrentPageTree;
ITEM_DESCRIPTOR *gCurrentPageFocus;
UINT16 gDefaultParentPage;
UINT8 gModalStop;
UINT8 gPageChangePending;
PAGE_NODE *gRootPageTree;
ITEM_DESCRIPTOR *gPendingFocusItem;
PAGE_NODE *gProfilePageTree;
VOID *gProfileRoutine;
UINT64 gRemovedMenuTabCount;
PAGE_NODE **gRemovedMenuTabs;
REOPEN_REQUEST gReopenRequest;
float gScreenScaleX = 1.0f;
float gScreenScaleY = 1.0f;
UINT64 gUsbVolumeCount;

// Without Graphics Output or the pointer device there is no session. With both, the session's
// start prepares the setup entry (the password check before setup), and then there is no page
// to show yet.
EFI_STATUS RunGraphicalSetup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  GuiSetPlatform(SystemTable);
  gGuiImageHandle = ImageHandle;
  VOID *graphics = nullptr, *pointer = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, &graphics)) ||
      EFI_ERROR(gBS->LocateProtocol(&gPointerDeviceProtocolGuid, nullptr, &pointer)))
    return EFI_NOT_FOUND;
  PrepareSetupEntry();
  return EFI_NOT_FOUND;
}
VOID SetSetupScreenMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *GraphicsOutput) {}

// The page nodes come with the front end's page work; weak, so that it replaces them by name.
__attribute__((weak)) VOID BuildFormPage(UINT32 FirstPage, UINT32 EndPage) {}
__attribute__((weak)) PAGE_NODE *OpenFormByIndex(UINT32 PageIndex) { return nullptr; }
__attribute__((weak)) CView *BuildPageWidgets(PAGE_NODE *Root, ITEM_DESCRIPTOR *Focus) { return nullptr; }
VOID ShowChangeReviewPage() {}
__attribute__((weak)) PAGE_NODE *FindMenuTabByForm(UINT32 PageIndex) { return nullptr; }
__attribute__((weak)) VOID RebindPageNodes(VOID *PageList) {}
VOID DestroyPageWidgets(PAGE_NODE *Tree) {}
VOID FreePageTree(PAGE_NODE *Tree) {}

VOID ConfirmSaveAndExit() {}
VOID ConfirmExitWithoutSaving() {}
VOID ConfirmSaveValues() {}
VOID ConfirmLoadPreviousValues() {}
VOID ConfirmLoadOptimizedDefaults() {}
VOID ConfirmSaveUserDefaults() {}
VOID ConfirmRestoreUserDefaults() {}
VOID ConfirmResetWithoutSaving() {}
// No page is shown.
EFI_STATUS OnSubmitExitAction(VOID *Unused) { return EFI_UNSUPPORTED; }
EFI_STATUS OnFlashUtilityAction() { return EFI_UNSUPPORTED; }

VOID OnFavouritesHotKey() {}
VOID OnModeSwitchHotKey(VOID *, VOID *, VOID *) {}
VOID OnBootMenuHotKey() {}
VOID OnScreenCaptureHotKey() {}
VOID OnFanTuningHotKey() {}
VOID OnSaveAndExitHotKey(VOID *, VOID *, VOID *) {}
VOID OnPreviousValuesHotKey() {}
VOID OnDefaultsHotKey() {}
VOID OnHelpHotKey(VOID *, VOID *, VOID *) {}
VOID OnEscapeHotKey() {}

VOID MessageBoxTexts(CONST CHAR16 *Title, CONST CHAR16 *Message, UINT32 DialogType, UINT8 *Answer) {}
VOID *ShowNoticePopup(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, EFI_STRING_ID MessageToken, CHAR16 *Text,
                      UINTN MaxLength) {
  return nullptr;
}
EFI_STATUS ListUsbVolumes() {
  gUsbVolumeCount = 0;
  return EFI_UNSUPPORTED;
}
EFI_STATUS FreeUsbVolumeList() {
  gUsbVolumeCount = 0;
  return EFI_SUCCESS;
}
VOID OpenProfileDialog() {}
VOID RunFrontEndModalLoop() {}
