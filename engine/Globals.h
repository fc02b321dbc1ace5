// Module globals of the setup driver: the firmware's tables, the HII protocols, and the
// buffers that the module constructor allocates. Set at start, read everywhere.
#pragma once

#include "platform/Uefi.h"

struct EFI_HII_STRING_PROTOCOL;
struct EFI_HII_DATABASE_PROTOCOL;
struct EFI_HII_FONT_PROTOCOL;
struct EFI_HII_IMAGE_PROTOCOL;
struct EFI_HII_CONFIG_ROUTING_PROTOCOL;

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Copies taken at the first driver entry; a later entry works with these.
typedef struct {
  BOOLEAN Taken;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_BOOT_SERVICES *BootServices;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  EFI_HANDLE ImageHandle;
} SAVED_SYSTEM_TABLE;
extern SAVED_SYSTEM_TABLE gSavedSystemTable;

extern VOID *gHobList;

#define SMM_COMMUNICATION_BUFFER_SIZE 32
extern VOID *gSmmCommunicationBuffer;   // runtime-services data, for the SMM communicate stub

#define TYPEFACE_REGISTRY_SLOTS 20
extern VOID **gTypefaceRegistry;        // 20 pointer slots (160 bytes)
extern UINT32 gTypefaceCount;

extern EFI_HII_STRING_PROTOCOL *gHiiString;
extern EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;
extern EFI_HII_FONT_PROTOCOL *gHiiFont;
extern EFI_HII_IMAGE_PROTOCOL *gHiiImage;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting;
extern BOOLEAN gConfigRoutingLocated;

extern EFI_HII_HANDLE gEngineHiiHandle;   // the system's own strings

#define PROGRESS_BAR_STATE_SIZE 80
extern VOID *gProgressBarState;           // zero-filled record of the POST progress bar

extern EFI_HANDLE gPostServicesHandle;
// Interfaces this driver installed on gPostServicesHandle, so that a rollback removes exactly
// those.
extern BOOLEAN gPostServicesInstalled;
extern BOOLEAN gFormBrowserInstalled;
extern BOOLEAN gLogoInvalidateInstalled;

// The section buffer that holds the compiled setup data (kept for the driver's lifetime).
extern VOID *gSetupDataSection;
extern UINTN gSetupDataSectionSize;

// Pool helpers: zero-filled boot-services data; null on failure.
VOID *AllocateZeroPool(UINTN Size);
// Boot-services data as the pool gives it, for a buffer whose every byte is written before it
// is read (large copies and growable tables); null on failure.
VOID *AllocatePool(UINTN Size);
VOID *AllocatePoolOfType(EFI_MEMORY_TYPE Type, UINTN Size);
VOID FreePool(VOID *Buffer);
// Frees *Buffer when set and clears it.
VOID FreePoolAndClear(VOID **Buffer);
BOOLEAN EngineGuidEqual(const EFI_GUID *A, const EFI_GUID *B);
// The system table's configuration table of that GUID, or null.
VOID *FindConfigurationTable(EFI_SYSTEM_TABLE *SystemTable, const EFI_GUID *Guid);
