// Default-value expressions and form-map expressions.
#include <string.h>

#include "engine/ExpressionDefaults.h"
#include "engine/ExpressionInternal.h"
#include "engine/IfrAccessors.h"

// Buffer and REF results carry no width of their own, so the control's width is used, cut to the
// size of the value array to keep the copy inside it.
static UINTN ResultWidth(const EXPRESSION_VALUE *Value, CONTROL_INFO *Control) {
  if (Value->Type == EFI_IFR_TYPE_BUFFER || Value->Type == EFI_IFR_TYPE_REF) {
    UINTN width = GetControlValueWidth(Control);
    return width < sizeof Value->Value ? width : sizeof Value->Value;
  }
  return ExprFixedTypeWidth(Value->Type);
}

UINT16 EvaluateDefaultExpression(CONTROL_INFO *Control, UINT8 *Value) {
  if (Control == nullptr || Value == nullptr || Control->OpcodeAddress == 0) return 0;
  const UINT8 *question = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  const UINT8 *end = FindIfrPackageEnd(question);
  UINTN length = IfrCheckedLength(question, end);
  if (length == 0 || !IfrHasScope(question)) return 0;
  // The first DEFAULT directly in the question's scope (nested scopes are passed over).
  const UINT8 *at = question + length;
  const UINT8 *value = nullptr;
  while ((length = IfrCheckedLength(at, end)) != 0 && at[0] != EFI_IFR_END_OP) {
    if (at[0] == EFI_IFR_DEFAULT_OP) {
      value = at + length;
      break;
    }
    // Skipping the whole scope keeps a DEFAULT nested in another opcode from being taken for the
    // question's own.
    at = IfrSkipScope(at, end);
    if (at == nullptr) return 0;
  }
  if (value == nullptr || IfrCheckedLength(value, end) == 0) return 0;

  // Evaluation starts at ConditionAddress, so a copy is redirected to the opcode after DEFAULT and
  // the real control keeps its condition.
  CONTROL_INFO temporary = *Control;
  temporary.ConditionAddress = (UINT64)(UINTN)value;
  EXPRESSION_VALUE result;
  UINTN consumed = 0;
  if (EFI_ERROR(EvaluateExpression(&temporary, &result, &consumed))) return 0;
  // If the opcode after DEFAULT does not start an expression, evaluation succeeds with type OTHER;
  // the width is then 0 and nothing is copied.
  UINTN width = ResultWidth(&result, Control);
  memcpy(Value, result.Value, width);
  return (UINT16)width;
}

EFI_STATUS EvaluateQuestionExpression(const UINT8 *Opcode, CONTROL_INFO *Control, EXPRESSION_VALUE *Result) {
  if (Opcode == nullptr || Control == nullptr || Result == nullptr) return EFI_INVALID_PARAMETER;
  // Set first, so the early successes below, and failures past this point, leave UNDEFINED in
  // Result.
  ExprSetUndefined(Result);
  EXPRESSION_CONTEXT ctx;
  memset(&ctx, 0, sizeof ctx);
  ctx.End = FindIfrPackageEnd(Opcode);
  UINTN length = IfrCheckedLength(Opcode, ctx.End);
  if (length == 0) return EFI_INVALID_PARAMETER;
  if (!IfrHasScope(Opcode)) return EFI_SUCCESS;
  ctx.Control = Control;
  ctx.HiiHandle = (EFI_HII_HANDLE)(UINTN)Control->HiiHandle;
  ctx.PageIndex = Control->PageIndex;
  ctx.QuestionId = Control->QuestionId;
  // Lets the evaluator reach the form-map operators and pass over opcodes it does not know instead
  // of stopping at them.
  ctx.FormMap = TRUE;

  const UINT8 *start = Opcode + length;
  // A MAP is itself the expression: the value it maps is the question's own.
  EXPRESSION_VALUE value;
  const UINT8 *stop = nullptr;
  EFI_STATUS status;
  if (Opcode[0] == EFI_IFR_MAP_OP) {
    EXPRESSION_VALUE own;
    status = ExprReadQuestion(ctx.QuestionId, ctx.PageIndex, &own);
    if (EFI_ERROR(status)) return status;
    // The question's value is the seed compared with each pair: a value of 2 with pairs (1, 10)
    // and (2, 20) gives 20.
    status = ExprEvaluateMap(&ctx, Opcode, &own, &value);
  } else {
    // An empty scope leaves nothing: UNDEFINED rather than an error.
    if (IfrCheckedLength(start, ctx.End) != 0 && start[0] == EFI_IFR_END_OP) return EFI_SUCCESS;
    status = ExprEvaluateRun(&ctx, start, nullptr, &value, &stop);
  }
  // Tested ahead of the error check so that an UNDEFINED opcode ends as a success, with Result
  // still as set at the start.
  if (status == FORM_MAP_UNDEFINED) return EFI_SUCCESS;
  if (EFI_ERROR(status)) return status;
  *Result = value;
  return EFI_SUCCESS;
}
