// The IFR expression evaluator (UEFI 2.x, "Expression Encoding"): the forms' conditions,
// VALUE and RULE expressions and the READ/WRITE expressions of standard form-map forms are
// postfix expressions evaluated over a stack of typed values. Question values come from the
// variable cache through the controls of the parsed pages.
//
// Every opcode is read only inside the package that holds it (FindIfrPackageEnd) and only when
// it is long enough for its fields; nesting (rule references, MAP) stops at
// EXPRESSION_MAX_NESTING levels and the value stack at its fixed capacity, so a hostile
// package fails an evaluation instead of exhausting anything.
#pragma once

#include "engine/ExpressionValue.h"
#include "engine/SetupData.h"
#include "platform/Protocol/DevicePath.h"

#define EXPRESSION_MAX_NESTING 32

// While an INCONSISTENT_IF or NO_SUBMIT_IF is evaluated: its opcode, so that question lookups
// can find its holder. Null otherwise.
extern const UINT8 *gExpressionCurrentCondition;

// Evaluates the expression after the condition or VALUE opcode at the control's
// ConditionAddress. The control supplies the HII handle (strings), the page (question lookups)
// and the question id (THIS). *Consumed counts the bytes from that opcode to where evaluation
// stopped: the first statement after a condition's expression, or past the END of a VALUE.
// Another opcode at the start gives EFI_SUCCESS, no result (type OTHER) and 0 consumed.
// A result of type UNDEFINED means the expression could not be decided (UNDEFINED operands,
// division by zero, no MAP match); callers treat it as a condition that does not hold.
// EFI_INVALID_PARAMETER: an expression that leaves more than one value, a type error, or
// bytes that run past the package; EFI_ACCESS_DENIED: one that leaves none.
EFI_STATUS EvaluateExpression(CONTROL_INFO *Control, EXPRESSION_VALUE *Result, UINTN *Consumed);

// SUPPRESS_IF, NO_SUBMIT_IF, INCONSISTENT_IF, GRAYOUT_IF and DISABLE_IF: the opcode's length
// plus the next opcode's (with its whole scope when it opens one). 0 for other opcodes and for
// bytes that leave the package.
UINTN GetConditionScopeLength(const UINT8 *Opcode);

// ---- questions ----
// Fills Value with the question's current value from the variable cache: min(storage width, 8)
// bytes for numbers (the caller's type stays), BOOLEAN for a checkbox, DATE and TIME for their
// questions, a new STRING for the text of a string or password question. EFI_NOT_FOUND for a
// page without HII handle; EFI_SUCCESS with Value unchanged when no control has the id.
EFI_STATUS GetQuestionValue(UINT16 QuestionId, UINT32 PageIndex, EXPRESSION_VALUE *Value);
// Writes Value into the question's storage (a STRING's text into a string question).
EFI_STATUS SetQuestionValue(UINT16 QuestionId, UINT32 PageIndex, const EXPRESSION_VALUE *Value);
// The first page whose form-set GUID record has Guid; EFI_INVALID_PARAMETER when none.
EFI_STATUS FindPageOfFormSet(const EFI_GUID *Guid, UINT32 *PageIndex);

// ---- lookups shared with the conditions and callbacks ----
// The first variable owned by the control's HII handle with that variable-store id.
EFI_STATUS FindVariableByStoreId(UINT16 VarStoreId, const CONTROL_INFO *Control, UINT32 *VariableIndex);
// The Device Path protocol on the driver handle behind an HII handle.
EFI_STATUS GetHandleDevicePath(EFI_HII_HANDLE HiiHandle, EFI_DEVICE_PATH_PROTOCOL **DevicePath);
// Device Path To Text (located on first use), full form; the text is pool memory.
EFI_STATUS DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, CHAR16 **Text);
