#include "engine/FormOpcodes.h"

#include <string.h>

#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/ParseSeams.h"
#include "engine/QuestionDefaults.h"
#include "engine/VariableStores.h"

// The engine control type of every opcode byte (0: none), looked up once per opcode of a form.
typedef struct {
  UINT16 Type[256];
} CONTROL_TYPE_TABLE;

static constexpr CONTROL_TYPE_TABLE MakeControlTypeTable() {
  CONTROL_TYPE_TABLE table = {};
  table.Type[EFI_IFR_REF_OP] = CONTROL_TYPE_REF;
  table.Type[EFI_IFR_TEXT_OP] = CONTROL_TYPE_TEXT;
  table.Type[EFI_IFR_DATE_OP] = CONTROL_TYPE_DATE;
  table.Type[EFI_IFR_TIME_OP] = CONTROL_TYPE_TIME;
  table.Type[EFI_IFR_ONE_OF_OP] = CONTROL_TYPE_ONE_OF;
  table.Type[EFI_IFR_SUBTITLE_OP] = CONTROL_TYPE_SUBTITLE;
  table.Type[EFI_IFR_CHECKBOX_OP] = CONTROL_TYPE_CHECKBOX;
  table.Type[EFI_IFR_NUMERIC_OP] = CONTROL_TYPE_NUMERIC;
  table.Type[EFI_IFR_PASSWORD_OP] = CONTROL_TYPE_PASSWORD;
  table.Type[EFI_IFR_ORDERED_LIST_OP] = CONTROL_TYPE_ORDERED_LIST;
  table.Type[EFI_IFR_STRING_OP] = CONTROL_TYPE_STRING;
  table.Type[EFI_IFR_ACTION_OP] = CONTROL_TYPE_ACTION;
  table.Type[EFI_IFR_RESET_BUTTON_OP] = CONTROL_TYPE_RESET_BUTTON;
  table.Type[EFI_IFR_RULE_OP] = CONTROL_TYPE_RULE;
  return table;
}

static constexpr CONTROL_TYPE_TABLE kControlTypes = MakeControlTypeTable();

UINT16 EngineControlType(UINT8 Opcode) { return kControlTypes.Type[Opcode]; }

static BOOLEAN IsConditionOpcode(UINT8 Op) {
  return Op == EFI_IFR_SUPPRESS_IF_OP || Op == EFI_IFR_GRAY_OUT_IF_OP || Op == EFI_IFR_DISABLE_IF_OP ||
         Op == EFI_IFR_INCONSISTENT_IF_OP || Op == EFI_IFR_NO_SUBMIT_IF_OP;
}

typedef struct {
  UINT64 HiiHandle;
  const UINT8 *End;
  PAGE_BUILD *Page;
  BOOLEAN Nested;
  UINT16 Key;
  UINTN ConditionDepth;
  const UINT8 *ConditionStart;
  BOOLEAN Locked;
  BOOLEAN Failed;
} FORM_RUN;

// Builds and appends the record of one statement, question or condition holder: in place at
// the end of the control data, or apart (during a reparse) and then copied.
static EFI_STATUS BuildRecord(FORM_RUN *Run, const UINT8 *Op, UINT16 Type, QUESTION_DEFAULTS *Defaults,
                              const UINT8 *Condition) {
  UINT8 op = Op[0];
  UINT16 w = Defaults->Width;
  UINTN n = (w == 1 || w == 2 || w == 4 || w == 8) ? Defaults->ExtraCount : 0;
  UINTN length = sizeof(CONTROL_INFO) + 2 * (UINTN)w + n * ((UINTN)w + 2);
  UINT8 apart[sizeof(CONTROL_INFO) + 2 * QUESTION_DEFAULT_MAX_WIDTH +
              QUESTION_EXTRA_DEFAULTS_MAX * (QUESTION_DEFAULT_MAX_WIDTH + 2)];
  CONTROL_INFO *control = ReserveControlRecord(length);
  const BOOLEAN inPlace = control != nullptr;
  if (!inPlace) control = (CONTROL_INFO *)apart;
  UINT8 *buffer = (UINT8 *)control;
  memset(buffer, 0, sizeof(CONTROL_INFO));
  control->HiiHandle = Run->HiiHandle;
  control->ControlType = Type;
  control->DestinationPage = CONTROL_NO_DESTINATION;
  control->PageIndex = NextPageIndex();
  control->ControlKey = Run->Key;
  control->Flags = CONTROL_FLAG_PARSED | Defaults->Flags | (Run->Locked ? CONTROL_FLAG_LOCKED : 0);
  control->VariableIndex = Defaults->VariableIndex;
  const BOOLEAN question = IsIfrQuestionOpcode(op);
  if (question) control->QuestionId = IfrU16(Op, 6);
  if (op == EFI_IFR_RULE_OP) control->QuestionId = Op[2];
  if (op == EFI_IFR_TEXT_OP || op == EFI_IFR_RESET_BUTTON_OP || question) control->HelpToken = IfrU16(Op, 4);
  if (op == EFI_IFR_SUBTITLE_OP || op == EFI_IFR_TEXT_OP || op == EFI_IFR_RESET_BUTTON_OP || question)
    control->PromptToken = IfrU16(Op, 2);
  if (Defaults->DevicePath != nullptr) control->DevicePathToken = IfrU16(Defaults->DevicePath, 2);
  if (op == EFI_IFR_REF_OP && IfrOpLength(Op) >= 15) {
    control->DestinationPage = FindPageByFormId(IfrU16(Op, 13));
    if (IfrOpLength(Op) > 16) control->RefQuestionId = IfrU16(Op, 15);
  }
  BOOLEAN holder = Type == CONTROL_TYPE_INCONSISTENT_IF || Type == CONTROL_TYPE_NO_SUBMIT_IF;
  control->OpcodeAddress = holder ? 0 : (UINT64)(UINTN)Op;
  control->ConditionAddress = (UINT64)(UINTN)Condition;
  if (gFormSetParse.StandardFormMap && Type != 0 && IfrHasScope(Op) && Defaults->MapExpression)
    control->Flags |= CONTROL_FLAG_MAP_EXPRESSION;
  control->ValueWidth = w;
  control->DefaultWidth = w;
  control->ExtraDefaultCount = (UINT8)n;
  UINT8 *at = buffer + sizeof(CONTROL_INFO);
  memcpy(at, Defaults->FailSafe, w);
  memcpy(at + w, Defaults->Optimized, w);
  at += 2 * w;
  for (UINTN i = 0; i < n; ++i) {
    memcpy(at, &Defaults->Extra[i].DefaultId, 2);
    memset(at + 2, 0, w);
    memcpy(at + 2, Defaults->Extra[i].Value, Defaults->Extra[i].Width < w ? Defaults->Extra[i].Width : w);
    at += 2 + w;
  }
  if (op == EFI_IFR_CHECKBOX_OP) control->ControlType = GetCheckboxControlType(control);
  if (control->Flags & CONTROL_FLAG_REFRESH_GROUP) {
    EFI_STATUS status = RegisterControlRefreshEvent(control);
    if (EFI_ERROR(status)) return status;
  }
  UINT32 offset;
  EFI_STATUS status = inPlace ? CommitControlRecord(length, &offset) : AppendControlRecord(buffer, length, &offset);
  if (EFI_ERROR(status)) return status;
  return AppendToGrowableBuffer(&Run->Page->Buffer, &Run->Page->Capacity, &Run->Page->Used, &offset, 4);
}

static const UINT8 *RecordCondition(FORM_RUN *Run) {
  if (!Run->Nested && gFormSetParse.FormSetCondition != nullptr) return gFormSetParse.FormSetCondition;
  return Run->ConditionStart;
}

#define FORM_SCOPE_KINDS 64

static UINTN RunForm(FORM_RUN *Run, const UINT8 *Start, UINTN Left) {
  const UINT8 *end = Start + Left;
  Run->End = end;
  // The scopes the walk is inside: 1 for a condition level, 0 for others.
  UINT8 kinds[FORM_SCOPE_KINDS];
  UINTN depth = 0;
  const UINT8 *at = Start;
  while (at < end) {
    UINTN length = IfrCheckedLength(at, end);
    if (length == 0) {
      ++gIfrParseStats.MalformedWalks;
      return Left;
    }
    UINT8 op = at[0];
    if (!Run->Nested && !IsKnownIfrOpcode(op)) ++gIfrParseStats.UnknownOpcodes;
    if (op == EFI_IFR_END_OP) {
      if (depth == 0) return (UINTN)(at + length - Start);   // a stray END ends the run
      --depth;
      if (depth < FORM_SCOPE_KINDS && kinds[depth] == 1 && Run->ConditionDepth != 0) {
        if (--Run->ConditionDepth == 0) Run->ConditionStart = nullptr;
      }
      at += length;
      if (depth == 0 && !Run->Nested) return (UINTN)(at - Start);   // the END of the form
      continue;
    }
    UINT16 type = EngineControlType(op);
    BOOLEAN record = type != 0;
    BOOLEAN conditionLevel = FALSE;
    if (IsConditionOpcode(op) && IfrHasScope(at)) {
      conditionLevel = TRUE;
      if (Run->ConditionDepth++ == 0)
        Run->ConditionStart = (!Run->Nested && gFormSetParse.FormSetCondition) ? gFormSetParse.FormSetCondition : at;
      if (op == EFI_IFR_INCONSISTENT_IF_OP) { type = CONTROL_TYPE_INCONSISTENT_IF; record = TRUE; }
      if (op == EFI_IFR_NO_SUBMIT_IF_OP) { type = CONTROL_TYPE_NO_SUBMIT_IF; record = TRUE; }
    }
    if (op == EFI_IFR_LOCKED_OP) { Run->Locked = TRUE; record = TRUE; type = 0; }
    if (op == EFI_IFR_MODAL_TAG_OP) { gFormSetParse.PageFlags |= PAGE_FLAG_MODAL; record = TRUE; type = 0; }
    if (op == EFI_IFR_VARSTORE_OP || op == EFI_IFR_VARSTORE_EFI_OP || op == EFI_IFR_VARSTORE_NAME_VALUE_OP)
      AddVariableStore(at, Run->HiiHandle);

    BOOLEAN skipScope = FALSE;
    // The question's own walk over its scope, when it had one; else the scope is walked here.
    const QUESTION_DEFAULTS *walked = nullptr;
    QUESTION_DEFAULTS defaults;
    if (record) {
      if (length < IfrMinimumLength(op)) {
        // Too short for its fixed fields: the question is left out, its scope passed over.
        ++gIfrParseStats.ShortOpcodes;
        record = FALSE;
        skipScope = !conditionLevel && IfrHasScope(at);
      }
    }
    if (record) {
      const UINT8 *condition = RecordCondition(Run);
      CollectQuestionDefaults(Run->HiiHandle, at, end, &defaults, Run->ConditionStart);
      walked = &defaults;
      // A RULE's own record carries its expression; the controls after it do not.
      if (op == EFI_IFR_RULE_OP) condition = at + 3;
      if (EFI_ERROR(BuildRecord(Run, at, type, &defaults, condition))) {
        Run->Failed = TRUE;
        return Left;
      }
      if (type != 0 && !conditionLevel && IfrHasScope(at)) {
        const UINT8 *inside = at + length;
        BOOLEAN emptyScope = IfrCheckedLength(inside, end) != 0 && inside[0] == EFI_IFR_END_OP;
        skipScope = op != EFI_IFR_SUBTITLE_OP || emptyScope;
        // A question's INCONSISTENT_IF and NO_SUBMIT_IF become records of the same page.
        if (skipScope && !Run->Nested && (defaults.WantsInconsistentRun || defaults.WantsNoSubmitRun)) {
          const UINT8 *after = defaults.ScopeEnd;
          if (after != nullptr && after - inside >= 2) {
            // The run stops at the END that closes the question.
            ParseNestedOpcodes(Run->HiiHandle, inside, (UINTN)(after - inside), Run->Page);
            Run->End = end;
          }
        }
      }
    }
    if (skipScope) {
      const UINT8 *after = walked != nullptr ? walked->ScopeEnd : IfrSkipScope(at, end);
      if (after == nullptr) {
        ++gIfrParseStats.MalformedWalks;
        return Left;
      }
      // Every opcode inside the scope, its END included, counts in the key.
      if (walked != nullptr) {
        Run->Key = (UINT16)(Run->Key + walked->ScopeOpcodes);
        if (!Run->Nested) gIfrParseStats.UnknownOpcodes += walked->ScopeUnknownOpcodes;
      } else {
        for (const UINT8 *inner = at + length; inner < after; inner += IfrOpLength(inner)) {
          ++Run->Key;
          if (!Run->Nested && !IsKnownIfrOpcode(inner[0])) ++gIfrParseStats.UnknownOpcodes;
        }
      }
      at = after;
      continue;
    }
    if (IfrHasScope(at)) {
      if (depth < FORM_SCOPE_KINDS) kinds[depth] = conditionLevel ? 1 : 0;
      ++depth;
    }
    at += length;
  }
  return Left;
}

UINTN ParseFormOpcodes(UINT64 HiiHandle, const UINT8 *Form, UINTN Left, PAGE_BUILD *Page) {
  FORM_RUN run;
  memset(&run, 0, sizeof(run));
  run.HiiHandle = HiiHandle;
  run.Page = Page;
  return RunForm(&run, Form, Left);
}

UINTN ParseNestedOpcodes(UINT64 HiiHandle, const UINT8 *Start, UINTN Left, PAGE_BUILD *Page) {
  FORM_RUN run;
  memset(&run, 0, sizeof(run));
  run.HiiHandle = HiiHandle;
  run.Page = Page;
  run.Nested = TRUE;
  return RunForm(&run, Start, Left);
}
