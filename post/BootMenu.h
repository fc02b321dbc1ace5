// The boot menu at POST: the boot-now list that the front end shows when F8 asked for it, the
// boot of the chosen entry followed by the others, and the two menus of HOOK_SHOW_BOOT_MENU (the
// text "BBS MENU" and the POST menu of the post-services protocol).
#pragma once

#include "platform/Uefi.h"

typedef struct {
  CONST CHAR16 *Name;   // owned by the boot option tables
  UINT32 Index;         // in the boot list, table order
} BOOT_NOW_ENTRY;

extern BOOT_NOW_ENTRY *gBootNowList;
extern UINT16 gBootNowCount;
// The boot list index chosen in a boot menu, or BOOT_MENU_NO_SELECTION (Esc, an error, or
// nothing chosen yet).
#define BOOT_MENU_NO_SELECTION 0xFFFFFFFFu
extern UINT32 gBootMenuSelection;

// The text menu's window.
#define BBS_MENU_ROWS 8
// Names longer than this are shown as their first BBS_MENU_NAME_KEPT characters and "...".
#define BBS_MENU_NAME_CHARS 28
#define BBS_MENU_NAME_KEPT 25

// Prepares setup entry, writes "BootNowCount", builds the variable cache (the optimized defaults
// filling in) and lists every boot list entry that has a name. The cache's failure is returned.
EFI_STATUS BuildBootNowList();
VOID FreeBootNowList();
// Default of HOOK_BOOT_MENU_SELECTION: unless setup was asked for, boots the chosen entry, then
// every other entry that is not disabled, in table order; returns when each launch returned.
VOID BootSelectedThenRest();
// The shown form of a boot-now name (Out: BBS_MENU_NAME_CHARS + 1 characters).
VOID ShortenBootNowName(CONST CHAR16 *Name, CHAR16 *Out);
// Default of HOOK_SHOW_BOOT_MENU: the text menu "BBS MENU". Enter chooses the highlighted entry,
// Esc chooses none and lets the boot go on.
VOID ShowBbsMenu();
// Handler of HOOK_SHOW_BOOT_MENU: the boot list in the POST menu, with "Enter Setup" last.
VOID ShowBootMenuAtPost();
