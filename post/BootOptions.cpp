#include "post/BootOptions.h"

BOOT_OPTION *gBootOptions;
UINTN gBootOptionCount;
BOOT_OPTION *gDriverOptions;
UINTN gDriverOptionCount;
UINT16 gDisabledBootValue = 0xFFFF;
UINT16 gDisabledDriverValue = 0xFFFF;
UINT8 gKeepHiddenOptionsApart;

static BOOT_OPTION *FindOption(BOOT_OPTION *Table, UINTN Count, UINT16 OptionNumber) {
  if (Table == nullptr) return nullptr;
  for (UINTN i = 0; i < Count; ++i)
    if (Table[i].OptionNumber == OptionNumber) return &Table[i];
  return nullptr;
}

BOOT_OPTION *FindBootOption(UINT16 OptionNumber) { return FindOption(gBootOptions, gBootOptionCount, OptionNumber); }
BOOT_OPTION *FindDriverOption(UINT16 OptionNumber) {
  return FindOption(gDriverOptions, gDriverOptionCount, OptionNumber);
}
