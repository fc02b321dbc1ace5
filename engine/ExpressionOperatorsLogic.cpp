// Question tests, boolean logic, comparisons, CONDITIONAL and DUP.
#include "engine/ExpressionInternal.h"
#include "engine/IfrAccessors.h"

// Answers question tests, boolean operators and comparisons with a boolean on the expression
// stack, and lets CONDITIONAL and DUP pick or repeat values. The question tests take their
// operands from the opcode and read questions through ExprReadQuestion; the other operators pop
// theirs, the right-most first. CompareHiiValues supplies the order of two values, and its errors
// surface as EFI_INVALID_PARAMETER. For the boolean operators and comparisons, an UNDEFINED
// operand decides the result before types are checked.
static EFI_STATUS CompareQuestionWith(EXPRESSION_CONTEXT *Ctx, UINT16 QuestionId, const EXPRESSION_VALUE *Right) {
  EXPRESSION_VALUE left;
  EFI_STATUS status = ExprReadQuestion(QuestionId, Ctx->PageIndex, &left);
  if (EFI_ERROR(status)) return status;
  INTN order = 0;
  status = CompareHiiValues(&left, Right, Ctx->HiiHandle, &order);
  if (EFI_ERROR(status)) return EFI_INVALID_PARAMETER;
  return ExprPushBoolean(order == 0);
}

static BOOLEAN IsComparable(const EXPRESSION_VALUE *V) {
  // TIME is numbered after the integer types and BOOLEAN, so the first test admits those; dates,
  // times and references are refused.
  return V->Type < EFI_IFR_TYPE_TIME || V->Type == EFI_IFR_TYPE_STRING || V->Type == EFI_IFR_TYPE_BUFFER;
}

EFI_STATUS ExprLogicOperator(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length, BOOLEAN *Handled) {
  *Handled = TRUE;
  EXPRESSION_VALUE v[3];
  EFI_STATUS status = EFI_SUCCESS;
  switch (Op[0]) {
    case EFI_IFR_EQ_ID_VAL_OP: {
      // Two header bytes, the question id at 2 and the value at 4 make six bytes.
      if (Length < 6) return EFI_INVALID_PARAMETER;
      EXPRESSION_VALUE right;
      ExprSetUint(&right, EFI_IFR_TYPE_NUM_SIZE_16, IfrU16(Op, 4));
      return CompareQuestionWith(Ctx, IfrU16(Op, 2), &right);
    }
    case EFI_IFR_EQ_ID_ID_OP: {
      if (Length < 6) return EFI_INVALID_PARAMETER;
      EXPRESSION_VALUE right;
      status = ExprReadQuestion(IfrU16(Op, 4), Ctx->PageIndex, &right);
      if (EFI_ERROR(status)) return status;
      return CompareQuestionWith(Ctx, IfrU16(Op, 2), &right);
    }
    case EFI_IFR_EQ_ID_VAL_LIST_OP: {
      if (Length < 6) return EFI_INVALID_PARAMETER;
      // The entries start at 6, so an opcode of 10 bytes has room for (10 - 6) / 2 = 2 of them,
      // and a count of 3 is refused.
      UINT16 count = IfrU16(Op, 4);
      // The list must lie inside the opcode.
      if ((UINTN)count > (Length - 6) / 2) return EFI_INVALID_PARAMETER;
      EXPRESSION_VALUE value;
      status = ExprReadQuestion(IfrU16(Op, 2), Ctx->PageIndex, &value);
      if (EFI_ERROR(status)) return status;
      if (ExprIsUndefined(&value)) return ExprPushUndefined();
      if (!ExprIsNumeric(&value)) return EFI_INVALID_PARAMETER;
      // List entries are 16 bits wide, so the low 16 bits of the question are what is compared.
      UINT16 low = (UINT16)ExprGetUint(&value);
      BOOLEAN found = FALSE;
      for (UINT16 i = 0; i < count && !found; ++i) found = IfrU16(Op, 6 + 2 * (UINTN)i) == low;
      return ExprPushBoolean(found);
    }
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP:
      status = ExprPop(v, 2);
      if (EFI_ERROR(status)) return status;
      // UNDEFINED wins over the other operand: FALSE AND UNDEFINED is UNDEFINED, not FALSE.
      if (ExprPropagateUndefined(v, 2, &status)) return status;
      if (v[0].Type != EFI_IFR_TYPE_BOOLEAN || v[1].Type != EFI_IFR_TYPE_BOOLEAN) return EFI_INVALID_PARAMETER;
      return ExprPushBoolean(Op[0] == EFI_IFR_AND_OP ? (ExprIsTrue(&v[0]) && ExprIsTrue(&v[1]))
                                                     : (ExprIsTrue(&v[0]) || ExprIsTrue(&v[1])));
    case EFI_IFR_NOT_OP:
      status = ExprPop(v, 1);
      if (EFI_ERROR(status)) return status;
      if (ExprPropagateUndefined(v, 1, &status)) return status;
      if (v[0].Type != EFI_IFR_TYPE_BOOLEAN) return EFI_INVALID_PARAMETER;
      return ExprPushBoolean(!ExprIsTrue(&v[0]));
    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP: {
      status = ExprPop(v, 2);   // right, then left
      if (EFI_ERROR(status)) return status;
      if (ExprPropagateUndefined(v, 2, &status)) return status;
      if (!IsComparable(&v[0]) || !IsComparable(&v[1])) return EFI_INVALID_PARAMETER;
      INTN order = 0;
      // v[1] is the left operand and must go first; swapped, the sign of order and with it the
      // four ordering operators would turn round.
      if (EFI_ERROR(CompareHiiValues(&v[1], &v[0], Ctx->HiiHandle, &order))) return EFI_INVALID_PARAMETER;
      BOOLEAN holds = FALSE;
      switch (Op[0]) {
        case EFI_IFR_EQUAL_OP: holds = order == 0; break;
        case EFI_IFR_NOT_EQUAL_OP: holds = order != 0; break;
        case EFI_IFR_GREATER_THAN_OP: holds = order > 0; break;
        case EFI_IFR_GREATER_EQUAL_OP: holds = order >= 0; break;
        case EFI_IFR_LESS_THAN_OP: holds = order < 0; break;
        default: holds = order <= 0; break;
      }
      return ExprPushBoolean(holds);
    }
    case EFI_IFR_CONDITIONAL_OP:
      // UEFI order: the first popped is the value for false, then the value for true, then
      // the condition.
      status = ExprPop(v, 3);
      if (EFI_ERROR(status)) return status;
      // The condition alone is tested, so an UNDEFINED choice is pushed as it is when selected and
      // dropped otherwise.
      if (ExprIsUndefined(&v[2])) return ExprPushUndefined();
      if (v[2].Type != EFI_IFR_TYPE_BOOLEAN) return EFI_INVALID_PARAMETER;
      return PushExpressionValue(ExprIsTrue(&v[2]) ? &v[1] : &v[0]);
    case EFI_IFR_DUP_OP:
      // The value is taken off and pushed twice, a net gain of one; UNDEFINED is repeated like
      // other values.
      status = ExprPop(v, 1);
      if (EFI_ERROR(status)) return status;
      status = PushExpressionValue(&v[0]);
      if (EFI_ERROR(status)) return status;
      return PushExpressionValue(&v[0]);
    default:
      *Handled = FALSE;
      return EFI_SUCCESS;
  }
}
