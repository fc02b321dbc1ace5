// Lookup of the HII protocols and of Unicode Collation.
#include "engine/Globals.h"
#include "engine/ModuleEntry.h"
#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiFont.h"
#include "platform/Protocol/HiiString.h"
#include "platform/Protocol/UnicodeCollation.h"

// Fills the global protocol pointers that the HII string functions call through, so it has to
// succeed before they are used; the first failed lookup returns its error and leaves pointers
// already found in place.
EFI_STATUS LocateHiiProtocols() {
  EFI_STATUS status = gBS->LocateProtocol(&gEfiHiiFontProtocolGuid, nullptr, (VOID **)&gHiiFont);
  if (EFI_ERROR(status)) return status;
  status = gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&gHiiDatabase);
  if (EFI_ERROR(status)) return status;
  status = gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&gHiiString);
  if (EFI_ERROR(status)) return status;
  // The flag is set only after success, so a failed lookup is tried again on the next call.
  if (!gConfigRoutingLocated) {
    status = gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, (VOID **)&gHiiConfigRouting);
    if (EFI_ERROR(status)) return status;
    gConfigRoutingLocated = TRUE;
  }
  return EFI_SUCCESS;
}

// Both protocols share one interface layout; when neither is found, the older one's error is
// returned.
EFI_STATUS LocateUnicodeCollation(VOID **Interface) {
  EFI_STATUS status = gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr, Interface);
  if (!EFI_ERROR(status)) return status;
  return gBS->LocateProtocol(&gEfiUnicodeCollationProtocolGuid, nullptr, Interface);
}
