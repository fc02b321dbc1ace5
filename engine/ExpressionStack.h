// The evaluator's value stack and the scope stack that it shares with the forms parser. Both
// hold 23-byte entries, grow by 100 entries at a time and stop at a fixed capacity, so no
// package can make them grow without end. The scope stack keeps an opcode in an entry's
// second byte.
#pragma once

#include "engine/ExpressionValue.h"

#define EXPRESSION_STACK_GROWTH 100u
#define EXPRESSION_STACK_LIMIT 1000u   // entries of either stack

typedef struct {
  EXPRESSION_VALUE *Base;
  UINTN Top;        // entries in use
  UINTN Capacity;   // entries allocated
} EXPRESSION_STACK;

extern EXPRESSION_STACK gExpressionValueStack;
extern EXPRESSION_STACK gExpressionScopeStack;
// Entries of the value stack below this belong to an outer evaluation (a rule reference runs
// on top of its caller's operands): a pop never goes below it.
extern UINTN gExpressionValueFloor;

// Capacity + 100 entries, contents kept. EFI_OUT_OF_RESOURCES at the limit or without memory.
EFI_STATUS GrowExpressionStack(EXPRESSION_STACK *Stack);
EFI_STATUS PushExpressionValue(const EXPRESSION_VALUE *Value);
// EFI_ACCESS_DENIED when nothing is above the floor.
EFI_STATUS PopExpressionValue(EXPRESSION_VALUE *Value);
// Values above the floor.
UINTN ExpressionValueDepth();
EFI_STATUS PushScopeOpcode(UINT8 Opcode);
// EFI_ACCESS_DENIED on an empty stack.
EFI_STATUS PopScopeOpcode(UINT8 *Opcode);
// Frees both stacks (engine teardown).
VOID FreeExpressionStacks();
