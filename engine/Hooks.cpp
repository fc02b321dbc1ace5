#include "engine/Hooks.h"

static VOID HookNoOp() {}

// Board handlers are filled in by the hooks work; for now the table holds only the end entry
// {0xFFFF0000, no-op} and the closing zero word, so every call site's default runs.
static const UINT64 gExtensionHookTable[] = {
    HOOK_ID_MARK,
    (UINT64)(UINTN)&HookNoOp,
    0,
};

static BOOLEAN IsHookIdWord(UINT64 Word) { return (Word & 0xFFFF0000ull) == 0xFFFF0000ull && (Word >> 32) == 0; }

UINTN FindHookHandlers(UINT32 HookId, UINTN *First, UINTN *Last) {
  *First = 0;
  UINTN index = 0;
  while (gExtensionHookTable[index] != 0 && gExtensionHookTable[index] != HookId) ++index;
  if (gExtensionHookTable[index] == 0) return 0;
  *First = index + 2;
  UINTN last = index + 1;  // the hook-point word
  while (gExtensionHookTable[last + 1] != 0 && !IsHookIdWord(gExtensionHookTable[last + 1])) ++last;
  *Last = last;
  return *First;
}

VOID InvokeHook(UINT32 HookId, HOOK_PLAIN_FUNCTION Default) {
  UINTN first = 0, last = 0;
  if (FindHookHandlers(HookId, &first, &last) == 0) {
    if (Default != nullptr) Default();
    return;
  }
  for (UINTN i = first; i <= last; ++i) ((HOOK_PLAIN_FUNCTION)(UINTN)gExtensionHookTable[i])();
}
