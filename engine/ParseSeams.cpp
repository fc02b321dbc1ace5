// Least bodies of the calls the form parse makes into later engine work; weak so that the
// real definitions take their place.
#include "engine/ParseSeams.h"

__attribute__((weak)) UINTN EvaluateOptionCondition(CONTROL_INFO *, const UINT8 *, const UINT8 *) {
  return CONDITION_NONE;
}

__attribute__((weak)) EFI_STATUS RegisterControlRefreshEvent(CONTROL_INFO *) { return EFI_SUCCESS; }

