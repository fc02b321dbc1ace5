// The callback context: which form set (HII handle) and variable a driver's callback, Config
// Routing read or BrowserCallback belongs to. A stack of up to 10 pairs; the top pair is the
// current one.
#pragma once

#include "platform/Uefi.h"

#define CALLBACK_CONTEXT_DEPTH 10u

// With a handle: pushes (HiiHandle, VariableIndex) and makes it current. With null: pops; an
// empty stack leaves no handle and index 0 current. Pushes beyond the depth are counted, not
// stored (the deepest stored pair stays current), and their pops only uncount them, so every
// push is still matched by its pop.
VOID SetCallbackContext(EFI_HII_HANDLE HiiHandle, UINT32 VariableIndex);
// The pop: SetCallbackContext(null, 0).
VOID ClearCallbackContext();

EFI_HII_HANDLE GetCallbackHiiHandle();     // null when none
UINT32 GetCallbackVariableIndex();         // 0 when none
UINTN GetCallbackContextDepth();           // pushes not yet popped, the counted ones included
// Empties the stack (engine clean-up).
VOID ResetCallbackContext();
