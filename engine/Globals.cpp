// Definitions of the module globals and the pool helpers.
#include "engine/Globals.h"

#include <string.h>

// Holds the driver's shared state as plain globals that start out zero, and wraps the firmware's
// pool services. The helpers reach the firmware through gBS, so until it is set, allocations
// return null and frees do nothing. Memory from either allocator goes back through FreePool,
// whatever its type.
EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;
SAVED_SYSTEM_TABLE gSavedSystemTable;
VOID *gHobList;
VOID *gSmmCommunicationBuffer;
VOID **gTypefaceRegistry;
UINT32 gTypefaceCount;

EFI_HII_STRING_PROTOCOL *gHiiString;
EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;
EFI_HII_FONT_PROTOCOL *gHiiFont;
EFI_HII_IMAGE_PROTOCOL *gHiiImage;
EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting;
BOOLEAN gConfigRoutingLocated;
EFI_HII_HANDLE gEngineHiiHandle;

VOID *gProgressBarState;
EFI_HANDLE gPostServicesHandle;
BOOLEAN gPostServicesInstalled;
BOOLEAN gFormBrowserInstalled;
BOOLEAN gLogoInvalidateInstalled;

VOID *gSetupDataSection;
UINTN gSetupDataSectionSize;

// A Size of 0 gives null without a firmware call, so callers that may have no items must ask for
// at least one, as BuildGotoIndex does.
VOID *AllocatePoolOfType(EFI_MEMORY_TYPE Type, UINTN Size) {
  VOID *buffer = nullptr;
  if (gBS == nullptr || Size == 0 || EFI_ERROR(gBS->AllocatePool(Type, Size, &buffer))) return nullptr;
  memset(buffer, 0, Size);
  return buffer;
}

VOID *AllocateZeroPool(UINTN Size) { return AllocatePoolOfType(EfiBootServicesData, Size); }

VOID *AllocatePool(UINTN Size) {
  VOID *buffer = nullptr;
  if (gBS == nullptr || Size == 0 || EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &buffer))) return nullptr;
  return buffer;
}

// Null is accepted, which lets FreeGotoIndex release a half-built set of tables without testing
// each pointer.
VOID FreePool(VOID *Buffer) {
  if (Buffer != nullptr && gBS != nullptr) gBS->FreePool(Buffer);
}

// Buffer itself must not be null; clearing the pointer makes a repeated call harmless.
VOID FreePoolAndClear(VOID **Buffer) {
  if (*Buffer != nullptr) {
    FreePool(*Buffer);
    *Buffer = nullptr;
  }
}

// Compares all 16 bytes, so both pointers must be valid.
BOOLEAN EngineGuidEqual(const EFI_GUID *A, const EFI_GUID *B) { return memcmp(A, B, sizeof(EFI_GUID)) == 0; }
