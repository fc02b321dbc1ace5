// Calls of the form parse into later engine work (conditions and refresh events). Each has a least body here, defined weak, that the real one replaces.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

// Condition results of a control.
#define CONDITION_NONE 0
#define CONDITION_GRAYED 1
#define CONDITION_HIDDEN 2

// Result of a ONE_OF_OPTION's own condition (least body: none, the option is shown).
UINTN EvaluateOptionCondition(CONTROL_INFO *Control, const UINT8 *ConditionStart, const UINT8 *OptionOpcode);
// Registers the refresh event group of a question (least body: nothing to register).
EFI_STATUS RegisterControlRefreshEvent(CONTROL_INFO *Control);
