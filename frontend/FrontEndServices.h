// The graphical setup front end as the engine, the POST side and the toolkit call it: the setup
// session, page display and page requests, confirmation dialogs, hot-key handlers, dialogs and
// USB helpers, and the globals the front end shares with the engine.
#pragma once

#include "platform/Uefi.h"

struct EFI_GRAPHICS_OUTPUT_PROTOCOL;
class CView;
struct PAGE_NODE;        // a node of the front end's page tree
struct ITEM_DESCRIPTOR;  // an item of a page node

// 24-byte text record of a dialog.
#pragma pack(push, 1)
typedef struct {
  UINT16 Reserved0;
  UINT16 TitleToken;
  UINT8 Reserved1[4];
  UINT64 HiiHandle;        // all ones: the system's own package list
  UINT16 MessageToken;
  UINT8 Reserved2[6];
} CMessageRecord;
#pragma pack(pop)
static_assert(sizeof(CMessageRecord) == 24);

// ---- Setup session ----
// Runs one graphical setup session; EFI_NOT_FOUND at once without Graphics Output or the
// pointer-device protocol.
EFI_STATUS RunGraphicalSetup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Sets the first graphics mode whose horizontal resolution is 1024.
VOID SetSetupScreenMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *GraphicsOutput);
VOID InitFrontEndScreens();
// Fills the typeface registry (once a run); FreeFrontEndResources empties it.
VOID LoadFrontEndResources();
VOID FreeFrontEndResources();

// ---- Pages ----
// Builds the page nodes of pages [FirstPage, EndPage) of the setup data.
VOID BuildFormPage(UINT32 FirstPage, UINT32 EndPage);
// Shows a page, building it first; null when it cannot be built.
PAGE_NODE *OpenFormByIndex(UINT32 PageIndex);
// Shows the page tree, building its widgets, and focuses the item when one is given.
VOID ShowPage(PAGE_NODE *Root, ITEM_DESCRIPTOR *Focus);
// The part of ShowPage that belongs to the page nodes: frees the widgets of the page shown so
// far, builds those of the tree and focuses the item; the new page's top view (none when nothing
// could be built).
CView *BuildPageWidgets(PAGE_NODE *Root, ITEM_DESCRIPTOR *Focus);
VOID ShowChangeReviewPage();
PAGE_NODE *FindMenuTabByForm(UINT32 PageIndex);
VOID RebindPageNodes(VOID *PageList);
VOID DestroyPageWidgets(PAGE_NODE *Tree);
VOID FreePageTree(PAGE_NODE *Tree);

// ---- Confirmation dialogs (nothing is shown without a running graphical setup) ----
VOID ConfirmSaveAndExit();           // action 1
VOID ConfirmExitWithoutSaving();     // action 2
VOID ConfirmSaveValues();            // action 3
VOID ConfirmLoadPreviousValues();    // action 4
VOID ConfirmLoadOptimizedDefaults(); // action 5
VOID ConfirmSaveUserDefaults();      // action 6
VOID ConfirmRestoreUserDefaults();   // action 7
VOID ConfirmResetWithoutSaving();    // action 10
// Confirmation with action 16 for the current page (0), or EFI_UNSUPPORTED.
EFI_STATUS OnSubmitExitAction(VOID *Unused);
EFI_STATUS OnFlashUtilityAction();

// ---- Hot-key handlers, by row of the key-binding table ----
VOID OnFavouritesHotKey();                             // row 0, F3
VOID OnModeSwitchHotKey(VOID *, VOID *, VOID *);       // row 1, F7
VOID OnBootMenuHotKey();                               // row 2, F8
VOID OnScreenCaptureHotKey();                          // row 3, F12
VOID OnFanTuningHotKey();                              // row 4, F6
VOID OnSaveAndExitHotKey(VOID *, VOID *, VOID *);      // row 5, F10
VOID OnPreviousValuesHotKey();                         // row 6, F2
VOID OnDefaultsHotKey();                               // row 7, F5
VOID OnHelpHotKey(VOID *, VOID *, VOID *);             // row 8, F1
VOID OnEscapeHotKey();                                 // row 9, ESC

// ---- Dialogs and USB helpers ----
VOID MessageBoxTexts(CONST CHAR16 *Title, CONST CHAR16 *Message, UINT32 DialogType, UINT8 *Answer);
VOID *ShowNoticePopup(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, EFI_STRING_ID MessageToken, CHAR16 *Text,
                      UINTN MaxLength);
EFI_STATUS ListUsbVolumes();
EFI_STATUS FreeUsbVolumeList();
VOID OpenProfileDialog();
// The toolkit's modal loop (CApplication::RunModal) over the current page until a dialog ends it.
VOID RunFrontEndModalLoop();

// ---- Globals shared with the engine ----
extern UINT32 gCurrentPageIndex;
extern PAGE_NODE *gCurrentPageTree;
extern ITEM_DESCRIPTOR *gCurrentPageFocus;
extern UINT16 gDefaultParentPage;
extern UINT8 gModalStop;
extern UINT8 gPageChangePending;
extern PAGE_NODE *gRootPageTree;
extern ITEM_DESCRIPTOR *gPendingFocusItem;
extern PAGE_NODE *gProfilePageTree;
extern VOID *gProfileRoutine;
extern UINT64 gRemovedMenuTabCount;
extern PAGE_NODE **gRemovedMenuTabs;
typedef struct {
  UINT64 HiiHandle;
  UINT16 FormId;
  UINT8 Pending;
} REOPEN_REQUEST;
extern REOPEN_REQUEST gReopenRequest;
extern float gScreenScaleX;
extern float gScreenScaleY;
extern UINT64 gUsbVolumeCount;
// The graphical toolkit's control activity word (bit 0: a kind-10 command is being forwarded,
// bit 1: another kind); the toolkit's control layer keeps it, board services member 5 reads it.
extern UINT64 gControlActivityFlags;
