// The driver's start and its two teardowns: the module constructor, the driver entry, the
// module destructor (run only when the driver entry failed) and the engine's teardown.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

EFI_STATUS InitializeModuleServices(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS SetupDriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
VOID ReleaseModuleServices(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// The engine's teardown; returns Status unchanged.
EFI_STATUS CleanupSetupEngine(EFI_STATUS Status);

// Reads the compiled setup data from the driver's own firmware file; sets gSetupData.
EFI_STATUS ReadSetupDataSection(EFI_HANDLE ImageHandle);
// Checks the compiled data, points the engine tables at it and allocates the progress-bar
// state. EFI_VOLUME_CORRUPTED for data whose offsets or counts leave the section.
EFI_STATUS MapSetupData();
// Frees the section buffer and clears the tables that pointed into it.
VOID ReleaseSetupDataSection();

EFI_STATUS LocateHiiProtocols();
EFI_STATUS LocateUnicodeCollation(VOID **Interface);
// Removes an earlier Form Browser 2 installation (the argument is not used).
VOID RemoveFormBrowserInstances(EFI_HANDLE Handle);
// Sets the application record's three tokens to 3, 4 and 22, writing only those that differ;
// returns how many were written.
UINTN ForceApplicationTokens(SETUP_APPLICATION_RECORD *Record);
// Uninstalls exactly the interfaces this driver installed on gPostServicesHandle.
VOID UninstallDriverProtocols();
