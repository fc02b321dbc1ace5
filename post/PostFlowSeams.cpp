// SEAMS of the POST flow and the boot launch: least bodies of functions that other work
// provides (engine start data, legacy priorities, driver health, hot keys, chipset access). A
// real definition of the same name replaces one; delete the weak body here when it lands.
#include "post/BootOptions.h"
#include "post/PostFlowRun.h"

__attribute__((weak)) EFI_STATUS SetLegacyBootPriorities(UINT16 OptionNumber, CONST UINT16 *OrderList,
                                                         UINTN ListLength) {
  return EFI_SUCCESS;
}
__attribute__((weak)) EFI_STATUS MoveLegacyDeviceFirst(VOID *Option, UINTN DeviceIndex) { return EFI_SUCCESS; }
__attribute__((weak)) VOID SelectLegacyGroup(UINTN N) {
  gCurrentLegacyOption = nullptr;
  for (UINTN i = 0; i < gBootOptionCount; ++i) {
    if (!IsLegacyBootOption(&gBootOptions[i], nullptr)) continue;
    if (N-- == 0) {
      gCurrentLegacyOption = &gBootOptions[i];
      return;
    }
  }
}

// The text page browser's POST-side services (post/TextBrowserServices.h).
#include "post/TextBrowserServices.h"
__attribute__((weak)) EFI_STATUS GetAdjacentLegacyDevice(CONTROL_INFO *Control, BOOLEAN Up, UINT16 *Value) {
  return EFI_UNSUPPORTED;
}
