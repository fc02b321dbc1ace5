// The callback context stack: push and pop, and nesting deeper than the stack holds.
#include <gtest/gtest.h>

#include "engine/CallbackContext.h"

namespace {

EFI_HII_HANDLE H(UINTN n) { return reinterpret_cast<EFI_HII_HANDLE>(n); }

TEST(ConfigRoutingCallbackContext, PopsBackToThePairBelowAndToNoneAtTheBottom) {
  EXPECT_EQ(GetCallbackHiiHandle(), nullptr);
  EXPECT_EQ(GetCallbackVariableIndex(), 0u);
  SetCallbackContext(H(0x10), 3);
  SetCallbackContext(H(0x20), 7);
  EXPECT_EQ(GetCallbackHiiHandle(), H(0x20));
  EXPECT_EQ(GetCallbackVariableIndex(), 7u);
  ClearCallbackContext();
  EXPECT_EQ(GetCallbackHiiHandle(), H(0x10));
  EXPECT_EQ(GetCallbackVariableIndex(), 3u);
  SetCallbackContext(nullptr, 99);   // null pops; the index is not a pair of its own
  EXPECT_EQ(GetCallbackHiiHandle(), nullptr);
  EXPECT_EQ(GetCallbackVariableIndex(), 0u);
  ClearCallbackContext();            // a pop of an empty stack changes nothing
  EXPECT_EQ(GetCallbackContextDepth(), 0u);
}

TEST(ConfigRoutingCallbackContext, NestingBeyondTenPairsIsCountedAndUnwoundInOrder) {
  for (UINTN i = 1; i <= CALLBACK_CONTEXT_DEPTH + 2; i++) SetCallbackContext(H(i), (UINT32)i);
  EXPECT_EQ(GetCallbackContextDepth(), CALLBACK_CONTEXT_DEPTH + 2);
  // The two extra pushes are not stored: the tenth pair stays current.
  EXPECT_EQ(GetCallbackHiiHandle(), H(CALLBACK_CONTEXT_DEPTH));
  ClearCallbackContext();
  ClearCallbackContext();
  EXPECT_EQ(GetCallbackHiiHandle(), H(CALLBACK_CONTEXT_DEPTH));
  ClearCallbackContext();   // the tenth push's own pop
  EXPECT_EQ(GetCallbackHiiHandle(), H(CALLBACK_CONTEXT_DEPTH - 1));
  EXPECT_EQ(GetCallbackVariableIndex(), CALLBACK_CONTEXT_DEPTH - 1);
  ResetCallbackContext();
  EXPECT_EQ(GetCallbackContextDepth(), 0u);
  EXPECT_EQ(GetCallbackHiiHandle(), nullptr);
}

}  // namespace
