/*
 * Wraps the firmware's pool allocator in two functions that work only while GuiSetPlatform has
 * stored a boot services table.
 */
#include "gui/GuiPlatform.h"

EFI_SYSTEM_TABLE *gGuiSystemTable;
EFI_BOOT_SERVICES *gGuiBootServices;
EFI_HANDLE gGuiImageHandle;

VOID GuiSetPlatform(IN EFI_SYSTEM_TABLE *SystemTable) {
  gGuiSystemTable = SystemTable;
  gGuiBootServices = SystemTable != nullptr ? SystemTable->BootServices : nullptr;
}

VOID *GuiAllocateZeroPool(IN UINTN Size) {
  if (gGuiBootServices == nullptr || Size == 0) return nullptr;
  VOID *buffer = nullptr;
  if (EFI_ERROR(gGuiBootServices->AllocatePool(EfiBootServicesData, Size, &buffer)) || buffer == nullptr)
    return nullptr;
  gGuiBootServices->SetMem(buffer, Size, 0);
  return buffer;
}

VOID GuiFreePool(IN VOID *Buffer) {
  // Without boot services nothing is released, so buffers must be freed before GuiSetPlatform is
  // given null.
  if (Buffer != nullptr && gGuiBootServices != nullptr) gGuiBootServices->FreePool(Buffer);
}
