// Module constructor and destructor, and the module entry's fresh-load state.
#include "engine/ControlCallbacks.h"
#include "engine/Defaults.h"
#include "engine/DriverHealth.h"
#include "engine/FontRegistry.h"
#include "engine/FormBrowser.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/ModuleEntry.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Guid/HobList.h"
#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiFont.h"
#include "platform/Protocol/HiiImage.h"
#include "platform/Protocol/HiiString.h"
#include "post/BoardHookSupport.h"
#include "post/BoardServices.h"
#include "post/BootOptions.h"
#include "post/ConsoleStartup.h"
#include "post/DrivePasswords.h"
#include "post/PostFlow.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"

// Prepares the engine's global state before the driver entry runs, and gives resources back when
// that entry fails. The constructor first resets the globals, then stores the firmware's service
// pointers, allocates two buffers and looks up the HII protocols. The release counter ties both
// ends together: a reset clears it, and only the first release after that frees anything.
static UINTN gModuleReleaseCount;

// Every load of the image starts from zero-filled data, as a freshly loaded image would; the
// emulator may load the driver more than once in one process.
static VOID ResetModuleState() {
  // Pointers are overwritten here without freeing what they held, so this belongs only at the
  // start of a load; run later, it would leak live buffers.
  gSavedSystemTable = SAVED_SYSTEM_TABLE{};
  gModuleReleaseCount = 0;
  gHobList = nullptr;
  gSmmCommunicationBuffer = nullptr;
  gTypefaceRegistry = nullptr;
  gTypefaceCount = 0;
  gHiiString = nullptr;
  gHiiDatabase = nullptr;
  gHiiFont = nullptr;
  gHiiImage = nullptr;
  gHiiConfigRouting = nullptr;
  gConfigRoutingLocated = FALSE;
  gEngineHiiHandle = nullptr;
  gProgressBarState = nullptr;
  gPostServicesHandle = nullptr;
  gPostServicesInstalled = gFormBrowserInstalled = gLogoInvalidateInstalled = FALSE;
  gSetupDataSection = nullptr;
  gSetupDataSectionSize = 0;
  ResetSetupDataTables();
  gVariableCache = nullptr;
  gVariableCacheCount = 0;
  gNvramSnapshot = nullptr;
  gNvramSnapshotCount = 0;
  gCacheModified = 0;
  gSetupValueChangeCount = 0;
  gOptimizedDefaults = gFailSafeDefaults = nullptr;
  gOptimizedDefaultsCount = gFailSafeDefaultsCount = 0;
  gRefreshEvents = nullptr;
  gRefreshEventCount = 0;
  gScreenBuffer = gShadowScreenBuffer = nullptr;
  // The screen size starts at 100 by 31 rather than at zero.
  gScreenColumns = 100;
  gScreenRows = 31;
  gFirstChangedRow = gLastChangedRow = SCREEN_NO_ROW;
  ResetPostTextArea();
  gGlyphWidthCache = nullptr;
  gPostStatus = 0;
  gPostFlowDepth = 0;
  gInSetup = 0;
  ForgetPlatformLanguage();
  gLegacyBios = nullptr;   // looked up again in this firmware
  ResetConsoleNotifications();
  ResetDrivePasswordState();
  ResetDriverHealthState();
  ResetBoardHookState();
  ResetBoardServicesState();
}

// Returns the first matching entry's own table pointer, not a copy; null when the array is absent
// or no GUID matches.
VOID *FindConfigurationTable(EFI_SYSTEM_TABLE *SystemTable, const EFI_GUID *Guid) {
  if (SystemTable->ConfigurationTable == nullptr) return nullptr;
  for (UINTN i = 0; i < SystemTable->NumberOfTableEntries; ++i)
    if (EngineGuidEqual(&SystemTable->ConfigurationTable[i].VendorGuid, Guid))
      return SystemTable->ConfigurationTable[i].VendorTable;
  return nullptr;
}

EFI_STATUS InitializeModuleServices(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // Must come first: it clears several globals that the lines below fill.
  ResetModuleState();
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
  // Runtime services data stays reserved after the operating system takes over, unlike boot
  // services memory.
  gSmmCommunicationBuffer = AllocatePoolOfType(EfiRuntimeServicesData, SMM_COMMUNICATION_BUFFER_SIZE);
  // Borrowed from the system table, so the release does not free it.
  gHobList = FindConfigurationTable(SystemTable, &gEfiHobListGuid);
  gTypefaceRegistry = (VOID **)AllocateZeroPool(TYPEFACE_REGISTRY_SLOTS * sizeof(VOID *));
  // Unchecked: LocateHiiProtocols looks again before any use.
  gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&gHiiString);
  gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&gHiiDatabase);
  gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, (VOID **)&gHiiConfigRouting);
  gBS->LocateProtocol(&gEfiHiiFontProtocolGuid, nullptr, (VOID **)&gHiiFont);
  // Only this last lookup's status is returned, and SetupModuleEntryPoint ignores it, so a missing
  // image protocol does not keep the driver entry from running.
  return gBS->LocateProtocol(&gEfiHiiImageProtocolGuid, nullptr, (VOID **)&gHiiImage);
}

VOID ReleaseModuleServices(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // The first call reads 0 and goes on; a second reads 1 and returns.
  if (gModuleReleaseCount++ != 0) return;
  PurgeFontCache();
  if (gTypefaceRegistry != nullptr) {
    // Goes through every slot rather than gTypefaceCount of them, so empty slots between typefaces
    // do no harm. The typefaces go before the array that holds their pointers.
    for (UINTN i = 0; i < TYPEFACE_REGISTRY_SLOTS; ++i)
      if (gTypefaceRegistry[i] != nullptr) ReleaseTypeface(gTypefaceRegistry[i]);
    FreePoolAndClear((VOID **)&gTypefaceRegistry);
    gTypefaceCount = 0;
  }
  FreeFontHostTable();

  // A failed entry leaves nothing allocated behind it.
  CloseConsoleNotifications();
  FreeVariableCache();
  FreeScreenBuffers();
  ReleaseSetupDataSection();
  FreePoolAndClear(&gProgressBarState);
  FreePoolAndClear(&gSmmCommunicationBuffer);
}
