// The one-of options that exist only at run time: the language, the boot order, the driver
// order and the devices of a legacy group. Each fill gives the question a private copy of its
// opcodes (CopyControlOpcodes) and writes one ONE_OF_OPTION per choice after it, shaped like
// the question's first option, then an END.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

// The control's special-control record and the value its condition tests (its key; 0xFFFE
// when it has none). Null for a control that is not special.
SPECIAL_GUID_INFO *FindSpecialControl(CONTROL_INFO *Control, UINT16 *Value);

// One option per language of gLanguages (value: its position); the question's prompt and help
// are moved into the engine's package, whose handle the control then takes.
EFI_STATUS FillLanguageOptions(CONTROL_INFO *Control);
// One option per boot option in table order (value: its number; the default bit on the one at
// CurrentIndex), then "Disabled" with gDisabledBootValue.
EFI_STATUS FillBootOrderOptions(CONTROL_INFO *Control, UINTN CurrentIndex);
// The same for the driver options and gDisabledDriverValue.
EFI_STATUS FillDriverOrderOptions(CONTROL_INFO *Control, UINTN CurrentIndex);
// One option per device of gCurrentLegacyOption (value: its BBS index), then "Disabled". A
// one-of question then addresses the group's entries in the converted "LegacyDevOrder": its
// storage offset is its own offset plus the group's offset + 6.
EFI_STATUS FillLegacyGroupOptions(CONTROL_INFO *Control, UINTN CurrentIndex);

// The token of the option's shown name in Handle's package. For the package of the last
// boot-order (driver-order) question filled the token is kept per option index and its text
// rewritten only when the name changed; any other package gets a new string.
EFI_STRING_ID GetBootOptionNameToken(EFI_HII_HANDLE Handle, UINTN Index);
EFI_STRING_ID GetDriverOptionNameToken(EFI_HII_HANDLE Handle, UINTN Index);

// Forgets the kept tokens and the questions' base offsets (the parsed forms are freed).
VOID FreeDynamicOptionCaches();
