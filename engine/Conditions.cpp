// Condition results of controls, and the INCONSISTENT_IF / NO_SUBMIT_IF checks of the page
// moves and the save flows.
#include <string.h>

#include "engine/Conditions.h"

#include "engine/ExpressionDefaults.h"
#include "engine/ExpressionEval.h"
#include "engine/FormOpcodes.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/IfrAccessors.h"
#include "platform/Ifr.h"
#include "platform/Protocol/PostServices.h"
#include "SetupStringTokens.h"


namespace {

typedef struct {
  UINT8 Kind;           // condition result while the level's condition holds, else 0
  BOOLEAN Condition;    // FALSE: a form or statement scope the walk entered
} CONDITION_LEVEL;

UINT8 ConditionKind(UINT8 Op) {
  switch (Op) {
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_DISABLE_IF_OP: return CONDITION_HIDDEN;
    case EFI_IFR_GRAY_OUT_IF_OP: return CONDITION_GRAYED;
    case EFI_IFR_INCONSISTENT_IF_OP: return CONDITION_INCONSISTENT;
    case EFI_IFR_NO_SUBMIT_IF_OP: return CONDITION_NO_SUBMIT;
    default: return 0;
  }
}

// Evaluates the condition opcode At on the copy; *Next is the first opcode after its
// expression (null when that cannot be told). A failed evaluation does not hold.
BOOLEAN ConditionHolds(CONTROL_INFO *Copy, const UINT8 *At, const UINT8 *End, const UINT8 **Next) {
  Copy->ConditionAddress = (UINT64)(UINTN)At;
  EXPRESSION_VALUE value;
  UINTN consumed = 0;
  EFI_STATUS status = EvaluateExpression(Copy, &value, &consumed);
  BOOLEAN holds = !EFI_ERROR(status) && ExprIsTrue(&value);
  if (EFI_ERROR(status) || consumed == 0) consumed = GetConditionScopeLength(At);
  *Next = (consumed == 0 || consumed > (UINTN)(End - At)) ? nullptr : At + consumed;
  return holds;
}

// Runs the READ, WRITE and DEFAULT VALUE expressions in a form-map question's scope.
VOID RunFormMapExpressions(CONTROL_INFO *Control) {
  const UINT8 *op = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  if (op == nullptr) return;
  const UINT8 *end = FindIfrPackageEnd(op);
  UINTN length = IfrCheckedLength(op, end);
  if (length == 0 || !IfrHasScope(op)) return;
  UINTN depth = 1;
  const UINT8 *previous = op;
  for (const UINT8 *at = op + length; at < end && depth > 0;) {
    UINTN l = IfrCheckedLength(at, end);
    if (l == 0) return;
    EXPRESSION_VALUE value;
    if (depth == 1 && at[0] == EFI_IFR_READ_OP) {
      if (!EFI_ERROR(EvaluateQuestionExpression(at, Control, &value)) && !ExprIsUndefined(&value))
        SetQuestionValue(Control->QuestionId, Control->PageIndex, &value);
    } else if (depth == 1 && at[0] == EFI_IFR_WRITE_OP) {
      EvaluateQuestionExpression(at, Control, &value);
    } else if (at[0] == EFI_IFR_VALUE_OP && previous[0] == EFI_IFR_DEFAULT_OP) {
      EvaluateQuestionExpression(at, Control, &value);
    }
    if (at[0] == EFI_IFR_END_OP) --depth;
    else if (IfrHasScope(at)) ++depth;
    previous = at;
    at += l;
  }
}

// Does the parser pass over this opcode's scope? Statements and questions keep theirs; a
// SUBTITLE that holds statements is entered.
BOOLEAN ParserSkipsScope(const UINT8 *At, const UINT8 *End) {
  if (EngineControlType(At[0]) == 0) return FALSE;
  if (At[0] != EFI_IFR_SUBTITLE_OP) return TRUE;
  const UINT8 *inside = At + IfrOpLength(At);
  return IfrCheckedLength(inside, End) != 0 && inside[0] == EFI_IFR_END_OP;
}

// Follows the opcodes from Start to the control's opcode (Target; null for a condition
// holder, whose walk ends at its INCONSISTENT_IF or NO_SUBMIT_IF), opening a level at every
// condition on the way, and combines the levels still open. *Holder: the holder opcode the
// walk ended at, if any. A holder's walk goes as its parse went: into its own form and the
// scopes the parser entered, over every statement with its scope, and over the SkipHolders
// holders met first, which belong to the page's earlier records of the same condition.
UINTN WalkConditions(const CONTROL_INFO *Control, const UINT8 *Start, const UINT8 *Target, const UINT8 **Holder,
                     UINTN SkipHolders) {
  *Holder = nullptr;
  const UINT8 *end = FindIfrPackageEnd(Start);
  if (end == nullptr || (Target != nullptr && (Target < Start || Target >= end))) return CONDITION_NONE;
  CONTROL_INFO copy;
  memcpy(&copy, Control, sizeof copy);
  const PAGE_INFO *page = Target == nullptr ? GetPageInfo(Control->PageIndex) : nullptr;
  const UINT16 formId = page != nullptr ? page->FormId : 0;
  CONDITION_LEVEL levels[CONDITION_MAX_LEVELS];
  UINTN depth = 0;
  const UINT8 *at = Start;
  while (at != nullptr && at < end) {
    if (at == Target) break;
    if (Target != nullptr && at > Target) break;   // the control lies in no scope the walk met
    UINTN length = IfrCheckedLength(at, end);
    if (length == 0) break;
    UINT8 op = at[0];
    UINT8 kind = ConditionKind(op);
    if (op == EFI_IFR_END_OP) {
      if (depth == 0) break;
      --depth;
      at += length;
      continue;
    }
    if (depth == CONDITION_MAX_LEVELS && IfrHasScope(at)) break;
    const UINT8 *after = IfrHasScope(at) ? IfrSkipScope(at, end) : at + length;
    if (after == nullptr) break;
    if (Target == nullptr) {
      if ((kind == CONDITION_INCONSISTENT || kind == CONDITION_NO_SUBMIT) && SkipHolders != 0) {
        --SkipHolders;
        at = after;
        continue;
      }
      if (kind == 0) {
        BOOLEAN form = op == EFI_IFR_FORM_OP || op == EFI_IFR_FORM_MAP_OP;
        BOOLEAN enter = IfrHasScope(at) && (form ? page == nullptr || IfrU16(at, 2) == formId : !ParserSkipsScope(at, end));
        if (enter) {
          levels[depth++] = {0, FALSE};
          at += length;
        } else {
          at = after;
        }
        continue;
      }
    }
    // Scopes that close before the control (an earlier statement, a condition over others).
    BOOLEAN passed = Target != nullptr && after <= Target;
    if (kind != 0 && !passed) {
      const UINT8 *next = nullptr;
      BOOLEAN holds = ConditionHolds(&copy, at, end, &next);
      if (IfrHasScope(at)) levels[depth++] = {holds ? kind : (UINT8)0, TRUE};
      if (kind == CONDITION_INCONSISTENT || kind == CONDITION_NO_SUBMIT) {
        *Holder = at;
        break;
      }
      at = next;
    } else if ((op == EFI_IFR_FORM_OP || op == EFI_IFR_FORM_MAP_OP || !passed) && IfrHasScope(at)) {
      // A form-set-level condition reaches into the form; a scope that holds the control
      // is entered.
      levels[depth++] = {0, FALSE};
      at += length;
    } else {
      at = after;
    }
  }
  // Innermost outwards: a hidden level wins, a greyed one gives way to any other that holds,
  // and a level whose condition does not hold changes nothing.
  UINTN result = CONDITION_NONE;
  for (UINTN i = depth; i-- > 0;) {
    UINT8 kind = levels[i].Kind;
    if (!levels[i].Condition || kind == 0) continue;
    if (result == CONDITION_NONE || result == CONDITION_INCONSISTENT || result == CONDITION_NO_SUBMIT ||
        result == CONDITION_GRAYED)
      result = kind;
  }
  return result;
}

UINTN ApplyAccessLevel(const CONTROL_INFO *Control, UINTN Result) {
  UINT32 level = (Control->Flags & CONTROL_FLAG_ACCESS_MASK) >> CONTROL_FLAG_ACCESS_SHIFT;
  if (level == 0) return Result;
  if (gAccessLevel == ACCESS_LEVEL_USER) {
    if (level == 2) return CONDITION_GRAYED;
    if (level == 3) return CONDITION_HIDDEN;
  }
  return CONDITION_NONE;
}

BOOLEAN IsConditionHolder(const CONTROL_INFO *Control) {
  return Control->OpcodeAddress == 0 &&
         (Control->ControlType == CONTROL_TYPE_INCONSISTENT_IF || Control->ControlType == CONTROL_TYPE_NO_SUBMIT_IF);
}

// Holders of the page before this one that start at the same condition: the walk meets their
// opcodes before its own.
UINTN EarlierHoldersOfCondition(const CONTROL_INFO *Holder) {
  PAGE_INFO *page = GetPageInfo(Holder->PageIndex);
  UINTN count = 0;
  for (UINT32 i = 0; page != nullptr && i < page->ControlCount; ++i) {
    CONTROL_INFO *control = GetPageControl(page, i);
    if (control == Holder) return count;
    if (control != nullptr && IsConditionHolder(control) && control->ConditionAddress == Holder->ConditionAddress) ++count;
  }
  return 0;   // a copy, not a record of the page
}

UINTN EvaluateCondition(CONTROL_INFO *Control, const UINT8 **Holder) {
  *Holder = nullptr;
  if (Control->Flags & CONTROL_FLAG_MAP_EXPRESSION) RunFormMapExpressions(Control);
  UINTN result = CONDITION_NONE;
  if (Control->ConditionAddress != 0) {
    const UINT8 *target = (const UINT8 *)(UINTN)Control->OpcodeAddress;
    result = WalkConditions(Control, (const UINT8 *)(UINTN)Control->ConditionAddress, target, Holder,
                            target == nullptr && IsConditionHolder(Control) ? EarlierHoldersOfCondition(Control) : 0);
  }
  return ApplyAccessLevel(Control, result);
}

// Shows the error text of a holder that holds. The check refuses whether or not this works.
VOID ShowConditionMessage(const CONTROL_INFO *Holder, const UINT8 *Opcode, EFI_STRING_ID TitleToken) {
  EFI_STRING_ID error = Opcode != nullptr ? IfrU16(Opcode, 2) : 0;
  CHAR16 *title = GetHiiString(ENGINE_STRINGS_HANDLE, TitleToken, nullptr);
  CHAR16 *message = error != 0 ? GetHiiString((EFI_HII_HANDLE)(UINTN)Holder->HiiHandle, error, nullptr) : nullptr;
  static CHAR16 empty[] = {0};
  POST_SERVICES_PROTOCOL *post = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gPostServicesProtocolGuid, nullptr, (VOID **)&post)) && post != nullptr &&
      post->ShowMessageBox != nullptr) {
    post->ShowMessageBox(title != nullptr ? title : empty, message != nullptr ? message : empty, 1, nullptr);
  } else if (gST != nullptr && gST->ConOut != nullptr) {
    // No box yet (before the post services, or a front end without one): the console.
    static CHAR16 separator[] = {L':', L' ', 0};
    static CHAR16 newline[] = {L'\r', L'\n', 0};
    if (title != nullptr) gST->ConOut->OutputString(gST->ConOut, title);
    gST->ConOut->OutputString(gST->ConOut, separator);
    if (message != nullptr) gST->ConOut->OutputString(gST->ConOut, message);
    gST->ConOut->OutputString(gST->ConOut, newline);
  }
  if (title != nullptr) FreePool(title);
  if (message != nullptr) FreePool(message);
}

BOOLEAN PageHolderHolds(UINT32 PageIndex, UINT16 HolderType, UINTN Wanted, EFI_STRING_ID TitleToken) {
  PAGE_INFO *page = GetPageInfo(PageIndex);
  if (page == nullptr) return FALSE;
  for (UINT32 i = 0; i < page->ControlCount; ++i) {
    CONTROL_INFO *control = GetPageControl(page, i);
    if (control == nullptr || control->ControlType != HolderType) continue;
    const UINT8 *holder = nullptr;
    if (EvaluateCondition(control, &holder) != Wanted) continue;
    ShowConditionMessage(control, holder, TitleToken);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

UINTN EvaluateControlCondition(CONTROL_INFO *Control) {
  if (Control == nullptr) return CONDITION_NONE;
  const UINT8 *holder;
  return EvaluateCondition(Control, &holder);
}

UINTN EvaluateOptionCondition(CONTROL_INFO *Control, const UINT8 *ConditionStart, const UINT8 *OptionOpcode) {
  if (Control == nullptr || ConditionStart == nullptr || OptionOpcode == nullptr) return CONDITION_NONE;
  CONTROL_INFO option;
  memset(&option, 0, sizeof option);
  option.HiiHandle = Control->HiiHandle;
  option.PageIndex = Control->PageIndex;
  option.QuestionId = Control->QuestionId;
  option.ConditionAddress = (UINT64)(UINTN)ConditionStart;
  option.OpcodeAddress = (UINT64)(UINTN)OptionOpcode;
  const UINT8 *holder;
  return WalkConditions(&option, ConditionStart, OptionOpcode, &holder, 0);
}

BOOLEAN CheckPageInconsistency(UINT32 PageIndex) {
  return PageHolderHolds(PageIndex, CONTROL_TYPE_INCONSISTENT_IF, CONDITION_INCONSISTENT, STR_INCONSISTENCY_ERROR);
}

BOOLEAN CheckNoSubmit() {
  UINT32 count = GetPageCount();
  for (UINT32 p = 0; p < count; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (page == nullptr || page->HiiHandle == 0 || page->HiiHandle == PAGE_REMOVED_HANDLE) continue;
    if (PageHolderHolds(p, CONTROL_TYPE_NO_SUBMIT_IF, CONDITION_NO_SUBMIT, STR_SUBMIT_ERROR)) return TRUE;
  }
  return FALSE;
}
