// Shared by the evaluator's files: the evaluation context and the operator families.
#pragma once

#include "engine/ExpressionEval.h"
#include "engine/ExpressionStack.h"

typedef struct {
  CONTROL_INFO *Control;      // the caller's control copy
  EFI_HII_HANDLE HiiHandle;   // strings of the form set
  UINT32 PageIndex;
  UINT16 QuestionId;          // THIS
  const UINT8 *End;           // end of the package that holds the expression
  BOOLEAN FormMap;            // READ/WRITE/MAP of a form-map question: GET and SET allowed
} EXPRESSION_CONTEXT;

// Current nesting of evaluations (rule references, MAP scopes).
extern UINT32 gExpressionNesting;

// Pops Count values; Values[0] is the first popped (the right-most operand).
EFI_STATUS ExprPop(EXPRESSION_VALUE *Values, UINTN Count);
// When one of the values is UNDEFINED: pushes UNDEFINED and returns TRUE (*Status its push).
BOOLEAN ExprPropagateUndefined(const EXPRESSION_VALUE *Values, UINTN Count, EFI_STATUS *Status);
EFI_STATUS ExprPushUint(UINT8 Type, UINT64 Number);
EFI_STATUS ExprPushBoolean(BOOLEAN Flag);
EFI_STATUS ExprPushUndefined();
// Bytes of an IFR value type of fixed width (a string is its 2-byte id); 0 for buffers and refs.
UINTN ExprFixedTypeWidth(UINT8 Type);

// Operator families. Each handles the opcodes it knows (*Handled TRUE) and leaves the rest.
// Op is Length bytes long, Length checked against the package end.
EFI_STATUS ExprLogicOperator(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length, BOOLEAN *Handled);
EFI_STATUS ExprArithmeticOperator(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length, BOOLEAN *Handled);
EFI_STATUS ExprStringOperator(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length, BOOLEAN *Handled);
EFI_STATUS ExprQuestionOperator(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length, BOOLEAN *Handled);
EFI_STATUS ExprFormMapOperator(EXPRESSION_CONTEXT *Ctx, const UINT8 *Op, UINTN Length, BOOLEAN *Handled);

// A form-map UNDEFINED unwinding to EvaluateQuestionExpression, which makes it the result.
#define FORM_MAP_UNDEFINED EFI_ABORTED

// Evaluates a run of operators from Start on a value frame of its own; *Stop is the first
// opcode that is no operator (in form-map mode: the END that closes the run's scope, other
// opcodes passed over). Seed, when given, is the frame's first operand. The one value left is
// *Result.
EFI_STATUS ExprEvaluateRun(EXPRESSION_CONTEXT *Ctx, const UINT8 *Start, const EXPRESSION_VALUE *Seed,
                           EXPRESSION_VALUE *Result, const UINT8 **Stop);
// A MAP scope on its own, mapping Seed.
EFI_STATUS ExprEvaluateMap(EXPRESSION_CONTEXT *Ctx, const UINT8 *Map, const EXPRESSION_VALUE *Seed,
                           EXPRESSION_VALUE *Result);
// The question's value (GetQuestionValue into a zeroed UINT64).
EFI_STATUS ExprReadQuestion(UINT16 QuestionId, UINT32 PageIndex, EXPRESSION_VALUE *Value);
