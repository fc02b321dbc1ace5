// The board's hooks around legacy boots: the ACPI and SMBIOS entry points handed to the legacy
// region before an EFI boot (an OS loader that falls back to legacy services finds them there),
// the copy wiped again before a legacy boot, and a legacy boot retried over its group's devices.
#include "engine/Globals.h"
#include "platform/Guid/AcpiSmbiosTables.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/BaseMemory.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Protocol/BoardPlatformProtocols.h"
#include "platform/Protocol/LegacyBios.h"
#include "platform/Protocol/PlatformAccess.h"
#include "post/BoardHookSupport.h"
#include "post/BoardHooks.h"
#include "post/BootOptions.h"
#include "post/PlatformAccess.h"

// Carries a small record from one boot attempt to the next. ReportAcpiRegions notes where the ACPI
// entry point was copied, and ClearRegionBeforeLegacyBoot later zeroes those bytes. The wipe opens
// the region through the legacy-region protocol or, without its lock calls, through
// WithFixedMtrrsWritable, which has to be called with TRUE and then with FALSE.
// RetryLegacyBootCurrent does not use this record, and ResetBoardHookState forgets it.
UINT64 gLegacyRsdpCopyAddress;
// Zero here or in the address means that there is no copy to wipe.
UINT64 gLegacyRsdpCopySize;

// Software that searches this region for ACPI and SMBIOS entry points looks at 16-byte boundaries
// only.
#define LEGACY_REGION_ALIGNMENT 16u
// A revision 2 entry point that claims more than this is not one.
#define ACPI_RSDP_MAX_LENGTH 0x1000u
// The legacy region's ranges of the four 4 KB fixed-range MTRRs; every range reads and writes
// DRAM with this value.
#define FIXED_MTRR_DRAM_READ_WRITE 0x1818181818181818ull
// One register covers eight 4 KB ranges, or 32 KB, so four cover 128 KB: E0000h to FFFFFh.
#define FIXED_MTRR_COUNT 4u

// gSavedFixedMtrrs uses the same index order, so a change here applies to both.
static CONST UINT32 kLegacyRegionMtrrs[FIXED_MTRR_COUNT] = {MSR_MTRR_FIX_4K_F0000, MSR_MTRR_FIX_4K_F8000,
                                                            MSR_MTRR_FIX_4K_E0000, MSR_MTRR_FIX_4K_E8000};
static UINT64 gSavedFixedMtrrs[FIXED_MTRR_COUNT];
// Set once all four registers have been read and cleared after a successful restore. Enabling
// twice without a restore between would save the opened values over the real ones.
static BOOLEAN gFixedMtrrsSaved;

static LEGACY_REGION_SERVICE_PROTOCOL *LocateLegacyRegion() {
  LEGACY_REGION_SERVICE_PROTOCOL *region = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gLegacyRegionServiceProtocolGuid, nullptr, (VOID **)&region))) return nullptr;
  return region;
}

// Bytes of the entry point to copy: 20 for an ACPI 1.0 pointer, else its own length.
static UINTN RsdpLength(CONST ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp) {
  // An ACPI 1.0 entry point ends before the Length field, so that field must not be read here.
  if (Rsdp->Revision == 0) return ACPI_RSDP_REVISION_1_0_LENGTH;
  // The full structure is 36 bytes: a claimed length of 30 or 5000 gives 0, which the caller takes
  // as nothing to copy.
  if (Rsdp->Length < sizeof(ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) || Rsdp->Length > ACPI_RSDP_MAX_LENGTH) return 0;
  return Rsdp->Length;
}

// Only the ACPI copy's place is recorded; the marker and the SMBIOS entry point are copied without
// a record, so the later wipe leaves them alone.
VOID ReportAcpiRegions() {
  ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *rsdp =
      (ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *)FindConfigurationTable(gST, &gEfiAcpi20TableGuid);
  if (rsdp == nullptr) rsdp = (ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *)FindConfigurationTable(gST, &gEfiAcpi10TableGuid);
  if (rsdp == nullptr) return;
  LEGACY_REGION_SERVICE_PROTOCOL *region = LocateLegacyRegion();
  if (region == nullptr || region->CopyBlock == nullptr) return;
  UINT8 flag = 0;
  UINTN size = sizeof flag;
  EFI_STATUS exit = gRT->GetVariable((CHAR16 *)LEGACY_REGION_EXIT_FLAG_NAME, &gLegacyRegionServiceProtocolGuid, nullptr,
                                     &size, &flag);
  // Existence alone counts: a variable too large for one byte also stops the copying, while an
  // error such as not found lets it go on.
  if (exit == EFI_SUCCESS || exit == EFI_BUFFER_TOO_SMALL) return;

  UINTN length = RsdpLength(rsdp);
  if (length == 0) return;
  LEGACY_REGION_COPY copy = {};
  if (!EFI_ERROR(region->CopyBlock(rsdp, LEGACY_REGION_ALIGNMENT, length, &copy))) {
    gLegacyRsdpCopyAddress = copy.Address;
    // The smaller size wins: with a length of 36 and a reported block of 48, 36 is recorded, so
    // the wipe stays within the entry point.
    gLegacyRsdpCopySize = copy.Size < length ? copy.Size : length;
  }
  UINT8 marker[5] = {'I', 'F', 'E', '$', 0};
  region->CopyBlock(marker, LEGACY_REGION_ALIGNMENT, sizeof marker, nullptr);
  VOID *smbios = FindConfigurationTable(gST, &gEfiSmbiosTableGuid);
  // Just the entry point is copied; the structure table it points to stays where it is.
  if (smbios != nullptr) region->CopyBlock(smbios, LEGACY_REGION_ALIGNMENT, sizeof(SMBIOS_TABLE_ENTRY_POINT), nullptr);
}

// Prepares one list of six register writes and hands it over in a single call: SYSCFG opened, the
// four MTRRs, SYSCFG as it was.
EFI_STATUS WithFixedMtrrsWritable(BOOLEAN Enable) {
  UINT64 syscfg = 0;
  EFI_STATUS status = PlatformReadMsr(MSR_AMD_SYSCFG, &syscfg);
  if (EFI_ERROR(status)) return status;
  UINT32 indices[FIXED_MTRR_COUNT + 2];
  UINT64 values[FIXED_MTRR_COUNT + 2];
  indices[0] = MSR_AMD_SYSCFG;
  // The DRAM read and write bits of the fixed MTRRs can be changed only while the modify bit is
  // set, so this write has to lead the list.
  values[0] = syscfg | MSR_SYSCFG_MTRR_FIX_DRAM_EN | MSR_SYSCFG_MTRR_FIX_DRAM_MOD_EN;
  if (Enable) {
    for (UINTN i = 0; i < FIXED_MTRR_COUNT; ++i) {
      status = PlatformReadMsr(kLegacyRegionMtrrs[i], &gSavedFixedMtrrs[i]);
      if (EFI_ERROR(status)) return status;
    }
    gFixedMtrrsSaved = TRUE;
  } else if (!gFixedMtrrsSaved) {
    // Without saved values a restore would write zeros or old contents into the MTRRs.
    return EFI_NOT_READY;
  }
  for (UINTN i = 0; i < FIXED_MTRR_COUNT; ++i) {
    indices[1 + i] = kLegacyRegionMtrrs[i];
    values[1 + i] = Enable ? FIXED_MTRR_DRAM_READ_WRITE : gSavedFixedMtrrs[i];
  }
  indices[FIXED_MTRR_COUNT + 1] = MSR_AMD_SYSCFG;
  values[FIXED_MTRR_COUNT + 1] = syscfg;
  status = PlatformUpdateMtrrs(FIXED_MTRR_COUNT + 2, indices, values);
  // After a failed restore the saved values stay valid, so the restore can be called again.
  if (!Enable && !EFI_ERROR(status)) gFixedMtrrsSaved = FALSE;
  return status;
}

// Setup byte 432 of the platform "Setup" as stored: 1 when only legacy boots are left.
static BOOLEAN CsmStateIsLegacy() {
  UINT8 setup[BOARD_PLATFORM_SETUP_SIZE];
  UINTN size = sizeof setup;
  // A variable larger than the buffer fails the read, and one of 432 bytes ends at offset 431;
  // both count as not legacy.
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)BOARD_PLATFORM_SETUP_NAME, &gBoardPlatformSetupGuid, nullptr, &size,
                                 setup)) ||
      size <= SETUP_CSM_STATE_OFFSET)
    return FALSE;
  return setup[SETUP_CSM_STATE_OFFSET] == 1;
}

VOID ClearRegionBeforeLegacyBoot() {
  if (gLegacyRsdpCopyAddress == 0 || gLegacyRsdpCopySize == 0 || !CsmStateIsLegacy()) return;
  VOID *copy = (VOID *)(UINTN)gLegacyRsdpCopyAddress;
  // The legacy-region service opens the region with the platform's own sequence where it can.
  LEGACY_REGION_SERVICE_PROTOCOL *region = LocateLegacyRegion();
  if (region != nullptr && region->Unlock != nullptr && region->Lock != nullptr) {
    // If the region stays locked, nothing is written to it.
    if (EFI_ERROR(region->Unlock(gLegacyRsdpCopyAddress, gLegacyRsdpCopySize))) return;
    ZeroMem(copy, (UINTN)gLegacyRsdpCopySize);
    region->Lock(gLegacyRsdpCopyAddress, gLegacyRsdpCopySize);
    return;
  }
  if (EFI_ERROR(WithFixedMtrrsWritable(TRUE))) return;
  ZeroMem(copy, (UINTN)gLegacyRsdpCopySize);
  // The old MTRR values go back only after the wipe, which needs the region writable.
  WithFixedMtrrsWritable(FALSE);
}

VOID RetryLegacyBootCurrent() {
  EFI_LEGACY_BIOS_PROTOCOL *legacyBios = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, (VOID **)&legacyBios)) ||
      legacyBios == nullptr)
    return;
  UINT16 hddCount = 0, bbsCount = 0;
  HDD_INFO *hddInfo = nullptr;
  BBS_TABLE *bbsTable = nullptr;
  if (EFI_ERROR(legacyBios->GetBbsInfo(legacyBios, &hddCount, &hddInfo, &bbsCount, &bbsTable))) return;
  UINT16 current = 0;
  UINTN size = sizeof current;
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)EFI_BOOT_CURRENT_VARIABLE_NAME, &gEfiGlobalVariableGuid, nullptr, &size,
                                 &current)) ||
      size != sizeof current)
    return;
  BOOT_OPTION *option = FindBootOption(current);
  if (option == nullptr || option->DevicePath == nullptr ||
      !IsBbsDevicePath((CONST EFI_DEVICE_PATH_PROTOCOL *)option->DevicePath, option->DevicePathSize, nullptr) ||
      option->DeviceCount < 2)
    return;
  // Counting starts at 1 because the boot before this hook was the first try: a group of three
  // devices gets two more. An attempt that starts an operating system does not return.
  for (UINTN attempt = 1; attempt < option->DeviceCount; ++attempt)
    legacyBios->LegacyBoot(legacyBios, (BBS_BBS_DEVICE_PATH *)option->DevicePath, 0, nullptr);
}

VOID ResetBoardHookState() {
  gLegacyRsdpCopyAddress = 0;
  gLegacyRsdpCopySize = 0;
  // The saved MTRR values can stay in the array, since a restore is refused while this flag is
  // clear.
  gFixedMtrrsSaved = FALSE;
  gBootOrderLaunch = FALSE;
  gTopLevelFormList = TOP_LEVEL_FORM_LIST{};
  ResetCsmSetupState();
}
