// After defaults were loaded, the TPM's own settings and the measured PCR banks are written
// over the platform "Setup" values that the TPM pages show.
#include "engine/Globals.h"
#include "engine/VariableCache.h"
#include "engine/VariableLookup.h"
#include "platform/Protocol/BoardPlatformProtocols.h"
#include "post/BoardHookSupport.h"
#include "post/BoardHooks.h"
#include "post/BoardServices.h"
#include "post/PlatformAccess.h"

static EFI_GUID gPcrBitmapGuid = {0x70fff0ff, 0xa543, 0x45b9, {0x8b, 0xe3, 0x1b, 0xdb, 0x90, 0x41, 0x20, 0x80}};
#define PCR_BITMAP_SIZE 20u
// The TPM's first register byte reads all ones when no TPM answers there.
#define TPM_REGISTER_BASE 0xFED40000ull

// Setup byte <- TPM record byte.
static CONST UINT8 kTpmRecordBytes[][2] = {
    {20, 19}, {17, 3}, {9, 4}, {16, 8}, {10, 9}, {11, 10}, {12, 11}, {14, 12}, {15, 13}, {19, 14}, {25, 23},
};
#define SETUP_TPM_ABSENT_OFFSET 18u
#define SETUP_PCR_BANK_OFFSET 28u      // five bytes, masks 0x01-0x10 of "PCRBitmap" byte 0
#define SETUP_TPM_FEATURE_OFFSET 33u   // four bytes, masks 1-8 of the record's u32, then bit 4

VOID ApplyTpmSetupValues() {
  UINT32 index = 0;
  VOID *setup = nullptr;
  UINTN size = 0;
  if (EFI_ERROR(LookupSetupVariableData(BOARD_PLATFORM_SETUP_NAME, &gBoardPlatformSetupGuid, &setup, &size)) ||
      setup == nullptr || !FindVariableIndex(BOARD_PLATFORM_SETUP_NAME, &gBoardPlatformSetupGuid, &index))
    return;
  UINT8 tpmAbsent = 0;
  UINT8 tpmRegister = 0;
  if (size > SETUP_TPM_ENABLED_OFFSET && ((UINT8 *)setup)[SETUP_TPM_ENABLED_OFFSET] != 0 &&
      !EFI_ERROR(PlatformMmioRead8(TPM_REGISTER_BASE, &tpmRegister)) && tpmRegister == 0xFF)
    tpmAbsent = 1;
  TPM_SETTINGS_RECORD *record = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gTpmSettingsRecordGuid, nullptr, (VOID **)&record)) || record == nullptr) return;
  UINT8 pcrBitmap[PCR_BITMAP_SIZE] = {};
  UINTN pcrSize = sizeof pcrBitmap;
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"PCRBitmap", &gPcrBitmapGuid, nullptr, &pcrSize, pcrBitmap)))
    pcrBitmap[0] = 0;

  // Through the cache's write, so the change counts as the user's load of defaults does.
  for (CONST auto &row : kTpmRecordBytes) WriteVariableBytes(index, row[0], 1, &record->Settings[row[1]]);
  WriteVariableBytes(index, SETUP_TPM_ABSENT_OFFSET, 1, &tpmAbsent);
  for (UINTN bit = 0; bit < 5; ++bit) {
    UINT8 masked = pcrBitmap[0] & (UINT8)(1u << bit);
    WriteVariableBytes(index, SETUP_PCR_BANK_OFFSET + bit, 1, &masked);
  }
  for (UINTN bit = 0; bit < 4; ++bit) {
    UINT8 masked = (UINT8)(record->PcrBanks & (1u << bit));
    WriteVariableBytes(index, SETUP_TPM_FEATURE_OFFSET + bit, 1, &masked);
  }
  UINT8 bit4 = (UINT8)((record->PcrBanks >> 4) & 1);
  WriteVariableBytes(index, SETUP_TPM_FEATURE_OFFSET + 4, 1, &bit4);
}
