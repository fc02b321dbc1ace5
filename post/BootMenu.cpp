// The boot-now list and the boot of the entry chosen from it.
#include "post/BootMenu.h"

#include "engine/Defaults.h"
#include "engine/FormBrowser.h"
#include "engine/Globals.h"
#include "engine/VariableCache.h"
#include "post/BoardHooks.h"
#include "post/BootOptions.h"
#include "post/PostFlow.h"
#include "post/PostFlowRun.h"
#include "textui/ScreenBuffer.h"

// Builds the rows of a boot menu from the boot list and later boots the choice made there. Rows
// borrow their names from the boot option tables, so they must not be used once those tables are
// freed. The boot step takes a boot list index and walks the boot list itself, so it does not need
// the rows.
BOOT_NOW_ENTRY *gBootNowList;
UINT16 gBootNowCount;
UINT32 gBootMenuSelection = BOOT_MENU_NO_SELECTION;

VOID FreeBootNowList() {
  FreePoolAndClear((VOID **)&gBootNowList);
  gBootNowCount = 0;
}

EFI_STATUS BuildBootNowList() {
  PrepareSetupEntry();
  UINT16 count = GetBootListCount();
  gRT->SetVariable((CHAR16 *)u"BootNowCount", &gBootNowCountVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof count,
                   &count);
  // A failure here returns before the old list is freed, so earlier rows and their count stay.
  EFI_STATUS status = BuildVariableCache(nullptr, gOptimizedDefaults);
  if (EFI_ERROR(status)) return status;
  gScreenRows = 31;
  gScreenColumns = 100;

  // The list is as long as the boot list itself: a count read back from the variable could
  // name entries that do not exist.
  FreeBootNowList();
  count = GetBootListCount();
  if (count == 0) return EFI_SUCCESS;
  gBootNowList = (BOOT_NOW_ENTRY *)AllocateZeroPool(count * sizeof(BOOT_NOW_ENTRY));
  if (gBootNowList == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINT16 i = 0; i < count; ++i) {
    CONST CHAR16 *name = GetBootListItemName(i, FALSE);
    if (name == nullptr) continue;   // nothing to show for it
    gBootNowList[gBootNowCount].Name = name;
    // Skipped names make row and index differ: with entry 1 nameless, entries 0 and 2 become rows
    // 0 and 1.
    gBootNowList[gBootNowCount].Index = i;
    ++gBootNowCount;
  }
  return EFI_SUCCESS;
}

VOID BootSelectedThenRest() {
  if (gSetupRequested == 1) return;
  const UINT32 selection = gBootMenuSelection;
  // The chosen entry is tried even when it is disabled; only the others are filtered.
  if (selection != BOOT_MENU_NO_SELECTION) BootFromBootList(selection);
  const UINT16 count = GetBootListCount();
  for (UINT32 i = 0; i < count; ++i) {
    if (i == selection || IsBootListItemDisabled(i, FALSE, FALSE)) continue;
    BootFromBootList(i);
  }
}

VOID ShortenBootNowName(CONST CHAR16 *Name, CHAR16 *Out) {
  UINTN length = 0;
  while (Name != nullptr && Name[length] != 0) ++length;
  // 28 characters stay whole; 29 become 25 plus three dots, again 28. A null name gives an empty
  // string.
  const UINTN kept = length > BBS_MENU_NAME_CHARS ? BBS_MENU_NAME_KEPT : length;
  for (UINTN i = 0; i < kept; ++i) Out[i] = Name[i];
  UINTN at = kept;
  if (kept < length)
    for (UINTN dot = 0; dot < 3; ++dot) Out[at++] = u'.';
  Out[at] = 0;
}
