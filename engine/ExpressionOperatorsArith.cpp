// Constants, bitwise operators and unsigned 64-bit arithmetic.
#include "engine/ExpressionInternal.h"
#include "engine/IfrAccessors.h"

// Pushes IFR constants and computes the bitwise and arithmetic operators on the expression stack.
// PushConstant gathers the little-endian operand behind the two-byte opcode header, so the bytes
// 34 12 of a UINT16 become 0x1234. The operators pop their operands, let UNDEFINED pass through,
// refuse values that are not numeric and push a 64-bit result whatever the width of the operands.
// An opcode outside the switch clears *Handled and leaves the stack as it was.
static EFI_STATUS PushConstant(const UINT8 *Op, UINTN Length, UINT8 Type, UINTN Width) {
  if (Length < 2 + Width) return EFI_INVALID_PARAMETER;
  UINT64 number = 0;
  for (UINTN i = 0; i < Width; ++i) number |= (UINT64)Op[2 + i] << (8 * i);
  return ExprPushUint(Type, number);
}

EFI_STATUS ExprArithmeticOperator(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length, BOOLEAN *Handled) {
  *Handled = TRUE;
  EXPRESSION_VALUE v[2];
  EFI_STATUS status;
  switch (Op[0]) {
    case EFI_IFR_UINT8_OP: return PushConstant(Op, Length, EFI_IFR_TYPE_NUM_SIZE_8, 1);
    case EFI_IFR_UINT16_OP: return PushConstant(Op, Length, EFI_IFR_TYPE_NUM_SIZE_16, 2);
    case EFI_IFR_UINT32_OP: return PushConstant(Op, Length, EFI_IFR_TYPE_NUM_SIZE_32, 4);
    case EFI_IFR_UINT64_OP: return PushConstant(Op, Length, EFI_IFR_TYPE_NUM_SIZE_64, 8);
    case EFI_IFR_TRUE_OP: return ExprPushBoolean(TRUE);
    case EFI_IFR_FALSE_OP: return ExprPushBoolean(FALSE);
    case EFI_IFR_ZERO_OP: return ExprPushUint(EFI_IFR_TYPE_NUM_SIZE_8, 0);
    case EFI_IFR_ONE_OP: return ExprPushUint(EFI_IFR_TYPE_NUM_SIZE_8, 1);
    case EFI_IFR_ONES_OP: return ExprPushUint(EFI_IFR_TYPE_NUM_SIZE_64, ~0ull);
    case EFI_IFR_UNDEFINED_OP: return ExprPushUndefined();
    case EFI_IFR_VERSION_OP: return ExprPushUint(EFI_IFR_TYPE_NUM_SIZE_16, EXPRESSION_IFR_VERSION);
    case EFI_IFR_BITWISE_NOT_OP:
      status = ExprPop(v, 1);
      if (EFI_ERROR(status)) return status;
      if (ExprPropagateUndefined(v, 1, &status)) return status;
      if (!ExprIsNumeric(&v[0])) return EFI_INVALID_PARAMETER;
      // The inversion covers all 64 bits, so an 8-bit 0 gives 0xFFFFFFFFFFFFFFFF, not 0xFF.
      return ExprPushUint(EFI_IFR_TYPE_NUM_SIZE_64, ~ExprGetUint(&v[0]));
    case EFI_IFR_BITWISE_AND_OP:
    case EFI_IFR_BITWISE_OR_OP:
    case EFI_IFR_SHIFT_LEFT_OP:
    case EFI_IFR_SHIFT_RIGHT_OP:
    case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP:
    case EFI_IFR_MULTIPLY_OP:
    case EFI_IFR_DIVIDE_OP:
    case EFI_IFR_MODULO_OP: {
      status = ExprPop(v, 2);   // right, then left
      if (EFI_ERROR(status)) return status;
      if (ExprPropagateUndefined(v, 2, &status)) return status;
      if (!ExprIsNumeric(&v[0]) || !ExprIsNumeric(&v[1])) return EFI_INVALID_PARAMETER;
      UINT64 right = ExprGetUint(&v[0]), left = ExprGetUint(&v[1]);
      // A right operand of 0x100000002 thus acts as 2, and 0x100000000 as 0, which DIVIDE and
      // MODULO answer with UNDEFINED.
      UINT64 divisor = right & 0xFFFFFFFFull;   // MULTIPLY, DIVIDE and MODULO take 32 bits
      UINT64 result = 0;
      switch (Op[0]) {
        case EFI_IFR_BITWISE_AND_OP: result = left & right; break;
        case EFI_IFR_BITWISE_OR_OP: result = left | right; break;
        // C++ leaves a shift by 64 or more undefined, so the count is taken modulo 64: 65 shifts
        // by 1, and 64 leaves the value unchanged.
        case EFI_IFR_SHIFT_LEFT_OP: result = left << (right & 63); break;
        case EFI_IFR_SHIFT_RIGHT_OP: result = left >> (right & 63); break;
        case EFI_IFR_ADD_OP: result = left + right; break;
        // A negative difference wraps around: 3 - 5 gives 0xFFFFFFFFFFFFFFFE.
        case EFI_IFR_SUBTRACT_OP: result = left - right; break;
        case EFI_IFR_MULTIPLY_OP: result = left * divisor; break;
        // The outer case labels leave just DIVIDE and MODULO for this branch.
        default:
          // No quotient: the expression cannot be decided.
          if (divisor == 0) return ExprPushUndefined();
          result = Op[0] == EFI_IFR_DIVIDE_OP ? left / divisor : left % divisor;
          break;
      }
      return ExprPushUint(EFI_IFR_TYPE_NUM_SIZE_64, result);
    }
    default:
      *Handled = FALSE;
      return EFI_SUCCESS;
  }
}
