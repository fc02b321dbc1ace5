#include "textui/ScreenBuffer.h"

#include "engine/Globals.h"

SCREEN_BUFFER *gScreenBuffer;
SCREEN_BUFFER *gShadowScreenBuffer;
UINT64 gScreenColumns = 100;
UINT64 gScreenRows = 31;
UINT64 gFirstChangedRow = 0xFFFF;
UINT64 gLastChangedRow = 0xFFFF;
UINT8 gPostTextAttribute;
UINT64 gPostCursorColumn;
UINT64 gPostCursorRow;

EFI_STATUS AllocateScreenBuffers() {
  FreePoolAndClear((VOID **)&gShadowScreenBuffer);
  gShadowScreenBuffer = (SCREEN_BUFFER *)AllocateZeroPool(sizeof(SCREEN_BUFFER));
  if (gShadowScreenBuffer == nullptr) return EFI_OUT_OF_RESOURCES;
  FreePoolAndClear((VOID **)&gScreenBuffer);
  gScreenBuffer = (SCREEN_BUFFER *)AllocateZeroPool(sizeof(SCREEN_BUFFER));
  if (gScreenBuffer == nullptr) return EFI_OUT_OF_RESOURCES;
  ResetScreenBuffer();
  return EFI_SUCCESS;
}

VOID ResetScreenBuffer() {
  if (gScreenBuffer == nullptr) return;
  gScreenBuffer->Signature = SCREEN_SIGNATURE_ACTIVE;
  for (UINTN i = 0; i < SCREEN_BUFFER_CELLS; ++i) {
    gScreenBuffer->Attribute[i] = 7;
    gScreenBuffer->Character[i] = u' ';
  }
}

VOID FreeScreenBuffers() {
  FreePoolAndClear((VOID **)&gScreenBuffer);
  FreePoolAndClear((VOID **)&gShadowScreenBuffer);
}
