// What the toolkit takes from the platform: the boot services (pool memory, Stall) of the
// firmware it runs on. The front end hands them over when a graphical session starts; until then
// every allocation fails cleanly.
#pragma once

#include "platform/Uefi.h"

extern EFI_SYSTEM_TABLE *gGuiSystemTable;
extern EFI_BOOT_SERVICES *gGuiBootServices;
// The driver's image handle (its own firmware file and the volume it was loaded from); the front
// end sets it with the platform.
extern EFI_HANDLE gGuiImageHandle;

VOID GuiSetPlatform(IN EFI_SYSTEM_TABLE *SystemTable);

// Zero-filled boot-services data; null on failure or before GuiSetPlatform.
VOID *GuiAllocateZeroPool(IN UINTN Size);
// Accepts null.
VOID GuiFreePool(IN VOID *Buffer);

// Base of every toolkit object allocated with new: memory comes zero-filled from the pool, and a
// failed allocation yields null (the constructor is not run).
class CGuiObject {
 public:
  static void *operator new(__SIZE_TYPE__ Size) noexcept { return GuiAllocateZeroPool(Size); }
  static void operator delete(void *Memory) noexcept { GuiFreePool(Memory); }
  static void *operator new(__SIZE_TYPE__, void *Place) noexcept { return Place; }
  static void operator delete(void *, void *) noexcept {}
};
