#include "post/LegacyDevOrder.h"

// The legacy groups are not built yet: no group can be edited.
EFI_STATUS MoveLegacyDevice(UINT16 NewValue, UINTN *Offset, UINTN *Size, VOID **Buffer) {
  if (Buffer != nullptr) *Buffer = nullptr;
  return EFI_UNSUPPORTED;
}
