/*
 * Backs the callback context with a fixed array and two file-wide counters, so a push allocates
 * nothing and reports no failure. Readers look only at the last stored pair, and callers must pair
 * each push with one pop for the outer call's context to come back.
 */
#include "engine/CallbackContext.h"

namespace {

struct CALLBACK_CONTEXT_PAIR {
  EFI_HII_HANDLE HiiHandle;
  UINT32 VariableIndex;
};

CALLBACK_CONTEXT_PAIR mContextStack[CALLBACK_CONTEXT_DEPTH];
UINTN mStored;      // pairs held in mContextStack
UINTN mOverflow;    // pushes beyond the depth, matched by pops before any stored pair goes

}  // namespace

VOID ClearCallbackContext() {
  if (mOverflow != 0) {
    mOverflow--;
  } else if (mStored != 0) {
    mStored--;
    mContextStack[mStored].HiiHandle = nullptr;
    mContextStack[mStored].VariableIndex = 0;
  }
}

VOID SetCallbackContext(EFI_HII_HANDLE HiiHandle, UINT32 VariableIndex) {
  if (HiiHandle == nullptr) {
    ClearCallbackContext();
  } else if (mStored < CALLBACK_CONTEXT_DEPTH && mOverflow == 0) {
    mContextStack[mStored].HiiHandle = HiiHandle;
    mContextStack[mStored].VariableIndex = VariableIndex;
    mStored++;
  } else {
    // Twelve pushes leave mStored at 10 and mOverflow at 2, so the third pop is the first to
    // remove a pair.
    mOverflow++;
  }
}

EFI_HII_HANDLE GetCallbackHiiHandle() { return mStored != 0 ? mContextStack[mStored - 1].HiiHandle : nullptr; }

UINT32 GetCallbackVariableIndex() { return mStored != 0 ? mContextStack[mStored - 1].VariableIndex : 0; }

UINTN GetCallbackContextDepth() { return mStored + mOverflow; }

VOID ResetCallbackContext() {
  while (GetCallbackContextDepth() != 0) ClearCallbackContext();
}
