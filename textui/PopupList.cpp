/*
 * Shows a list in a popup and reports the chosen index. The rows come either from the options of a
 * question's opcode, read by Initialize, or from a POST menu descriptor, copied by SetItems, which
 * also sets Sectioned. Both paths set width and height and end in ListCommonFinish. Input changes
 * Current without drawing, so the highlight moves at the next Draw, which also scrolls the visible
 * range to it. Sectioned decides between paging in question lists and hot keys and skipped items
 * in menus.
 */
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "textui/ActionReader.h"
#include "textui/PopupHooks.h"
#include "textui/PopupStrings.h"
#include "textui/PopupWindow.h"
#include "textui/TextDraw.h"

// Complete text attributes put foreground and background in one byte, so 0x0F is white on black
// whatever the control's own background is.
#define ATTRIBUTE_HIGHLIGHT 0x0F
#define FOREGROUND_LIGHT_GREY 0x07

// Tells which items the arrow keys pass over. Hot keys do not ask this: a hidden item can still be
// triggered by its key.
BOOLEAN IsPostMenuItemSkipped(const POST_MENU_ITEM *Item) {
  return Item->TextToken == POST_MENU_TOKEN_SEPARATOR || Item->Type == POST_MENU_ITEM_DISABLED ||
         Item->Type == POST_MENU_ITEM_HIDDEN || Item->Type == POST_MENU_ITEM_HOT_KEY_ONLY;
}

// Drawing and the arrow keys take indexes 0 to shown - 1 as the shown items, so hidden items have
// to stand at the end: 8 items with 2 hidden show indexes 0 to 5. HiddenCount must not exceed
// ItemCount, or the result wraps to a large number.
static UINT16 ShownCount(const POPUP_LIST *List) { return (UINT16)(List->ItemCount - List->HiddenCount); }

static EFI_STATUS PopupListCreate(UI_OBJECT **Object) {
  EFI_STATUS status = UiAllocateObject(Object, sizeof(POPUP_LIST));
  if (EFI_ERROR(status)) return status;
  status = gPopupWindowClass.Create(Object);
  if (EFI_ERROR(status)) return status;
  (*Object)->Class = &gPopupListClass;
  return EFI_SUCCESS;
}

// Restoring the screen does not depend on Free, but releasing the list's own buffers does. The
// title and body belong to the window part and are not released here.
static EFI_STATUS PopupListDestroy(UI_OBJECT *Object, UINT8 Free) {
  if (Object == nullptr) return EFI_SUCCESS;
  POPUP_LIST *list = (POPUP_LIST *)Object;
  if (list->SavedScreen != nullptr) {
    RestoreScreen(list->SavedScreen);
    list->SavedScreen = nullptr;
  }
  if (Free) {
    FreePoolAndClear((VOID **)&list->OptionTokens);
    FreePoolAndClear((VOID **)&list->Items);
    FreePoolAndClear((VOID **)&list->HelpText);
  }
  return gPopupWindowClass.Destroy(Object, Free);
}

// The finish that one-of lists and POST menus share.
static VOID ListCommonFinish(POPUP_LIST *List) {
  // The caller must have set Width to the content's width and Height to the rows plus 2. On a
  // 25-row screen, 30 items ask for 32 rows; 32 + 10 exceeds 25, so Height becomes 15, one column
  // is added for the scroll bar, and LastVisible becomes 12, which makes 13 visible rows.
  UI_CONTROL *control = &List->Window.Control;
  control->Width = (UINT16)(control->Width + 4);
  if (control->Width + 2 > gScreenColumns) control->Width = (UINT16)(gScreenColumns - 2);
  List->Current = 0;
  List->FirstVisible = 0;
  if (control->Height + 10 > gScreenRows) {
    control->Height = (UINT16)(gScreenRows - 10);
    control->Width = (UINT16)(control->Width + 1);
    List->LastVisible = (UINT16)(gScreenRows - 13);
  } else {
    List->LastVisible = (UINT16)(control->Height > 3 ? control->Height - 3 : 0);
  }
  UINT8 background = 0, foreground = 0;
  GetControlColorsHook(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &background, &foreground, nullptr, nullptr);
  control->Foreground = foreground & 0x0F;
  control->Background = background & 0x70;
  List->Window.Frame = TRUE;
  List->Window.Shadow = TRUE;
  // Saved once, so that setting new items on a list already drawn keeps the picture from before
  // the popup.
  if (List->SavedScreen == nullptr) List->SavedScreen = SaveScreen();
}

// The options of a one-of or ordered-list question (the record's opcode), titled with its prompt.
static EFI_STATUS PopupListInitialize(UI_OBJECT *Object, VOID *Data) {
  EFI_STATUS status = gPopupWindowClass.Initialize(Object, Data);
  if (EFI_ERROR(status)) return status;
  POPUP_LIST *list = (POPUP_LIST *)Object;
  UI_CONTROL *control = &list->Window.Control;
  EFI_HII_HANDLE handle = (EFI_HII_HANDLE)(UINTN)control->Record.HiiHandle;
  UINT64 *values = nullptr;
  UINTN count = 0;
  FreePoolAndClear((VOID **)&list->OptionTokens);
  // The handle goes in by address and may come back changed, so the options are read with the
  // returned one while the title uses the record's. The values are released at once: the list
  // reports an index, not a value.
  status = GetOptionList(&control->Record, &handle, &list->OptionTokens, &values, &count, nullptr, nullptr);
  FreePool(values);
  if (EFI_ERROR(status)) return status;
  list->Handle = handle;
  // ItemCount has 16 bits, so a larger count is capped rather than wrapped.
  list->ItemCount = (UINT16)(count > 0xFFFF ? 0xFFFF : count);
  UINT64 width = 0;
  for (UINT16 i = 0; i < list->ItemCount; ++i) {
    CHAR16 *text = PopupGetString(list->Handle, list->OptionTokens[i]);
    UINT64 columns = TextColumns(text);
    if (text != nullptr) FreePool(text);
    if (columns > width) width = columns;
  }
  // Leaves room for the 4 columns that ListCommonFinish adds and 2 spare ones: on 80 columns, 74 +
  // 4 = 78 just fits.
  if (width + 6 > gScreenColumns) width = gScreenColumns - 6;
  FreePoolAndClear((VOID **)&list->Window.Title);
  CHAR16 *title = PopupGetString((EFI_HII_HANDLE)(UINTN)control->Record.HiiHandle,
                                 GetPromptToken((const UINT8 *)(UINTN)control->Record.OpcodeAddress));
  // The title is the list's own copy and can be cut in place, on 80 columns to 71 characters. The
  // test for more than 9 columns comes first so that the subtraction cannot wrap.
  if (title != nullptr && gScreenColumns > 9 && TextLength(title) > gScreenColumns - 9) title[gScreenColumns - 9] = 0;
  list->Window.Title = title;
  if (title != nullptr && width < TextColumns(title) + 7) width = TextColumns(title) + 7;
  control->Width = (UINT16)width;
  control->Height = (UINT16)(list->ItemCount + 2);
  ListCommonFinish(list);
  return EFI_SUCCESS;
}

// Argument is a pointer to the menu descriptor. The items are copied, so the caller's array need
// not outlive this call; a menu with no items leaves Items null.
static EFI_STATUS PopupListSetItems(UI_OBJECT *Object, UINTN Argument) {
  POPUP_LIST *list = (POPUP_LIST *)Object;
  POST_MENU_DESCRIPTOR *menu = (POST_MENU_DESCRIPTOR *)Argument;
  if (menu == nullptr || (menu->ItemCount != 0 && menu->Items == nullptr)) return EFI_INVALID_PARAMETER;
  UI_CONTROL *control = &list->Window.Control;
  // Marks the list as a POST menu, which MoveCurrent and the input method take to mean that Items
  // is the source of the rows.
  list->Window.Sectioned = 1;
  memcpy(&control->Record, &menu->Record, sizeof(CONTROL_INFO));
  list->Handle = (EFI_HII_HANDLE)(UINTN)menu->Record.HiiHandle;
  FreePoolAndClear((VOID **)&list->Items);
  if (menu->ItemCount != 0) {
    list->Items = (POST_MENU_ITEM *)AllocateZeroPool(sizeof(POST_MENU_ITEM) * menu->ItemCount);
    if (list->Items == nullptr) return EFI_OUT_OF_RESOURCES;
    memcpy(list->Items, menu->Items, sizeof(POST_MENU_ITEM) * menu->ItemCount);
  }
  list->ItemCount = menu->ItemCount;
  list->HiddenCount = menu->HiddenCount;
  FreePoolAndClear((VOID **)&list->Window.Title);
  list->Window.Title = PopupGetString(list->Handle, menu->TitleToken);
  FreePoolAndClear((VOID **)&list->HelpText);
  list->HelpText = menu->HelpToken != 0 ? PopupGetString(list->Handle, menu->HelpToken) : nullptr;
  FreePoolAndClear((VOID **)&list->Window.Body);
  // Body gets its own copy because HelpText and Body are freed separately.
  if (list->HelpText != nullptr) list->Window.Body = DuplicateString(list->HelpText);

  UINT64 width = 0;
  for (UINT16 i = 0; i < list->ItemCount; ++i) {
    const POST_MENU_ITEM *item = &list->Items[i];
    // Items that are not shown must not widen the box, and separators have no text to measure.
    if (item->Type == POST_MENU_ITEM_HIDDEN || item->Type == POST_MENU_ITEM_HOT_KEY_ONLY) continue;
    if (item->TextToken == POST_MENU_TOKEN_SEPARATOR) continue;
    CHAR16 *text = PopupGetString(list->Handle, item->TextToken);
    UINT64 columns = TextColumns(text);
    if (text != nullptr) FreePool(text);
    if (columns > width) width = columns;
  }
  if (width + 6 > gScreenColumns) width = gScreenColumns - 6;
  if (width < TextColumns(list->Window.Title) + 7) width = TextColumns(list->Window.Title) + 7;
  // The widest help line + 4.
  CONST CHAR16 *p = list->HelpText;
  // Takes the help text line by line, each run of line breaks counting as one: "Up\r\nDown" is
  // measured as "Up" and "Down". Each line is copied because measuring needs a terminated string;
  // if the copy fails, that line is left out of the width.
  while (p != nullptr && *p != 0) {
    CONST CHAR16 *end = p;
    while (*end != 0 && *end != L'\n' && *end != L'\r') ++end;
    CHAR16 *line = (CHAR16 *)AllocateZeroPool(((UINTN)(end - p) + 1) * sizeof(CHAR16));
    if (line != nullptr) {
      memcpy(line, p, (UINTN)(end - p) * sizeof(CHAR16));
      if (width < TextColumns(line) + 4) width = TextColumns(line) + 4;
      FreePool(line);
    }
    p = end;
    while (*p == L'\n' || *p == L'\r') ++p;
  }
  control->Width = (UINT16)width;
  control->Height = (UINT16)(ShownCount(list) + 2);
  ListCommonFinish(list);
  return EFI_SUCCESS;
}

static EFI_STATUS PopupListDraw(UI_OBJECT *Object) {
  POPUP_LIST *list = (POPUP_LIST *)Object;
  UI_CONTROL *control = &list->Window.Control;
  gPopupWindowClass.Draw(Object);
  UINT8 attribute = PopupAttribute(&list->Window);
  UINT8 disabled = (UINT8)(control->Background | FOREGROUND_LIGHT_GREY);
  UINT16 shown = ShownCount(list);
  UINT16 rows = control->Height > 2 ? (UINT16)(control->Height - 2) : 0;
  list->ScrollBar = shown > rows;
  if (list->ScrollBar && rows > 0) {
    // The visible range follows the current item.
    if (list->Current < list->FirstVisible) list->FirstVisible = list->Current;
    // With 13 rows, 30 shown items and Current at 20, the first visible item becomes 8 and the
    // last 20.
    if (list->Current >= list->FirstVisible + rows) list->FirstVisible = (UINT16)(list->Current - rows + 1);
    // Keeps the last page full: 30 items in 13 rows never start later than 17.
    if (list->FirstVisible + rows > shown) list->FirstVisible = (UINT16)(shown - rows);
    list->LastVisible = (UINT16)(list->FirstVisible + rows - 1);
    UINT64 barColumn = control->Column + control->Width - 2;
    CHAR16 cell[2] = {0x25B2, 0};
    DrawString(barColumn, control->Row + 1, cell, attribute);
    cell[0] = 0x25BC;
    DrawString(barColumn, control->Row + control->Height - 2, cell, attribute);
    // The track is what remains between the two arrows inside the frame: 11 rows for a height of
    // 15.
    UINT64 track = control->Height > 4 ? control->Height - 4 : 0;
    // The thumb covers the same share of the track as the visible range does of the list. With
    // items 8 to 20 of 30 and a track of 11, it runs from 88 / 30 = 2 up to, but not including,
    // 231 / 30 = 7.
    UINT64 thumbTop = track * list->FirstVisible / shown, thumbBottom = track * (list->LastVisible + 1) / shown;
    // In a long list the division can give an empty thumb; one cell is kept.
    if (thumbBottom <= thumbTop) thumbBottom = thumbTop + 1;
    for (UINT64 r = 0; r < track; ++r) {
      cell[0] = (r >= thumbTop && r < thumbBottom) ? 0x2588 : 0x2591;
      DrawString(barColumn, control->Row + 2 + r, cell, attribute);
    }
  } else {
    list->FirstVisible = 0;
    list->LastVisible = shown ? (UINT16)(shown - 1) : 0;
  }
  // Text starts two columns in and ends two columns before the right edge, or three when the
  // scroll bar takes a column.
  UINT64 textWidth = control->Width > 5 ? control->Width - (list->ScrollBar ? 5 : 4) : 1;
  // LastVisible is 0 for an empty list too, so the test against shown is what keeps item 0 from
  // being read.
  for (UINT16 i = list->FirstVisible; i <= list->LastVisible && i < shown; ++i) {
    // Question options are normal items of their token.
    POST_MENU_ITEM option = {};
    if (list->Items == nullptr) {
      if (list->OptionTokens == nullptr) break;
      option.TextToken = list->OptionTokens[i];
      if (option.TextToken == POST_MENU_TOKEN_SEPARATOR) continue;
    }
    const POST_MENU_ITEM *item = list->Items != nullptr ? &list->Items[i] : &option;
    // The row follows from the index, so an item passed over leaves its row empty and does not
    // shift the next ones.
    UINT64 row = control->Row + 1 + (i - list->FirstVisible);
    if (item->TextToken == POST_MENU_TOKEN_SEPARATOR) {
      // The line joins the frame at both sides. With a scroll bar it ends two columns short, so
      // that it does not cross the bar.
      UINT64 width = list->ScrollBar ? control->Width - 2 : control->Width;
      CHAR16 *line = (CHAR16 *)AllocateZeroPool((width + 1) * sizeof(CHAR16));
      if (line != nullptr) {
        for (UINT64 x = 0; x < width; ++x) line[x] = 0x2500;
        line[0] = 0x251C;
        if (!list->ScrollBar) line[width - 1] = 0x2524;
        DrawString(control->Column, row, line, attribute);
        FreePool(line);
      }
      continue;
    }
    CHAR16 *text = PopupGetString(list->Handle, item->TextToken);
    if (text == nullptr) continue;
    // PopupGetString returns a fresh buffer, which can be cut here and must be freed.
    if (TextColumns(text) > textWidth) text[CountCharsInWidth(text, textWidth)] = 0;
    UINT8 itemAttribute = attribute;
    // Disabled wins over current, so such an item is never drawn as highlighted.
    if (item->Type == POST_MENU_ITEM_DISABLED) itemAttribute = disabled;
    else if (i == list->Current) itemAttribute = ATTRIBUTE_HIGHLIGHT;
    // The highlight spans the row so that the current item reads as a bar.
    if (i == list->Current && item->Type != POST_MENU_ITEM_DISABLED)
      FillScreenArea(control->Column + 1, row, textWidth + 2, 1, ATTRIBUTE_HIGHLIGHT);
    DrawString(control->Column + 2, row, text, itemAttribute);
    FreePool(text);
  }
  // The test keeps the unsigned subtraction from wrapping for a box at row 0 or 1.
  UINT64 top = control->Row >= 2 ? control->Row - 2 : 0;
  MarkRowsChanged(top, control->Row + control->Height + 3);
  return EFI_SUCCESS;
}

// Hands out the address of Current, not a copy: a receiver must read it before the highlight moves
// or the list is freed. Null reports a cancelled list.
static VOID CallListCallback(POPUP_LIST *List, BOOLEAN Null) {
  UI_OBJECT *object = &List->Window.Control.Object;
  if (object->Callback != nullptr) object->Callback(object->Container, object, Null ? nullptr : &List->Current);
}

// Moves by one in a direction; in a POST menu separators and disabled items are passed over,
// at most once around the list (a menu of nothing but such items cannot loop).
static VOID MoveCurrent(POPUP_LIST *List, BOOLEAN Down) {
  UINT16 shown = ShownCount(List);
  if (shown == 0) return;
  UINT16 current = List->Current;
  for (UINT16 step = 0; step < shown; ++step) {
    // Wraps at both ends: with 5 shown items, down from 4 gives 0 and up from 0 gives 4.
    if (Down) current = (UINT16)(current + 1 >= shown ? 0 : current + 1);
    else current = current == 0 ? (UINT16)(shown - 1) : (UINT16)(current - 1);
    // A question list accepts the first step. In a menu Current changes only once a selectable
    // item is found, so it stays put when there is none.
    if (!List->Window.Sectioned || !IsPostMenuItemSkipped(&List->Items[current])) {
      List->Current = current;
      return;
    }
  }
}

static EFI_STATUS PopupListHandleInput(UI_OBJECT *Object, ACTION_READER *Reader) {
  POPUP_LIST *list = (POPUP_LIST *)Object;
  if (Reader->Kind != ACTION_KEY) return EFI_UNSUPPORTED;
  KEY_INPUT_RECORD *key = &Reader->Data.Key;
  UINT16 shown = ShownCount(list);
  // One less than the visible rows, so a page jump keeps one row in view: 12 for a height of 15.
  UINT16 page = list->Window.Control.Height > 3 ? (UINT16)(list->Window.Control.Height - 3) : 1;
  switch (MapKeyActionHook(key)) {
    case KEY_ACTION_UP:
      MoveCurrent(list, FALSE);
      break;
    case KEY_ACTION_DOWN:
      MoveCurrent(list, TRUE);
      break;
    case KEY_ACTION_PAGE_UP:
      // A page jump does not test for skipped items, so menus refuse it.
      if (list->Window.Sectioned) return EFI_UNSUPPORTED;
      list->Current = list->Current > page ? (UINT16)(list->Current - page) : 0;
      break;
    case KEY_ACTION_PAGE_DOWN:
      if (list->Window.Sectioned) return EFI_UNSUPPORTED;
      // Stops at the last item: from 20 with a page of 12 and 30 items, 32 becomes 29. An empty
      // list stays at 0.
      list->Current = (UINT16)(list->Current + page < shown ? list->Current + page : (shown ? shown - 1 : 0));
      break;
    case KEY_ACTION_SELECT:
      CallListCallback(list, FALSE);
      break;
    case KEY_ACTION_ESCAPE:
      CallListCallback(list, TRUE);
      break;
    default: {
      if (!list->Window.Sectioned) return EFI_UNSUPPORTED;
      // Hot keys of normal and hidden items, from the current item on and then from the first.
      for (UINT16 n = 0; n < list->ItemCount; ++n) {
        // Runs over ItemCount, not the shown count, so that hidden items are reached. Starting at
        // Current decides which item wins when two share a hot key.
        UINT16 i = (UINT16)((list->Current + n) % list->ItemCount);
        const POST_MENU_ITEM *item = &list->Items[i];
        if (item->Type != POST_MENU_ITEM_NORMAL && item->Type != POST_MENU_ITEM_HIDDEN) continue;
        // Both codes 0 means that the item has no hot key.
        if (item->HotKeyScanCode == 0 && item->HotKeyUnicodeChar == 0) continue;
        if (item->HotKeyScanCode != key->ScanCode || item->HotKeyUnicodeChar != key->UnicodeChar ||
            !IsShiftStateMatch(key->ShiftState, item->HotKeyShiftState))
          continue;
        if (item->Type == POST_MENU_ITEM_NORMAL) {
          list->Current = i;
          CallListCallback(list, FALSE);
        } else {
          // A hidden item is reported with its own index; the highlight stays.
          UINT16 index = i;
          // The index is a local variable, so the pointer is valid only during the callback.
          UI_OBJECT *object = &list->Window.Control.Object;
          if (object->Callback != nullptr) object->Callback(object->Container, object, &index);
        }
        return EFI_SUCCESS;
      }
      return EFI_UNSUPPORTED;
    }
  }
  return EFI_SUCCESS;
}

// The slots are positional: the twelfth takes a menu descriptor here and the edit mode in
// gPopupEntryClass.
UI_CLASS gPopupListClass = {
    PopupListCreate,    PopupListDestroy, PopupListInitialize, PopupListDraw,  PopupListHandleInput,
    ForwardSetCallback, PopupSetFocus,    ForwardSetPosition,  ForwardSetSize, ForwardSetColors,
    MethodUnsupported,  PopupListSetItems, MethodUnsupported,
};
