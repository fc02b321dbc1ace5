// BOARD_SERVICES_PROTOCOL: the engine's variables, message boxes, a text-input popup, the
// overclock-profile page and the optimized defaults for the board's other drivers.
#include "post/BoardServices.h"

#include "SetupStringTokens.h"
#include "engine/Defaults.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/LoadDefaultsFlow.h"
#include "engine/NamedEvents.h"
#include "engine/VariableCache.h"
#include "engine/VariableLookup.h"
#include "frontend/FrontEndServices.h"
#include "platform/Protocol/PostServices.h"
#include "post/BoardHooks.h"

// Member 6 does nothing.
static EFI_STATUS EFIAPI BoardServicesNothing() { return EFI_SUCCESS; }

// Callers reach these functions by position, so the order must match the protocol's declaration.
// The do-nothing member holds its place so that the three behind it do not move.
BOARD_SERVICES_PROTOCOL gBoardServices = {
    GetVariableTables,       BoardSetNvramVariableByIndex, BoardGetNvramVariableByIndex, ShowTokenMessageBox,
    LookupSetupVariableData, GetControlActivityFlags,      BoardServicesNothing,         ShowTextInputPopup,
    LaunchOcProfilePage,     LoadOptimizedDefaultsNow,
};

// Located once, at the first message box.
static POST_SERVICES_PROTOCOL *gBoardPostServices;

// After this the next message box looks the protocol up again instead of using the kept pointer.
VOID ResetBoardServicesState() { gBoardPostServices = nullptr; }

// Hands out the engine's own pointers, not copies, so what a caller writes through them changes
// the engine's data. The cache pointer may be null.
EFI_STATUS EFIAPI GetVariableTables(BOARD_VARIABLE_TABLES *Tables) {
  if (Tables == nullptr) return EFI_INVALID_PARAMETER;
  Tables->VariableCache = gVariableCache;
  Tables->VariableList = gVariableList;
  return EFI_SUCCESS;
}

// Outside callers name variables by index: anything past the variable list is refused here.
EFI_STATUS EFIAPI BoardSetNvramVariableByIndex(UINT32 Index, VOID *Buffer, UINTN Size) {
  // With five variables, indexes 0 to 4 pass and 5 is refused.
  if (Index >= GetVariableCount()) return EFI_INVALID_PARAMETER;
  return SetNvramVariableByIndex(Index, Buffer, Size);
}

VOID *EFIAPI BoardGetNvramVariableByIndex(UINT32 Index, UINTN *Size) {
  // Cleared first, so that a refused index gives size 0 along with the null pointer.
  if (Size != nullptr) *Size = 0;
  if (Index >= GetVariableCount()) return nullptr;
  return GetNvramVariableByIndex(Index, Size);
}

// Turns the caller's string tokens into text from the caller's own package and shows the box.
// Every failure gives the same answer, BOARD_MESSAGE_BOX_FAILED, so a caller cannot tell a missing
// protocol from a missing string.
UINT8 EFIAPI ShowTokenMessageBox(CONST BOARD_MESSAGE_REQUEST *Request, UINT8 BoxType) {
  if (Request == nullptr) return BOARD_MESSAGE_BOX_FAILED;
  // A failed lookup is not remembered: the pointer goes back to null and the next call tries
  // again.
  if (gBoardPostServices == nullptr &&
      EFI_ERROR(gBS->LocateProtocol(&gPostServicesProtocolGuid, nullptr, (VOID **)&gBoardPostServices)))
    gBoardPostServices = nullptr;
  if (gBoardPostServices == nullptr) return BOARD_MESSAGE_BOX_FAILED;
  EFI_HII_HANDLE package = (EFI_HII_HANDLE)(UINTN)Request->HiiHandle;
  CHAR16 *title = GetHiiString(package, Request->TitleToken, nullptr);
  CHAR16 *message = GetHiiString(package, Request->MessageToken, nullptr);
  UINT8 chosen = BOARD_MESSAGE_BOX_FAILED;
  // Starting from an error makes a missing title or message end as a failure, while the text that
  // was found is still freed below.
  EFI_STATUS status = EFI_NOT_FOUND;
  if (title != nullptr && message != nullptr) status = gBoardPostServices->ShowMessageBox(title, message, BoxType, &chosen);
  FreePool(title);
  FreePool(message);
  return EFI_ERROR(status) ? BOARD_MESSAGE_BOX_FAILED : chosen;
}

EFI_STATUS EFIAPI LookupSetupVariableData(CONST CHAR16 *Name, CONST EFI_GUID *Guid, VOID **Data, UINTN *Size) {
  if (Data == nullptr || Size == nullptr) return EFI_INVALID_PARAMETER;
  UINT32 index = 0;
  // The index is checked against the cache as well, since it was found in the variable list. Data
  // then points into the cache, so the caller must not free it.
  if (!FindVariableIndex(Name, Guid, &index) || gVariableCache == nullptr || index >= gVariableCacheCount)
    return EFI_NOT_FOUND;
  *Data = gVariableCache[index].Buffer;
  *Size = (UINTN)gVariableCache[index].Size;
  return EFI_SUCCESS;
}

UINT64 EFIAPI GetControlActivityFlags() { return gControlActivityFlags; }

VOID *EFIAPI ShowTextInputPopup(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleToken, EFI_STRING_ID PromptToken,
                                CHAR16 *Buffer, UINTN MaxLength) {
  return ShowNoticePopup(HiiHandle, TitleToken, PromptToken, Buffer, MaxLength);
}

// Runs the profile page modally on top of the current page and returns once the user has left it.
// Without a USB volume it shows a notice and gives EFI_LOAD_ERROR, whatever the answer to the
// notice.
EFI_STATUS EFIAPI LaunchOcProfilePage(VOID *ProfileRoutine) {
  if (EFI_ERROR(ListUsbVolumes()) || gUsbVolumeCount == 0) {
    FreeUsbVolumeList();
    CHAR16 *title = GetHiiString(ENGINE_STRINGS_HANDLE, STR_OC_PROFILE_NO_USB_TITLE, nullptr);
    CHAR16 *message = GetHiiString(ENGINE_STRINGS_HANDLE, STR_OC_PROFILE_NO_USB_MESSAGE, nullptr);
    UINT8 answer = 0;
    MessageBoxTexts(title, message, 1, &answer);
    FreePool(title);
    FreePool(message);
    return EFI_LOAD_ERROR;
  }
  // A page tree left from an earlier launch is taken down before a new one is opened. Its widgets
  // go first, while the tree that leads to them still exists.
  if (gProfilePageTree != nullptr) {
    DestroyPageWidgets(gProfilePageTree);
    FreePageTree(gProfilePageTree);
    gProfilePageTree = nullptr;
  }
  OpenProfileDialog();
  // The page and its focus are noted before ShowPage switches away, so that both can be shown
  // again after the loop.
  PAGE_NODE *shownTree = gCurrentPageTree;
  ITEM_DESCRIPTOR *shownFocus = gCurrentPageFocus;
  // Stored before the modal loop starts, so the page finds this launch's routine and not an
  // earlier one.
  gProfileRoutine = ProfileRoutine;
  ShowPage(gProfilePageTree, nullptr);
  RunFrontEndModalLoop();
  ShowPage(shownTree, shownFocus);
  return EFI_SUCCESS;
}

VOID EFIAPI LoadOptimizedDefaultsNow() {
  // Before the optimized defaults exist the call does nothing, and with no return value the caller
  // is not told.
  if (gOptimizedDefaults != nullptr) LoadDefaults(gOptimizedDefaults, nullptr);
}

VOID InstallBoardServicesProtocol() {
  // A second front-end build finds the first instance in place; the event is signalled again.
  EFI_HANDLE handle = gImageHandle;
  // The local copy of the handle keeps gImageHandle from being changed by the call.
  gBS->InstallProtocolInterface(&handle, &gBoardServicesProtocolGuid, EFI_NATIVE_INTERFACE, &gBoardServices);
  // Signalled after the install, so that drivers waiting for the event can locate the protocol at
  // once.
  SignalNamedEvent(&gBoardServicesReadyEventGuid);
}
