// The evaluator's loop: start opcodes, operator dispatch, MAP scopes and rule references.
#include <string.h>

#include "engine/ExpressionInternal.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"

const UINT8 *gExpressionCurrentCondition;
UINT32 gExpressionNesting;

// ---- stack helpers ----

EFI_STATUS ExprPop(EXPRESSION_VALUE *Values, UINTN Count) {
  if (ExpressionValueDepth() < Count) return EFI_ACCESS_DENIED;
  for (UINTN i = 0; i < Count; ++i) {
    EFI_STATUS status = PopExpressionValue(&Values[i]);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ExprPushUndefined() {
  EXPRESSION_VALUE value;
  ExprSetUndefined(&value);
  return PushExpressionValue(&value);
}

BOOLEAN ExprPropagateUndefined(const EXPRESSION_VALUE *Values, UINTN Count, EFI_STATUS *Status) {
  for (UINTN i = 0; i < Count; ++i) {
    if (ExprIsUndefined(&Values[i])) {
      *Status = ExprPushUndefined();
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS ExprPushUint(UINT8 Type, UINT64 Number) {
  EXPRESSION_VALUE value;
  ExprSetUint(&value, Type, Number);
  return PushExpressionValue(&value);
}

EFI_STATUS ExprPushBoolean(BOOLEAN Flag) {
  EXPRESSION_VALUE value;
  ExprSetBoolean(&value, Flag);
  return PushExpressionValue(&value);
}

// ---- the loop ----

static BOOLEAN IsStartOpcode(UINT8 Op) {
  return Op == EFI_IFR_SUPPRESS_IF_OP || Op == EFI_IFR_NO_SUBMIT_IF_OP || Op == EFI_IFR_INCONSISTENT_IF_OP ||
         Op == EFI_IFR_GRAY_OUT_IF_OP || Op == EFI_IFR_DISABLE_IF_OP || Op == EFI_IFR_VALUE_OP;
}

static EFI_STATUS RunOperators(EXPRESSION_CONTEXT *Ctx, const UINT8 **Position);


// MAP: the value to map is popped; the scope's expressions leave (match, result) pairs on the
// stack, and the result of the first match that compares equal is pushed (UNDEFINED when none).
static EFI_STATUS RunMap(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length, const UINT8 **Next) {
  EXPRESSION_VALUE value;
  EFI_STATUS status = ExprPop(&value, 1);
  if (EFI_ERROR(status)) return status;
  *Next = Op + Length;
  if (!IfrHasScope(Op)) return ExprPushUndefined();
  if (gExpressionNesting >= EXPRESSION_MAX_NESTING) return EFI_OUT_OF_RESOURCES;
  UINTN base = gExpressionValueStack.Top;
  const UINT8 *at = Op + Length;
  ++gExpressionNesting;
  status = RunOperators(Ctx, &at);
  --gExpressionNesting;
  if (EFI_ERROR(status)) return status;
  UINTN end = IfrCheckedLength(at, Ctx->End);
  if (end == 0 || at[0] != EFI_IFR_END_OP) return EFI_INVALID_PARAMETER;
  *Next = at + end;
  UINTN count = gExpressionValueStack.Top - base;
  if (count % 2 != 0) return EFI_INVALID_PARAMETER;
  EXPRESSION_VALUE result;
  ExprSetUndefined(&result);
  if (!ExprIsUndefined(&value)) {
    for (UINTN i = 0; i < count; i += 2) {
      INTN order = 0;
      const EXPRESSION_VALUE *match = &gExpressionValueStack.Base[base + i];
      // A pair that cannot be compared with the value does not match.
      if (!EFI_ERROR(CompareHiiValues(&value, match, Ctx->HiiHandle, &order)) && order == 0) {
        result = gExpressionValueStack.Base[base + i + 1];
        break;
      }
    }
  }
  gExpressionValueStack.Top = base;
  return PushExpressionValue(&result);
}

static EFI_STATUS RunRuleReference(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length);

static EFI_STATUS RunOperator(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length, BOOLEAN *Handled) {
  if (Op[0] == EFI_IFR_RULE_REF_OP) {
    *Handled = TRUE;
    return RunRuleReference(Ctx, Op, Length);
  }
  EFI_STATUS status = ExprLogicOperator(Ctx, Op, Length, Handled);
  if (*Handled) return status;
  status = ExprArithmeticOperator(Ctx, Op, Length, Handled);
  if (*Handled) return status;
  status = ExprStringOperator(Ctx, Op, Length, Handled);
  if (*Handled) return status;
  status = ExprQuestionOperator(Ctx, Op, Length, Handled);
  if (*Handled || !Ctx->FormMap) return status;
  return ExprFormMapOperator(Ctx, Op, Length, Handled);
}

// Runs operators until an opcode that is none. Form-map runs pass over other opcodes (with
// their scopes) and stop only at an END.
static EFI_STATUS RunOperators(EXPRESSION_CONTEXT *Ctx, const UINT8 **Position) {
  const UINT8 *at = *Position;
  for (;;) {
    UINTN length = IfrCheckedLength(at, Ctx->End);
    if (length == 0) return EFI_INVALID_PARAMETER;   // the expression runs off the package
    if (at[0] == EFI_IFR_END_OP) break;
    if (at[0] == EFI_IFR_MAP_OP) {
      EFI_STATUS status = RunMap(Ctx, at, length, &at);
      if (EFI_ERROR(status)) return status;
      continue;
    }
    BOOLEAN handled = FALSE;
    EFI_STATUS status = RunOperator(Ctx, at, length, &handled);
    if (EFI_ERROR(status)) return status;
    if (!handled) {
      if (!Ctx->FormMap) break;
      const UINT8 *next = IfrSkipScope(at, Ctx->End);
      if (next == nullptr) return EFI_INVALID_PARAMETER;
      at = next;
      continue;
    }
    // Form-map UNDEFINED ends the whole expression with that result at once.
    if (Ctx->FormMap && at[0] == EFI_IFR_UNDEFINED_OP) return FORM_MAP_UNDEFINED;
    at += length;
  }
  *Position = at;
  return EFI_SUCCESS;
}

EFI_STATUS ExprEvaluateRun(EXPRESSION_CONTEXT *Ctx, const UINT8 *Start, const EXPRESSION_VALUE *Seed,
                           EXPRESSION_VALUE *Result, const UINT8 **Stop) {
  if (gExpressionNesting >= EXPRESSION_MAX_NESTING) return EFI_OUT_OF_RESOURCES;
  ++gExpressionNesting;
  // A frame of its own: the operands of an outer evaluation stay below the floor untouched.
  UINTN savedFloor = gExpressionValueFloor;
  gExpressionValueFloor = gExpressionValueStack.Top;
  const UINT8 *at = Start;
  EFI_STATUS status = Seed == nullptr ? EFI_SUCCESS : PushExpressionValue(Seed);
  if (!EFI_ERROR(status)) status = RunOperators(Ctx, &at);
  if (!EFI_ERROR(status)) {
    status = PopExpressionValue(Result);
    if (!EFI_ERROR(status) && ExpressionValueDepth() != 0) status = EFI_INVALID_PARAMETER;
  }
  *Stop = at;
  gExpressionValueStack.Top = gExpressionValueFloor;
  gExpressionValueFloor = savedFloor;
  --gExpressionNesting;
  return status;
}

EFI_STATUS ExprEvaluateMap(EXPRESSION_CONTEXT *Ctx, const UINT8 *Map, const EXPRESSION_VALUE *Seed,
                           EXPRESSION_VALUE *Result) {
  UINTN length = IfrCheckedLength(Map, Ctx->End);
  if (length == 0 || Map[0] != EFI_IFR_MAP_OP) return EFI_INVALID_PARAMETER;
  if (gExpressionNesting >= EXPRESSION_MAX_NESTING) return EFI_OUT_OF_RESOURCES;
  ++gExpressionNesting;
  UINTN savedFloor = gExpressionValueFloor;
  gExpressionValueFloor = gExpressionValueStack.Top;
  const UINT8 *next = nullptr;
  EFI_STATUS status = PushExpressionValue(Seed);
  if (!EFI_ERROR(status)) status = RunMap(Ctx, Map, length, &next);
  if (!EFI_ERROR(status)) status = PopExpressionValue(Result);
  gExpressionValueStack.Top = gExpressionValueFloor;
  gExpressionValueFloor = savedFloor;
  --gExpressionNesting;
  return status;
}

// RULE_REF: the expression of the page's RULE with that id, evaluated on a frame above the
// caller's operands; its value is pushed. No such rule: UNDEFINED.
static EFI_STATUS RunRuleReference(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length) {
  if (Length < 3) return EFI_INVALID_PARAMETER;
  PAGE_INFO *page = GetPageInfo(Ctx->PageIndex);
  CONTROL_INFO *rule = nullptr;
  for (UINT32 i = 0; page != nullptr && i < page->ControlCount; ++i) {
    CONTROL_INFO *control = GetPageControl(page, i);
    if (control != nullptr && control->ControlType == CONTROL_TYPE_RULE && control->QuestionId == Op[2]) {
      rule = control;
      break;
    }
  }
  if (rule == nullptr || rule->ConditionAddress == 0) return ExprPushUndefined();
  const UINT8 *start = (const UINT8 *)(UINTN)rule->ConditionAddress;
  EXPRESSION_CONTEXT inner = *Ctx;
  inner.End = FindIfrPackageEnd(start);
  if (inner.End == nullptr) return EFI_INVALID_PARAMETER;
  // The record points at the rule's first operator, or at the RULE opcode itself.
  if (start[0] == EFI_IFR_RULE_OP) {
    UINTN length = IfrCheckedLength(start, inner.End);
    if (length < 3) return EFI_INVALID_PARAMETER;
    start += length;
  }
  EXPRESSION_VALUE value;
  const UINT8 *stop = nullptr;
  EFI_STATUS status = ExprEvaluateRun(&inner, start, nullptr, &value, &stop);
  if (EFI_ERROR(status)) return status;
  return PushExpressionValue(&value);
}

EFI_STATUS EvaluateExpression(CONTROL_INFO *Control, EXPRESSION_VALUE *Result, UINTN *Consumed) {
  if (Control == nullptr || Result == nullptr || Consumed == nullptr) return EFI_INVALID_PARAMETER;
  *Consumed = 0;
  memset(Result, 0, sizeof *Result);
  Result->Type = EFI_IFR_TYPE_OTHER;
  const UINT8 *start = (const UINT8 *)(UINTN)Control->ConditionAddress;
  if (start == nullptr) return EFI_INVALID_PARAMETER;
  EXPRESSION_CONTEXT ctx;
  memset(&ctx, 0, sizeof ctx);
  ctx.End = FindIfrPackageEnd(start);
  UINTN length = IfrCheckedLength(start, ctx.End);
  if (length == 0) return EFI_INVALID_PARAMETER;
  if (!IsStartOpcode(start[0])) return EFI_SUCCESS;
  ctx.Control = Control;
  ctx.HiiHandle = (EFI_HII_HANDLE)(UINTN)Control->HiiHandle;
  ctx.PageIndex = Control->PageIndex;
  ctx.QuestionId = Control->QuestionId;

  // The scope stack is shared with the parser: whatever happens, it is left as found.
  UINTN scopeDepth = gExpressionScopeStack.Top;
  EFI_STATUS status = PushScopeOpcode(start[0]);
  if (EFI_ERROR(status)) return status;
  const UINT8 *savedCondition = gExpressionCurrentCondition;
  if (start[0] == EFI_IFR_INCONSISTENT_IF_OP || start[0] == EFI_IFR_NO_SUBMIT_IF_OP) gExpressionCurrentCondition = start;

  EXPRESSION_VALUE value;
  const UINT8 *stop = nullptr;
  status = ExprEvaluateRun(&ctx, start + length, nullptr, &value, &stop);
  if (!EFI_ERROR(status)) {
    // A VALUE's expression is closed by its END, which belongs to it; a condition's END
    // closes the statements it governs and is left to the caller's walk.
    if (start[0] == EFI_IFR_VALUE_OP && stop[0] == EFI_IFR_END_OP) stop += IfrCheckedLength(stop, ctx.End);
    *Consumed = (UINTN)(stop - start);
    *Result = value;
  }
  gExpressionScopeStack.Top = scopeDepth;
  gExpressionCurrentCondition = savedCondition;
  return status;
}

UINTN GetConditionScopeLength(const UINT8 *Opcode) {
  if (Opcode == nullptr) return 0;
  UINT8 op = Opcode[0];
  if (op != EFI_IFR_SUPPRESS_IF_OP && op != EFI_IFR_NO_SUBMIT_IF_OP && op != EFI_IFR_INCONSISTENT_IF_OP &&
      op != EFI_IFR_GRAY_OUT_IF_OP && op != EFI_IFR_DISABLE_IF_OP)
    return 0;
  const UINT8 *end = FindIfrPackageEnd(Opcode);
  UINTN length = IfrCheckedLength(Opcode, end);
  if (length == 0) return 0;
  const UINT8 *next = Opcode + length;
  if (IfrCheckedLength(next, end) == 0) return 0;
  const UINT8 *after = IfrSkipScope(next, end);
  return after == nullptr ? 0 : (UINTN)(after - Opcode);
}
