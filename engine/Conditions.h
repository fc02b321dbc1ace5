// How a control is shown: hidden, greyed out or normal, and whether an INCONSISTENT_IF or
// NO_SUBMIT_IF of it holds. Conditions are the IFR SUPPRESS_IF, GRAYOUT_IF, DISABLE_IF,
// INCONSISTENT_IF and NO_SUBMIT_IF scopes (UEFI 2.x, "Forms"), evaluated over the variable
// cache each time they are asked for.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

// Condition results.
#define CONDITION_NONE 0           // shown and active
#define CONDITION_HIDDEN 1         // a SUPPRESS_IF or DISABLE_IF holds, or access level 3 for a user
#define CONDITION_GRAYED 3         // a GRAYOUT_IF holds, or access level 2 for a user
#define CONDITION_INCONSISTENT 4   // an INCONSISTENT_IF holds
#define CONDITION_NO_SUBMIT 5      // a NO_SUBMIT_IF holds

// Level granted by the setup-password prompt: 0 not asked, 1 user, 2 administrator. Owned by
// the POST flow; defined weak here so the engine links without it.
extern UINT32 gAccessLevel;
#define ACCESS_LEVEL_USER 1

// Nesting of condition scopes followed on the way to a control; deeper ones are not combined.
#define CONDITION_MAX_LEVELS 64

// Condition result of a control, its access level applied. Standard form-map questions first
// run their READ (the value is stored), WRITE and DEFAULT VALUE expressions.
UINTN EvaluateControlCondition(CONTROL_INFO *Control);
// Condition result of a ONE_OF_OPTION's own condition: ConditionStart is the outermost open
// condition before OptionOpcode inside the question's scope.
UINTN EvaluateOptionCondition(CONTROL_INFO *Control, const UINT8 *ConditionStart, const UINT8 *OptionOpcode);

// TRUE when an INCONSISTENT_IF holder of the page holds (the page may not be left); the first
// one's error text is shown. Also TRUE when the message cannot be shown.
BOOLEAN CheckPageInconsistency(UINT32 PageIndex);
// TRUE when a NO_SUBMIT_IF holder of any page with an HII handle holds (saving is refused);
// the first one's error text is shown. Also TRUE when the message cannot be shown.
BOOLEAN CheckNoSubmit();
