// Value and scope stacks of the expression evaluator.
#include "engine/ExpressionStack.h"

#include <string.h>

#include "engine/Globals.h"

// Keeps two growable arrays of EXPRESSION_VALUE, operands in one and opcodes in the other. Both
// start zeroed, so the first push finds Top equal to Capacity and allocates. The two push
// functions share one helper that copies the entry in, and the pops copy it out.
// FreeExpressionStacks brings back the zeroed state, after which pushing can start again.
EXPRESSION_STACK gExpressionValueStack;
EXPRESSION_STACK gExpressionScopeStack;
UINTN gExpressionValueFloor;

EFI_STATUS GrowExpressionStack(EXPRESSION_STACK *Stack) {
  if (Stack == nullptr) return EFI_INVALID_PARAMETER;
  UINTN capacity = Stack->Capacity + EXPRESSION_STACK_GROWTH;
  // At capacity 1000 the next step would be 1100, so growth fails; Stack is still unchanged here
  // and after a failed allocation.
  if (capacity > EXPRESSION_STACK_LIMIT) return EFI_OUT_OF_RESOURCES;
  EXPRESSION_VALUE *grown = (EXPRESSION_VALUE *)AllocateZeroPool(capacity * sizeof(EXPRESSION_VALUE));
  if (grown == nullptr) return EFI_OUT_OF_RESOURCES;
  if (Stack->Base != nullptr) {
    memcpy(grown, Stack->Base, Stack->Top * sizeof(EXPRESSION_VALUE));
    FreePool(Stack->Base);
  }
  // The array has moved, so a pointer to an entry does not outlive a push that grows the stack.
  Stack->Base = grown;
  Stack->Capacity = capacity;
  return EFI_SUCCESS;
}

static EFI_STATUS Push(EXPRESSION_STACK *Stack, const EXPRESSION_VALUE *Value) {
  if (Stack->Top == Stack->Capacity) {
    EFI_STATUS status = GrowExpressionStack(Stack);
    if (EFI_ERROR(status)) return status;
  }
  Stack->Base[Stack->Top++] = *Value;
  return EFI_SUCCESS;
}

EFI_STATUS PushExpressionValue(const EXPRESSION_VALUE *Value) {
  if (Value == nullptr) return EFI_INVALID_PARAMETER;
  return Push(&gExpressionValueStack, Value);
}

EFI_STATUS PopExpressionValue(EXPRESSION_VALUE *Value) {
  if (Value == nullptr) return EFI_INVALID_PARAMETER;
  if (gExpressionValueStack.Top <= gExpressionValueFloor) return EFI_ACCESS_DENIED;
  *Value = gExpressionValueStack.Base[--gExpressionValueStack.Top];
  return EFI_SUCCESS;
}

UINTN ExpressionValueDepth() {
  // Testing first keeps the unsigned subtraction from wrapping when the floor is above Top.
  return gExpressionValueStack.Top > gExpressionValueFloor ? gExpressionValueStack.Top - gExpressionValueFloor : 0;
}

EFI_STATUS PushScopeOpcode(UINT8 Opcode) {
  EXPRESSION_VALUE entry;
  memset(&entry, 0, sizeof entry);
  entry.Value[0] = Opcode;   // the entry's second byte
  return Push(&gExpressionScopeStack, &entry);
}

EFI_STATUS PopScopeOpcode(UINT8 *Opcode) {
  if (Opcode == nullptr) return EFI_INVALID_PARAMETER;
  if (gExpressionScopeStack.Top == 0) return EFI_ACCESS_DENIED;
  *Opcode = gExpressionScopeStack.Base[--gExpressionScopeStack.Top].Value[0];
  return EFI_SUCCESS;
}

VOID FreeExpressionStacks() {
  FreePool(gExpressionValueStack.Base);
  FreePool(gExpressionScopeStack.Base);
  // Capacity must go to 0 together with Base, or the next push would write into freed memory.
  memset(&gExpressionValueStack, 0, sizeof gExpressionValueStack);
  memset(&gExpressionScopeStack, 0, sizeof gExpressionScopeStack);
  gExpressionValueFloor = 0;
}
