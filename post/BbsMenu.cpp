// The two boot menus of HOOK_SHOW_BOOT_MENU: the text "BBS MENU" with its window of eight rows,
// and the boot list shown in the post-services POST menu.
#include "engine/Globals.h"
#include "engine/Hooks.h"
#include "platform/Protocol/PostServices.h"
#include "platform/Protocol/SimpleText.h"
#include "post/BoardHooks.h"
#include "post/BootMenu.h"
#include "post/BootOptions.h"
#include "post/ConsoleStartup.h"
#include "post/PostFlow.h"
#include "post/PostFlowRun.h"
#include "textui/PopupStrings.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextApplication.h"
#include "textui/TextDraw.h"
#include "SetupStringTokens.h"

namespace {

// Lets the user pick a boot option and leaves the answer in globals for the boot flow to read.
// ShowBbsMenu draws its own window: it shortens the names from gBootNowList, draws the frame, then
// the entries, and hands over to a key loop that redraws after a move. ShowBootMenuAtPost instead
// fills an item array and lets the post-services protocol draw it and read the keys. Both report
// through gBootMenuSelection, where BOOT_MENU_NO_SELECTION means boot as configured; the second
// can also request Setup.
constexpr UINT64 kBoxColumn = 17, kBoxWidth = 35;
constexpr UINT64 kTitleColumn = 30, kTitleRow = 8, kTitleBoxRow = 7;
constexpr UINT64 kListBoxRow = 9, kFirstRow = 10, kNameColumn = 20, kArrowColumn = 50;
constexpr UINTN kNormal = 0x07, kHighlight = 0x0F;

// State of the scrolling window. Row never exceeds Highlight and stays below Shown, so Highlight -
// Row is the entry in the top row and cannot wrap below zero.
struct BBS_MENU {
  CHAR16 (*Names)[BBS_MENU_NAME_CHARS + 1];
  UINTN Count;
  UINTN Highlight;   // entry
  UINTN Row;         // of the highlight within the window
  UINTN Shown;       // rows of the window
};

// Redraws the whole window. With 12 entries and 8 rows, nine Down keys give Highlight 9 and Row 7,
// so top is 2 and entries 2 to 9 are shown.
VOID DrawEntries(const BBS_MENU *Menu) {
  const UINTN top = Menu->Highlight - Menu->Row;
  for (UINTN r = 0; r < Menu->Shown; ++r) {
    const UINTN entry = top + r;
    FillScreenArea(kBoxColumn + 1, kFirstRow + r, kBoxWidth - 2, 1, kNormal);
    DrawString(kNameColumn, kFirstRow + r, Menu->Names[entry], entry == Menu->Highlight ? kHighlight : kNormal);
  }
  // Arrows appear only when the list is longer than the window. They sit in the last column inside
  // the box and must follow the fill above, which blanks that column.
  if (Menu->Count > BBS_MENU_ROWS) {
    DrawString(kArrowColumn, kFirstRow, top > 0 ? u"\u25B2" : u" ", kNormal);
    if (gScreenRows > kFirstRow + Menu->Shown)
      DrawString(kArrowColumn, kFirstRow + Menu->Shown - 1, top + Menu->Shown < Menu->Count ? u"\u25BC" : u" ", kNormal);
  }
  MarkRowsChanged(kFirstRow, kFirstRow + Menu->Shown);
  FlushScreen();
}

// Draws the fixed parts once and does not flush; the flush in DrawEntries follows. The title box
// covers rows 7 to 9 and the list box starts at row 9, so the tee pieces must come after both
// boxes to replace the corners there.
VOID DrawFrame(const BBS_MENU *Menu) {
  DrawString(kTitleColumn, kTitleRow, u"BBS MENU", kHighlight);
  DrawBox(kBoxColumn, kTitleBoxRow, kBoxWidth, 3);
  DrawBox(kBoxColumn, kListBoxRow, kBoxWidth, Menu->Shown + 2);
  if (gScreenRows > kListBoxRow) {
    // The two boxes share the row between them.
    DrawString(kBoxColumn + kBoxWidth - 1, kListBoxRow, u"\u2524", kNormal);
    DrawString(kBoxColumn, kListBoxRow, u"\u251C", kNormal);
  }
  MarkRowsChanged(kTitleBoxRow, kListBoxRow + Menu->Shown + 2);
  gST->ConOut->SetCursorPosition(gST->ConOut, kNameColumn, kFirstRow);
}

// The next key stroke; FALSE when the console cannot give one.
BOOLEAN ReadKey(EFI_INPUT_KEY *Key) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = gST->ConIn;
  if (in == nullptr) return FALSE;
  for (;;) {
    EFI_STATUS status = in->ReadKeyStroke(in, Key);
    if (status == EFI_SUCCESS) return TRUE;
    if (status != EFI_NOT_READY) return FALSE;
    // No key is pending, so sleep until one arrives; the fallback stall is 10 ms per poll.
    UINTN index = 0;
    // Above TPL_APPLICATION the wait is refused: poll instead.
    if (in->WaitForKey == nullptr || EFI_ERROR(gBS->WaitForEvent(1, &in->WaitForKey, &index))) gBS->Stall(10000);
  }
}

// Needs at least one entry, because Enter reads gBootNowList at Highlight without a check. Enter
// stores the entry's Index, which need not equal its position in the window.
VOID RunMenuKeys(BBS_MENU *Menu) {
  EFI_INPUT_KEY key;
  while (ReadKey(&key)) {
    if (key.ScanCode == SCAN_ESC) break;
    if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      gBootMenuSelection = gBootNowList[Menu->Highlight].Index;
      return;
    }
    if (key.ScanCode == SCAN_UP && Menu->Highlight > 0) {
      --Menu->Highlight;
      if (Menu->Row > 0) --Menu->Row;   // at the top row the window scrolls instead
    } else if (key.ScanCode == SCAN_DOWN && Menu->Highlight + 1 < Menu->Count) {
      ++Menu->Highlight;
      if (Menu->Row + 1 < Menu->Shown) ++Menu->Row;
    } else {
      // Other keys, and a move past either end, change nothing and skip the redraw; the list does
      // not wrap around.
      continue;
    }
    DrawEntries(Menu);
  }
  // Esc (or a console that stopped answering): boot as configured.
  gBootMenuSelection = BOOT_MENU_NO_SELECTION;
  InvokeHook(HOOK_PROCEED_TO_BOOT, nullptr);
}

}  // namespace

VOID ShowBbsMenu() {
  if (gST->ConOut == nullptr) return;
  if (gBootNowList == nullptr && EFI_ERROR(BuildBootNowList())) return;
  SelectTextMode();
  ClearGraphicsScreen();
  ClearScreen();
  const UINTN count = gBootNowCount;
  // The window shrinks to a short list: 3 entries give 3 rows, 20 give BBS_MENU_ROWS.
  BBS_MENU menu = {nullptr, count, 0, 0, count < BBS_MENU_ROWS ? count : (UINTN)BBS_MENU_ROWS};
  // Cleared before the next two returns, so an empty list or a failed allocation leaves no stale
  // choice behind.
  gBootMenuSelection = BOOT_MENU_NO_SELECTION;
  if (menu.Count == 0) return;
  menu.Names = (CHAR16(*)[BBS_MENU_NAME_CHARS + 1])AllocateZeroPool(menu.Count * sizeof *menu.Names);
  if (menu.Names == nullptr) return;
  for (UINTN i = 0; i < menu.Count; ++i) ShortenBootNowName(gBootNowList[i].Name, menu.Names[i]);
  DrawFrame(&menu);
  DrawEntries(&menu);
  RunMenuKeys(&menu);
  FreePool(menu.Names);
}

VOID ShowBootMenuAtPost() {
  POST_SERVICES_PROTOCOL *post = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gPostServicesProtocolGuid, nullptr, (VOID **)&post)) || post == nullptr) return;
  ClearScreen();
  InitScreenLayout();
  const UINT16 count = GetBootListCount();
  // One item more than the boot list, for the Setup entry at the end.
  POST_MENU_ITEM *items = (POST_MENU_ITEM *)AllocateZeroPool(((UINTN)count + 1) * sizeof(POST_MENU_ITEM));
  if (items == nullptr) return;
  for (UINT16 i = 0; i < count; ++i) {
    CONST CHAR16 *name = GetBootListItemName(i, FALSE);
    const BOOLEAN shown = name != nullptr && !IsBootListItemDisabled(i, FALSE, FALSE);
    // A nameless or disabled option is hidden but keeps its slot, so the returned selection is
    // still a boot list position.
    items[i].TextToken = shown ? AddStringAllLanguages(gEngineHiiHandle, name) : POST_MENU_TOKEN_HIDE;
  }
  items[count].TextToken = STR_BOOT_MENU_ENTER_SETUP;
  UINT16 selection = 0;
  EFI_STATUS status =
      post->ShowPostMenu(gEngineHiiHandle, STR_BOOT_MENU_TITLE, STR_BOOT_MENU_LEGEND, items, count + 1, &selection);
  // EFI_ABORTED is also an error, so the next line clears the selection as well. With 4 options,
  // selection 4 is the extra item and requests Setup, while 0 to 3 select an option.
  if (status == EFI_ABORTED) InvokeHook(HOOK_PROCEED_TO_BOOT, nullptr);
  if (EFI_ERROR(status)) gBootMenuSelection = BOOT_MENU_NO_SELECTION;
  else if (selection == count) gSetupRequested = 1;
  else gBootMenuSelection = selection;
  FreePool(items);
  gBootFlow = 0;
  WriteStoredBootFlow(0);
}
