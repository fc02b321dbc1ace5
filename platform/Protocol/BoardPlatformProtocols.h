// Other drivers' protocols and records that the board hooks call or read. Only the members the
// board hooks use are fixed; the rest of each table is the providing driver's.
#pragma once

#include "platform/UefiTypes.h"

// ---- Platform init: its first member runs at every POST key poll ----
inline EFI_GUID gPlatformInitProtocolGuid = {0xc7d5f90c, 0x142d, 0x4378, {0x9c, 0xea, 0x50, 0x99, 0x9c, 0x88, 0x39, 0x13}};
struct PLATFORM_INIT_PROTOCOL;
typedef EFI_STATUS(EFIAPI *PLATFORM_INIT_POLL)(IN PLATFORM_INIT_PROTOCOL *This, IN UINTN Reserved);
struct PLATFORM_INIT_PROTOCOL {
  PLATFORM_INIT_POLL Poll;
};

// ---- Platform boot hooks: before and after an EFI boot ----
inline EFI_GUID gPlatformBootHookProtocolGuid = {0xa33319b5, 0x8ee1, 0x45e0, {0x8c, 0x9f, 0x80, 0x9f, 0x5b, 0x09, 0x02, 0xcc}};
typedef EFI_STATUS(EFIAPI *PLATFORM_BOOT_HOOK)(VOID);
typedef struct {
  PLATFORM_BOOT_HOOK BeforeEfiBoot;
  PLATFORM_BOOT_HOOK AfterEfiBoot;
} PLATFORM_BOOT_HOOK_PROTOCOL;

// ---- Boot helper: before setup, and the operating system's boot manager ----
inline EFI_GUID gPlatformBootHelperProtocolGuid = {0x473a2909, 0xed0e, 0x4a61, {0x87, 0x92, 0xdc, 0x33, 0x83, 0xc8, 0xc0, 0x1a}};
#define BOOT_MANAGER_DIRECTORY_CHARS 100   // the name and its terminating 0
#pragma pack(push, 1)
typedef struct {
  UINT8 Enabled;                                  // 1: start the boot manager from the fixed disks
  CHAR16 Directory[BOOT_MANAGER_DIRECTORY_CHARS]; // under \EFI\, e.g. "Microsoft"
} BOOT_MANAGER_RECORD;
#pragma pack(pop)
static_assert(sizeof(BOOT_MANAGER_RECORD) == 1 + 2 * BOOT_MANAGER_DIRECTORY_CHARS);
typedef EFI_STATUS(EFIAPI *BOOT_HELPER_RESERVED)(VOID);
typedef EFI_STATUS(EFIAPI *BOOT_HELPER_BEFORE_SETUP)(VOID);
// Non-zero: the boot manager may be started now.
typedef UINT8(EFIAPI *BOOT_HELPER_BOOT_MANAGER_READY)(VOID);
typedef EFI_STATUS(EFIAPI *BOOT_HELPER_GET_BOOT_MANAGER)(OUT BOOT_MANAGER_RECORD *Record);
typedef struct {
  BOOT_HELPER_RESERVED Reserved0;
  BOOT_HELPER_BEFORE_SETUP BeforeSetup;
  BOOT_HELPER_BOOT_MANAGER_READY BootManagerReady;
  BOOT_HELPER_GET_BOOT_MANAGER GetBootManager;
} PLATFORM_BOOT_HELPER_PROTOCOL;

// ---- Legacy-region service: blocks copied into the legacy BIOS region (0xE0000-0xFFFFF) ----
inline EFI_GUID gLegacyRegionServiceProtocolGuid = {0x01fa319e, 0xc36c, 0x4f19, {0x9d, 0x9d, 0xd0, 0x29, 0x0d, 0xbe, 0xe9, 0x28}};
typedef struct {
  UINT64 Address;   // where the copy went
  UINT64 Size;
} LEGACY_REGION_COPY;
// Unlock and Lock open and close the region for writing with the platform's own sequence; a
// service without them leaves both null.
typedef EFI_STATUS(EFIAPI *LEGACY_REGION_UNLOCK)(IN UINT64 Start, IN UINT64 Length);
typedef EFI_STATUS(EFIAPI *LEGACY_REGION_COPY_BLOCK)(IN VOID *Block, IN UINTN Alignment, IN UINTN Length,
                                                     OUT LEGACY_REGION_COPY *Copy OPTIONAL);
typedef EFI_STATUS(EFIAPI *LEGACY_REGION_LOCK)(IN UINT64 Start, IN UINT64 Length);
typedef struct {
  LEGACY_REGION_UNLOCK Unlock;
  LEGACY_REGION_COPY_BLOCK CopyBlock;
  LEGACY_REGION_LOCK Lock;
} LEGACY_REGION_SERVICE_PROTOCOL;
// Present: the tables are not handed to the legacy region (a variable under the service's GUID).
#define LEGACY_REGION_EXIT_FLAG_NAME u"Exitflag"

// ---- Digest service ----
inline EFI_GUID gDigestServiceProtocolGuid = {0x5f87ba17, 0x957d, 0x433d, {0x9e, 0x15, 0xc0, 0xe7, 0xc8, 0x79, 0x88, 0x99}};
struct DIGEST_SERVICE_PROTOCOL;
typedef EFI_STATUS(EFIAPI *DIGEST_SERVICE_RESERVED)(IN DIGEST_SERVICE_PROTOCOL *This);
// The digest of the blocks taken in order; Digest holds the algorithm's size (32 for SHA-256).
typedef EFI_STATUS(EFIAPI *DIGEST_SERVICE_HASH)(IN DIGEST_SERVICE_PROTOCOL *This, IN CONST EFI_GUID *HashAlgorithm,
                                                IN UINTN BlockCount, IN CONST UINT8 **Blocks,
                                                IN CONST UINTN *BlockSizes, OUT UINT8 *Digest);
struct DIGEST_SERVICE_PROTOCOL {
  DIGEST_SERVICE_RESERVED Reserved0;
  DIGEST_SERVICE_RESERVED Reserved1;
  DIGEST_SERVICE_HASH HashBlocks;
};
// UEFI hash algorithm GUID (EFI_HASH_ALGORITHM_SHA256_GUID).
inline EFI_GUID gEfiHashAlgorithmSha256Guid = {0x51aa59de, 0xfdf2, 0x4ea3, {0xbc, 0x63, 0x87, 0x5f, 0xb7, 0x84, 0x2e, 0xe9}};
#define SHA256_DIGEST_BYTES 32

// ---- TPM settings record (the interface is the record) ----
inline EFI_GUID gTpmSettingsRecordGuid = {0xbb6cbeff, 0xe072, 0x40d2, {0xa6, 0xeb, 0xba, 0xb7, 0x5b, 0xde, 0x87, 0xe7}};
typedef struct {
  UINT8 Settings[24];   // bytes 3, 4, 8-14, 19 and 23 are the setup values
  UINT32 PcrBanks;      // bits 0-4: the supported PCR banks
} TPM_SETTINGS_RECORD;
static_assert(sizeof(TPM_SETTINGS_RECORD) == 28);

// ---- Register access ----
inline EFI_GUID gPlatformRegisterAccessProtocolGuid = {0x9851740c, 0x22e0, 0x440d, {0x90, 0x90, 0xef, 0x2d, 0x71, 0xc2, 0x51, 0xc9}};
struct PLATFORM_REGISTER_ACCESS_PROTOCOL;
typedef EFI_STATUS(EFIAPI *PLATFORM_REGISTER_WRITE)(IN PLATFORM_REGISTER_ACCESS_PROTOCOL *This, IN UINT32 Register,
                                                    IN UINT8 Value);
typedef EFI_STATUS(EFIAPI *PLATFORM_REGISTER_READ)(IN PLATFORM_REGISTER_ACCESS_PROTOCOL *This, IN UINT32 Register,
                                                   OUT UINT8 *Value);
struct PLATFORM_REGISTER_ACCESS_PROTOCOL {
  PLATFORM_REGISTER_WRITE WriteRegister;
  PLATFORM_REGISTER_READ ReadRegister;
};
#define PLATFORM_BOARD_ID_REGISTER 0x83B0u

// ---- Pending reset record (the interface is the record) ----
inline EFI_GUID gPendingResetRecordGuid = {0x6cecd5bb, 0x28b5, 0x479a, {0x95, 0x32, 0x69, 0x9b, 0x9a, 0x09, 0x12, 0xde}};
typedef struct {
  UINT8 Pending;     // non-zero: reset at the next POST logo
  UINT8 ResetType;   // EFI_RESET_TYPE; 0 (cold) when unset
} PENDING_RESET_RECORD;
