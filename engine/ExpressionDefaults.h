// Expressions that give values rather than conditions: a question's default from a
// DEFAULT { VALUE { ... } }, and the READ, WRITE and MAP expressions of standard form-map
// questions, which can read and write variables with GET and SET.
#pragma once

#include "engine/ExpressionValue.h"
#include "engine/SetupData.h"

// Largest default EvaluateDefaultExpression writes (an opcode is at most 127 bytes).
#define EXPRESSION_DEFAULT_MAX_WIDTH 128

// Evaluates the expression of the first DEFAULT in the question's scope and copies the result
// into Value (room for EXPRESSION_DEFAULT_MAX_WIDTH bytes) by its type: integers, BOOLEAN,
// TIME, DATE and STRING tokens with their widths, BUFFER and REF with the control's value
// width (at most 22 bytes). Returns the width written; 0 when there is no default, the
// expression fails, or its result is UNDEFINED or OTHER.
UINT16 EvaluateDefaultExpression(CONTROL_INFO *Control, UINT8 *Value);

// Evaluates the READ, WRITE, VALUE or MAP scope that begins at Opcode for the form-map
// question of Control. Other opcodes inside are passed over; UNDEFINED ends the expression
// with an UNDEFINED result at once; an empty expression also gives UNDEFINED.
EFI_STATUS EvaluateQuestionExpression(const UINT8 *Opcode, CONTROL_INFO *Control, EXPRESSION_VALUE *Result);
