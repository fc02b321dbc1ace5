/*
 * Builds one forms package in memory, registers it, and hands out the fixed-size slots behind its
 * FORM_SET. Building again frees the earlier package first, so slot pointers taken before are then
 * dangling.
 */
#include "engine/EnginePackage.h"

#include <string.h>

#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/SetupData.h"

UINT8 *gEnginePackage;
UINTN gEnginePackageSize;

EFI_STATUS BuildEnginePackage(UINT32 CompiledPageCount) {
  FreeEnginePackage();
  UINTN size = (UINTN)CompiledPageCount * ENGINE_PACKAGE_REF_SIZE + ENGINE_PACKAGE_REF_START;
  gEnginePackage = (UINT8 *)AllocateZeroPool(size);
  if (gEnginePackage == nullptr) return EFI_OUT_OF_RESOURCES;
  gEnginePackageSize = size;
  // The length is stored in three bytes, low byte first: 3 pages give 3 x 15 + 27 = 72, stored as
  // 72, 0, 0.
  gEnginePackage[0] = (UINT8)size;
  gEnginePackage[1] = (UINT8)(size >> 8);
  gEnginePackage[2] = (UINT8)(size >> 16);
  gEnginePackage[3] = 2;   // forms
  gEnginePackage[4] = EFI_IFR_FORM_SET_OP;
  gEnginePackage[5] = 23;
  if (gSetupDataHeader != nullptr) memcpy(gEnginePackage + 6, &gSetupDataHeader->FormSetGuid, sizeof(EFI_GUID));
  return RegisterIfrPackage(gEnginePackage, size);
}

UINT8 *EnginePackageRef(UINT32 Index) {
  UINTN at = ENGINE_PACKAGE_REF_START + (UINTN)Index * ENGINE_PACKAGE_REF_SIZE;
  // With 3 pages, index 2 ends exactly at 72 and fits; index 3 gives null.
  if (gEnginePackage == nullptr || at + ENGINE_PACKAGE_REF_SIZE > gEnginePackageSize) return nullptr;
  return gEnginePackage + at;
}

VOID FreeEnginePackage() {
  if (gEnginePackage == nullptr) return;
  UnregisterIfrPackage(gEnginePackage);
  FreePool(gEnginePackage);
  gEnginePackage = nullptr;
  gEnginePackageSize = 0;
}
